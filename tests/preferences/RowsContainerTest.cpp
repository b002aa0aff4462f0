// The folder list's container: rows stacked by its layout, opened and closed by
// animations of their heights, cross-faded; stepped through by setting the
// animations' time, read back from the laid-out geometry.
#include "RowsContainer.h"
#include "CollapsibleView.h"
#include "InternalInconsistency.h"
#include "LogCapture.h"
#include "PreferencesTestApplication.h"

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QGraphicsOpacityEffect>
#include <QVBoxLayout>

#include <memory>
#include <vector>

using namespace ufw;

namespace {

constexpr int kDuration = RowsContainer::kAnimationDurationMs;

double opacity(const QWidget* view)
{
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(view->graphicsEffect());
    return effect != nullptr ? effect->opacity() : 1.0;
}

// Lays out what changed, as the main loop does before it paints.
void layOut()
{
    for (int pass = 0; pass < 8; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

struct Fixture {
    Fixture()
    {
        test::preferencesApplication();
        // In a window, as in the preferences: a vertical layout that gives the list its height.
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSizeConstraint(QLayout::SetFixedSize);
        container = new RowsContainer(window.get());
        container->setMinimumWidth(300);
        layout->addWidget(container);
        window->show();
    }
    // A row whose content asks for `height` pixels.
    CollapsibleView* makeRow(int height = 30)
    {
        auto* row = new CollapsibleView;
        auto* content = new QWidget;
        content->setFixedHeight(height);
        row->setContent(content);
        owned.emplace_back(row);
        return row;
    }
    void resetWith(int count)
    {
        std::vector<CollapsibleView*> rows;
        for (int k = 0; k < count; ++k) {
            rows.push_back(makeRow());
        }
        container->resetWithRows(rows);
        layOut();
    }
    // The running animation at `fraction` of its time, laid out.
    void stepTo(double fraction) const
    {
        QAbstractAnimation* animation = container->animation();
        ASSERT_NE(animation, nullptr);
        animation->pause();
        animation->setCurrentTime(static_cast<int>(fraction * animation->totalDuration()));
        layOut();
    }
    void finish() const
    {
        container->finishAnimation();
        layOut();
    }
    [[nodiscard]] std::vector<QRect> frames() const
    {
        std::vector<QRect> result;
        for (const CollapsibleView* row : container->rows()) {
            result.push_back(row->geometry());
        }
        return result;
    }
    std::unique_ptr<QWidget> window;
    RowsContainer* container = nullptr;
    // Deleted before the window, wherever they are.
    std::vector<std::unique_ptr<CollapsibleView>> owned;
    ~Fixture()
    {
        owned.clear();
        window.reset();
    }
};

// Heights of rows with `fullHeights` while the rows of `range` open or close, at `fraction` of the time.
std::vector<int> heightsAt(
    const std::vector<int>& fullHeights, RowRange range, std::int32_t type, double fraction, int duration = 1000)
{
    Fixture f;
    std::vector<CollapsibleView*> rows;
    for (const int height : fullHeights) {
        rows.push_back(f.makeRow(height));
    }
    for (std::size_t k = range.location; type == RowAnimationTypeExpand && k < range.location + range.length; ++k) {
        rows[k]->setOpen(false, false);
    }
    std::unique_ptr<QAbstractAnimation> animation(RowsContainer::rowsAnimation(rows, range, type, duration));
    animation->start();
    animation->pause();
    animation->setCurrentTime(static_cast<int>(fraction * duration));
    std::vector<int> heights;
    for (const CollapsibleView* row : rows) {
        heights.push_back(std::min(row->maximumHeight(), row->fullHeight()));
    }
    return heights;
}

TEST(RowsContainer, rowHeightsFollowTheExamples)
{
    struct Case {
        const char* what;
        std::vector<int> fullHeights;
        RowRange range;
        std::int32_t type;
        double fraction;
        std::vector<int> expected;
    } const cases[] = {
        { "added after the last of three, half way", { 30, 30, 30, 30 }, { 3, 1 }, RowAnimationTypeExpand, 0.5,
            { 30, 30, 30, 15 } },
        { "added row at the end", { 30, 30, 30, 30 }, { 3, 1 }, RowAnimationTypeExpand, 1.0, { 30, 30, 30, 30 } },
        { "added row at the start", { 30, 30, 30, 30 }, { 3, 1 }, RowAnimationTypeExpand, 0.0, { 30, 30, 30, 0 } },
        { "removed middle row, half way", { 30, 30, 30 }, { 1, 1 }, RowAnimationTypeCollapse, 0.5, { 30, 15, 30 } },
        { "removed middle row at the end", { 30, 30, 30 }, { 1, 1 }, RowAnimationTypeCollapse, 1.0, { 30, 0, 30 } },
        { "opening two at 0.25: the second first", { 30, 30 }, { 0, 2 }, RowAnimationTypeExpand, 0.25, { 0, 15 } },
        { "opening two at 0.75", { 30, 30 }, { 0, 2 }, RowAnimationTypeExpand, 0.75, { 15, 30 } },
        { "closing two at 0.25: the first first", { 30, 30 }, { 0, 2 }, RowAnimationTypeCollapse, 0.25, { 15, 30 } },
        { "closing two at 0.75", { 30, 30 }, { 0, 2 }, RowAnimationTypeCollapse, 0.75, { 0, 15 } },
        { "unequal rows open the last first", { 10, 40 }, { 0, 2 }, RowAnimationTypeExpand, 0.5, { 0, 25 } },
        { "unequal rows close the first first", { 10, 40 }, { 0, 2 }, RowAnimationTypeCollapse, 0.1, { 5, 40 } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(heightsAt(c.fullHeights, c.range, c.type, c.fraction), c.expected) << c.what;
    }
}

TEST(RowsContainer, rangesTogetherChangeLinearly)
{
    const std::vector<int> rows { 20, 30, 50 };
    for (const std::int32_t type : { RowAnimationTypeExpand, RowAnimationTypeCollapse }) {
        for (int step = 0; step <= 20; ++step) {
            const double p = step / 20.0;
            int sum = 0;
            for (const int height : heightsAt(rows, { 0, 3 }, type, p)) {
                sum += height;
            }
            const double expected = type == RowAnimationTypeExpand ? 100.0 * p : 100.0 * (1.0 - p);
            EXPECT_NEAR(sum, expected, 1.0) << type << " " << p;
        }
    }
}

TEST(RowsContainer, rowsAnimationChecksItsRows)
{
    Fixture f;
    test::LogCapture log;
    std::vector<CollapsibleView*> rows { f.makeRow(), f.makeRow() };
    EXPECT_THROW(
        (void)RowsContainer::rowsAnimation(rows, { 1, 5 }, RowAnimationTypeExpand, 100), InternalInconsistency);
    EXPECT_TRUE(log.contains("invalid range"));
    EXPECT_THROW((void)RowsContainer::rowsAnimation(rows, { 0, 1 }, 7, 100), InternalInconsistency);
    EXPECT_TRUE(log.contains("invalid animation type"));
    EXPECT_THROW(
        (void)RowsContainer::rowsAnimation(rows, { 0, 1 }, RowAnimationTypeExpand, 100), InternalInconsistency);
    EXPECT_TRUE(log.contains("zero height expected"));
    rows[1]->setOpen(false, false);
    EXPECT_THROW(
        (void)RowsContainer::rowsAnimation(rows, { 1, 1 }, RowAnimationTypeCollapse, 100), InternalInconsistency);
    EXPECT_TRUE(log.contains("before collapsing, full height expected"));
}

TEST(RowsContainer, resetStacksTheRowsFromTheTop)
{
    Fixture f;
    f.resetWith(3);
    EXPECT_EQ(f.frames(), (std::vector<QRect> { { 0, 0, 300, 30 }, { 0, 30, 300, 30 }, { 0, 60, 300, 30 } }));
    EXPECT_EQ(f.container->height(), 90);
    // Reset again: the old rows leave, the new ones stack from the top.
    f.resetWith(1);
    EXPECT_EQ(f.frames(), (std::vector<QRect> { { 0, 0, 300, 30 } }));
    EXPECT_EQ(f.container->height(), 30);
}

TEST(RowsContainer, resetRefusesARowThatIsClosed)
{
    Fixture f;
    test::LogCapture log;
    CollapsibleView* closed = f.makeRow();
    closed->setOpen(false, false);
    EXPECT_THROW(f.container->resetWithRows({ f.makeRow(), closed }), InternalInconsistency);
    EXPECT_TRUE(log.contains("when resetting rows container, full height is expected for each row"));
}

TEST(RowsContainer, addingARowOpensItBelowRowIndexWhileTheViewFadesOut)
{
    Fixture f;
    f.resetWith(3);
    QWidget fadeOut(f.window.get());
    int done = 0;
    CollapsibleView* added = f.makeRow();
    f.container->addNewRow(added, 2, &fadeOut, [&done] { ++done; });
    f.stepTo(0.5);
    EXPECT_EQ(added->geometry(), QRect(0, 90, 300, 15));
    EXPECT_EQ(f.container->height(), 105);
    EXPECT_NEAR(opacity(&fadeOut), 0.5, 0.02);
    EXPECT_EQ(done, 0);
    f.finish();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(added->geometry(), QRect(0, 90, 300, 30));
    EXPECT_EQ(f.container->height(), 120);
    EXPECT_EQ(f.container->rows().size(), 4U);
    EXPECT_EQ(f.container->rows()[3], added);
    EXPECT_FALSE(f.container->isAnimating());
}

TEST(RowsContainer, addingInTheMiddlePushesTheRowsBelowDown)
{
    Fixture f;
    f.resetWith(2);
    CollapsibleView* added = f.makeRow();
    f.container->addNewRow(added, 0, nullptr);
    f.stepTo(0.5);
    EXPECT_EQ(f.frames(), (std::vector<QRect> { { 0, 0, 300, 30 }, { 0, 30, 300, 15 }, { 0, 45, 300, 30 } }));
    f.finish();
    EXPECT_EQ(f.frames(), (std::vector<QRect> { { 0, 0, 300, 30 }, { 0, 30, 300, 30 }, { 0, 60, 300, 30 } }));
}

TEST(RowsContainer, removingTheMiddleRowClosesItAndFadesTheViewIn)
{
    Fixture f;
    f.resetWith(3);
    QWidget fadeIn(f.window.get());
    CollapsibleView* middle = f.container->rows()[1];
    int done = 0;
    f.container->removeRowAtIndex(1, &fadeIn, [&done] { ++done; });
    f.stepTo(0.5);
    EXPECT_EQ(middle->height(), 15);
    EXPECT_EQ(f.container->rows()[2]->y(), 45);
    EXPECT_NEAR(opacity(&fadeIn), 0.5, 0.02);
    f.finish();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(f.frames(), (std::vector<QRect> { { 0, 0, 300, 30 }, { 0, 30, 300, 30 } }));
    EXPECT_EQ(f.container->height(), 60);
    EXPECT_EQ(middle->parentWidget(), nullptr);
    EXPECT_EQ(fadeIn.graphicsEffect(), nullptr) << "opaque again, without an effect";
}

TEST(RowsContainer, rangesOpenAndCloseTogether)
{
    Fixture f;
    f.resetWith(1);
    std::vector<CollapsibleView*> added { f.makeRow(), f.makeRow() };
    f.container->addNewRows(added, 0);
    f.stepTo(0.25);
    EXPECT_EQ(added[0]->isHidden() ? 0 : added[0]->height(), 0);
    EXPECT_EQ(added[1]->height(), 15);
    f.finish();
    EXPECT_EQ(f.container->height(), 90);
    f.container->removeRowsInRange({ 1, 2 });
    f.stepTo(0.75);
    EXPECT_EQ(added[0]->isHidden() ? 0 : added[0]->height(), 0);
    EXPECT_EQ(added[1]->height(), 15);
    f.finish();
    EXPECT_EQ(f.container->rows().size(), 1U);
    EXPECT_EQ(f.container->height(), 30);
}

TEST(RowsContainer, replacingTheSingleRowCrossFadesIntoTheNewOne)
{
    Fixture f;
    f.resetWith(1);
    CollapsibleView* old = f.container->rows().front();
    CollapsibleView* replacement = f.makeRow();
    int done = 0;
    f.container->replaceSingleRowWithRow(replacement, [&done] { ++done; });
    f.stepTo(0.3);
    EXPECT_NEAR(opacity(replacement), 0.3, 0.02);
    EXPECT_NEAR(opacity(old), 0.7, 0.02);
    EXPECT_EQ(replacement->geometry(), old->geometry());
    f.finish();
    EXPECT_EQ(done, 1);
    ASSERT_EQ(f.container->rows().size(), 1U);
    EXPECT_EQ(f.container->rows().front(), replacement);
    EXPECT_EQ(replacement->geometry(), QRect(0, 0, 300, 30));
    EXPECT_EQ(replacement->graphicsEffect(), nullptr);
    EXPECT_EQ(old->parentWidget(), nullptr);
}

TEST(RowsContainer, replacingNeedsExactlyOneOpaqueRow)
{
    Fixture f;
    test::LogCapture log;
    f.resetWith(2);
    EXPECT_THROW(f.container->replaceSingleRowWithRow(f.makeRow()), InternalInconsistency);
    EXPECT_TRUE(log.contains("only one row expected"));
    f.resetWith(1);
    auto* effect = new QGraphicsOpacityEffect(f.container->rows().front());
    effect->setOpacity(0.5);
    f.container->rows().front()->setGraphicsEffect(effect);
    EXPECT_THROW(f.container->replaceSingleRowWithRow(f.makeRow()), InternalInconsistency);
    EXPECT_TRUE(log.contains("alpha value one of current row expected"));
}

TEST(RowsContainer, aChangeDuringAnAnimationFinishesThatOneFirst)
{
    Fixture f;
    f.resetWith(1);
    std::vector<int> order;
    f.container->addNewRow(f.makeRow(), 0, nullptr, [&order] { order.push_back(1); });
    f.stepTo(0.2);
    f.container->removeRowAtIndex(0, nullptr, [&order] { order.push_back(2); });
    EXPECT_EQ(order, std::vector<int> { 1 }) << "the first change ended before the second began";
    f.finish();
    EXPECT_EQ(order, (std::vector<int> { 1, 2 }));
    EXPECT_EQ(f.frames(), (std::vector<QRect> { { 0, 0, 300, 30 } }));
}

TEST(RowsContainer, aContainerThatGoesWhileItAnimatesCallsNothing)
{
    Fixture f;
    f.resetWith(1);
    bool called = false;
    f.container->addNewRow(f.makeRow(), 0, nullptr, [&called] { called = true; });
    f.owned.clear();
    f.window.reset();
    // An observation window for what must not happen (a slow machine can only hide the fault).
    test::processEventsUntil([] { return false; }, 3 * kDuration);
    EXPECT_FALSE(called);
}

TEST(RowsContainer, animationsRunFromTheMainLoopToTheirEnd)
{
    Fixture f;
    f.resetWith(1);
    bool done = false;
    f.container->addNewRow(f.makeRow(), 0, nullptr, [&done] { done = true; });
    EXPECT_TRUE(f.container->isAnimating());
    ASSERT_TRUE(test::processEventsUntil([&done] { return done; }, test::kPatientWaitMs));
    layOut();
    EXPECT_EQ(f.container->height(), 60);
}

TEST(RowsContainer, rowsFollowTheContainerWidth)
{
    Fixture f;
    f.resetWith(2);
    f.container->setMinimumWidth(420);
    layOut();
    for (const QRect& frame : f.frames()) {
        EXPECT_EQ(frame.width(), 420);
    }
}

} // namespace

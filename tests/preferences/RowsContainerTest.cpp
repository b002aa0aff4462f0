#include "RowsContainer.h"
#include "FullHeightView.h"
#include "InternalInconsistency.h"
#include "LogCapture.h"
#include "PreferencesTestApplication.h"
#include "ViewAlpha.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <memory>
#include <string>
#include <vector>

using namespace ufw;

namespace {

struct Fixture {
    Fixture()
    {
        test::preferencesApplication();
        container = std::make_unique<RowsContainer>();
        container->setGeometry(5, 7, 300, 0);
    }
    FullHeightView* makeRow(double fullHeight = 30, double frameHeight = -1)
    {
        auto* row = new FullHeightView;
        row->setFullHeight(fullHeight);
        row->resize(300, static_cast<int>(frameHeight < 0 ? fullHeight : frameHeight));
        owned.emplace_back(row);
        return row;
    }
    void resetWith(int count)
    {
        std::vector<FullHeightView*> rows;
        for (int k = 0; k < count; ++k) {
            rows.push_back(makeRow());
        }
        container->resetWithRows(rows);
    }
    [[nodiscard]] std::vector<QRect> frames() const
    {
        std::vector<QRect> result;
        for (const FullHeightView* row : container->rows()) {
            result.push_back(row->geometry());
        }
        return result;
    }
    [[nodiscard]] int subviewCount() const
    {
        int count = 0;
        for (QObject* child : container->children()) {
            count += qobject_cast<QWidget*>(child) != nullptr ? 1 : 0;
        }
        return count;
    }
    // Deleted before the container, wherever they are.
    std::unique_ptr<RowsContainer> container;
    std::vector<std::unique_ptr<FullHeightView>> owned;
    ~Fixture()
    {
        owned.clear();
        container.reset();
    }
};

TEST(RowsContainer, resetStacksTheRowsFromTheTop)
{
    Fixture f;
    auto* a = f.makeRow(30);
    auto* b = f.makeRow(20);
    a->move(4, 99);
    f.container->resetWithRows({ a, b });
    EXPECT_EQ(a->geometry(), QRect(4, 0, 300, 30)); // keeps its own x
    EXPECT_EQ(b->geometry(), QRect(0, 30, 300, 20));
    EXPECT_EQ(f.container->geometry(), QRect(5, 7, 300, 50));
    EXPECT_EQ(f.subviewCount(), 2);
    f.container->resetWithRows({ b });
    EXPECT_EQ(f.subviewCount(), 1);
    EXPECT_EQ(a->parentWidget(), nullptr);
    EXPECT_EQ(f.container->height(), 20);
}

TEST(RowsContainer, resetRefusesARowThatIsNotAtItsFullHeight)
{
    Fixture f;
    test::LogCapture log;
    EXPECT_THROW(f.container->resetWithRows({ f.makeRow(30, 12) }), InternalInconsistency);
    EXPECT_TRUE(log.contains("when resetting rows container, full height is expected for each row"));
}

TEST(RowsContainer, addingARowOpensItBelowRowIndexAndAnnouncesEveryStep)
{
    Fixture f;
    f.resetWith(3);
    std::vector<int> heights;
    QObject::connect(
        f.container.get(), &RowsContainer::animationStepLaidOut, [&] { heights.push_back(f.container->height()); });
    QWidget fadeOut;
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    f.container->addNewRow(f.makeRow(30, 0), 2, &fadeOut, [&] { done = true; });
    EXPECT_TRUE(f.container->isAnimating()) << "the call returns at once; the main loop runs the animation";
    EXPECT_FALSE(done);
    ASSERT_TRUE(test::settle(*f.container));
    EXPECT_TRUE(done);
    EXPECT_GE(clock.elapsed(), 90);
    ASSERT_GE(heights.size(), 2u);
    EXPECT_EQ(heights.back(), 120);
    EXPECT_TRUE(std::is_sorted(heights.begin(), heights.end()));
    EXPECT_EQ(f.frames(),
        (std::vector<QRect> { { 0, 0, 300, 30 }, { 0, 30, 300, 30 }, { 0, 60, 300, 30 }, { 0, 90, 300, 30 } }));
    EXPECT_DOUBLE_EQ(alphaValue(&fadeOut), 0.0);
    EXPECT_EQ(f.subviewCount(), 4);
}

TEST(RowsContainer, addingInTheMiddlePushesTheRowsBelowDown)
{
    Fixture f;
    f.resetWith(2);
    FullHeightView* second = f.container->rows()[1];
    auto* added = f.makeRow(30, 0);
    f.container->addNewRow(added, 0, nullptr);
    ASSERT_TRUE(test::settle(*f.container));
    EXPECT_EQ(f.container->rows()[1], added);
    EXPECT_EQ(second->geometry(), QRect(0, 60, 300, 30));
    EXPECT_EQ(f.container->height(), 90);
}

TEST(RowsContainer, addingChecksTheHeightsAboveTheNewRow)
{
    Fixture f;
    f.resetWith(2);
    f.container->rows()[0]->resize(300, 10);
    test::LogCapture log;
    EXPECT_THROW(f.container->addNewRow(f.makeRow(30, 0), 1, nullptr), InternalInconsistency);
    EXPECT_TRUE(log.contains("height mismatch"));
}

TEST(RowsContainer, removingTheMiddleRowClosesItAndFadesTheViewIn)
{
    Fixture f;
    f.resetWith(3);
    FullHeightView* middle = f.container->rows()[1];
    QWidget fadeIn;
    setAlphaValue(&fadeIn, 0.0);
    f.container->removeRowAtIndex(1, &fadeIn);
    EXPECT_EQ(f.container->rows().size(), 3u) << "the row goes when it has closed";
    ASSERT_TRUE(test::settle(*f.container));
    EXPECT_EQ(f.frames(), (std::vector<QRect> { { 0, 0, 300, 30 }, { 0, 30, 300, 30 } }));
    EXPECT_EQ(f.container->height(), 60);
    EXPECT_EQ(middle->parentWidget(), nullptr);
    EXPECT_EQ(f.subviewCount(), 2);
    EXPECT_DOUBLE_EQ(alphaValue(&fadeIn), 1.0);
}

TEST(RowsContainer, rangesOpenAndCloseTogether)
{
    Fixture f;
    f.resetWith(1);
    f.container->addNewRows({ f.makeRow(30, 0), f.makeRow(30, 0) }, 0);
    ASSERT_TRUE(test::settle(*f.container));
    EXPECT_EQ(f.container->height(), 90);
    EXPECT_EQ(f.frames().back(), QRect(0, 60, 300, 30));
    f.container->removeRowsInRange({ 0, 2 });
    ASSERT_TRUE(test::settle(*f.container));
    EXPECT_EQ(f.frames(), (std::vector<QRect> { { 0, 0, 300, 30 } }));
    EXPECT_EQ(f.container->height(), 30);
    EXPECT_EQ(f.subviewCount(), 1);
}

TEST(RowsContainer, replacingTheSingleRowCrossFadesIntoTheNewOne)
{
    Fixture f;
    f.resetWith(1);
    FullHeightView* old = f.container->rows()[0];
    auto* replacement = f.makeRow(30, 30);
    replacement->move(0, 300);
    f.container->replaceSingleRowWithRow(replacement);
    ASSERT_TRUE(test::settle(*f.container));
    ASSERT_EQ(f.container->rows().size(), 1u);
    EXPECT_EQ(f.container->rows()[0], replacement);
    EXPECT_EQ(replacement->geometry(), QRect(0, 0, 300, 30));
    EXPECT_DOUBLE_EQ(alphaValue(replacement), 1.0);
    EXPECT_EQ(old->parentWidget(), nullptr);
    EXPECT_EQ(f.subviewCount(), 1);
    EXPECT_EQ(f.container->height(), 30);
}

TEST(RowsContainer, replacingNeedsExactlyOneOpaqueRow)
{
    Fixture f;
    test::LogCapture log;
    f.resetWith(2);
    EXPECT_THROW(f.container->replaceSingleRowWithRow(f.makeRow()), InternalInconsistency);
    EXPECT_TRUE(log.contains("only one subview expected"));
    f.resetWith(1);
    setAlphaValue(f.container->rows()[0], 0.5);
    EXPECT_THROW(f.container->replaceSingleRowWithRow(f.makeRow()), InternalInconsistency);
    EXPECT_TRUE(log.contains("alpha value one of current row expected"));
}

// The old nested loop held input back; now a change asked for while another runs
// first brings that one to its end, so no row moves under two animations.
TEST(RowsContainer, aChangeDuringAnAnimationFinishesThatOneFirst)
{
    Fixture f;
    f.resetWith(3);
    std::vector<std::string> order;
    FullHeightView* middle = f.container->rows()[1];
    f.container->removeRowAtIndex(1, nullptr, [&] { order.push_back("removed"); });
    ASSERT_TRUE(f.container->isAnimating());
    f.container->addNewRow(f.makeRow(30, 0), 1, nullptr, [&] { order.push_back("added"); });
    EXPECT_EQ(order, std::vector<std::string> { "removed" });
    EXPECT_EQ(middle->parentWidget(), nullptr);
    ASSERT_TRUE(test::settle(*f.container));
    EXPECT_EQ(order, (std::vector<std::string> { "removed", "added" }));
    EXPECT_EQ(f.frames(), (std::vector<QRect> { { 0, 0, 300, 30 }, { 0, 30, 300, 30 }, { 0, 60, 300, 30 } }));
    EXPECT_EQ(f.container->height(), 90);
    EXPECT_EQ(f.subviewCount(), 3);
}

TEST(RowsContainer, aContainerThatGoesWhileItAnimatesCallsNothing)
{
    Fixture f;
    f.resetWith(2);
    bool done = false;
    f.container->removeRowAtIndex(0, nullptr, [&] { done = true; });
    f.owned.clear();
    f.container.reset();
    test::processEventsUntil([] { return false; }, 150);
    EXPECT_FALSE(done);
}

TEST(RowsContainer, updateHeightOfSelfNeedsRowsAtFullHeight)
{
    Fixture f;
    f.resetWith(2);
    f.container->rows()[1]->resize(300, 3);
    test::LogCapture log;
    EXPECT_THROW(f.container->updateHeightOfSelf(), InternalInconsistency);
    EXPECT_TRUE(log.contains("full heights for rows expected"));
}

TEST(RowsContainer, rowsFollowTheContainerWidth)
{
    Fixture f;
    f.resetWith(2);
    f.container->show();
    f.container->resize(250, f.container->height());
    EXPECT_EQ(f.frames(), (std::vector<QRect> { { 0, 0, 250, 30 }, { 0, 30, 250, 30 } }));
}

} // namespace

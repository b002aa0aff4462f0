/*
 * Checks the row height arithmetic on plain numbers first, then the same arithmetic applied to
 * real widgets in a container. A step turns progress into a height for each row, stacks the rows,
 * resizes the container and emits its signal; the fading variant changes a view's alpha after
 * that. Creating an animation has preconditions on the current heights, so the widget tests must
 * bring rows to the right height before they construct one.
 */
#include "RowAnimation.h"
#include "FullHeightView.h"
#include "InternalInconsistency.h"
#include "LogCapture.h"
#include "PreferencesTestApplication.h"
#include "RowAnimationAndFade.h"
#include "RowsContainer.h"
#include "ViewAlpha.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <vector>

using namespace ufw;

namespace {

// Lets the tests pass braced lists and needs no widgets or application, since the height is a
// static function of its arguments.
double height(const std::vector<double>& fullHeights, std::vector<RowRange> ranges, std::int32_t type, std::size_t row,
    float progress)
{
    return RowAnimation::heightOfRowAtProgress(fullHeights, ranges, type, row, progress);
}

// Each range has a budget of its total full height times the progress. Expanding spends it from
// the last row upwards, collapsing takes it away from the first row downwards. For heights 10 and
// 40 expanding at 0.5 the budget is 25: the second row gets 25 and the first stays at 0.
// Collapsing the same rows at 0.1 takes 5 from the first. With two ranges each has its own budget,
// so row 2 is at 15 half way instead of waiting for row 0 to close.
TEST(RowAnimation, heightOfRowFollowsTheExamples)
{
    const std::vector<double> three { 30, 30, 30 };
    const std::vector<double> two { 30, 30 };
    struct Case {
        const char* what;
        std::vector<double> fullHeights;
        std::vector<RowRange> ranges;
        std::int32_t type;
        std::size_t row;
        float progress;
        double expected;
    } const cases[] = {
        { "added after the last of three, half way", { 30, 30, 30, 30 }, { { 3, 1 } }, RowAnimationTypeExpand, 3, 0.5f,
            15 },
        { "added row, at the end", { 30, 30, 30, 30 }, { { 3, 1 } }, RowAnimationTypeExpand, 3, 1.0f, 30 },
        { "added row, at the start", { 30, 30, 30, 30 }, { { 3, 1 } }, RowAnimationTypeExpand, 3, 0.0f, 0 },
        { "rows outside the range stay open", { 30, 30, 30, 30 }, { { 3, 1 } }, RowAnimationTypeExpand, 1, 0.5f, 30 },
        { "removed middle row, half way", three, { { 1, 1 } }, RowAnimationTypeCollapse, 1, 0.5f, 15 },
        { "removed middle row, at the end", three, { { 1, 1 } }, RowAnimationTypeCollapse, 1, 1.0f, 0 },
        { "row below the removed one", three, { { 1, 1 } }, RowAnimationTypeCollapse, 2, 0.5f, 30 },
        { "opening two: second at 0.25", two, { { 0, 2 } }, RowAnimationTypeExpand, 1, 0.25f, 15 },
        { "opening two: first at 0.25", two, { { 0, 2 } }, RowAnimationTypeExpand, 0, 0.25f, 0 },
        { "opening two: second at 0.75", two, { { 0, 2 } }, RowAnimationTypeExpand, 1, 0.75f, 30 },
        { "opening two: first at 0.75", two, { { 0, 2 } }, RowAnimationTypeExpand, 0, 0.75f, 15 },
        { "closing two: first at 0.25", two, { { 0, 2 } }, RowAnimationTypeCollapse, 0, 0.25f, 15 },
        { "closing two: second at 0.25", two, { { 0, 2 } }, RowAnimationTypeCollapse, 1, 0.25f, 30 },
        { "closing two: first at 0.75", two, { { 0, 2 } }, RowAnimationTypeCollapse, 0, 0.75f, 0 },
        { "closing two: second at 0.75", two, { { 0, 2 } }, RowAnimationTypeCollapse, 1, 0.75f, 15 },
        { "unequal rows open last first", { 10, 40 }, { { 0, 2 } }, RowAnimationTypeExpand, 1, 0.5f, 25 },
        { "unequal rows: first still shut", { 10, 40 }, { { 0, 2 } }, RowAnimationTypeExpand, 0, 0.5f, 0 },
        { "unequal rows close first first", { 10, 40 }, { { 0, 2 } }, RowAnimationTypeCollapse, 0, 0.1f, 5 },
        { "first of two ranges", three, { { 0, 1 }, { 2, 1 } }, RowAnimationTypeCollapse, 2, 0.5f, 15 },
    };
    for (const Case& c : cases) {
        // Progress arrives in single precision.
        EXPECT_NEAR(height(c.fullHeights, c.ranges, c.type, c.row, c.progress), c.expected, 1e-5) << c.what;
    }
}

// Rows open or close one after another, yet their sum must move evenly, or the container would
// change size in jerks. Expanding 20, 30 and 50 at 0.5 gives 0 + 0 + 50; collapsing at 0.5 also
// leaves 0 + 0 + 50.
TEST(RowAnimation, rangesTogetherChangeLinearly)
{
    const std::vector<double> rows { 20, 30, 50 };
    for (const std::int32_t type : { RowAnimationTypeExpand, RowAnimationTypeCollapse }) {
        for (int step = 0; step <= 20; ++step) {
            const float p = static_cast<float>(step) / 20.0f;
            double sum = 0;
            for (std::size_t row = 0; row < rows.size(); ++row) {
                sum += height(rows, { { 0, 3 } }, type, row, p);
            }
            const double expected = type == RowAnimationTypeExpand ? 100.0 * p : 100.0 * (1.0 - p);
            // The tolerance covers the single precision progress multiplied by a total of 100.
            EXPECT_NEAR(sum, expected, 1e-4) << type << " " << p;
        }
    }
}

// A range is a start and a count, so { 3, 4 } holds rows 3 to 6 and row 7 is outside. Row 3 lies
// in the first two ranges and the earlier one wins. The result is the index of the range, not of
// the row.
TEST(RowAnimation, rangeOfRowFindsTheFirstRangeThatHoldsTheRow)
{
    const std::vector<RowRange> ranges { { 2, 2 }, { 3, 4 }, { 9, 1 } };
    struct Case {
        std::size_t row;
        std::size_t expected;
    } const cases[] = { { 0, kRowNotFound }, { 2, 0 }, { 3, 0 }, { 4, 1 }, { 6, 1 }, { 7, kRowNotFound }, { 9, 2 },
        { 10, kRowNotFound } };
    for (const Case& c : cases) {
        EXPECT_EQ(RowAnimation::rangeOfRowInRanges(ranges, c.row), c.expected) << c.row;
    }
    // Pins the not-found value, which must not be mistaken for index 0, a valid result.
    EXPECT_EQ(kRowNotFound, static_cast<std::size_t>(PTRDIFF_MAX));
}

TEST(RowAnimation, heightOfRowChecksItsArguments)
{
    test::LogCapture log;
    // Row 1 has a full height of zero, which is refused even though the row is inside the range.
    EXPECT_THROW((void)height({ 30, 0 }, { { 0, 2 } }, RowAnimationTypeExpand, 1, 0.5f), InternalInconsistency);
    EXPECT_TRUE(log.contains("positive full height expected"));
    EXPECT_THROW((void)height({ 30, 30 }, { { 0, 2 } }, 7, 0, 0.5f), InternalInconsistency);
    EXPECT_TRUE(log.contains("invalid animation type"));
    // Row 2 is past the end of a list of two. A row that is in the list but in no range is fine
    // and keeps its full height.
    EXPECT_THROW((void)height({ 30, 30 }, { { 0, 2 } }, RowAnimationTypeExpand, 2, 0.5f), InternalInconsistency);
    EXPECT_TRUE(log.contains("row should be found"));
    // The range claims rows 1 to 5 while only two heights exist.
    EXPECT_THROW((void)height({ 30, 30 }, { { 1, 5 } }, RowAnimationTypeExpand, 1, 0.5f), InternalInconsistency);
    EXPECT_TRUE(log.contains("range and index inconsistency"));
}

// Origins go to the nearest whole pixel, with 29.5 going up to 30, while sizes lose their
// fraction: 14.99 becomes 14 and 0.5 becomes 0. A row can therefore be a pixel short during a
// step, but is never drawn larger than computed.
TEST(RowAnimation, pixelAlignmentRoundsTheOriginAndCutsTheSize)
{
    EXPECT_EQ(RowAnimation::pixelAlignedRect(0.4, 14.6, 300.9, 14.99), QRect(0, 15, 300, 14));
    EXPECT_EQ(RowAnimation::pixelAlignedRect(0, 90, 300, 15), QRect(0, 90, 300, 15));
    EXPECT_EQ(RowAnimation::pixelAlignedRect(0, 29.5, 300, 0.5), QRect(0, 30, 300, 0));
}

// A container with `count` rows of 30 points, 300 wide.
struct Rows {
    explicit Rows(int count)
    {
        // Widgets cannot be created before the application exists, so this has to come before the
        // container.
        test::preferencesApplication();
        container = std::make_unique<RowsContainer>();
        container->setGeometry(0, 0, 300, 0);
        std::vector<FullHeightView*> rows;
        for (int k = 0; k < count; ++k) {
            // The container is the Qt parent and deletes the rows, so the raw pointers in the list
            // own nothing.
            auto* row = new FullHeightView(container.get());
            row->setFullHeight(30);
            // The rows start fully open, as a collapse requires. A test that expands must first
            // bring its rows to zero height.
            row->resize(300, 30);
            rows.push_back(row);
        }
        container->resetWithRows(rows);
    }
    [[nodiscard]] FullHeightView* row(std::size_t index) const { return container->rows().at(index); }
    std::unique_ptr<RowsContainer> container;
};

TEST(RowAnimation, stepsLayOutEveryRowAndTheContainer)
{
    Rows rows(3);
    auto* added = new FullHeightView;
    added->setFullHeight(30);
    added->setParent(rows.container.get());
    // The new row starts with zero height at y 90, right below three rows of 30, because expanding
    // demands a closed row.
    added->setGeometry(0, 90, 300, 0);
    // What addNewRow prepares before it animates.
    auto& list = const_cast<std::vector<FullHeightView*>&>(rows.container->rows());
    // Goes into the container's own list, so the container and the animation agree on four rows.
    list.push_back(added);
    const QSignalSpy steps(rows.container.get(), &RowsContainer::animationStepLaidOut);
    RowAnimation animation(0.1, list, { { 3, 1 } }, RowAnimationTypeExpand);
    // Half of 30 is 15, so the container becomes 90 + 15 = 105 high while the rows above stay put.
    animation.setCurrentProgress(0.5f);
    EXPECT_EQ(added->geometry(), QRect(0, 90, 300, 15));
    EXPECT_EQ(rows.container->height(), 105);
    EXPECT_EQ(rows.row(1)->geometry(), QRect(0, 30, 300, 30));
    animation.setCurrentProgress(1.0f);
    EXPECT_EQ(added->geometry(), QRect(0, 90, 300, 30));
    EXPECT_EQ(rows.container->height(), 120);
    // The spy was attached before the animation was created, so two signals mean one for each step
    // and none from construction.
    EXPECT_EQ(steps.count(), 2);
}

TEST(RowAnimation, collapsingTheMiddleRowMovesTheOneBelow)
{
    Rows rows(3);
    auto& list = const_cast<std::vector<FullHeightView*>&>(rows.container->rows());
    RowAnimation animation(0.1, list, { { 1, 1 } }, RowAnimationTypeCollapse);
    animation.setCurrentProgress(0.5f);
    EXPECT_EQ(rows.row(1)->height(), 15);
    // Row 2 started at 60 and moves up by the 15 that row 1 has lost, and the container shrinks
    // from 90 to 75 by the same amount.
    EXPECT_EQ(rows.row(2)->geometry().y(), 45);
    EXPECT_EQ(rows.container->height(), 75);
}

TEST(RowAnimation, creationChecksTheRows)
{
    test::LogCapture log;
    Rows rows(2);
    auto& list = const_cast<std::vector<FullHeightView*>&>(rows.container->rows());
    // Row 1 is still 30 high, but a row about to expand must be closed.
    EXPECT_THROW(RowAnimation(0.1, list, { { 1, 1 } }, RowAnimationTypeExpand), InternalInconsistency);
    EXPECT_TRUE(log.contains("zero height expected"));
    rows.row(0)->resize(300, 0);
    rows.row(1)->resize(300, 0);
    log.clear();
    // Row 0 is now closed as required, so the complaint is about row 1, which is outside the range
    // and must stand at its full height.
    EXPECT_THROW(RowAnimation(0.1, list, { { 0, 1 } }, RowAnimationTypeExpand), InternalInconsistency);
    // Has to be checked before the collapse below, whose longer message contains this text and
    // would satisfy the search.
    EXPECT_TRUE(log.contains("full height expected"));
    EXPECT_THROW(RowAnimation(0.1, list, { { 0, 1 } }, RowAnimationTypeCollapse), InternalInconsistency);
    EXPECT_TRUE(log.contains("before collapsing, full height expected"));
    // Both rows are put back to full height so that the unknown type is the only thing left to
    // refuse.
    rows.row(0)->resize(300, 30);
    rows.row(1)->resize(300, 30);
    EXPECT_THROW(RowAnimation(0.1, list, { { 0, 1 } }, 5), InternalInconsistency);
    EXPECT_TRUE(log.contains("invalid animation type"));

    QWidget plainParent;
    // Declared after its parent, so it is destroyed first and detaches itself; in the other order
    // the parent would try to delete a stack object.
    FullHeightView orphan(&plainParent);
    orphan.setFullHeight(30);
    orphan.resize(300, 30);
    std::vector<FullHeightView*> elsewhere { &orphan };
    // The heights are valid here, and only the parent, a plain widget instead of a rows container,
    // is refused.
    EXPECT_THROW(RowAnimation(0.1, elsewhere, { { 0, 1 } }, RowAnimationTypeCollapse), InternalInconsistency);
    EXPECT_TRUE(log.contains("flipped outer view expected"));
}

TEST(RowAnimation, fadeFollowsTheProgressAfterTheStep)
{
    Rows rows(2);
    auto& list = const_cast<std::vector<FullHeightView*>&>(rows.container->rows());
    QWidget fadeIn;
    QWidget fadeOut;
    // Lies outside the alpha range, so the check below also fails if the signal never arrives.
    double alphaAtStep = -1;
    QObject::connect(
        rows.container.get(), &RowsContainer::animationStepLaidOut, [&] { alphaAtStep = alphaValue(&fadeIn); });
    RowAnimationAndFade in(0.1, list, { { 1, 1 } }, RowAnimationTypeCollapse, &fadeIn, FadeTypeIn);
    // Gives the signal handler a known alpha to read: still 0 during the step, 0.3 once the step
    // has returned.
    setAlphaValue(&fadeIn, 0.0);
    in.setCurrentProgress(0.3f);
    EXPECT_DOUBLE_EQ(alphaAtStep, 0.0); // the fade comes after the container's signal
    EXPECT_NEAR(alphaValue(&fadeIn), 0.3, 1e-6);
    // Creating the next collapse on the same row requires it at full height, so the progress is
    // wound back first.
    in.setCurrentProgress(0.0f); // rows back at full height
    RowAnimationAndFade out(0.1, list, { { 1, 1 } }, RowAnimationTypeCollapse, &fadeOut, FadeTypeOut);
    out.setCurrentProgress(0.3f);
    // Fading out uses one minus the progress: 1 - 0.3 = 0.7.
    EXPECT_NEAR(alphaValue(&fadeOut), 0.7, 1e-6);
    out.setCurrentProgress(0.0f);
    test::LogCapture log;
    // An unknown fade type passes construction and is refused only when a step has to apply it.
    RowAnimationAndFade wrong(0.1, list, { { 0, 1 } }, RowAnimationTypeCollapse, &fadeOut, 9);
    EXPECT_THROW(wrong.setCurrentProgress(0.3f), InternalInconsistency);
    EXPECT_TRUE(log.contains("invalid fade type"));
}

} // namespace

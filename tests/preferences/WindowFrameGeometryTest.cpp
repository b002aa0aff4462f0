#include "WindowFrameGeometry.h"

#include <gtest/gtest.h>

using ufw::FrameRect;
using ufw::WindowFrameGeometry;

namespace ufw {
void PrintTo(const FrameRect& r, std::ostream* os)
{
    *os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}
} // namespace ufw

namespace {

TEST(WindowFrameGeometry, frameAvoidingOffScreenMovesAndShortensIntoTheVisibleArea)
{
    // Visible area: x 0..1000, y 40..800 (a panel at the bottom).
    const FrameRect visible { 0, 40, 1000, 760 };
    struct Case {
        const char* what;
        FrameRect frame;
        FrameRect expected;
    } const cases[] = {
        { "inside stays", { 100, 100, 400, 300 }, { 100, 100, 400, 300 } },
        { "exactly filling stays", { 0, 40, 1000, 760 }, { 0, 40, 1000, 760 } },
        { "above the top moves down", { 100, 600, 400, 300 }, { 100, 500, 400, 300 } },
        { "below the bottom moves up", { 100, 0, 400, 300 }, { 100, 40, 400, 300 } },
        { "grown below the bottom moves up", { 100, -100, 400, 500 }, { 100, 40, 400, 500 } },
        { "left of the area moves right", { -50, 100, 400, 300 }, { 0, 100, 400, 300 } },
        { "right of the area moves left", { 800, 100, 400, 300 }, { 600, 100, 400, 300 } },
        { "taller than the area: top at the top, shortened", { 100, -300, 400, 1200 }, { 100, 40, 400, 760 } },
        { "wider than the area: right edge wins, width kept", { -100, 100, 1200, 300 }, { -200, 100, 1200, 300 } },
        { "corner case: both axes", { 900, 700, 400, 300 }, { 600, 500, 400, 300 } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowFrameGeometry::frameAvoidingOffScreen(c.frame, visible), c.expected) << c.what;
    }
}

TEST(WindowFrameGeometry, heightChangesAtTheBottomEdge)
{
    const FrameRect frame { 10, 300, 480, 222 };
    EXPECT_EQ(WindowFrameGeometry::frameWithHeightChangedBy(frame, 85), (FrameRect { 10, 215, 480, 307 }));
    EXPECT_EQ(WindowFrameGeometry::frameWithHeightChangedBy(frame, -26), (FrameRect { 10, 326, 480, 196 }));
    EXPECT_EQ(WindowFrameGeometry::frameWithHeightChangedBy(frame, 85).top(), frame.top());
}

TEST(WindowFrameGeometry, refreshScrollViewFitsBetweenBottomAndLocationLabel)
{
    struct Case {
        FrameRect scroll;
        double labelY;
        FrameRect expected;
    } const cases[] = {
        { { 38, 0, 422, 0 }, 180, { 38, 42, 422, 32 } }, // one row of 30 plus the frame
        { { 38, 42, 422, 32 }, 210, { 38, 42, 422, 62 } }, // two rows
        { { 38, 42, 422, 62 }, 148, { 38, 42, 422, 0 } }, // nothing left, still at 42
        { { 38, 42, 422, 62 }, 95, { 38, 0, 422, 0 } }, // below: collapsed at 0
        { { 38, 42, 422, 62 }, 147, { 38, 0, 422, 0 } },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WindowFrameGeometry::refreshScrollView(c.scroll, c.labelY), c.expected) << c.labelY;
    }
}

} // namespace

/*
 * Checks by arithmetic where a window attached to a point is placed, which side of the point it
 * takes and how its outline with the arrow runs. A test describes the screen, builds the geometry
 * from view size, point, side and distance, and compares the results with exact numbers. Here y
 * grows upwards, so a window below its point has the smaller y. The numbers rest on the defaults:
 * a margin of 2 round the view, 16 of room for the arrow, corner radius 8 and arrow base 20. Later
 * tests add the helpers for panels and for moving frames onto the screen.
 */
#include "AttachedWindowGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace ufw {
namespace {

using Kind = OutlineElement::Kind;

// Tells along which axis the arrow can slide: x when the window lies above or below its point
// (true), y when it lies to the left or right (false). Automatic would also give false, but the
// one caller does not pass it.
bool isOneOfVertical(AttachedSide side)
{
    switch (side) {
    case AttachedSide::Bottom:
    case AttachedSide::Top:
    case AttachedSide::BottomExtendingLeft:
    case AttachedSide::BottomExtendingRight:
    case AttachedSide::TopExtendingLeft:
    case AttachedSide::TopExtendingRight:
        return true;
    default:
        return false;
    }
}

// Leaves the parent window's frame empty, so that the side depends on the screen alone. The second
// rectangle limits how far a window may reach before it is pushed back, and it can differ from the
// visible frame.
AttachedWindowScreens screenOnly(GeometryRect visible, GeometryRect whole)
{
    return { visible, std::nullopt, whole };
}

const GeometryRect kLargeScreen { 0, 0, 2560, 1440 };
const GeometryRect kLargeVisible { 0, 0, 2560, 1416 }; // a 24-point bar at the top

AttachedWindowScreens largeScreen()
{
    return screenOnly(kLargeVisible, kLargeScreen);
}

// The tip of the arrow, in window coordinates: the second point after the line
// to the arrow's start.
std::optional<GeometryPoint> arrowTip(const std::vector<OutlineElement>& path, GeometryPoint expectedStart)
{
    // Points are compared exactly, which works because the expected coordinates are whole numbers.
    // With the start { 42, 53 } the default outline gives { 52, 69 }. An empty path or an outline
    // without that start gives no value, which the callers report as a failure.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        if (path[i].kind == Kind::LineTo && path[i].point == expectedStart && path[i + 1].kind == Kind::LineTo) {
            return path[i + 1].point;
        }
    }
    return std::nullopt;
}

TEST(AttachedWindowGeometry, automaticSideBelowWhenThereIsRoom)
{
    // The point is on the upper end of the visible frame. The window is 54 + 16 = 70 high, so with
    // the distance of 5 it spans 1341 to 1411, and its 104 points of width are centred on 1200.
    const GeometryPoint p { 1200, 1416 };
    const AttachedWindowGeometry g({ 100, 50 }, p, AttachedSide::Automatic, 5.0F, largeScreen());
    EXPECT_EQ(g.side(), AttachedSide::Bottom);
    const GeometryRect f = g.frame();
    EXPECT_DOUBLE_EQ(f.maxY(), p.y - 5.0);
    EXPECT_DOUBLE_EQ(f.x + f.width * 0.5, p.x);
}

TEST(AttachedWindowGeometry, pointAtScreenBottomGoesRightAndRises)
{
    // Room on the right and above, none below: right (2), refined to 6 because
    // half the window would reach below the visible frame.
    const GeometryPoint p { 300, 2 };
    // Centred on the point, the 54-high window would start at 2 - 27 = -25. Extending up, it
    // starts only the arrow inset of 18 below the point, at -16, so that the arrow near its lower
    // end still meets the point.
    const AttachedWindowGeometry g({ 100, 50 }, p, AttachedSide::Automatic, 0.0F, largeScreen());
    EXPECT_EQ(g.side(), AttachedSide::RightExtendingUp);
    EXPECT_DOUBLE_EQ(g.frame().x, p.x);
    EXPECT_DOUBLE_EQ(g.frame().y, p.y - 18.0);
}

TEST(AttachedWindowGeometry, pointNearLeftEndOfParentWindowReachesRight)
{
    AttachedWindowScreens screens = largeScreen();
    // The parent spans 500 to 1300. Centred on 510, the 104-wide window would start at 458, left
    // of the parent, which is what makes it reach right instead.
    screens.parentWindowFrame = GeometryRect { 500, 400, 800, 600 };
    // Room below: 11 (below, reaching right).
    const AttachedWindowGeometry below({ 100, 50 }, { 510, 900 }, AttachedSide::Automatic, 0.0F, screens);
    EXPECT_EQ(below.side(), AttachedSide::BottomExtendingRight);
    // No room below, none right or left either on a narrow screen: above, reaching right.
    AttachedWindowScreens narrow { { 0, 0, 600, 1416 }, GeometryRect { 5, 0, 500, 600 }, { 0, 0, 600, 1440 } };
    // The point is only 30 up, less than the 70 needed below. Centred, the 564-wide window would
    // start at 20 - 282 = -262, left of the parent's edge at 5; reaching right, it starts at 20 -
    // 18 = 2 and ends at 566, inside the screen's 600.
    const AttachedWindowGeometry above({ 560, 50 }, { 20, 30 }, AttachedSide::Automatic, 0.0F, narrow);
    EXPECT_EQ(above.side(), AttachedSide::TopExtendingRight);
}

// Fixes the order in which the sides are tried: below, right, left, above, and below again when
// none has room. There is no parent window, and the points are chosen so that no off-centre side
// comes into it.
TEST(AttachedWindowGeometry, primarySideOrder)
{
    struct Case {
        const char* name;
        GeometryRect visible;
        GeometryPoint point;
        AttachedSide expected;
    };
    // 100 x 50 view: padded 104 x 54; arrow room a = 16 at distance 0.
    const Case cases[] = {
        { "room below", { 0, 0, 1000, 1000 }, { 500, 500 }, AttachedSide::Bottom },
        { "exactly enough room below", { 0, 0, 1000, 1000 }, { 500, 70 }, AttachedSide::Bottom },
        { "below short by one, right free", { 0, 0, 1000, 1000 }, { 500, 69 }, AttachedSide::Right },
        { "right blocked, left free", { 0, 0, 1000, 1000 }, { 950, 40 }, AttachedSide::Left },
        { "only above", { 0, 0, 130, 1000 }, { 65, 40 }, AttachedSide::Top },
        { "nothing fits: below", { 0, 0, 130, 100 }, { 65, 40 }, AttachedSide::Bottom },
    };
    for (const Case& c : cases) {
        const AttachedWindowGeometry g(
            { 100, 50 }, c.point, AttachedSide::Automatic, 0.0F, screenOnly(c.visible, c.visible));
        EXPECT_EQ(g.side(), c.expected) << c.name;
    }
}

TEST(AttachedWindowGeometry, refinementOfHorizontalSidesAtParentEdges)
{
    // Parent frame 200..800 high; point beside its top end: hanging down (5 / 7).
    AttachedWindowScreens screens { { 0, 0, 1000, 1000 }, GeometryRect { 0, 200, 1000, 600 }, { 0, 0, 1000, 1000 } };
    // Below is blocked by a tall view; the right side is free.
    const AttachedWindowGeometry right({ 100, 780 }, { 100, 790 }, AttachedSide::Automatic, 0.0F, screens);
    EXPECT_EQ(right.side(), AttachedSide::RightExtendingDown);
    // From 950 the right side would end at 950 + 120 = 1070, off the screen, so the left one is
    // taken and refined in the same way.
    const AttachedWindowGeometry left({ 100, 780 }, { 950, 790 }, AttachedSide::Automatic, 0.0F, screens);
    EXPECT_EQ(left.side(), AttachedSide::LeftExtendingDown);
    // Within the parent's height: stays centred.
    screens.parentWindowFrame = GeometryRect { 0, 100, 1000, 400 };
    // Below needs 304 + 16 = 320, more than 300, so the window goes right. Centred it spans 148 to
    // 452, inside the parent's 100 to 500, and no refinement is needed.
    const AttachedWindowGeometry centred({ 100, 300 }, { 100, 300 }, AttachedSide::Automatic, 0.0F, screens);
    EXPECT_EQ(centred.side(), AttachedSide::Right);
}

TEST(AttachedWindowGeometry, refinementOfVerticalSidesAtRightEnd)
{
    AttachedWindowScreens screens { { 0, 0, 1000, 1000 }, GeometryRect { 100, 0, 800, 1000 }, { 0, 0, 1000, 1000 } };
    // Centred, the window would span 838 to 942 and pass the parent's right end at 900. Extending
    // left, it spans 804 to 908, which is still on the screen.
    const AttachedWindowGeometry g({ 100, 50 }, { 890, 900 }, AttachedSide::Automatic, 0.0F, screens);
    EXPECT_EQ(g.side(), AttachedSide::BottomExtendingLeft);
    // Refinement that would run off the screen keeps the centred side.
    AttachedWindowScreens tight { { 0, 0, 1000, 1000 }, GeometryRect { 100, 0, 800, 1000 }, { 0, 0, 1000, 1000 } };
    // Centred, the window would start at 110 - 52 = 58, left of the parent's edge at 100. Reaching
    // right, it spans 92 to 196.
    const AttachedWindowGeometry kept({ 100, 50 }, { 110, 900 }, AttachedSide::Automatic, 0.0F, tight);
    EXPECT_EQ(kept.side(), AttachedSide::BottomExtendingRight);
}

TEST(AttachedWindowGeometry, sideBelowIsPushedLeftAndArrowFollowsPoint)
{
    // A 196-wide view makes a 200-wide window; the point is 20 from the right edge.
    const GeometryPoint p { 2540, 1416 };
    const AttachedWindowGeometry g({ 196, 50 }, p, AttachedSide::Bottom, 5.0F, largeScreen());
    const GeometryRect f = g.frame();
    EXPECT_DOUBLE_EQ(f.width, 200.0);
    EXPECT_DOUBLE_EQ(f.maxX(), 2560.0);
    // Unpushed, the window would span 2440 to 2640. Ending at 2560 it starts at 2360, a push of
    // 80. The arrow moves by the same 80 inside the window, so its tip is at 100 + 80 = 180, and
    // 2360 + 180 is the point's 2540.
    const double pushed = (p.x - 100.0) - f.x;
    EXPECT_DOUBLE_EQ(pushed, 80.0);
    // midX = 100, half base 10: unpushed start 90, moved right by the push.
    const auto tip = arrowTip(g.backgroundPath(), { 90 + pushed, 53 });
    ASSERT_TRUE(tip.has_value());
    EXPECT_DOUBLE_EQ(f.x + tip->x, p.x);
}

TEST(AttachedWindowGeometry, sideBelowIsNotClampedOnTheLeftNorPulledRight)
{
    const GeometryPoint p { 10, 1416 };
    const AttachedWindowGeometry g({ 100, 50 }, p, AttachedSide::Bottom, 5.0F, largeScreen());
    // The clamp for a window below its point works at the right edge only: here the frame starts
    // at -42, off the screen. Bringing it back is left to the separate step that moves a frame
    // onto the screen.
    EXPECT_DOUBLE_EQ(g.frame().x, 10 - 52.0);
    // Arrow stays centred (the max(0, ...) never moves it left).
    EXPECT_TRUE(arrowTip(g.backgroundPath(), { 42, 53 }).has_value());
}

TEST(AttachedWindowGeometry, forcedScreenFrameLimitsClamp)
{
    AttachedWindowScreens screens = largeScreen();
    // The visible frame still reaches 2560, so only the clamp frame can cause the push: centred on
    // 990 the window would end at 1042, and it is moved left by 42.
    screens.clampFrame = { 0, 0, 1000, 800 };
    const AttachedWindowGeometry g({ 100, 50 }, { 990, 780 }, AttachedSide::Bottom, 0.0F, screens);
    EXPECT_DOUBLE_EQ(g.frame().maxX(), 1000.0);
}

TEST(AttachedWindowGeometry, defaultsOnSideBelow)
{
    const GeometryPoint p { 500, 500 };
    const AttachedWindowGeometry g({ 100, 50 }, p, AttachedSide::Bottom, 0.0F, largeScreen());
    EXPECT_EQ(g.frame().width, 104.0);
    EXPECT_EQ(g.frame().height, 70.0);
    EXPECT_EQ(g.viewFrame(), (GeometryRect { 2, 2, 100, 50 }));
    // The inset is the distance from the window's end to the middle of an off-centre arrow: the
    // corner radius of 8 plus half the base, 10.
    EXPECT_EQ(g.arrowInset(), 18.0F);

    const std::vector<OutlineElement> path = g.backgroundPath();
    // The outline runs clockwise from the top-left, one point inside the window, so the box is 1
    // to 103 by 1 to 53 and the tip is at 70 - 1 = 69. The base of 20 is centred on 52, from 42 to
    // 62. An arc gives the corner it rounds, then its end, then the radius.
    const std::vector<OutlineElement> expected = {
        { Kind::MoveTo, { 9, 53 }, {}, 0 },
        { Kind::LineTo, { 42, 53 }, {}, 0 },
        { Kind::LineTo, { 52, 69 }, {}, 0 },
        { Kind::LineTo, { 62, 53 }, {}, 0 },
        { Kind::LineTo, { 95, 53 }, {}, 0 },
        { Kind::ArcThrough, { 103, 53 }, { 103, 45 }, 8 },
        { Kind::LineTo, { 103, 9 }, {}, 0 },
        { Kind::ArcThrough, { 103, 1 }, { 95, 1 }, 8 },
        { Kind::LineTo, { 9, 1 }, {}, 0 },
        { Kind::ArcThrough, { 1, 1 }, { 1, 9 }, 8 },
        { Kind::LineTo, { 1, 45 }, {}, 0 },
        { Kind::ArcThrough, { 1, 53 }, { 9, 53 }, 8 },
        { Kind::Close, {}, {}, 0 },
    };
    EXPECT_EQ(path, expected);
}

TEST(AttachedWindowGeometry, originAndSizeForEverySide)
{
    // 100 x 50 view, padded 104 x 54, arrow room 16, distance 5, inset 18.
    const GeometryPoint p { 1000, 700 };
    struct Case {
        AttachedSide side;
        GeometryRect frame;
        GeometryPoint viewOrigin;
    };
    // The arrow's room lengthens the window towards the point: 104 + 16 = 120 wide at the sides,
    // 54 + 16 = 70 high above and below. The view moves by it only where the arrow is on the left
    // or at the bottom, hence 16 + 2 = 18 for the right and top sides. Off-centre windows start 18
    // before the point or end 18 after it: extending down, 700 - 54 + 18 = 664.
    const Case cases[] = {
        { AttachedSide::Left, { 1000 - 120 - 5, 700 - 27, 120, 54 }, { 2, 2 } },
        { AttachedSide::Bottom, { 1000 - 52, 700 - 70 - 5, 104, 70 }, { 2, 2 } },
        { AttachedSide::Right, { 1005, 700 - 27, 120, 54 }, { 18, 2 } },
        { AttachedSide::Top, { 1000 - 52, 705, 104, 70 }, { 2, 18 } },
        { AttachedSide::LeftExtendingUp, { 875, 700 - 18, 120, 54 }, { 2, 2 } },
        { AttachedSide::LeftExtendingDown, { 875, 700 - 54 + 18, 120, 54 }, { 2, 2 } },
        { AttachedSide::RightExtendingUp, { 1005, 682, 120, 54 }, { 18, 2 } },
        { AttachedSide::RightExtendingDown, { 1005, 664, 120, 54 }, { 18, 2 } },
        { AttachedSide::TopExtendingLeft, { 1000 - 104 + 18, 705, 104, 70 }, { 2, 18 } },
        { AttachedSide::TopExtendingRight, { 982, 705, 104, 70 }, { 2, 18 } },
        { AttachedSide::BottomExtendingLeft, { 914, 625, 104, 70 }, { 2, 2 } },
        { AttachedSide::BottomExtendingRight, { 982, 625, 104, 70 }, { 2, 2 } },
    };
    for (const Case& c : cases) {
        // Built first with another point and side, so that a frame or view position left over from
        // construction would show as a difference.
        AttachedWindowGeometry g({ 100, 50 }, { 0, 0 }, AttachedSide::Bottom, 5.0F, largeScreen());
        g.setPoint(p, c.side, largeScreen());
        EXPECT_EQ(g.frame(), c.frame) << static_cast<int>(c.side);
        EXPECT_EQ(g.viewFrame(), (GeometryRect { c.viewOrigin.x, c.viewOrigin.y, 100, 50 }))
            << static_cast<int>(c.side);
    }
}

TEST(AttachedWindowGeometry, arrowTipPointsAtThePointFromEverySide)
{
    // Independent check of frame and outline together: the tip lands at the
    // distance from the point, within the half-point inset of the outline.
    const GeometryPoint p { 1000, 700 };
    const float distance = 5.0F;
    // The values 0 to 11 have to be the twelve real sides: Automatic draws no arrow and would fail
    // the check on best below.
    for (int s = 0; s < 12; ++s) {
        const auto side = static_cast<AttachedSide>(s);
        AttachedWindowGeometry g({ 100, 50 }, { 0, 0 }, AttachedSide::Bottom, distance, largeScreen());
        g.setPoint(p, side, largeScreen());
        const auto path = g.backgroundPath();
        // The tip is the point farthest out of the outline box.
        GeometryPoint tip {};
        double best = -1;
        // The view with its margin of 2, without the arrow's room. The straight edges lie inside
        // it and give negative values, while the tip lies well outside: for Bottom it is at 69
        // against an upper edge of 54, so 15.
        const GeometryRect box { g.viewFrame().x - 2, g.viewFrame().y - 2, 104, 54 };
        for (const OutlineElement& e : path) {
            if (e.kind != Kind::LineTo) {
                continue;
            }
            const double outside = std::max(
                { box.minX() - e.point.x, e.point.x - box.maxX(), box.minY() - e.point.y, e.point.y - box.maxY() });
            if (outside > best) {
                best = outside;
                tip = e.point;
            }
        }
        ASSERT_GT(best, 10.0) << s;
        const GeometryPoint onScreen { g.frame().x + tip.x, g.frame().y + tip.y };
        const double dx = onScreen.x - p.x;
        const double dy = onScreen.y - p.y;
        const double gap = std::hypot(dx, dy);
        // For Bottom the frame starts at 625 and the tip is at 69, so it lies at 694, a gap of 6
        // to the point at 700. That is the distance of 5 plus the outline's one-point inset, which
        // the tolerance covers.
        EXPECT_NEAR(gap, distance, 1.5) << "side " << s << " tip " << onScreen.x << "," << onScreen.y;
    }
}

TEST(AttachedWindowGeometry, squareCornerBesideOffCentreArrow)
{
    struct Case {
        AttachedSide side;
        GeometryPoint squareCorner;
    };
    // The square corner is the one next to the arrow. Its coordinates are those of the outline's
    // box, moved by 16 where the arrow is on the left or at the bottom: 1 + 16 = 17.
    const Case cases[] = {
        { AttachedSide::RightExtendingDown, { 17, 53 } }, // top-left (view shifted right by the arrow room)
        { AttachedSide::BottomExtendingRight, { 1, 53 } },
        { AttachedSide::LeftExtendingDown, { 103, 53 } },
        { AttachedSide::BottomExtendingLeft, { 103, 53 } },
        { AttachedSide::LeftExtendingUp, { 103, 1 } },
        { AttachedSide::TopExtendingLeft, { 103, 17 } },
        { AttachedSide::RightExtendingUp, { 17, 1 } },
        { AttachedSide::TopExtendingRight, { 1, 17 } },
    };
    for (const Case& c : cases) {
        AttachedWindowGeometry g({ 100, 50 }, { 500, 500 }, c.side, 0.0F, largeScreen());
        // The flag is passed as a float, and zero turns the round corner off.
        EXPECT_EQ(g.setDrawsRoundCornerBesideArrow(0.0F), AttachedWindowUpdate::Redisplay);
        const auto path = g.backgroundPath();
        int arcs = 0;
        bool cornerIsVertex = false;
        for (const OutlineElement& e : path) {
            arcs += e.kind == Kind::ArcThrough ? 1 : 0;
            if (e.kind == Kind::ArcThrough) {
                EXPECT_FALSE(e.point == c.squareCorner) << static_cast<int>(c.side);
            }
            // A MoveTo counts as well, since the outline starts at the top-left, which may itself
            // be the square corner.
            if ((e.kind == Kind::LineTo || e.kind == Kind::MoveTo) && e.point == c.squareCorner) {
                cornerIsVertex = true;
            }
        }
        EXPECT_EQ(arcs, 3) << static_cast<int>(c.side);
        EXPECT_TRUE(cornerIsVertex) << static_cast<int>(c.side);
        // The off-centre arrow then starts right at the square corner's edge.
        EXPECT_FLOAT_EQ(g.arrowInset(), 10.0F);
    }
}

TEST(AttachedWindowGeometry, withoutArrowOutlineIsRoundedRectangleButRoomStays)
{
    AttachedWindowGeometry g({ 100, 50 }, { 500, 500 }, AttachedSide::Bottom, 0.0F, largeScreen());
    EXPECT_EQ(g.setHasArrow(0.0F), AttachedWindowUpdate::RepaintBackground);
    // The height still includes the arrow's 16, so switching the arrow off does not move the view
    // or resize the window. Only the outline changes: it stays between 1 and 53.
    EXPECT_EQ(g.frame().height, 70.0);
    for (const OutlineElement& e : g.backgroundPath()) {
        if (e.kind != Kind::Close) {
            EXPECT_LE(e.point.y, 53.0);
            EXPECT_GE(e.point.y, 1.0);
        }
    }
    EXPECT_EQ(g.setHasArrow(0.9F), AttachedWindowUpdate::None); // truncates to 0: unchanged
    // The number is cut to a whole one and anything but zero means yes, so -1 switches the arrow
    // on again.
    EXPECT_EQ(g.setHasArrow(-1.0F), AttachedWindowUpdate::RepaintBackground);
    EXPECT_TRUE(g.hasArrow());
}

TEST(AttachedWindowGeometry, automaticGivenLaterIsNotResolved)
{
    AttachedWindowGeometry g({ 100, 50 }, { 500, 500 }, AttachedSide::Bottom, 5.0F, largeScreen());
    // Automatic is resolved on construction only. Given later, it stays as it is: the frame starts
    // at the point itself, with neither the distance of 5 nor the arrow's 16 added to the padded
    // 104 x 54.
    g.setPoint({ 300, 400 }, AttachedSide::Automatic, largeScreen());
    EXPECT_EQ(g.side(), AttachedSide::Automatic);
    EXPECT_EQ(g.frame(), (GeometryRect { 300, 400, 104, 54 }));
    int lines = 0;
    for (const OutlineElement& e : g.backgroundPath()) {
        lines += e.kind == Kind::LineTo ? 1 : 0;
    }
    EXPECT_EQ(lines, 4); // four edges, no arrow
}

TEST(AttachedWindowGeometry, setterClamps)
{
    {
        AttachedWindowGeometry g({ 40, 20 }, { 500, 500 }, AttachedSide::Bottom, 0.0F, largeScreen());
        EXPECT_EQ(g.setCornerRadius(100.0F), AttachedWindowUpdate::Redisplay);
        // The limit leaves room for the arrow: the padded height is 20 + 4 = 24, and two corners
        // of 2 with the base of 20 fill it exactly.
        EXPECT_FLOAT_EQ(g.cornerRadius(), 2.0F);
        // Arrow width then limited by 20 + 4 - 2 - 2.
        EXPECT_FLOAT_EQ(g.arrowBaseWidth(), 20.0F);
        // Checks two things at once: if the setter does not ask for a redisplay, -1 is compared
        // with 0 and the line fails.
        EXPECT_FLOAT_EQ(g.setCornerRadius(-3.0F) == AttachedWindowUpdate::Redisplay ? g.cornerRadius() : -1, 0.0F);
    }
    {
        AttachedWindowGeometry g({ 100, 50 }, { 500, 500 }, AttachedSide::Bottom, 0.0F, largeScreen());
        EXPECT_EQ(g.setBorderWidth(5.0F), AttachedWindowUpdate::RepaintBackground);
        EXPECT_FLOAT_EQ(g.borderWidth(), 2.0F);
        // The 5 asked for before was held to 2, so asking for 2 now changes nothing.
        EXPECT_EQ(g.setBorderWidth(2.0F), AttachedWindowUpdate::None);
        EXPECT_EQ(g.setBorderWidth(1.0F), AttachedWindowUpdate::RepaintBackground);
        EXPECT_FLOAT_EQ(g.borderWidth(), 1.0F);
    }
    {
        AttachedWindowGeometry g({ 100, 50 }, { 500, 500 }, AttachedSide::Bottom, 0.0F, largeScreen());
        EXPECT_EQ(g.setArrowBaseWidth(200.0F), AttachedWindowUpdate::Redisplay);
        // The base is limited by the shorter side of the view, 50 and not 100: the padded 54 less
        // a corner of 8 at either end leaves 38.
        EXPECT_FLOAT_EQ(g.arrowBaseWidth(), 50 + 4 - 8 - 8);
        EXPECT_EQ(g.setDrawsRoundCornerBesideArrow(0.0F), AttachedWindowUpdate::Redisplay);
        // Making the corner square does not widen the arrow by itself. The width has to be asked
        // for again to gain the 8 points of that corner, 46 in place of 38.
        EXPECT_EQ(g.setArrowBaseWidth(200.0F), AttachedWindowUpdate::Redisplay);
        EXPECT_FLOAT_EQ(g.arrowBaseWidth(), 50 + 4 - 8);
    }
    {
        AttachedWindowGeometry g({ 100, 50 }, { 500, 500 }, AttachedSide::Bottom, 0.0F, largeScreen());
        EXPECT_EQ(g.setViewMargin(2.0F), AttachedWindowUpdate::None);
        EXPECT_EQ(g.setViewMargin(-4.0F), AttachedWindowUpdate::Redisplay);
        EXPECT_FLOAT_EQ(g.viewMargin(), 0.0F);
        EXPECT_EQ(g.setArrowHeight(16.0F), AttachedWindowUpdate::None);
        EXPECT_EQ(g.setArrowHeight(10.0F), AttachedWindowUpdate::Redisplay);
        // The geometry is updated before the frame is read, as it depends on both new values: 50
        // for the view, no margin, and 10 for the arrow.
        g.update({ 100, 50 }, largeScreen());
        EXPECT_EQ(g.frame().height, 60.0);
    }
}

TEST(AttachedWindowGeometry, defaultsAreNotClamped)
{
    // A tiny view would clamp the radius, but creation keeps the defaults.
    const AttachedWindowGeometry g({ 4, 4 }, { 500, 500 }, AttachedSide::Bottom, 0.0F, largeScreen());
    EXPECT_FLOAT_EQ(g.cornerRadius(), 8.0F);
    EXPECT_FLOAT_EQ(g.arrowBaseWidth(), 20.0F);
}

// ---- Popups from an icon in a panel at any edge ----

const GeometryRect kScreen1280 { 0, 0, 1280, 800 };

struct PanelRow {
    const char* name;
    GeometryRect panel;
    GeometryRect icon;
    ScreenEdge edge;
};

// Bottom-left coordinates: a 28-point panel along each edge, the icon near its end.
const PanelRow kPanels[] = {
    { "top", { 1120, 772, 160, 28 }, { 1257, 773, 22, 26 }, ScreenEdge::Top },
    { "bottom", { 1120, 0, 160, 28 }, { 1257, 1, 22, 26 }, ScreenEdge::Bottom },
    { "left", { 0, 320, 28, 160 }, { 1, 457, 26, 22 }, ScreenEdge::Left },
    { "right", { 1252, 320, 28, 160 }, { 1253, 457, 26, 22 }, ScreenEdge::Right },
    { "left, at the top corner", { 0, 640, 28, 160 }, { 1, 777, 26, 22 }, ScreenEdge::Left },
    { "top, at the left corner", { 0, 772, 160, 28 }, { 1, 773, 22, 26 }, ScreenEdge::Top },
};

TEST(PanelPlacement, thePanelsEdgeComesFromItsShape)
{
    for (const auto& row : kPanels) {
        // Most of these panels touch two screen edges, so position alone does not decide. The one
        // at the top-left that is 28 wide and 160 high belongs to the left edge; the one 160 wide
        // and 28 high belongs to the top.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(panelEdge(row.panel, kScreen1280), row.edge);
    }
}

TEST(PanelPlacement, popupsOpenAwayFromThePanelAndStayOnScreen)
{
    const GeometrySize view { 280, 120 };
    for (const auto& row : kPanels) {
        SCOPED_TRACE(row.name);
        const PanelPopupPlacement where = placementAwayFromPanel(row.icon, row.edge);
        AttachedWindowGeometry geometry(view, where.point, where.side, 5.0F, screenOnly(kScreen1280, kScreen1280));
        // The side is fitted first, because turning the window along the edge keeps the arrow on
        // the point. What still sticks out is then removed by moving the frame.
        geometry.fitSideOnScreen(kScreen1280, screenOnly(kScreen1280, kScreen1280));
        const GeometryRect frame = frameMovedOntoScreen(geometry.frame(), kScreen1280);
        EXPECT_GE(frame.minX(), 0);
        EXPECT_LE(frame.maxX(), 1280);
        EXPECT_GE(frame.minY(), 0);
        EXPECT_LE(frame.maxY(), 800);
        // The popup must clear the icon on the side that faces the screen's middle. For the top
        // panel, its upper end may be no higher than the icon's lower one, at 773.
        switch (row.edge) {
        case ScreenEdge::Top:
            EXPECT_LE(frame.maxY(), row.icon.minY());
            break;
        case ScreenEdge::Bottom:
            EXPECT_GE(frame.minY(), row.icon.maxY());
            break;
        case ScreenEdge::Left:
            EXPECT_GE(frame.minX(), row.icon.maxX());
            break;
        case ScreenEdge::Right:
            EXPECT_LE(frame.maxX(), row.icon.minX());
            break;
        }
        // Not moved far: the arrow still points close to the icon.
        EXPECT_LE(std::abs(frame.x - geometry.frame().x) + std::abs(frame.y - geometry.frame().y), 20.0);
    }
}

TEST(PanelPlacement, aSideTurnsAlongTheEdgeOnlyWhenItMust)
{
    const GeometrySize view { 280, 120 };
    const auto screens = screenOnly(kScreen1280, kScreen1280);
    // Room on both sides: the plain side stays.
    AttachedWindowGeometry middle(view, { 640, 28 }, AttachedSide::Top, 5.0F, screens);
    middle.fitSideOnScreen(kScreen1280, screens);
    EXPECT_EQ(middle.side(), AttachedSide::Top);
    // Near the right end of a bottom panel: the popup extends to the left.
    AttachedWindowGeometry right(view, { 1200, 28 }, AttachedSide::Top, 5.0F, screens);
    right.fitSideOnScreen(kScreen1280, screens);
    EXPECT_EQ(right.side(), AttachedSide::TopExtendingLeft);
    // Near the top of a left panel: it extends downwards.
    AttachedWindowGeometry high(view, { 28, 780 }, AttachedSide::Right, 5.0F, screens);
    high.fitSideOnScreen(kScreen1280, screens);
    EXPECT_EQ(high.side(), AttachedSide::RightExtendingDown);
    // Other sides are left alone.
    AttachedWindowGeometry extended(view, { 1200, 28 }, AttachedSide::TopExtendingRight, 5.0F, screens);
    extended.fitSideOnScreen(kScreen1280, screens);
    EXPECT_EQ(extended.side(), AttachedSide::TopExtendingRight);
}

TEST(PanelPlacement, framesAreMovedOntoTheScreenByTheLeastAmount)
{
    // The size stays and each axis is treated by itself: 1280 - 200 = 1080 at the right, 800 - 50
    // = 750 at the top, 0 for negative positions. A frame already inside is returned as it was.
    EXPECT_EQ(frameMovedOntoScreen({ 1200, 10, 200, 50 }, kScreen1280), (GeometryRect { 1080, 10, 200, 50 }));
    EXPECT_EQ(frameMovedOntoScreen({ -30, -5, 200, 50 }, kScreen1280), (GeometryRect { 0, 0, 200, 50 }));
    EXPECT_EQ(frameMovedOntoScreen({ 10, 780, 200, 50 }, kScreen1280), (GeometryRect { 10, 750, 200, 50 }));
    EXPECT_EQ(frameMovedOntoScreen({ 10, 10, 200, 50 }, kScreen1280), (GeometryRect { 10, 10, 200, 50 }));
}

// The straight edges of an outline never run backwards (a notch, where the arrow's
// base ran into a rounded corner, would): clockwise from the top-left, every
// segment on the top edge runs right, on the right edge down, on the bottom edge
// left and on the left edge up. Segments to and from the arrow's tip lean out.
void expectClosedOutline(const std::vector<OutlineElement>& path, std::optional<GeometryPoint> tip)
{
    ASSERT_GE(path.size(), 3U);
    ASSERT_EQ(path.front().kind, Kind::MoveTo);
    ASSERT_EQ(path.back().kind, Kind::Close);
    std::vector<GeometryPoint> points;
    for (const OutlineElement& e : path) {
        if (e.kind != Kind::Close) {
            // The corner of an arc is not on the outline, so the point where the arc ends is
            // taken. The start is appended again below, so that the closing segment is checked
            // too.
            points.push_back(e.kind == Kind::ArcThrough ? e.end : e.point);
        }
    }
    points.push_back(points.front());
    double minX = 1e9;
    double maxX = -1e9;
    double minY = 1e9;
    double maxY = -1e9;
    for (const GeometryPoint& p : points) {
        // The tip lies outside the box. Counted here, it would become the limit on its side, and
        // the edge with the arrow's base would no longer be recognised as an edge.
        if (tip && p == *tip) {
            continue;
        }
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const GeometryPoint a = points[i];
        const GeometryPoint b = points[i + 1];
        if (tip && (a == *tip || b == *tip)) {
            continue;
        }
        // Exact comparison picks out segments lying wholly on one edge. The chord of an arc, such
        // as { 95, 53 } to { 103, 45 }, has just one end on either edge, matches no branch and is
        // passed over.
        if (a.y == maxY && b.y == maxY) {
            EXPECT_GE(b.x, a.x) << "the top edge runs back at point " << i;
        } else if (a.x == maxX && b.x == maxX) {
            EXPECT_LE(b.y, a.y) << "the right edge runs back at point " << i;
        } else if (a.y == minY && b.y == minY) {
            EXPECT_LE(b.x, a.x) << "the bottom edge runs back at point " << i;
        } else if (a.x == minX && b.x == minX) {
            EXPECT_GE(b.y, a.y) << "the left edge runs back at point " << i;
        }
    }
}

TEST(PanelPlacement, withoutTheIconsSpotPopupsGoToThePanelsStatusEnd)
{
    const GeometryRect screen { 0, 0, 1280, 800 };
    struct Case {
        const char* name;
        GeometryRect panel;
        PanelPopupPlacement expected;
    };
    // The point is 22 in from the end of the panel, 1280 - 22 = 1258, or 22 up for an upright
    // panel. As the arrow inset is 18, the window ends 4 short of the screen's edge: at the top it
    // spans 1258 - 284 + 18 = 992 to 1276.
    const Case cases[] = {
        { "top", { 0, 772, 1280, 28 }, { { 1258, 772 }, AttachedSide::BottomExtendingLeft, false } },
        { "bottom", { 0, 0, 1280, 28 }, { { 1258, 28 }, AttachedSide::TopExtendingLeft, false } },
        { "left", { 0, 0, 28, 800 }, { { 28, 22 }, AttachedSide::RightExtendingUp, false } },
        { "right", { 1252, 0, 28, 800 }, { { 1252, 22 }, AttachedSide::LeftExtendingUp, false } },
        { "no panel: a strip of no thickness at the top", { 0, 800, 1280, 0 },
            { { 1258, 800 }, AttachedSide::BottomExtendingLeft, false } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PanelPopupPlacement placement = placementAtPanelEnd(c.panel, screen);
        EXPECT_EQ(placement, c.expected);
        // The window hangs from there wholly on the screen, beside the panel.
        AttachedWindowGeometry g(
            { 280, 140 }, placement.point, placement.side, 5.0F, screenOnly({ 0, 0, 1280, 800 }, screen));
        // Hides the arrow but keeps its room, so the frame is the same as with one.
        g.setHasArrow(0.0F);
        const GeometryRect f = frameMovedOntoScreen(g.frame(), screen);
        EXPECT_EQ(f, g.frame()) << "no moving needed";
        EXPECT_GE(f.minX(), 0);
        EXPECT_LE(f.maxX(), 1280);
        EXPECT_GE(f.minY(), 0);
        EXPECT_LE(f.maxY(), 800);
    }
}

TEST(PanelPlacement, thePanelOfAWorkArea)
{
    const GeometryRect screen { 0, 0, 1280, 800 };
    // A work area equal to the screen leaves no strip for a panel, and an empty one, in the last
    // check, is not taken for a panel as large as the screen.
    EXPECT_EQ(panelFromWorkArea(screen, screen), std::nullopt);
    EXPECT_EQ(panelFromWorkArea(screen, { 0, 0, 1280, 771 }), (GeometryRect { 0, 771, 1280, 29 })); // top
    EXPECT_EQ(panelFromWorkArea(screen, { 0, 29, 1280, 771 }), (GeometryRect { 0, 0, 1280, 29 })); // bottom
    EXPECT_EQ(panelFromWorkArea(screen, { 30, 0, 1250, 800 }), (GeometryRect { 0, 0, 30, 800 })); // left
    EXPECT_EQ(panelFromWorkArea(screen, { 0, 0, 1240, 800 }), (GeometryRect { 1240, 0, 40, 800 })); // right
    // Two panels: the thicker one.
    EXPECT_EQ(panelFromWorkArea(screen, { 0, 48, 1280, 728 }), (GeometryRect { 0, 0, 1280, 48 }));
    EXPECT_EQ(panelFromWorkArea(screen, {}), std::nullopt);
}

TEST(AttachedWindowGeometry, movedOntoTheScreenTheArrowStillPointsAtThePoint)
{
    // A window below an icon in the top right corner: pushed left by the clamp
    // and, for the room, moved further; the tip stays on the point, and the
    // corner beside the arrow is square where a round one would leave a notch.
    const GeometryRect screen { 0, 0, 1280, 800 };
    for (const double fromRightEdge : { 60.0, 30.0, 18.0, 11.0, 4.0, 0.0 }) {
        for (const double width : { 80.0, 200.0, 280.0 }) {
            SCOPED_TRACE("point " + std::to_string(fromRightEdge) + " from the edge, view " + std::to_string(width));
            const GeometryPoint p { 1280 - fromRightEdge, 772 };
            AttachedWindowGeometry g({ width, 120 }, p, AttachedSide::Bottom, 5.0F, screenOnly(screen, screen));
            g.fitSideOnScreen(screen, screenOnly(screen, screen));
            // Moves the geometry itself, where frameMovedOntoScreen only returns a new rectangle.
            // The frame and tip must therefore be read after this call.
            g.moveOntoScreen(screen);
            const GeometryRect f = g.frame();
            EXPECT_LE(f.maxX(), 1280.0);
            const auto tip = g.arrowTip();
            ASSERT_TRUE(tip.has_value());
            // A point on the screen's very edge, 1280, is out of reach: the outline ends one point
            // inside the window, so the tip gets no further than 1279.
            EXPECT_NEAR(f.x + tip->x, std::min(p.x, f.maxX() - 1), 0.5) << "the arrow points at the point";
            EXPECT_NEAR(f.y + tip->y, p.y - 5.0, 1.0) << "the outline lies a point inside the window";
            expectClosedOutline(g.backgroundPath(), tip);
        }
    }
}

TEST(AttachedWindowGeometry, theArrowStaysClearOfTheCornersOnEverySide)
{
    // Points all along each side of a window, the window moved onto the screen
    // afterwards: the outline stays closed and the tip on the point (or, beyond
    // the window's end, as near to it as the window reaches).
    const GeometryRect screen { 0, 0, 1280, 800 };
    const AttachedSide sides[] = { AttachedSide::Bottom, AttachedSide::Top, AttachedSide::Left, AttachedSide::Right,
        AttachedSide::BottomExtendingLeft, AttachedSide::TopExtendingRight, AttachedSide::LeftExtendingUp,
        AttachedSide::RightExtendingDown };
    for (const AttachedSide side : sides) {
        for (const GeometryPoint p : { GeometryPoint { 2, 400 }, GeometryPoint { 1278, 400 }, GeometryPoint { 640, 2 },
                 GeometryPoint { 640, 798 }, GeometryPoint { 1, 1 }, GeometryPoint { 1279, 799 },
                 GeometryPoint { 640, 400 } }) {
            SCOPED_TRACE("side " + std::to_string(static_cast<int>(side)) + " at " + std::to_string(p.x) + ","
                + std::to_string(p.y));
            AttachedWindowGeometry g({ 160, 60 }, p, side, 5.0F, screenOnly(screen, screen));
            g.moveOntoScreen(screen);
            const auto tip = g.arrowTip();
            ASSERT_TRUE(tip.has_value());
            expectClosedOutline(g.backgroundPath(), tip);
            const GeometryRect f = g.frame();
            // Only the axis along the side is compared, since moving can push the window over its
            // point on the other one. A window below { 640, 2 } would start at 2 - 80 - 5 = -83
            // and is lifted to 0.
            const bool alongX = isOneOfVertical(side);
            const double along = alongX ? f.x + tip->x : f.y + tip->y;
            const double wanted = alongX ? p.x : p.y;
            const double lowest = alongX ? f.minX() + 1 : f.minY() + 1;
            const double highest = alongX ? f.maxX() - 1 : f.maxY() - 1;
            // The tip cannot leave the outline, so the wanted place is first limited to one point
            // inside the window's ends. For a window below { 1, 1 }, moved from -81 to 0, that is
            // 1, the point itself.
            EXPECT_NEAR(along, std::clamp(wanted, lowest, highest), 1.5);
        }
    }
}
} // namespace
} // namespace ufw

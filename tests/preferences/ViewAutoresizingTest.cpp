#include "ViewAutoresizing.h"
#include "PreferencesTestApplication.h"

#include <gtest/gtest.h>

#include <QWidget>

using namespace ufw;

namespace {

TEST(ViewAutoresizing, eachHelperTogglesOnlyItsOwnBit)
{
    test::preferencesApplication();
    struct Case {
        void (*fix)(QWidget*, bool);
        std::uint32_t bit;
    } const cases[] = {
        { fixLeftEdge, 1 },
        { fixWidth, 2 },
        { fixRightEdge, 4 },
        { fixBottomEdge, 8 },
        { fixHeight, 16 },
        { fixTopEdge, 32 },
    };
    for (const Case& c : cases) {
        QWidget view;
        setAutoresizingMask(&view, 0x3F);
        c.fix(&view, true);
        EXPECT_EQ(autoresizingMask(&view), 0x3Fu & ~c.bit) << c.bit;
        c.fix(&view, false);
        EXPECT_EQ(autoresizingMask(&view), 0x3Fu) << c.bit;
        setAutoresizingMask(&view, 0);
        c.fix(&view, false);
        EXPECT_EQ(autoresizingMask(&view), c.bit) << c.bit;
        c.fix(&view, true);
        EXPECT_EQ(autoresizingMask(&view), 0u) << c.bit;
    }
}

TEST(ViewAutoresizing, aNewViewIsPinnedToTheTopLeft)
{
    test::preferencesApplication();
    QWidget view;
    EXPECT_EQ(autoresizingMask(&view), kViewMaxXMargin | kViewMinYMargin);
}

TEST(ViewAutoresizing, heightChangeGoesToTheFlexibleParts)
{
    // Superview 200 -> 250; the view at y 100, 20 high (top margin 80).
    const VerticalFrame frame { 100, 20 };
    struct Case {
        std::uint32_t mask;
        VerticalFrame expected;
    } const cases[] = {
        { 0, { 100, 20 } }, // nothing flexible: keeps the bottom distance
        { kViewMaxYMargin, { 100, 20 } }, // top flexible: pinned to the bottom
        { kViewMinYMargin, { 150, 20 } }, // bottom flexible: pinned to the top
        { kViewHeightSizable, { 100, 70 } }, // only the height grows
        { kViewMinYMargin | kViewMaxYMargin, { 100 + 50.0 * 100 / 180, 20 } }, // shared by size
        { kViewMinYMargin | kViewHeightSizable, { 100 + 50.0 * 100 / 120, 20 + 50.0 * 20 / 120 } },
        { kViewMinXMargin | kViewWidthSizable | kViewMaxXMargin, { 100, 20 } }, // horizontal bits do not count
    };
    for (const Case& c : cases) {
        const VerticalFrame result = autoresizedVerticalFrame(c.mask, frame, 200, 250);
        EXPECT_DOUBLE_EQ(result.y, c.expected.y) << c.mask;
        EXPECT_DOUBLE_EQ(result.height, c.expected.height) << c.mask;
    }
    // Empty flexible parts share equally.
    const VerticalFrame flush = autoresizedVerticalFrame(kViewMinYMargin | kViewMaxYMargin, { 0, 200 }, 200, 260);
    EXPECT_DOUBLE_EQ(flush.y, 30);
}

TEST(ViewAutoresizing, pinnedGroupsKeepTheirEdgeWhenTheContentGrowsAtTheBottom)
{
    test::preferencesApplication();
    QWidget content;
    content.resize(300, 200);
    auto* top = new QWidget(&content);
    auto* bottom = new QWidget(&content);
    top->setGeometry(10, 20, 100, 20); // 20 below the top
    bottom->setGeometry(10, 150, 100, 20); // 30 above the bottom
    fixTopEdge(top, true);
    fixBottomEdge(bottom, true);
    resizeSubviewsVertically(&content, 200, 260);
    EXPECT_EQ(top->geometry(), QRect(10, 20, 100, 20));
    EXPECT_EQ(bottom->geometry(), QRect(10, 210, 100, 20));
    resizeSubviewsVertically(&content, 260, 180);
    EXPECT_EQ(top->geometry(), QRect(10, 20, 100, 20));
    EXPECT_EQ(bottom->geometry(), QRect(10, 130, 100, 20));
}

} // namespace

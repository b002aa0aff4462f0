// The window's frame kept within the screen's available area.
#include "PreferencesWindow.h"

#include <gtest/gtest.h>

using ufw::PreferencesWindow;

namespace {

// The cases are written bottom-left based (y upwards, as the numbers of the
// window's behaviour are given) on a screen 800 high, and turned into Qt's
// top-left coordinates.
QRect topLeftBased(int x, int y, int width, int height)
{
    constexpr int kScreenHeight = 800;
    return QRect(x, kScreenHeight - y - height, width, height);
}

TEST(PreferencesWindowFrame, frameAvoidingOffScreenMovesAndShortensIntoTheVisibleArea)
{
    // Visible area: x 0..1000, y 40..800 (a panel at the bottom).
    const QRect visible = topLeftBased(0, 40, 1000, 760);
    struct Case {
        const char* what;
        QRect frame;
        QRect expected;
    } const cases[] = {
        { "inside stays", topLeftBased(100, 100, 400, 300), topLeftBased(100, 100, 400, 300) },
        { "exactly filling stays", topLeftBased(0, 40, 1000, 760), topLeftBased(0, 40, 1000, 760) },
        { "above the top moves down", topLeftBased(100, 600, 400, 300), topLeftBased(100, 500, 400, 300) },
        { "below the bottom moves up", topLeftBased(100, 0, 400, 300), topLeftBased(100, 40, 400, 300) },
        { "grown below the bottom moves up", topLeftBased(100, -100, 400, 500), topLeftBased(100, 40, 400, 500) },
        { "left of the area moves right", topLeftBased(-50, 100, 400, 300), topLeftBased(0, 100, 400, 300) },
        { "right of the area moves left", topLeftBased(800, 100, 400, 300), topLeftBased(600, 100, 400, 300) },
        { "taller than the area: top at the top, shortened", topLeftBased(100, -300, 400, 1200),
            topLeftBased(100, 40, 400, 760) },
        { "wider than the area: right edge wins, width kept", topLeftBased(-100, 100, 1200, 300),
            topLeftBased(-200, 100, 1200, 300) },
        { "corner case: both axes", topLeftBased(900, 700, 400, 300), topLeftBased(600, 500, 400, 300) },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PreferencesWindow::frameAvoidingOffScreen(c.frame, visible), c.expected) << c.what;
    }
}

} // namespace

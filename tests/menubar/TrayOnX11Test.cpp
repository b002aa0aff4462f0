// Runs against a real X server with a real tray (tests/menubar/tray-x11.sh starts
// Xvfb and sets UFW_TEST_X11_TRAY); elsewhere these cases are skipped, and the
// script's own test reports them.
#include "GuiTestApplication.h"
#include "QTVStatusBarButtonHelper.h"
#include "StatusItemIconDriver.h"
#include "StatusItemView.h"
#include "TrayHostWatcher.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

namespace ufw {
namespace {

class TrayOnX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("UFW_TEST_X11_TRAY")) {
            GTEST_SKIP() << "needs the X11 tray run (tray-x11.sh)";
        }
        test::guiApplication();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
};

TEST_F(TrayOnX11, withoutTrayTheStatusWindowAppearsAfterTheWait)
{
    ASSERT_EQ(TrayHostWatcher::currentHost(), TrayHostWatcher::Host::None);
    qputenv("UNFOGWINDER_TRAY_WAIT_MS", "400");
    QElapsedTimer timer;
    timer.start();
    const auto driver = createStatusItemIconDriver();
    EXPECT_GE(timer.elapsed(), 400);
    ASSERT_EQ(driver->kind(), StatusItemIconDriver::Kind::Window);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(driver->hostGeometry().right(), available.right());
    EXPECT_EQ(driver->hostGeometry().top(), available.top());
    EXPECT_TRUE(driver->hostWindow()->isVisible());
}

TEST_F(TrayOnX11, trayThatComesLateGetsTheIconAndItsRealPosition)
{
    ASSERT_EQ(TrayHostWatcher::currentHost(), TrayHostWatcher::Host::None);
    qputenv("UNFOGWINDER_TRAY_WAIT_MS", "8000");
    QProcess trayer;
    QTimer::singleShot(700, [&trayer] {
        trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                                QStringLiteral("right"), QStringLiteral("--widthtype"),
                                                QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("100"),
                                                QStringLiteral("--height"), QStringLiteral("26")});
    });
    QElapsedTimer timer;
    timer.start();
    const auto driver = createStatusItemIconDriver();
    EXPECT_GE(timer.elapsed(), 600);
    EXPECT_LT(timer.elapsed(), 8000);
    ASSERT_EQ(driver->kind(), StatusItemIconDriver::Kind::Button);
    EXPECT_EQ(TrayHostWatcher::currentHost(), TrayHostWatcher::Host::XEmbed);

    // Once embedded, the icon is inside the panel at the top right.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            const QRect icon = driver->hostGeometry();
            return icon.isValid() && icon.x() > screen.width() - 100;
        },
        5000))
        << "icon at " << driver->hostGeometry().x() << "," << driver->hostGeometry().y();
    const QRect icon = driver->hostGeometry();
    EXPECT_LT(icon.y(), 26);
    EXPECT_EQ(driver->popupAnchorPoint(), QPoint(icon.x() + icon.width() / 2, icon.y() + icon.height()));
    EXPECT_DOUBLE_EQ(driver->menuBarHeight(), icon.height());
    trayer.kill();
    trayer.waitForFinished(2000);
}

}  // namespace
}  // namespace ufw

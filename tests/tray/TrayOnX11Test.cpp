// Runs against a real X server with a real tray (tests/tray/tray-x11.sh starts
// Xvfb and sets UFW_TEST_X11_TRAY); elsewhere these cases are skipped, and the
// script's own test reports them.
#include "AttachedWindow.h"
#include "DecryptViewController.h"
#include "GuiTestApplication.h"
#include "StatusBarButtonHelper.h"
#include "StatusItemIconDriver.h"
#include "StatusItemView.h"
#include "TrayHostMonitor.h"
#include "TrayHostWatcher.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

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

TEST_F(TrayOnX11, withoutTrayTheStatusWindowAppearsAtOnce)
{
    ASSERT_EQ(TrayHostWatcher::currentHost(), TrayHostWatcher::Host::None);
    // At once: without running the event loop, which any wait for a tray (a timer,
    // a D-Bus signal) would need. A timer due at once has not fired when it returns.
    const QObject context;
    bool eventLoopRan = false;
    QTimer::singleShot(0, &context, [&eventLoopRan] { eventLoopRan = true; });
    const auto driver = createStatusItemIconDriver();
    EXPECT_FALSE(eventLoopRan) << "the status window waited for the event loop";
    ASSERT_EQ(driver->kind(), StatusItemIconDriver::Kind::Window);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(driver->hostGeometry().right(), available.right());
    EXPECT_EQ(driver->hostGeometry().top(), available.top());
    EXPECT_TRUE(driver->hostWindow()->isVisible());
}

TEST_F(TrayOnX11, trayThatComesLateGetsTheIconAndItsRealPosition)
{
    ASSERT_EQ(TrayHostWatcher::currentHost(), TrayHostWatcher::Host::None);
    TrayHostMonitor monitor;
    std::optional<TrayHostWatcher::Host> appeared;
    bool trayStarted = false;
    bool appearedBeforeTheTray = false;
    QObject::connect(&monitor, &TrayHostMonitor::hostAppeared, [&](TrayHostWatcher::Host host) {
        appeared = host;
        appearedBeforeTheTray = !trayStarted;
    });
    monitor.start();
    QProcess trayer;
    // The tray comes a while after the monitor has started looking.
    QTimer::singleShot(700, &trayer, [&trayer, &trayStarted] {
        trayStarted = true;
        trayer.start(QStringLiteral("trayer"),
            { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"),
                QStringLiteral("100"), QStringLiteral("--height"), QStringLiteral("26") });
    });
    // Watched from the event loop, which keeps running meanwhile.
    ASSERT_TRUE(test::processEventsUntil([&] { return appeared.has_value(); }, test::kPatientWaitMs));
    EXPECT_FALSE(appearedBeforeTheTray) << "a tray host was reported before the tray started";
    EXPECT_EQ(*appeared, TrayHostWatcher::Host::XEmbed);
    EXPECT_FALSE(monitor.isWatching());
    const auto driver = createStatusItemIconDriver();
    ASSERT_EQ(driver->kind(), StatusItemIconDriver::Kind::Button);
    EXPECT_EQ(TrayHostWatcher::currentHost(), TrayHostWatcher::Host::XEmbed);

    // Once embedded, the icon is inside the panel at the top right.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            const QRect icon = driver->hostGeometry();
            return icon.isValid() && icon.x() > screen.width() - 100;
        },
        test::kPatientWaitMs))
        << "icon at " << driver->hostGeometry().x() << "," << driver->hostGeometry().y();
    const QRect icon = driver->hostGeometry();
    EXPECT_LT(icon.y(), 26);
    EXPECT_EQ(driver->popupAnchorPoint(), QPoint(icon.x() + icon.width() / 2, icon.y() + icon.height()));
    EXPECT_DOUBLE_EQ(driver->menuBarHeight(), icon.height());

    // The pointer entering the embedded icon is reported.
    const QSignalSpy entries(&driver->events(), &StatusItemIconEvents::mouseEntered);
    QProcess pointer;
    pointer.start(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QString::number(icon.center().x()), QString::number(icon.center().y()) });
    EXPECT_TRUE(test::processEventsUntil([&] { return entries.count() > 0; }, test::kPatientWaitMs));
    pointer.waitForFinished(2000);
    trayer.kill();
    trayer.waitForFinished(2000);
}

void runXdotool(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    test::processEventsUntil([&] { return xdotool.state() == QProcess::NotRunning; }, test::kPatientWaitMs);
}

TEST_F(TrayOnX11, capsLockHintFollowsTheKeyboard)
{
    DecryptViewController controller;
    AttachedWindow window(controller.view(), QPointF(640, 30), AttachedSide::Bottom, 5.0F);
    window.show();
    window.activateWindow();
    controller.giveFocusToPasswordTextField();
    ASSERT_TRUE(
        test::processEventsUntil([&] { return controller.passwordTextField()->hasFocus(); }, test::kPatientWaitMs));
    runXdotool({ QStringLiteral("type"), QStringLiteral("ab") });
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return controller.passwordTextField()->text() == QStringLiteral("ab"); }, test::kPatientWaitMs));
    EXPECT_FALSE(controller.capsLockHint()->isVisible());
    runXdotool({ QStringLiteral("key"), QStringLiteral("Caps_Lock") });
    EXPECT_TRUE(test::processEventsUntil([&] { return controller.capsLockHint()->isVisible(); }, test::kPatientWaitMs));
    runXdotool({ QStringLiteral("type"), QStringLiteral("c") });
    EXPECT_TRUE(test::processEventsUntil(
        [&] { return controller.passwordTextField()->text() == QStringLiteral("abC"); }, test::kPatientWaitMs));
    EXPECT_TRUE(controller.capsLockHint()->isVisible());
    runXdotool({ QStringLiteral("key"), QStringLiteral("Caps_Lock") });
    EXPECT_TRUE(
        test::processEventsUntil([&] { return !controller.capsLockHint()->isVisible(); }, test::kPatientWaitMs));
}

// Drags `file` from the drop helper's window to `target` with the pointer, as a
// person would, while this process keeps answering; returns the helper's verdict.
QString dragWithThePointer(const QString& helper, const QString& file, QPoint target, bool accepted)
{
    QProcess source;
    QStringList said; // the helper's lines so far
    QByteArray pending;
    const auto heard = [&](const std::function<bool()>& seen) {
        return test::processEventsUntil(
                   [&] {
                       pending += source.readAllStandardOutput();
                       for (auto end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
                           said << QString::fromUtf8(pending.left(end)).trimmed();
                           pending.remove(0, end + 1);
                       }
                       return seen() || source.state() == QProcess::NotRunning;
                   },
                   test::kPatientWaitMs)
            && seen();
    };
    const auto lastAction = [&] {
        QString last;
        for (const QString& line : said) {
            if (line.startsWith(QStringLiteral("drag-action"))) {
                last = line;
            }
        }
        return last;
    };
    const auto pointer = [](const QString& script) {
        QProcess shell;
        shell.start(QStringLiteral("sh"), { QStringLiteral("-c"), script });
        test::processEventsUntil([&] { return shell.state() == QProcess::NotRunning; }, test::kPatientWaitMs);
    };
    source.start(helper, { QStringLiteral("300"), QStringLiteral("400"), file });
    if (!heard([&] { return said.contains(QStringLiteral("ready")); })) {
        return QStringLiteral("helper did not start");
    }
    // --sync: waits until the helper's window shows.
    pointer(QStringLiteral("xdotool search --sync --onlyvisible --name xdnd-drop-helper >/dev/null; "
                           "xdotool mousemove 360 460 mousedown 1"));
    if (!heard([&] { return said.contains(QStringLiteral("drag-started")); })) {
        return QStringLiteral("the drag did not start");
    }
    // The pace of a hand, part of the drag being tested; no verdict follows it.
    pointer(QStringLiteral("for p in '500 300' '900 150' '%1 %2' '%3 %4'; do xdotool mousemove $p; sleep 0.35; done")
                .arg(target.x() - 6)
                .arg(target.y() + 1)
                .arg(target.x())
                .arg(target.y()));
    if (accepted) {
        // Released once the icon has said that it takes the drop.
        (void)heard([&] { return lastAction() == QStringLiteral("drag-action copy"); });
    } else {
        // A refusal may change nothing the helper can tell: this pause is the window in
        // which a wrong acceptance would show. A slow machine can only hide that fault.
        test::processEventsUntil([] { return false; }, 500);
    }
    pointer(QStringLiteral("xdotool mouseup 1"));
    const auto verdict = [&] {
        for (const QString& line : said) {
            if (line.startsWith(QStringLiteral("drop-result"))) {
                return line;
            }
        }
        return QString();
    };
    (void)heard([&] { return !verdict().isEmpty(); });
    // The helper states its verdict as soon as it has sent the drop and ends a
    // little later by itself; until then this process takes the drop and fetches
    // the dropped names from it.
    test::processEventsUntil([&] { return source.state() == QProcess::NotRunning; }, test::kPatientWaitMs);
    source.kill();
    source.waitForFinished(2000);
    return verdict();
}

TEST_F(TrayOnX11, filesDroppedOnTheEmbeddedIconArriveUnlessBusy)
{
    const QString helper = qEnvironmentVariable("UFW_TEST_DROP_HELPER");
    if (helper.isEmpty()) {
        GTEST_SKIP() << "needs the drop helper of the end-to-end tests";
    }
    QProcess trayer;
    trayer.start(QStringLiteral("trayer"),
        { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
            QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("100"),
            QStringLiteral("--height"), QStringLiteral("26") });
    ASSERT_TRUE(test::processEventsUntil(
        [] { return TrayHostWatcher::currentHost() != TrayHostWatcher::Host::None; }, test::kPatientWaitMs));
    const auto driver = createStatusItemIconDriver();
    ASSERT_EQ(driver->kind(), StatusItemIconDriver::Kind::Button);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(test::processEventsUntil(
        [&] { return driver->hostGeometry().isValid() && driver->hostGeometry().x() > screen.width() - 100; },
        test::kPatientWaitMs));
    const QPoint icon = driver->hostGeometry().center();

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("dropped.fogwound"));
    QSignalSpy drops(&driver->events(), &StatusItemIconEvents::filesDropped);

    EXPECT_EQ(dragWithThePointer(helper, file, icon, true), QStringLiteral("drop-result copy"));
    ASSERT_EQ(drops.count(), 1);
    EXPECT_EQ(drops.at(0).at(0).toStringList(), QStringList { file });

    driver->setState(StatusItemState::InProgress);
    EXPECT_EQ(dragWithThePointer(helper, file, icon, false), QStringLiteral("drop-result none"));
    EXPECT_EQ(drops.count(), 1);
    trayer.kill();
    trayer.waitForFinished(2000);
}

} // namespace
} // namespace ufw

// Work handed to the dispatcher and the dialogs is bound to a context object:
// once the context has been destroyed, nothing of it runs. Checked on the Qt
// platform (queued calls, timers, a dialog's answer) and on the fakes the
// controller's tests run on.

#include "GuiTestApplication.h"
#include "QtStatusItemPlatform.h"
#include "StatusItemControllerFakes.h"

#include <QApplication>
#include <QMessageBox>
#include <QObject>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace ufw::test {
namespace {

constexpr int kDeadlineMs = 30000;

struct QtPlatformRig : WithGuiApplication {
    QtStatusItemPlatform platform { nullptr };
    std::vector<std::string> ran;
};

TEST(QtDispatcher, queuedCallsRunInOrderOnTheGuiThreadOnlyWhileTheirContextLives)
{
    QtPlatformRig rig;
    auto live = std::make_unique<QObject>();
    auto doomed = std::make_unique<QObject>();
    const QThread* guiThread = QThread::currentThread();
    bool onGuiThread = true;
    rig.platform.runOnMainQueue(live.get(), [&] { rig.ran.emplace_back("first"); });
    rig.platform.runOnMainQueue(doomed.get(), [&] { rig.ran.emplace_back("doomed"); });
    rig.platform.runOnMainQueue(live.get(), [&] {
        onGuiThread = QThread::currentThread() == guiThread;
        rig.ran.emplace_back("last");
    });
    EXPECT_TRUE(rig.ran.empty()) << "queued, not run at once";
    doomed.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.ran.size() >= 2; }, kDeadlineMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.ran, (std::vector<std::string> { "first", "last" }));
    EXPECT_TRUE(onGuiThread);
}

TEST(QtDispatcher, callsQueuedFromABackgroundTaskAreDroppedWithTheirContext)
{
    QtPlatformRig rig;
    auto live = std::make_unique<QObject>();
    auto doomed = std::make_unique<QObject>();
    std::atomic<bool> queued = false;
    rig.platform.runInBackground([&, livePointer = live.get(), doomedPointer = doomed.get()] {
        rig.platform.runOnMainQueue(doomedPointer, [&] { rig.ran.emplace_back("doomed"); });
        rig.platform.runOnMainQueue(livePointer, [&] { rig.ran.emplace_back("live"); });
        queued = true;
    });
    rig.platform.waitForBackgroundTasks();
    ASSERT_TRUE(queued);
    doomed.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.ran.empty(); }, kDeadlineMs));
    EXPECT_EQ(rig.ran, std::vector<std::string> { "live" });
}

TEST(QtDispatcher, delayedCallsAreDroppedWithTheirContext)
{
    QtPlatformRig rig;
    auto live = std::make_unique<QObject>();
    auto doomed = std::make_unique<QObject>();
    // The doomed call is due first: had it survived, it would have run before the live one.
    rig.platform.runAfter(0.0, doomed.get(), [&] { rig.ran.emplace_back("doomed"); });
    rig.platform.runAfter(0.05, live.get(), [&] { rig.ran.emplace_back("live"); });
    doomed.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.ran.empty(); }, kDeadlineMs));
    EXPECT_EQ(rig.ran, std::vector<std::string> { "live" });
}

QMessageBox* visibleAlert()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("EncryptionNotSupportedAlert") && widget->isVisible()) {
            return qobject_cast<QMessageBox*>(widget);
        }
    }
    return nullptr;
}

TEST(QtDialogs, anAlertAnsweredAfterItsContextWentCallsNobodyAndClosesAllTheSame)
{
    QtPlatformRig rig;
    const AlertRequest request { QStringLiteral("Title"), QStringLiteral("Text"), QStringLiteral("OK") };
    for (const bool contextGone : { false, true }) {
        SCOPED_TRACE(contextGone ? "context gone" : "context alive");
        auto context = std::make_unique<QObject>();
        bool answered = false;
        rig.platform.openAlert(request, context.get(), [&] { answered = true; });
        QMessageBox* alert = visibleAlert();
        ASSERT_NE(alert, nullptr);
        if (contextGone) {
            context.reset();
        }
        const QPointer<QMessageBox> watched(alert);
        alert->accept();
        EXPECT_EQ(answered, !contextGone);
        ASSERT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, kDeadlineMs)) << "the alert is released";
        EXPECT_EQ(visibleAlert(), nullptr);
    }
}

// ---- the fakes keep the same rule ----

TEST(FakeDispatcher, callsWhoseContextWentDoNotRun)
{
    FakePlatform fake;
    auto live = std::make_unique<QObject>();
    auto doomed = std::make_unique<QObject>();
    std::vector<std::string> ran;
    fake.runOnMainQueue(doomed.get(), [&] { ran.emplace_back("queued doomed"); });
    fake.runOnMainQueue(live.get(), [&] { ran.emplace_back("queued live"); });
    fake.runAfter(1, doomed.get(), [&] { ran.emplace_back("delayed doomed"); });
    fake.runAfter(1, live.get(), [&] { ran.emplace_back("delayed live"); });
    doomed.reset();
    fake.runMainQueue();
    for (const auto& delayed : fake.delayed) {
        delayed();
    }
    EXPECT_EQ(ran, (std::vector<std::string> { "queued live", "delayed live" }));
}

TEST(FakeDispatcher, theFirstLaunchTimerOfAGoneControllerDoesNothing)
{
    for (const bool controllerGone : { false, true }) {
        SCOPED_TRACE(controllerGone ? "controller gone" : "controller alive");
        ControllerRig rig(StatusIcon::Kind::button, /*firstLaunch=*/true);
        ASSERT_EQ(rig.fake.delayed.size(), 1u);
        ASSERT_NE(rig.fake.firstLaunchPopup, nullptr);
        const auto timer = rig.fake.delayed.front();
        if (controllerGone) {
            rig.controller.reset();
        }
        rig.fake.events.clear();
        timer();
        EXPECT_EQ(rig.fake.events.empty(), controllerGone);
    }
}

} // namespace
} // namespace ufw::test

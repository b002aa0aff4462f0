#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <functional>

namespace ufw::test {

// One QApplication for every widget test of this executable, on the offscreen
// platform unless the caller chose another (tests never need a display).
inline QApplication& guiApplication()
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "ufw_menubar_tests";
    static char* argv[] = {name, nullptr};
    static auto* application = new QApplication(argc, argv);  // lives until the process ends
    return *application;
}

// Runs the event loop until `condition` holds or `timeoutMs` passes.
inline bool processEventsUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qSleep(1);
    }
    return true;
}

}  // namespace ufw::test

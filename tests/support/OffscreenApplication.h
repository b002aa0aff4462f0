#pragma once

// Header only: the support library itself does not link Qt; the widget test
// programs that include this do.

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <string>

namespace ufw::test {

// The one QApplication of a widget test program, on the offscreen platform
// unless the caller chose another (tests never need a display). `programName`
// counts only for the first call.
inline QApplication& offscreenApplication(const char* programName)
{
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return *existing;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static std::string name = programName;
    static char* argv[] = { name.data(), nullptr };
    static auto* application = new QApplication(argc, argv); // lives until the process ends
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
        QThread::msleep(1);
    }
    return true;
}

} // namespace ufw::test

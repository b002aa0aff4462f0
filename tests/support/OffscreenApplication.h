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

// How long a wait for something that must happen may take before it fails: long
// enough for a loaded two-core machine. A wait that succeeds ends at once.
inline constexpr int kPatientWaitMs = 60000;

// Runs the event loop until `condition` holds or `timeoutMs` passes. With a
// condition that never holds it is a pause: the observation window of a check that
// something does not happen (a slow machine can only hide such a fault), or a
// length of time that is itself under test.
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

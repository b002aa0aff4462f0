#pragma once

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QString>
#include <QThread>
#include <QWidget>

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
    static char* argv[] = { name, nullptr };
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

// Sends a key press and release, as typing would.
inline void typeKey(QWidget* widget, int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(widget, &release);
}

inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        typeKey(widget, c.toUpper().unicode(), QString(c));
    }
}

// Folder for pictures the tests leave behind for people to look at.
inline QString screenshotFolder()
{
    const QString folder = QStringLiteral(UFW_BINARY_DIR) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

} // namespace ufw::test

#pragma once

#include "OffscreenApplication.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace ufw::test {

// The QApplication of this test program.
inline QApplication& guiApplication()
{
    return offscreenApplication("ufw_tray_tests");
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

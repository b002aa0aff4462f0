#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace ufw {

// Test-only window into the running application for the end-to-end tests: when
// UNFOGWINDER_TEST_STATE_FILE names a file, the icon state, the geometry of the
// icon and of the password popup, and the status menu's items (as the QMenu shows
// them) are written there whenever they change (checked every 50 ms; replaced
// atomically). Never made otherwise.
class TestIntrospection final : public QObject {
    Q_OBJECT

public:
    TestIntrospection(QString stateFile, std::function<QStringList()> describe, QObject* parent = nullptr);

    void writeNow();

private:
    QString _stateFile;
    std::function<QStringList()> _describe;
    QTimer _timer;
    QStringList _lastWritten;
};

} // namespace ufw

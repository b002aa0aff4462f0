#pragma once

#include <QObject>

class QSocketNotifier;

namespace ufw {

// Turns SIGTERM, SIGINT and SIGHUP (the session ending, a terminal's Ctrl+C) into
// an orderly quit of the event loop, so a running job is cancelled and cleans up
// instead of dying half-way. The handler only writes a byte to a socket pair; the
// event loop reads it. One per process.
class TerminationSignals final : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier* _notifier = nullptr;
};

} // namespace ufw

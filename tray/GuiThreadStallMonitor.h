#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace ufw {

// Test-only measurement of how long the GUI thread goes without handling events
// while a job runs: a 10 ms heartbeat timer whose largest gap between two ticks
// (both inside one job) is appended to a file at the end of every job, as
// "job <n> max_gap_ms <ms> ticks <count>", each gap of 50 ms or more on its own
// line ("gap <ms> ms ending at <time>") as it happens. Made only when UNFOGWINDER_TEST_STALL_LOG
// names the file.
class GuiThreadStallMonitor final : public QObject {
    Q_OBJECT

public:
    GuiThreadStallMonitor(QString logFile, std::function<bool()> jobIsRunning, QObject* parent = nullptr);

private:
    void tick();

    QString _logFile;
    std::function<bool()> _jobIsRunning;
    QTimer _heartbeat;
    QElapsedTimer _sinceLastTick;
    bool _wasRunning = false;
    qint64 _maximumGap = 0;
    qint64 _ticks = 0;
    int _jobs = 0;
};

} // namespace ufw

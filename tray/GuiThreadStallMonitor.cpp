#include "GuiThreadStallMonitor.h"

#include <QDateTime>
#include <QFile>
#include <QTextStream>

#include <algorithm>

namespace ufw {

GuiThreadStallMonitor::GuiThreadStallMonitor(QString logFile, std::function<bool()> jobIsRunning, QObject* parent)
    : QObject(parent)
    , _logFile(std::move(logFile))
    , _jobIsRunning(std::move(jobIsRunning))
{
    _heartbeat.setTimerType(Qt::PreciseTimer);
    _heartbeat.setInterval(10);
    connect(&_heartbeat, &QTimer::timeout, this, &GuiThreadStallMonitor::tick);
    _heartbeat.start();
    _sinceLastTick.start();
}

void GuiThreadStallMonitor::tick()
{
    const qint64 gap = _sinceLastTick.restart();
    const bool running = _jobIsRunning();
    if (running && _wasRunning) {
        _maximumGap = std::max(_maximumGap, gap);
        ++_ticks;
        if (gap >= 50) {
            QFile file(_logFile);
            if (file.open(QIODevice::Append | QIODevice::Text)) {
                QTextStream(&file) << "gap " << gap << " ms ending at "
                                   << QDateTime::currentDateTime().toString(Qt::ISODateWithMs) << '\n';
            }
        }
    }
    if (!running && _wasRunning) {
        ++_jobs;
        QFile file(_logFile);
        if (file.open(QIODevice::Append | QIODevice::Text)) {
            QTextStream(&file) << "job " << _jobs << " max_gap_ms " << _maximumGap << " ticks " << _ticks << '\n';
        }
        _maximumGap = 0;
        _ticks = 0;
    }
    _wasRunning = running;
}

} // namespace ufw

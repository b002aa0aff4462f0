#pragma once

#include "TrayHostWatcher.h"

#include <QObject>
#include <QTimer>

class QDBusServiceWatcher;

namespace ufw {

// Tells when a tray host appears after start-up (panels started at login may come
// up after us), from the main event loop: the StatusNotifierWatcher's arrival on
// the session bus and its host registrations, and a light timer for the X11 tray
// selection, which sends no event of its own to clients that do not own it.
class TrayHostMonitor final : public QObject {
    Q_OBJECT

public:
    explicit TrayHostMonitor(QObject* parent = nullptr);
    ~TrayHostMonitor() override;

    // Starts watching; hostAppeared is emitted once, on the first host seen.
    void start();
    void stop();
    [[nodiscard]] bool isWatching() const { return _watching; }

signals:
    void hostAppeared(TrayHostWatcher::Host host);

private slots:
    void checkStatusNotifierHost();
    void checkX11Tray();

private:
    void found(TrayHostWatcher::Host host);

    QDBusServiceWatcher* _serviceWatcher = nullptr;
    QTimer _x11Poll;
    int _x11Polls = 0;
    bool _watching = false;
};

} // namespace ufw

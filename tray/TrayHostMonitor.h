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
// With watchXEmbedTray() it also watches the X11 tray the icon lives in, going
// away (the panel quit or crashed) or changing hands (a tray started again).
class TrayHostMonitor final : public QObject {
    Q_OBJECT

public:
    explicit TrayHostMonitor(QObject* parent = nullptr);
    ~TrayHostMonitor() override;

    // Starts watching; hostAppeared is emitted once, on the first host seen.
    void start();
    void stop();
    [[nodiscard]] bool isWatching() const { return _watching; }

    // Starts watching the owner of the X11 tray selection, once a second (one
    // round trip): xembedTrayGone when nobody owns it any more, xembedTrayReplaced
    // when another window does. Independent of start()/stop().
    void watchXEmbedTray();
    void stopWatchingXEmbedTray();

signals:
    void hostAppeared(TrayHostWatcher::Host host);
    void xembedTrayGone();
    void xembedTrayReplaced();

private slots:
    void checkStatusNotifierHost();
    void checkX11Tray();

private:
    void found(TrayHostWatcher::Host host);

    QDBusServiceWatcher* _serviceWatcher = nullptr;
    void checkXEmbedTrayOwner();

    QTimer _x11Poll;
    int _x11Polls = 0;
    QTimer _xembedOwnerPoll;
    quint32 _xembedOwner = 0;
    bool _watching = false;
};

} // namespace ufw

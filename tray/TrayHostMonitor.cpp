/*
 * Waits on the event loop for a place for the tray icon and, separately, follows the owner of the
 * X11 tray selection. start() arms the D-Bus notifications and a timer, then checks both kinds of
 * host itself; the first check that succeeds goes through found(), which ends the watch before it
 * emits. A second timer compares the selection's owner with the one last recorded, and start() and
 * stop() leave that timer alone.
 */
#include "TrayHostMonitor.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>

namespace ufw {

namespace {
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// Quick at first (a panel starting with the session), then at a pace that costs
// nothing over a whole session.
constexpr int kX11PollMs = 250;
constexpr int kX11SlowPollMs = 2000;
constexpr int kX11QuickPolls = 120;
constexpr int kXEmbedOwnerPollMs = 1000;
} // namespace

TrayHostMonitor::TrayHostMonitor(QObject* parent)
    : QObject(parent)
{
    _x11Poll.setInterval(kX11PollMs);
    connect(&_x11Poll, &QTimer::timeout, this, &TrayHostMonitor::checkX11Tray);
    _xembedOwnerPoll.setInterval(kXEmbedOwnerPollMs);
    connect(&_xembedOwnerPoll, &QTimer::timeout, this, &TrayHostMonitor::checkXEmbedTrayOwner);
}

TrayHostMonitor::~TrayHostMonitor() = default;

void TrayHostMonitor::start()
{
    if (_watching) {
        return;
    }
    _watching = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        _serviceWatcher
            = new QDBusServiceWatcher(kWatcherService, bus, QDBusServiceWatcher::WatchForRegistration, this);
        connect(
            _serviceWatcher, &QDBusServiceWatcher::serviceRegistered, this, &TrayHostMonitor::checkStatusNotifierHost);
        bus.connect(kWatcherService, kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierHostRegistered"),
            this, SLOT(checkStatusNotifierHost()));
    }
    _x11Polls = 0;
    _x11Poll.setInterval(kX11PollMs);
    _x11Poll.start();
    // A host that is already up sends no new registration, so both kinds are checked here. If the
    // first check succeeds, it clears _watching and the second returns without emitting again.
    checkStatusNotifierHost();
    checkX11Tray();
}

void TrayHostMonitor::stop()
{
    if (!_watching) {
        return;
    }
    _watching = false;
    _x11Poll.stop();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.disconnect(kWatcherService, kWatcherPath, kWatcherService, QStringLiteral("StatusNotifierHostRegistered"),
            this, SLOT(checkStatusNotifierHost()));
    }
    delete _serviceWatcher;
    _serviceWatcher = nullptr;
}

void TrayHostMonitor::checkStatusNotifierHost()
{
    if (_watching && TrayHostWatcher::statusNotifierHostPresent()) {
        found(TrayHostWatcher::Host::StatusNotifier);
    }
}

void TrayHostMonitor::checkX11Tray()
{
    if (!_watching) {
        return;
    }
    // The direct call from start() counts as the first poll, so the slow pace sets in after 119
    // ticks of 250 ms, just under 30 seconds.
    if (++_x11Polls == kX11QuickPolls) {
        _x11Poll.setInterval(kX11SlowPollMs);
    }
    if (TrayHostWatcher::xembedTrayPresent()) {
        found(TrayHostWatcher::Host::XEmbed);
    }
}

void TrayHostMonitor::watchXEmbedTray()
{
    // The owner at this moment is the baseline. With a baseline of 0, a tray that turns up later
    // is reported as replaced.
    _xembedOwner = TrayHostWatcher::xembedTrayOwner();
    _xembedOwnerPoll.start();
}

void TrayHostMonitor::stopWatchingXEmbedTray()
{
    _xembedOwnerPoll.stop();
}

void TrayHostMonitor::checkXEmbedTrayOwner()
{
    const quint32 owner = TrayHostWatcher::xembedTrayOwner();
    if (owner == _xembedOwner) {
        return;
    }
    // Recorded before emitting, so one change is reported once. After a loss the timer rests until
    // watchXEmbedTray() is called again.
    _xembedOwner = owner;
    if (owner == 0) {
        _xembedOwnerPoll.stop();
        emit xembedTrayGone();
    } else {
        emit xembedTrayReplaced();
    }
}

void TrayHostMonitor::found(TrayHostWatcher::Host host)
{
    // Stopping first means that a slot on hostAppeared sees isWatching() as false and can call
    // start() again.
    stop();
    emit hostAppeared(host);
}

} // namespace ufw

#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace ufw {

// Whether the desktop offers a place for a QSystemTrayIcon. Qt settles once per
// process between a StatusNotifierItem (D-Bus) and an XEmbed icon the first time
// it is asked, so the application asks here and creates the tray icon only when
// one of the two answers yes.
class TrayHostWatcher {
public:
    enum class Host { None, StatusNotifier, XEmbed };

    // A org.kde.StatusNotifierWatcher on the session bus with a host registered.
    [[nodiscard]] static bool statusNotifierHostPresent();
    // An owner of the X11 selection _NET_SYSTEM_TRAY_S0 (X11 sessions only).
    [[nodiscard]] static bool xembedTrayPresent();
    [[nodiscard]] static Host currentHost();

    // An owner of _NET_WM_CM_S0: translucent windows show what lies beneath them.
    // Without one, shaped windows stand in for translucency.
    [[nodiscard]] static bool x11CompositorRunning();

    // Where an X11 window really is on the screen. An icon embedded into a tray
    // lives inside a foreign window, so Qt's own idea of its position is relative
    // to that window.
    [[nodiscard]] static std::optional<QRect> x11GlobalGeometry(WId window);
    // The top-level window (a child of the root) that holds `window`: for an
    // embedded tray icon, the panel.
    [[nodiscard]] static std::optional<QRect> x11TopLevelGeometry(WId window);

    // The colour a window shows (the panel's background, for a panel): the
    // median of a few pixels along its left end, where a tray keeps no icons
    // of ours at its right end. Nothing when the server cannot tell.
    [[nodiscard]] static std::optional<QColor> x11WindowBackground(const QRect& window);

    // The panels of the X11 desktop: the windows of type _NET_WM_WINDOW_TYPE_DOCK
    // (among the window manager's clients, else among the root's children), in Qt's
    // global coordinates, the one that reserves the most of the screen first
    // (_NET_WM_STRUT_PARTIAL, _NET_WM_STRUT). Empty elsewhere.
    [[nodiscard]] static std::vector<QRect> x11DockPanels();

    // The window that owns the X11 tray selection _NET_SYSTEM_TRAY_S0 (0 for none):
    // a new owner is a tray that started again.
    [[nodiscard]] static quint32 xembedTrayOwner();

    // The icon colour an X11 tray asks for (_NET_SYSTEM_TRAY_COLORS, first
    // entry), when it sets one.
    [[nodiscard]] static std::optional<QColor> x11TrayForegroundColor();
};

} // namespace ufw

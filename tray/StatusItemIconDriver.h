#pragma once

#include "StatusItemState.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QDragMoveEvent;
class QDropEvent;
class QMenu;
class QMimeData;
class QTimer;
class QWidget;

namespace ufw {

// What the pointer does to the icon, whichever driver shows it.
class StatusItemIconEvents final : public QObject {
    Q_OBJECT

signals:
    void mouseDown();
    void mouseEntered();
    // Absolute paths of the dropped local files.
    void filesDropped(const QStringList& paths);
};

// What the status item controller asks of the tray icon, whichever way it is shown:
// a QSystemTrayIcon in the desktop's tray (StatusBarButtonHelper) or our own
// drawn icon in a small status window (StatusItemView). Both report the pointer
// through the same signals (events()) and never call the controller.
// Main thread only.
class StatusItemIconDriver {
public:
    enum class Kind {
        Button, // StatusBarButtonHelper over QSystemTrayIcon
        Window, // StatusItemView in its own status window
    };

    virtual ~StatusItemIconDriver();
    StatusItemIconDriver(const StatusItemIconDriver&) = delete;
    StatusItemIconDriver& operator=(const StatusItemIconDriver&) = delete;

    [[nodiscard]] virtual Kind kind() const = 0;

    // Five states; setting a state restarts its animation. The button driver
    // ignores values outside 0..4; the status window treats them as an internal
    // inconsistency.
    virtual void setState(StatusItemState state) = 0;
    [[nodiscard]] virtual StatusItemState state() const = 0;

    // The menu is open: the status window draws the highlighted background and
    // the inverse frames. The button driver only remembers the flag.
    virtual void setHighlighted(bool highlighted) = 0;
    [[nodiscard]] virtual bool highlighted() const = 0;

    // The status menu. Not owned. The button driver opens it itself on a click
    // unless the state is 3 (awaiting password); the status window only emits
    // events().mouseDown() and the controller calls popUpMenu().
    virtual void setMenu(QMenu* menu) = 0;
    virtual void popUpMenu() = 0;

    // Geometry of the window that hosts the icon, in Qt's global (top-left)
    // coordinates; an invalid rectangle when the desktop does not tell (a
    // StatusNotifierItem tray).
    [[nodiscard]] virtual QRect hostGeometry() const = 0;
    // The panel the icon sits in (Qt's global coordinates), when the desktop tells;
    // an invalid rectangle otherwise.
    [[nodiscard]] virtual QRect panelGeometry() const { return {}; }

    // Where a popup's arrow should point, in Qt's global coordinates: the bottom
    // centre of the host window when it is known; else the pointer position at the
    // last tray activation; else the top right of the primary screen's available
    // area (below a panel there).
    [[nodiscard]] virtual QPoint popupAnchorPoint() const = 0;

    // Whether popupAnchorPoint() is where the icon really is (its geometry, or a
    // click on it), rather than a guess.
    [[nodiscard]] virtual bool iconSpotKnown() const { return true; }

    // Height of the "menu bar" in which the icon lives: the tray icon's height
    // where known, the status window's height, else 24. Always positive.
    [[nodiscard]] virtual double menuBarHeight() const = 0;

    // `orderFrontRegardless` of the window that hosts the icon (no-op in a tray).
    virtual void bringHostWindowToFront() = 0;

    // The status window, or nullptr for a tray icon.
    [[nodiscard]] virtual QWidget* hostWindow() const = 0;

    virtual void setToolTip(const QString& text) = 0;
    [[nodiscard]] virtual QString toolTip() const = 0;

    // Mouse down (status window only), mouse entered and drops.
    [[nodiscard]] StatusItemIconEvents& events() { return _events; }

protected:
    StatusItemIconDriver() = default;

private:
    StatusItemIconEvents _events;
};

// Creates the driver the desktop allows, at once: StatusBarButtonHelper when a tray
// host exists (a StatusNotifierWatcher with a host registered, or an X11
// _NET_SYSTEM_TRAY_S<n> selection owner), else StatusItemView in a status window
// at the top right of the primary screen (a TrayHostMonitor then tells when a
// tray appears, and the caller moves the icon there).
// UNFOGWINDER_STATUS_ITEM=window always gives the status window;
// UNFOGWINDER_STATUS_ITEM=button always the tray icon (Qt embeds it into an X11
// tray that appears later). The returned driver starts in state 0 and is visible.
[[nodiscard]] std::unique_ptr<StatusItemIconDriver> createStatusItemIconDriver();

// The choice the factory makes, for the given environment value and what the
// desktop offers (exposed for tests).
enum class StatusItemDriverChoice { Button, Window };
[[nodiscard]] StatusItemDriverChoice chooseStatusItemDriver(const QString& environmentValue, bool trayHostPresent);
// Whether the environment value pins the status window (no tray is looked for).
[[nodiscard]] bool statusWindowForced(const QString& environmentValue);

// Helpers shared by both drivers.

// The progress animation changes its first frame after 400 ms, then one every 100 ms.
inline constexpr int kProgressFirstTickMs = 400;
inline constexpr int kProgressPeriodMs = 100;

// The scale the pictures are made at: the screen's device pixel ratio, at least 1.
[[nodiscard]] double statusImageScale();

// A started precise timer that calls `tick` first after `firstTickMs`, then every
// `periodMs`.
[[nodiscard]] std::unique_ptr<QTimer> makeAnimationTimer(
    int firstTickMs, int periodMs, const std::function<void()>& tick);

// "%@-%02lu": "lock-progress" and 7 give "lock-progress-07".
[[nodiscard]] QString animationFrameName(const QString& identifier, std::size_t index);

// Frames 00, 01, ... of `identifier` until `loader` yields a null image; at least
// one must exist ("at least one animation image expected").
[[nodiscard]] std::vector<QImage> loadAnimationFrames(
    const QString& identifier, const std::function<QImage(const QString&)>& loader);

// A monochrome (template) picture painted in `tint`, keeping its alpha.
[[nodiscard]] QImage tintedTemplateImage(const QImage& image, const QColor& tint);

// Absolute paths of the local files of a drag (non-local URLs are left out).
[[nodiscard]] QStringList droppedPaths(const QMimeData* mimeData);

// A drag is taken in every state except awaiting password (3) and in progress (4).
[[nodiscard]] bool acceptsDragInState(StatusItemState state);

// Takes a drag (entering or moving) as a copy when `acceptable` and it carries
// URLs; refuses it otherwise.
void answerDrag(QDragMoveEvent* event, bool acceptable);

// Takes a drop as a copy and returns its paths (see droppedPaths).
[[nodiscard]] QStringList takeDrop(QDropEvent* event);

} // namespace ufw

#pragma once

#include "StatusItemIconDriver.h"

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>
#include <vector>

class QMenu;

namespace ufw {

// Drives a QSystemTrayIcon: template frames tinted for the panel, the still done
// and error images, the progress animation, clicks that open the status menu
// (ignored while the password popup is up) and, on X11 trays that embed Qt's icon
// widget, pointer-entered and file drops.
class StatusBarButtonHelper final : public QObject, public StatusItemIconDriver {
    Q_OBJECT

public:
    // How the tray shows the icon. A StatusNotifierItem host draws the menu
    // itself (no pointer or drop events reach us); an XEmbed tray embeds Qt's
    // icon widget, so clicks, hovering and drops come to this driver.
    enum class Protocol { XEmbed, StatusNotifierItem };

    // `button` is required ("button expected"), `menuBarHeight` positive
    // ("positive height expected"). Takes ownership of the tray icon.
    StatusBarButtonHelper(
        std::unique_ptr<QSystemTrayIcon> button, double menuBarHeight, Protocol protocol = Protocol::XEmbed);
    ~StatusBarButtonHelper() override;

    // Shows the tray icon (and looks for Qt's embedded icon widget).
    void show();

    [[nodiscard]] Kind kind() const override { return Kind::Button; }
    void setState(StatusItemState state) override;
    [[nodiscard]] StatusItemState state() const override { return _state; }
    void setHighlighted(bool highlighted) override { _highlighted = highlighted; }
    [[nodiscard]] bool highlighted() const override { return _highlighted; }
    void setMenu(QMenu* menu) override;
    void popUpMenu() override;
    [[nodiscard]] QRect hostGeometry() const override;
    [[nodiscard]] QRect panelGeometry() const override;
    [[nodiscard]] QPoint popupAnchorPoint() const override;
    [[nodiscard]] bool iconSpotKnown() const override;
    [[nodiscard]] double menuBarHeight() const override;
    void bringHostWindowToFront() override { }
    [[nodiscard]] QWidget* hostWindow() const override { return nullptr; }
    void setToolTip(const QString& text) override;
    [[nodiscard]] QString toolTip() const override { return _button->toolTip(); }

    // Image building: the named frame centred on a 22 × menu-bar-height canvas,
    // tinted for the panel when it is a template. A null image when the name has
    // no picture.
    [[nodiscard]] QImage buttonImageWithInnerImageName(const QString& name, bool shouldBeTemplate) const;
    [[nodiscard]] std::vector<QImage> constructImageArrayForImageIdentifier(
        const QString& identifier, bool shouldBeTemplate) const;
    void setUpProperImages();

    // Test and controller introspection.
    [[nodiscard]] std::size_t progressIndex() const { return _progressIndex; }
    [[nodiscard]] std::size_t progressFrameCount() const { return _progressImages.size(); }
    [[nodiscard]] QImage currentImage() const { return _currentImage; }
    [[nodiscard]] QSystemTrayIcon* trayIcon() const { return _button.get(); }

    // The colour template frames are drawn in: light on dark panels.
    [[nodiscard]] QColor templateTintColor() const;
    // Draws the template frames again when the panel's colour asks for another tint.
    void refreshTemplateImages();
    // The tray started again (another window owns its selection): its colours may
    // have changed, and it paints its background a moment after it maps.
    void trayRestarted();
    [[nodiscard]] Protocol protocol() const { return _protocol; }

private:
    void activated(QSystemTrayIcon::ActivationReason reason);
    void followThePanelForAWhile();
    void advanceProgressFrame();
    void updateStatusBarButtonTrackingArea();
    bool eventFilter(QObject* watched, QEvent* event) override;

    std::unique_ptr<QSystemTrayIcon> _button;
    double _menuBarHeight = 0;
    std::vector<QImage> _progressImages;
    std::size_t _progressIndex = 0;
    std::unique_ptr<QTimer> _progressTimerSource;
    QImage _normalImage;
    QColor _templateTint;
    QImage _errorImage;
    QImage _doneImage;
    QPointer<QWidget> _trackingArea; // Qt's embedded X11 icon widget, when there is one
    StatusItemState _state = StatusItemState::Normal;
    bool _highlighted = false;
    QPointer<QMenu> _menu;
    QImage _currentImage;
    QPoint _lastActivationPosition;
    bool _hasActivationPosition = false;
    unsigned _doneGeneration = 0;
    Protocol _protocol = Protocol::XEmbed;
};

} // namespace ufw

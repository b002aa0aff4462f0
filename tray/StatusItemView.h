#pragma once

#include "StatusItemIconDriver.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QMenu;

namespace ufw {

// Our own drawn lock icon, shown in a small frameless always-on-top status window
// when the desktop has no tray. It draws the five states (with the highlighted
// background and inverse frames while the menu is open), runs the progress and done
// animations, accepts file drops, and reports mouse-down and mouse-entered.
// Everything runs on the GUI thread, which serialises state, highlight and frame
// changes.
class StatusItemView final : public QWidget, public StatusItemIconDriver {
    Q_OBJECT

public:
    // `frame` is in global coordinates when `parent` is null (the view is then its
    // own status window); the controller's size is 30 wide, menu-bar height high.
    explicit StatusItemView(const QRect& frame, QWidget* parent = nullptr);
    ~StatusItemView() override;

    // A status window at the top right of the primary screen's available area.
    [[nodiscard]] static std::unique_ptr<StatusItemView> createInStatusWindow(double menuBarHeight = 24.0);

    [[nodiscard]] Kind kind() const override { return Kind::Window; }
    void setState(StatusItemState state) override { setViewState(state); }
    [[nodiscard]] StatusItemState state() const override { return _viewState; }
    void setHighlighted(bool highlighted) override;
    [[nodiscard]] bool highlighted() const override { return _highlighted; }
    void setMenu(QMenu* menu) override;
    void popUpMenu() override;
    [[nodiscard]] QRect hostGeometry() const override;
    // The status window stands in for a panel at the top of the screen.
    [[nodiscard]] QRect panelGeometry() const override { return hostGeometry(); }
    [[nodiscard]] QPoint popupAnchorPoint() const override;
    [[nodiscard]] double menuBarHeight() const override;
    void bringHostWindowToFront() override;
    [[nodiscard]] QWidget* hostWindow() const override { return window(); }
    void setToolTip(const QString& text) override { QWidget::setToolTip(text); }
    [[nodiscard]] QString toolTip() const override { return QWidget::toolTip(); }

    void setViewState(StatusItemState state);
    [[nodiscard]] StatusItemState viewState() const { return _viewState; }
    void setUpProperImages();

    // Test introspection.
    [[nodiscard]] std::size_t progressIndex() const { return _progressIndex; }
    [[nodiscard]] std::size_t doneIndex() const { return _doneIndex; }
    [[nodiscard]] std::size_t progressFrameCount() const { return _progressImages.size(); }
    [[nodiscard]] std::size_t doneFrameCount() const { return _doneImages.size(); }
    [[nodiscard]] bool hasProgressTimer() const { return _progressTimerSource != nullptr; }
    [[nodiscard]] bool hasDoneTimer() const { return _doneTimerSource != nullptr; }
    // The picture the lock layer shows now.
    [[nodiscard]] QImage lockImage() const { return _lockImage; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void applyViewState(StatusItemState state);
    void doneTick();
    void progressTick();

    bool _highlighted = false;
    StatusItemState _viewState = StatusItemState::Normal;
    std::vector<QImage> _progressImages;
    std::vector<QImage> _invertedProgressImages;
    std::size_t _progressIndex = 0;
    std::unique_ptr<QTimer> _progressTimerSource;
    std::vector<QImage> _doneImages;
    std::size_t _doneIndex = 0;
    std::unique_ptr<QTimer> _doneTimerSource;
    QImage _normalImage;
    QImage _invertedNormalImage;
    QImage _errorImage;
    QImage _lockImage;
    QPointer<QMenu> _menu;
};

} // namespace ufw

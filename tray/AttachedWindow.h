#pragma once

#include "AttachedWindowGeometry.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <optional>

class QScreen;

namespace ufw {

// A frameless, translucent, always-on-top popup that shows one view inside a
// rounded outline with an arrow pointing at a point on the screen. Points are
// given in Qt's global coordinates (or in the parent window's coordinates when a
// parent window is given); the geometry itself is AttachedWindowGeometry's.
//
// On Wayland, where a window cannot place itself, it becomes a small normal window
// centred on the screen with the same content (the caller sets the title, e.g.
// the file's name, with setWindowTitle()).
class AttachedWindow final : public QWidget {
    Q_OBJECT

public:
    // `view` is required: without it the window stays empty and isValid() is false.
    // The view is reparented into the window; the caller keeps ownership of its
    // lifetime decisions, the window only tracks it weakly.
    AttachedWindow(QWidget* view, QPointF point, QWidget* parentWindow, AttachedSide side, float distance);
    AttachedWindow(QWidget* view, QPointF point, QWidget* parentWindow, float distance = 0);
    AttachedWindow(QWidget* view, QPointF point, AttachedSide side, float distance = 0);
    AttachedWindow(QWidget* view, QPointF point, float distance = 0);
    ~AttachedWindow() override;

    [[nodiscard]] bool isValid() const { return _view != nullptr; }

    void setPoint(QPointF point, AttachedSide side);
    // The screen whose frame bounds the placement below the point (default: the primary one).
    void setClampScreen(QScreen* screen);

    void setBorderColor(const QColor& color);
    void setBackgroundColor(const QColor& color);
    [[nodiscard]] float borderWidth() const { return _geometry.borderWidth(); }
    void setBorderWidth(float value);
    [[nodiscard]] float hasArrow() const { return _geometry.hasArrow() ? 1.0F : 0.0F; }
    void setHasArrow(float value);

    [[nodiscard]] AttachedSide side() const { return _geometry.side(); }
    // Where the arrow's tip is, in Qt's global coordinates; nothing without an arrow.
    [[nodiscard]] std::optional<QPointF> arrowTipOnScreen() const;
    // The outline in widget coordinates, as painted.
    [[nodiscard]] QPainterPath backgroundPath() const;
    [[nodiscard]] QWidget* view() const { return _view; }

    // Conversions between Qt's global coordinates and the bottom-left screen
    // coordinates of the geometry (reference: the primary screen).
    [[nodiscard]] static GeometryPoint toBottomLeft(QPointF point);
    [[nodiscard]] static GeometryRect toBottomLeft(const QRectF& rect);
    [[nodiscard]] static QRectF toTopLeft(const GeometryRect& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void create(QWidget* view, QPointF point, QWidget* parentWindow, AttachedSide side, float distance);
    [[nodiscard]] AttachedWindowScreens screens() const;
    [[nodiscard]] GeometryPoint pointOnScreen(QPointF point) const;
    [[nodiscard]] QScreen* screenOfPoint() const;
    void applyGeometry();
    void updateBackground();
    void redisplay();
    void apply(AttachedWindowUpdate update);

    QColor _borderColor { Qt::white };
    QColor _backgroundColor;
    QPointer<QWidget> _view;
    QPointer<QWidget> _window;
    QPointF _point;
    AttachedWindowGeometry _geometry;
    bool _resizing = false;
    QPointer<QScreen> _clampScreen;
    bool _degraded = false;
};

} // namespace ufw

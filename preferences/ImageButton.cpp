#include "ImageButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace ufw {

ImageButton::ImageButton(const QRect& frame, QImage image, QWidget* parent)
    : QWidget(parent)
    , _image(std::move(image))
{
    setGeometry(frame);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, true);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::StrongFocus);
    updateTrackingArea();
}

void ImageButton::updateTrackingArea()
{
    _trackingArea = rect();
}

void ImageButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateTrackingArea();
}

bool ImageButton::isInsideTrackingArea(const QPointF& position) const
{
    return _trackingArea.contains(position.toPoint());
}

void ImageButton::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    _mouseOn = true;
    update();
}

void ImageButton::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    _mouseOn = false;
    update();
}

void ImageButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _tracking = true;
    _mousePressed = true;
    update();
}

void ImageButton::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) == 0 || !_tracking) {
        return;
    }
    const bool inside = isInsideTrackingArea(event->position());
    _mouseOn = inside;
    _mousePressed = inside;
    update();
}

void ImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !_tracking) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    _tracking = false;
    const bool inside = isInsideTrackingArea(event->position());
    _mousePressed = false;
    _mouseOn = inside;
    update();
    if (inside) {
        emit clicked();
    }
}

void ImageButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat()) {
            emit clicked();
        }
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ImageButton::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void ImageButton::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

QImage ImageButton::darkenedLook(const QImage& image, double alpha)
{
    QImage look = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&look);
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(QRectF(0, 0, look.width(), look.height()), QColor::fromRgbF(0, 0, 0, static_cast<float>(alpha)));
    return look;
}

QImage ImageButton::currentLook() const
{
    if (_mousePressed) {
        return darkenedLook(_image, 0.3);
    }
    if (_mouseOn) {
        return darkenedLook(_image, 0.1);
    }
    return _image;
}

void ImageButton::paintEvent(QPaintEvent* /*event*/)
{
    const QImage look = currentLook();
    const QSizeF size = look.deviceIndependentSize();
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // At its natural size from the bottom-left corner.
    painter.drawImage(QRectF(0, height() - size.height(), size.width(), size.height()), look);
    if (hasFocus()) {
        // The keyboard focus, as the style marks it on other controls.
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.backgroundColor = palette().color(QPalette::Window);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

} // namespace ufw

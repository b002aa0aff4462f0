#include "ImageButton.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

namespace ufw {

ImageButton::ImageButton(QImage image, QWidget* parent)
    : QWidget(parent)
    , _image(std::move(image))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    resize(sizeHint());
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, true);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::StrongFocus);
    updateTrackingArea();
}

int ImageButton::sideFor(int imageSide, const QFont& font)
{
    return std::max(imageSide, QFontMetrics(font).height());
}

QSize ImageButton::sizeHint() const
{
    const int side = sideFor(static_cast<int>(std::ceil(_image.deviceIndependentSize().width())), font());
    return QSize(side, side);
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
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The whole image in the largest square that fits, centred.
    const int side = std::min(width(), height());
    painter.drawImage(QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side), look);
    if (hasFocus()) {
        // The keyboard focus, as the style marks it on other controls.
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.backgroundColor = palette().color(QPalette::Window);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

} // namespace ufw

#include "AttachedWindow.h"

#include "TrayHostWatcher.h"
#include "WindowExtensions.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QScreen>

#include <cmath>
#include <numbers>

namespace ufw {

namespace {

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Bottom edge of the primary screen in Qt's coordinates: the origin of the
// bottom-left coordinate system.
double referenceBottom()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) {
        return 0;
    }
    const QRect g = primary->geometry();
    return static_cast<double>(g.y()) + g.height();
}

// Angle of `p` around `centre` as QPainterPath::arcTo counts it (degrees,
// counter-clockwise on screen, y pointing down).
double angleOf(QPointF centre, QPointF p)
{
    return std::atan2(-(p.y() - centre.y()), p.x() - centre.x()) * 180.0 / std::numbers::pi;
}

constexpr int kDegradedMargin = 12;

} // namespace

AttachedWindow::AttachedWindow(QWidget* view, QPointF point, QWidget* parentWindow, AttachedSide side, float distance)
    : _geometry({ 0, 0 }, { 0, 0 }, AttachedSide::Bottom, 0.0F, {})
{
    create(view, point, parentWindow, side, distance);
}

AttachedWindow::AttachedWindow(QWidget* view, QPointF point, QWidget* parentWindow, float distance)
    : AttachedWindow(view, point, parentWindow, AttachedSide::Automatic, distance)
{ }

AttachedWindow::AttachedWindow(QWidget* view, QPointF point, AttachedSide side, float distance)
    : AttachedWindow(view, point, nullptr, side, distance)
{ }

AttachedWindow::AttachedWindow(QWidget* view, QPointF point, float distance)
    : AttachedWindow(view, point, nullptr, AttachedSide::Automatic, distance)
{ }

AttachedWindow::~AttachedWindow()
{
    if (_view) {
        _view->removeEventFilter(this);
    }
}

void AttachedWindow::create(QWidget* view, QPointF point, QWidget* parentWindow, AttachedSide side, float distance)
{
    _degraded = onWayland();
    if (_degraded) {
        setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint);
    } else {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_TranslucentBackground);
    }
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setWindowOpacityIfAvailable(this, 1.0);
    _backgroundColor = QColor::fromRgbF(0.1F, 0.1F, 0.1F, 0.75F);
    _borderColor = Qt::white;
    _resizing = false;
    _window = parentWindow;
    _point = point;
    if (view == nullptr) {
        return;
    }
    _view = view;
    view->setParent(this);
    view->adjustSize();
    _geometry = AttachedWindowGeometry({ static_cast<double>(view->width()), static_cast<double>(view->height()) },
        pointOnScreen(point), side, distance, screens());
    applyGeometry();
    view->show();
    view->installEventFilter(this);
}

GeometryPoint AttachedWindow::toBottomLeft(QPointF point)
{
    return { point.x(), referenceBottom() - point.y() };
}

GeometryRect AttachedWindow::toBottomLeft(const QRectF& rect)
{
    return { rect.x(), referenceBottom() - (rect.y() + rect.height()), rect.width(), rect.height() };
}

QRectF AttachedWindow::toTopLeft(const GeometryRect& rect)
{
    return { rect.x, referenceBottom() - rect.maxY(), rect.width, rect.height };
}

AttachedWindowScreens AttachedWindow::screens() const
{
    AttachedWindowScreens result;
    const QScreen* visibleScreen = _window ? _window->screen() : nullptr;
    if (visibleScreen == nullptr) {
        visibleScreen = QGuiApplication::primaryScreen();
    }
    if (visibleScreen != nullptr) {
        result.visibleFrame = toBottomLeft(QRectF(visibleScreen->availableGeometry()));
    }
    if (_window) {
        result.parentWindowFrame = toBottomLeft(QRectF(_window->window()->frameGeometry()));
    }
    const QScreen* clampScreen = _clampScreen ? _clampScreen.data() : QGuiApplication::primaryScreen();
    if (clampScreen != nullptr) {
        result.clampFrame = toBottomLeft(QRectF(clampScreen->geometry()));
    }
    return result;
}

QScreen* AttachedWindow::screenOfPoint() const
{
    const QPointF global = _window ? QPointF(_window->mapToGlobal(_point)) : _point;
    // A point on the very edge (the bottom or right end of the screen) belongs
    // to the screen it borders.
    for (const QPointF probe : { global, global - QPointF(1, 1), global + QPointF(1, 1) }) {
        if (QScreen* screen = QGuiApplication::screenAt(probe.toPoint())) {
            return screen;
        }
    }
    return QGuiApplication::primaryScreen();
}

GeometryPoint AttachedWindow::pointOnScreen(QPointF point) const
{
    if (_window) {
        return toBottomLeft(QPointF(_window->mapToGlobal(point)));
    }
    return toBottomLeft(point);
}

void AttachedWindow::applyGeometry()
{
    if (!_view) {
        return;
    }
    const QSize viewSize = _view->size();
    if (_degraded) {
        // No placement on Wayland: a plain window around the view, centred.
        const QSize size = viewSize + QSize(2 * kDegradedMargin, 2 * kDegradedMargin);
        resize(size);
        _view->move(kDegradedMargin, kDegradedMargin);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
        }
        return;
    }
    const AttachedWindowScreens limits = screens();
    _geometry.update({ static_cast<double>(viewSize.width()), static_cast<double>(viewSize.height()) }, limits);
    // Never partly off the screen the point is on: the side turns along the edge
    // when it has to, and a window still too large for the room is moved in.
    GeometryRect onScreen = _geometry.frame();
    if (const QScreen* pointScreen = screenOfPoint()) {
        const GeometryRect screenFrame = toBottomLeft(QRectF(pointScreen->availableGeometry()));
        _geometry.fitSideOnScreen(screenFrame, limits);
        _geometry.moveOntoScreen(screenFrame);
        onScreen = _geometry.frame();
    }
    const QRectF frame = toTopLeft(onScreen);
    setGeometry(QRect(static_cast<int>(std::lround(frame.x())), static_cast<int>(std::lround(frame.y())),
        static_cast<int>(std::lround(frame.width())), static_cast<int>(std::lround(frame.height()))));
    const GeometryRect viewFrame = _geometry.viewFrame();
    const double windowHeight = _geometry.frame().height;
    _view->setGeometry(static_cast<int>(std::lround(viewFrame.x)),
        static_cast<int>(std::lround(windowHeight - viewFrame.maxY())), viewSize.width(), viewSize.height());
    updateBackground();
}

void AttachedWindow::updateBackground()
{
    // Without a compositor, translucency would show black corners: shape the
    // window to its outline instead.
    if (!_degraded && QGuiApplication::platformName() == QLatin1String("xcb")
        && !TrayHostWatcher::x11CompositorRunning()) {
        setMask(QRegion(backgroundPath().toFillPolygon().toPolygon()));
    } else {
        clearMask();
    }
    update();
}

std::optional<QPointF> AttachedWindow::arrowTipOnScreen() const
{
    const auto tip = _degraded ? std::nullopt : _geometry.arrowTip();
    if (!tip) {
        return std::nullopt;
    }
    return QPointF(geometry().x() + tip->x, geometry().y() + (_geometry.frame().height - tip->y));
}

QPainterPath AttachedWindow::backgroundPath() const
{
    QPainterPath path;
    const double height = _degraded ? this->height() : _geometry.frame().height;
    auto flip = [height](GeometryPoint p) { return QPointF(p.x, height - p.y); };
    QPointF current;
    for (const OutlineElement& element : _geometry.backgroundPath()) {
        switch (element.kind) {
        case OutlineElement::Kind::MoveTo:
            current = flip(element.point);
            path.moveTo(current);
            break;
        case OutlineElement::Kind::LineTo:
            current = flip(element.point);
            path.lineTo(current);
            break;
        case OutlineElement::Kind::ArcThrough: {
            // The corner arcs join two axis-aligned edges: the centre lies one
            // radius in from both.
            const QPointF corner = flip(element.point);
            const QPointF end = flip(element.end);
            const QPointF centre = current + (end - corner);
            const double r = element.radius;
            const double start = angleOf(centre, current);
            double sweep = angleOf(centre, end) - start;
            while (sweep > 180) {
                sweep -= 360;
            }
            while (sweep < -180) {
                sweep += 360;
            }
            path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), start, sweep);
            current = end;
            break;
        }
        case OutlineElement::Kind::Close:
            path.closeSubpath();
            break;
        }
    }
    return path;
}

void AttachedWindow::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QBrush fill(_backgroundColor);
    if (_degraded) {
        painter.fillRect(rect(), fill);
        return;
    }
    const QPainterPath path = backgroundPath();
    painter.save();
    painter.setClipPath(path);
    painter.fillPath(path, fill);
    const float border = _geometry.borderWidth();
    if (border > 0) {
        // Half of the doubled stroke falls outside the clip.
        QPen pen(_borderColor, static_cast<double>(border) * 2 * AttachedWindowGeometry::kScaleFactor);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, pen);
    }
    painter.restore();
}

void AttachedWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    redisplay();
}

void AttachedWindow::showEvent(QShowEvent* event)
{
    // The view may have changed size while the window was hidden (hidden widgets
    // get their resize events only when shown).
    redisplay();
    QWidget::showEvent(event);
}

bool AttachedWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _view && event->type() == QEvent::Resize) {
        redisplay();
    }
    return QWidget::eventFilter(watched, event);
}

void AttachedWindow::redisplay()
{
    if (_resizing) {
        return;
    }
    _resizing = true;
    setUpdatesEnabled(false);
    applyGeometry();
    setUpdatesEnabled(true);
    update();
    _resizing = false;
}

void AttachedWindow::apply(AttachedWindowUpdate change)
{
    switch (change) {
    case AttachedWindowUpdate::None:
        break;
    case AttachedWindowUpdate::RepaintBackground:
        updateBackground();
        break;
    case AttachedWindowUpdate::Redisplay:
        redisplay();
        break;
    }
}

void AttachedWindow::setPoint(QPointF point, AttachedSide side)
{
    _point = point;
    _geometry.setPoint(pointOnScreen(point), side, screens());
    _resizing = true;
    setUpdatesEnabled(false);
    applyGeometry();
    setUpdatesEnabled(true);
    _resizing = false;
    update();
}

void AttachedWindow::setClampScreen(QScreen* screen)
{
    _clampScreen = screen;
}

void AttachedWindow::setBorderColor(const QColor& color)
{
    if (color == _borderColor) {
        return;
    }
    _borderColor = color;
    updateBackground();
}

void AttachedWindow::setBackgroundColor(const QColor& color)
{
    if (color == _backgroundColor) {
        return;
    }
    _backgroundColor = color;
    updateBackground();
}

void AttachedWindow::setBorderWidth(float value)
{
    apply(_geometry.setBorderWidth(value));
}

void AttachedWindow::setHasArrow(float value)
{
    apply(_geometry.setHasArrow(value));
}

} // namespace ufw

#include "StatusItemView.h"

#include "InternalInconsistency.h"
#include "NamedImage.h"
#include "StatusBarButtonHelper.h"
#include "TrayHostWatcher.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>

namespace ufw {

namespace {

constexpr int kViewWidth = 30;
constexpr int kDoneFirstTickMs = 5000;
constexpr int kDonePeriodMs = 40;

std::vector<QImage> namedFrames(const QString& identifier)
{
    const double scale = statusImageScale();
    return loadAnimationFrames(identifier, [scale](const QString& name) { return namedImage(name, scale); });
}

} // namespace

StatusItemView::StatusItemView(const QRect& frame, QWidget* parent)
    : QWidget(parent)
{
    if (parent == nullptr) {
        // It takes the focus when clicked or activated (the keyboard opens the
        // menu from it), but not by appearing.
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_ShowWithoutActivating, true);
        // Rounded corners need a compositor on X11; without one the window is a
        // plain rectangle rather than one with black corners.
        const bool plainX11
            = QGuiApplication::platformName() == QLatin1String("xcb") && !TrayHostWatcher::x11CompositorRunning();
        setAttribute(Qt::WA_TranslucentBackground, !plainX11);
        setWindowTitle(QStringLiteral("Unfogwinder"));
        setObjectName(QStringLiteral("UnfogwinderStatusWindow"));
    }
    setGeometry(frame);
    setAcceptDrops(true);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    QWidget::setToolTip(QStringLiteral("Unfogwinder"));

    _highlighted = false;
    _viewState = StatusItemState::Normal;

    _progressImages = namedFrames(QStringLiteral("lock-progress"));
    _invertedProgressImages = namedFrames(QStringLiteral("lock-progress-inverse"));
    UFW_CHECK(_progressImages.size() >= 2, "a few images expected");
    UFW_CHECK(_progressImages.size() == _invertedProgressImages.size(), "same count expected");
    _doneImages = namedFrames(QStringLiteral("lock-done"));
    UFW_CHECK(_doneImages.size() >= 2, "a few images expected");

    // The progress frames are monochrome pictures: paint them in the window's text
    // colour so that they read on the status window's background.
    const QColor tint = palette().color(QPalette::WindowText);
    for (QImage& frame : _progressImages) {
        frame = tintedTemplateImage(frame, tint);
    }
    _normalImage = _progressImages.front();
    _invertedNormalImage = _invertedProgressImages.front();
    _errorImage = namedImage(QStringLiteral("lock-error"), statusImageScale());
    UFW_CHECK(!_normalImage.isNull() && !_invertedNormalImage.isNull() && !_errorImage.isNull()
            && !_doneImages.front().isNull(),
        "non-nil images expected");

    setUpProperImages();
}

StatusItemView::~StatusItemView() = default;

std::unique_ptr<StatusItemView> StatusItemView::createInStatusWindow(double menuBarHeight)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int height = static_cast<int>(std::lround(menuBarHeight > 0 ? menuBarHeight : 24.0));
    const QRect frame(available.x() + available.width() - kViewWidth, available.y(), kViewWidth, height);
    return std::make_unique<StatusItemView>(frame);
}

void StatusItemView::setViewState(StatusItemState state)
{
    applyViewState(state);
    if (state == StatusItemState::Done) {
        _doneTimerSource = makeAnimationTimer(kDoneFirstTickMs, kDonePeriodMs, [this] { doneTick(); });
    } else if (state == StatusItemState::InProgress) {
        _progressTimerSource = makeAnimationTimer(kProgressFirstTickMs, kProgressPeriodMs, [this] { progressTick(); });
    }
}

void StatusItemView::applyViewState(StatusItemState state)
{
    _viewState = state;
    if (_progressTimerSource) {
        _progressTimerSource.reset();
        _progressIndex = 0;
    }
    if (_doneTimerSource) {
        _doneTimerSource.reset();
        _doneIndex = 0;
    }
    setUpProperImages();
}

void StatusItemView::doneTick()
{
    if (_doneIndex + 1 < _doneImages.size()) {
        ++_doneIndex;
        setUpProperImages();
        return;
    }
    // Last frame shown: back to normal. The timer is deleted later, not from
    // inside its own signal.
    if (_doneTimerSource) {
        _doneTimerSource.release()->deleteLater();
        _doneIndex = 0;
    }
    applyViewState(StatusItemState::Normal);
}

void StatusItemView::progressTick()
{
    _progressIndex = (_progressIndex + 1) % _progressImages.size();
    setUpProperImages();
}

void StatusItemView::setHighlighted(bool highlighted)
{
    _highlighted = highlighted;
    setUpProperImages();
}

void StatusItemView::setUpProperImages()
{
    const auto value = static_cast<std::int32_t>(_viewState);
    UFW_CHECK(value >= 0 && value <= 4, "invalid state");
    if (_highlighted) {
        _lockImage = _viewState == StatusItemState::InProgress ? _invertedProgressImages.at(_progressIndex)
                                                               : _invertedNormalImage;
    } else {
        switch (_viewState) {
        case StatusItemState::Normal:
        case StatusItemState::AwaitingPassword:
            _lockImage = _normalImage;
            break;
        case StatusItemState::Done:
            _lockImage = _doneImages.at(_doneIndex);
            break;
        case StatusItemState::Error:
            _lockImage = _errorImage;
            break;
        case StatusItemState::InProgress:
            _lockImage = _progressImages.at(_progressIndex);
            break;
        }
    }
    update();
}

void StatusItemView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath background;
    if (testAttribute(Qt::WA_TranslucentBackground) || !isWindow()) {
        background.addRoundedRect(bounds, 4, 4);
    } else {
        background.addRect(bounds);
    }
    if (_highlighted) {
        painter.fillPath(background, palette().color(QPalette::Highlight));
    } else if (isWindow()) {
        QColor window = palette().color(QPalette::Window);
        window.setAlpha(235);
        painter.fillPath(background, window);
        QColor edge = palette().color(QPalette::WindowText);
        edge.setAlpha(60);
        painter.setPen(QPen(edge, 1));
        painter.drawPath(background);
    }
    const QSizeF size = _lockImage.deviceIndependentSize();
    const QPointF topLeft(
        std::round(width() * 0.5 - size.width() * 0.5), std::round(height() * 0.5 - size.height() * 0.5));
    painter.drawImage(QRectF(topLeft, size), _lockImage);
    if (hasFocus()) {
        // Where the keyboard is: Space, Return or the Menu key open the menu.
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
    }
}

void StatusItemView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    emit events().mouseDown();
}

void StatusItemView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Menu:
        event->accept();
        emit events().mouseDown();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void StatusItemView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void StatusItemView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void StatusItemView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    emit events().mouseEntered();
}

void StatusItemView::dragEnterEvent(QDragEnterEvent* event)
{
    answerDrag(event, acceptsDragInState(_viewState));
}

void StatusItemView::dragMoveEvent(QDragMoveEvent* event)
{
    answerDrag(event, acceptsDragInState(_viewState));
}

void StatusItemView::dropEvent(QDropEvent* event)
{
    emit events().filesDropped(takeDrop(event));
}

void StatusItemView::setMenu(QMenu* menu)
{
    _menu = menu;
}

void StatusItemView::popUpMenu()
{
    if (_menu) {
        _menu->popup(mapToGlobal(QPoint(0, height())));
    }
}

QRect StatusItemView::hostGeometry() const
{
    return window()->geometry();
}

QPoint StatusItemView::popupAnchorPoint() const
{
    const QRect host = hostGeometry();
    return { host.x() + host.width() / 2, host.y() + host.height() };
}

double StatusItemView::menuBarHeight() const
{
    return height() > 0 ? height() : 24.0;
}

void StatusItemView::bringHostWindowToFront()
{
    window()->raise();
}

} // namespace ufw

#include "StatusBarButtonHelper.h"

#include "InternalInconsistency.h"
#include "NamedImage.h"
#include "PanelAppearance.h"
#include "TrayHostWatcher.h"

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace ufw {

namespace {

constexpr int kButtonWidth = 22;
constexpr int kDoneShownMs = 5000;

bool isValidState(StatusItemState state)
{
    const auto value = static_cast<std::int32_t>(state);
    return value >= 0 && value <= 4;
}

// Our picture under the name of a theme icon. A StatusNotifierItem host that looks
// the name up (IconName) draws the theme's icon, a -symbolic one in its panel's
// colours; a host that does not, or cannot find it, gets these pixels (IconPixmap),
// already tinted for the panel.
class NamedPictureIconEngine final : public QIconEngine {
public:
    NamedPictureIconEngine(QString name, QPixmap picture)
        : _name(std::move(name))
        , _picture(std::move(picture))
    { }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size() * painter->device()->devicePixelRatio(), mode, state));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override
    {
        if (_picture.isNull() || size.isEmpty()) {
            return {};
        }
        return _picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    [[nodiscard]] QIconEngine* clone() const override { return new NamedPictureIconEngine(_name, _picture); }
    [[nodiscard]] QString iconName() override { return _name; }
    [[nodiscard]] QList<QSize> availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) override
    {
        return { _picture.size() };
    }

private:
    QString _name;
    QPixmap _picture;
};

} // namespace

StatusBarButtonHelper::StatusBarButtonHelper(
    std::unique_ptr<QSystemTrayIcon> button, double menuBarHeight, Protocol protocol)
    : _button(std::move(button))
    , _menuBarHeight(menuBarHeight)
    , _protocol(protocol)
{
    UFW_CHECK(_button != nullptr, "button expected");
    UFW_CHECK(menuBarHeight > 0, "positive height expected");

    _templateTint = templateTintColor();
    _progressImages = constructImageArrayForImageIdentifier(QStringLiteral("lock-progress"), true);
    UFW_CHECK(_progressImages.size() >= 2, "a few images expected");
    _normalImage = _progressImages.front();
    _errorImage = buttonImageWithInnerImageName(QStringLiteral("lock-error"), false);
    _doneImage = buttonImageWithInnerImageName(QStringLiteral("lock-done-00"), false);
    UFW_CHECK(!_normalImage.isNull() && !_errorImage.isNull() && !_doneImage.isNull(), "non-nil images expected");

    _state = StatusItemState::Normal;
    setUpProperImages();
    _button->setToolTip(QStringLiteral("Unfogwinder"));
    connect(_button.get(), &QSystemTrayIcon::activated, this, &StatusBarButtonHelper::activated);
}

StatusBarButtonHelper::~StatusBarButtonHelper()
{
    if (_trackingArea) {
        _trackingArea->removeEventFilter(this);
    }
}

void StatusBarButtonHelper::show()
{
    _button->show();
    followThePanelForAWhile();
}

void StatusBarButtonHelper::trayRestarted()
{
    followThePanelForAWhile();
}

void StatusBarButtonHelper::followThePanelForAWhile()
{
    // Qt creates its embedded icon widget once the tray has taken the icon; look
    // for it (and at the panel's colour) now and a little later (no lasting polling).
    updateStatusBarButtonTrackingArea();
    for (const int delay : { 0, 250, 1000, 3000 }) {
        QTimer::singleShot(delay, this, [this] {
            updateStatusBarButtonTrackingArea();
            refreshTemplateImages();
        });
    }
}

QColor StatusBarButtonHelper::templateTintColor() const
{
    // Where only a picture can be given (XEmbed), its colour must suit the
    // panel: the user's choice, the tray's own request, the panel's colour,
    // and last the theme's.
    if (const auto forced = forcedPanelTone()) {
        return iconColourFor(*forced);
    }
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (const auto trayColour = TrayHostWatcher::x11TrayForegroundColor()) {
            return *trayColour;
        }
        QRect panel = panelGeometry();
        if ((!panel.isValid() || panel.isEmpty()) && _protocol == Protocol::StatusNotifierItem) {
            // The host tells nothing: the desktop's panel it most likely lives in.
            const std::vector<QRect> panels = TrayHostWatcher::x11DockPanels();
            panel = panels.empty() ? QRect() : panels.front();
        }
        if (panel.isValid() && !panel.isEmpty()) {
            if (const auto background = TrayHostWatcher::x11WindowBackground(panel)) {
                return iconColourFor(toneOfBackground(*background));
            }
        }
    }
    return iconColourFor(toneOfBackground(QGuiApplication::palette().color(QPalette::Window)));
}

void StatusBarButtonHelper::refreshTemplateImages()
{
    const QColor tint = templateTintColor();
    if (tint == _templateTint) {
        return;
    }
    _templateTint = tint;
    _progressImages = constructImageArrayForImageIdentifier(QStringLiteral("lock-progress"), true);
    _normalImage = _progressImages.front();
    _progressIndex %= _progressImages.size();
    setUpProperImages();
}

QImage StatusBarButtonHelper::buttonImageWithInnerImageName(const QString& name, bool shouldBeTemplate) const
{
    const double scale = statusImageScale();
    QImage inner = namedImage(name, scale);
    if (inner.isNull()) {
        return {};
    }
    if (shouldBeTemplate) {
        inner = tintedTemplateImage(inner, _templateTint);
    }
    const QSizeF innerSize = inner.deviceIndependentSize();
    const double height = _menuBarHeight;
    QImage canvas(QSize(static_cast<int>(std::ceil(kButtonWidth * scale)), static_cast<int>(std::ceil(height * scale))),
        QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(scale);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setOpacity(1.0);
        // The platform's canvas grows upwards; the same centring from the top
        // keeps the picture in the middle either way.
        const double x = std::ceil(kButtonWidth * 0.5 - innerSize.width() * 0.5);
        const double y = std::ceil(height * 0.5 - innerSize.height() * 0.5);
        painter.drawImage(QRectF(QPointF(x, y), innerSize), inner);
    }
    return canvas;
}

std::vector<QImage> StatusBarButtonHelper::constructImageArrayForImageIdentifier(
    const QString& identifier, bool shouldBeTemplate) const
{
    return loadAnimationFrames(identifier, [this, shouldBeTemplate](const QString& name) {
        return buttonImageWithInnerImageName(name, shouldBeTemplate);
    });
}

void StatusBarButtonHelper::setUpProperImages()
{
    switch (_state) {
    case StatusItemState::Normal:
    case StatusItemState::AwaitingPassword:
        _currentImage = _normalImage;
        break;
    case StatusItemState::Done:
        _currentImage = _doneImage;
        break;
    case StatusItemState::Error:
        _currentImage = _errorImage;
        break;
    case StatusItemState::InProgress:
        _currentImage = _progressImages.at(_progressIndex);
        break;
    default:
        return; // unknown states leave the picture as it is
    }
    const QPixmap picture = QPixmap::fromImage(_currentImage);
    if (_protocol == Protocol::StatusNotifierItem && _state != StatusItemState::InProgress) {
        // A StatusNotifierItem host takes a name: the -symbolic icon, which it
        // draws in its own panel's colours, when the theme has it (installed);
        // with our picture, tinted for the panel, for hosts that draw pixels.
        const QString state = _state == StatusItemState::Done ? QStringLiteral("done")
            : _state == StatusItemState::Error                ? QStringLiteral("error")
                                                              : QStringLiteral("locked");
        const QString name = statusIconName(state, true);
        _button->setIcon(QIcon(new NamedPictureIconEngine(QIcon::hasThemeIcon(name) ? name : QString(), picture)));
        return;
    }
    _button->setIcon(QIcon(picture));
}

void StatusBarButtonHelper::setState(StatusItemState state)
{
    if (!isValidState(state)) {
        return;
    }
    _progressTimerSource.reset();
    _progressIndex = 0;
    _state = state;
    ++_doneGeneration;
    setUpProperImages();

    if (state == StatusItemState::Done) {
        const unsigned generation = _doneGeneration;
        QTimer::singleShot(kDoneShownMs, this, [this, generation] {
            if (_state == StatusItemState::Done && generation == _doneGeneration) {
                setState(StatusItemState::Normal);
            }
        });
    } else if (state == StatusItemState::InProgress) {
        _progressTimerSource
            = makeAnimationTimer(kProgressFirstTickMs, kProgressPeriodMs, [this] { advanceProgressFrame(); });
    }
    updateStatusBarButtonTrackingArea();
}

void StatusBarButtonHelper::advanceProgressFrame()
{
    if (_state != StatusItemState::InProgress) {
        return;
    }
    _progressIndex = (_progressIndex + 1) % _progressImages.size();
    setUpProperImages();
}

void StatusBarButtonHelper::setMenu(QMenu* menu)
{
    _menu = menu;
    // A StatusNotifierItem host shows the menu itself; on XEmbed trays the
    // driver opens it, so that a click while the password popup is up does not.
    if (_protocol == Protocol::StatusNotifierItem) {
        _button->setContextMenu(menu);
    }
}

void StatusBarButtonHelper::popUpMenu()
{
    if (!_menu) {
        return;
    }
    const QRect icon = hostGeometry();
    if (icon.isValid() && icon.topLeft() != QPoint(0, 0)) {
        _menu->popup(icon.bottomLeft() + QPoint(0, 1));
        return;
    }
    if (_hasActivationPosition) {
        _menu->popup(QCursor::pos());
        return;
    }
    // Opened from the keyboard before the icon's spot is known: at the status end
    // of the desktop's panel, on its inner side.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const std::vector<QRect> panels = QGuiApplication::platformName() == QLatin1String("xcb")
        ? TrayHostWatcher::x11DockPanels()
        : std::vector<QRect> {};
    if (screen == nullptr || panels.empty()) {
        _menu->popup(QCursor::pos());
        return;
    }
    const QRect panel = panels.front();
    const QRect whole = screen->geometry();
    const QSize menu = _menu->sizeHint();
    QPoint at;
    if (panel.width() >= panel.height()) {
        const bool top = panel.top() - whole.top() <= whole.bottom() - panel.bottom();
        at = { panel.right() - menu.width(), top ? panel.bottom() + 1 : panel.top() - menu.height() };
    } else {
        const bool left = panel.left() - whole.left() <= whole.right() - panel.right();
        at = { left ? panel.right() + 1 : panel.left() - menu.width(), panel.bottom() - menu.height() };
    }
    _menu->popup(at);
}

void StatusBarButtonHelper::activated(QSystemTrayIcon::ActivationReason reason)
{
    _lastActivationPosition = QCursor::pos();
    _hasActivationPosition = true;
    updateStatusBarButtonTrackingArea();
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context
        && reason != QSystemTrayIcon::MiddleClick) {
        return;
    }
    if (_state == StatusItemState::AwaitingPassword) {
        return;
    }
    if (_protocol == Protocol::StatusNotifierItem && reason == QSystemTrayIcon::Context) {
        return; // the host opens the exported menu itself
    }
    popUpMenu();
}

QRect StatusBarButtonHelper::hostGeometry() const
{
    if (_trackingArea && _trackingArea->isVisible() && QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (const auto embedded = TrayHostWatcher::x11GlobalGeometry(_trackingArea->winId());
            embedded && !embedded->isEmpty()) {
            return *embedded;
        }
    }
    const QRect geometry = _button->geometry();
    return geometry.isValid() && !geometry.isEmpty() ? geometry : QRect();
}

QRect StatusBarButtonHelper::panelGeometry() const
{
    if (_trackingArea && _trackingArea->isVisible() && QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (const auto panel = TrayHostWatcher::x11TopLevelGeometry(_trackingArea->winId());
            panel && !panel->isEmpty()) {
            return *panel;
        }
    }
    return {};
}

QPoint StatusBarButtonHelper::popupAnchorPoint() const
{
    const QRect icon = hostGeometry();
    if (icon.isValid()) {
        return { icon.x() + icon.width() / 2, icon.y() + icon.height() };
    }
    QScreen* screen = _hasActivationPosition ? QGuiApplication::screenAt(_lastActivationPosition) : nullptr;
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    if (_hasActivationPosition) {
        // Where the user clicked the icon: in the panel, whichever edge it is at.
        return _lastActivationPosition;
    }
    return { available.x() + available.width() - kButtonWidth / 2 - 4, available.top() };
}

bool StatusBarButtonHelper::iconSpotKnown() const
{
    // Qt reports the origin for a tray icon that is not embedded yet.
    const QRect icon = hostGeometry();
    return (icon.isValid() && icon.topLeft() != QPoint(0, 0)) || _hasActivationPosition;
}

double StatusBarButtonHelper::menuBarHeight() const
{
    const QRect icon = hostGeometry();
    return icon.isValid() ? icon.height() : _menuBarHeight;
}

void StatusBarButtonHelper::setToolTip(const QString& text)
{
    _button->setToolTip(text);
}

// Everything that depends on Qt's private XEmbed icon widget stays here: it is a
// top-level QWidget of class QSystemTrayIconSys, present only on XEmbed trays.
void StatusBarButtonHelper::updateStatusBarButtonTrackingArea()
{
    if (_protocol != Protocol::XEmbed || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    QWidget* found = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qstrcmp(widget->metaObject()->className(), "QSystemTrayIconSys") == 0) {
            found = widget;
            break;
        }
    }
    if (found == _trackingArea) {
        return;
    }
    if (_trackingArea) {
        _trackingArea->removeEventFilter(this);
    }
    _trackingArea = found;
    if (found != nullptr) {
        found->setAcceptDrops(true);
        found->installEventFilter(this);
        // Now the panel is known: its colour decides the icon's.
        refreshTemplateImages();
    }
}

bool StatusBarButtonHelper::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != _trackingArea) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::Enter:
        emit events().mouseEntered();
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        answerDrag(static_cast<QDragMoveEvent*>(event), acceptsDragInState(_state));
        return true;
    case QEvent::Drop:
        emit events().filesDropped(takeDrop(static_cast<QDropEvent*>(event)));
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace ufw

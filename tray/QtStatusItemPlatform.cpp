#include "QtStatusItemPlatform.h"

#include "AboutDialog.h"
#include "ActiveWindow.h"
#include "AttachedWindow.h"
#include "ConsoleLoggingHelper.h"
#include "DecryptViewController.h"
#include "DesktopNotifier.h"
#include "FirstLaunchViewController.h"
#include "Log.h"
#include "PreferencesWindowController.h"
#include "StatusBarButtonHelper.h"
#include "StatusItemIconDriver.h"
#include "StatusItemView.h"
#include "TrayHostMonitor.h"
#include "TrayHostWatcher.h"
#include "WindowExtensions.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QPalette>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace ufw {

namespace {

double primaryScreenBottom()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) {
        return 0;
    }
    const QRect geometry = primary->geometry();
    return geometry.y() + geometry.height();
}

class QtPasswordPopup final : public PasswordPopup {
public:
    QtPasswordPopup(PopupPoint anchor, PopupBackground background, QPointer<QWidget>& windowSlot,
        QPointer<DecryptViewController>& contentSlot, std::function<bool()> arrowShown)
        : _controller(std::make_unique<DecryptViewController>())
        , _arrowShown(std::move(arrowShown))
    {
        _window = new AttachedWindow(
            _controller->view(), QtStatusItemPlatform::toTopLeft(anchor), AttachedSide::Bottom, 5.0F);
        _window->setObjectName(QStringLiteral("DecryptWindow"));
        _window->setWindowTitle(QStringLiteral("Unfogwinder"));
        if (background == PopupBackground::light) {
            _window->setBackgroundColor(QColor::fromRgbF(231.0F / 255.0F, 231.0F / 255.0F, 231.0F / 255.0F, 1.0F));
        } else {
            _window->setBackgroundColor(QApplication::palette().color(QPalette::Window));
        }
        windowSlot = _window.data();
        connect(_controller.get(), &DecryptViewController::decryptClicked, this, &PasswordPopup::decryptClicked);
        connect(_controller.get(), &DecryptViewController::cancelClicked, this, &PasswordPopup::cancelClicked);
        contentSlot = _controller.get();
    }
    ~QtPasswordPopup() override { delete _window.data(); }

    void makeTextFieldEmptyAndDisableDecryptButton() override
    {
        _controller->makeTextFieldEmptyAndDisableDecryptButton();
    }
    void setFileName(const QString& fileName) override
    {
        if (_window) {
            _window->setWindowTitle(fileName);
        }
        _controller->setFileName(fileName);
        relayout();
    }
    void setErrorMessage(const QString& message) override
    {
        _controller->setErrorMessage(message);
        relayout();
    }
    void setPoint(PopupPoint point, int side) override
    {
        if (_window) {
            _window->setHasArrow(_arrowShown() ? 1.0F : 0.0F);
            _window->setPoint(QtStatusItemPlatform::toTopLeft(point), static_cast<AttachedSide>(side));
        }
    }
    void giveFocusToPasswordTextField() override { _controller->giveFocusToPasswordTextField(); }
    // The content's size follows its lines (file name, error): the window follows it.
    void relayout()
    {
        if (_window && _controller->view() != nullptr) {
            _controller->view()->adjustSize();
        }
    }
    void showWithFadeIn() override
    {
        if (!_window) {
            return;
        }
        stop(_fadeOut);
        stop(_fadeIn);
        _hiding = false;
        // An open menu holds the keyboard and the pointer: it closes first, so
        // that typing reaches the password field.
        for (int nested = 0; nested < 8 && QApplication::activePopupWidget() != nullptr; ++nested) {
            QApplication::activePopupWidget()->close();
        }
        setWindowOpacityIfAvailable(_window, 0.0);
        _window->show();
        _window->raise();
        _window->activateWindow();
        _controller->giveFocusToPasswordTextField();
        if (windowOpacityAvailable()) {
            _fadeIn = animation(0.0, 1.0, 150);
            _fadeIn->start();
        }
    }
    void hideWithBlockingFadeOut() override
    {
        if (!_window) {
            return;
        }
        stop(_fadeIn);
        stop(_fadeOut);
        if (!windowOpacityAvailable()) {
            _window->hide();
            return;
        }
        _fadeOut = animation(_window->windowOpacity(), 0.0, 100);
        // Ordered out when the fade ends, from the main loop: nothing waits in a
        // nested event loop (a quit arriving meanwhile would be lost in it). A
        // popup shown again meanwhile stops the fade, and with it the ordering out.
        QObject::connect(_fadeOut, &QPropertyAnimation::finished, _window.data(), [window = _window] {
            if (window) {
                window->hide();
                window->setWindowOpacity(1.0);
            }
        });
        _fadeOut->start();
        _hiding = true;
    }
    // A popup fading out counts as gone.
    bool isVisible() const override { return _window && _window->isVisible() && !_hiding; }

private:
    QPropertyAnimation* animation(double from, double to, int milliseconds)
    {
        auto* fade = new QPropertyAnimation(_window.data(), "windowOpacity", _window.data());
        fade->setStartValue(from);
        fade->setEndValue(to);
        fade->setDuration(milliseconds);
        fade->setEasingCurve(QEasingCurve::Linear);
        return fade;
    }
    static void stop(QPointer<QPropertyAnimation>& fade)
    {
        if (fade) {
            fade->stop();
            fade->deleteLater();
        }
        fade = nullptr;
    }

    std::unique_ptr<DecryptViewController> _controller;
    std::function<bool()> _arrowShown;
    QPointer<AttachedWindow> _window;
    QPointer<QPropertyAnimation> _fadeIn;
    QPointer<QPropertyAnimation> _fadeOut;
    bool _hiding = false;
};

class QtFirstLaunchPopup final : public FirstLaunchPopup {
public:
    QtFirstLaunchPopup(PopupPoint anchor, std::function<bool()> arrowShown)
        : _controller(std::make_unique<FirstLaunchViewController>(QColor::fromRgbF(0.965F, 0.965F, 0.965F, 1.0F)))
        , _arrowShown(std::move(arrowShown))
    {
        _window = new AttachedWindow(
            _controller->view(), QtStatusItemPlatform::toTopLeft(anchor), AttachedSide::Bottom, 5.0F);
        _window->setObjectName(QStringLiteral("FirstLaunchWindow"));
        // Only a hint: it never takes the focus, so its going (while the user is
        // already clicking the icon) cannot take the focus from the menu, which
        // would close it.
        _window->setWindowFlag(Qt::WindowDoesNotAcceptFocus, true);
        _window->setAttribute(Qt::WA_ShowWithoutActivating, true);
        _window->setWindowTitle(QStringLiteral("Unfogwinder"));
        const auto screens = QGuiApplication::screens();
        _window->setClampScreen(screens.isEmpty() ? nullptr : screens.front());
        _window->setBackgroundColor(QColor::fromRgbF(0.101F, 0.101F, 0.101F, 0.85F));
        _window->setBorderColor(QColor::fromRgbF(0.965F, 0.965F, 0.965F, 1.0F));
        connect(_controller.get(), &FirstLaunchViewController::mouseEntered, this, &FirstLaunchPopup::mouseEntered);
        connect(_controller.get(), &FirstLaunchViewController::filesDropped, this, &FirstLaunchPopup::filesDropped);
    }
    ~QtFirstLaunchPopup() override { delete _window.data(); }

    void setPoint(PopupPoint point, int side) override
    {
        if (_window) {
            _window->setHasArrow(_arrowShown() ? 1.0F : 0.0F);
            _window->setPoint(QtStatusItemPlatform::toTopLeft(point), static_cast<AttachedSide>(side));
        }
    }
    void showWithFadeIn(double seconds) override
    {
        if (!_window) {
            return;
        }
        setWindowOpacityIfAvailable(_window, 0.0);
        _window->show();
        _window->raise();
        fadeFromReferenceAlphaValue(_window, 0.0F, 1.0F, seconds);
    }
    void fadeOut(double seconds) override
    {
        if (_window) {
            fadeFromReferenceAlphaValue(_window, 1.0F, 0.0F, seconds);
        }
    }
    bool isVisible() const override { return _window && _window->isVisible(); }
    [[nodiscard]] QWidget* window() const { return _window; }

private:
    std::unique_ptr<FirstLaunchViewController> _controller;
    std::function<bool()> _arrowShown;
    QPointer<AttachedWindow> _window;
};

} // namespace

// The icon driver, as the controller's StatusIcon.
// The icon driver, as the controller's StatusIcon. The driver behind it changes
// when the icon moves from the status window into a tray that appeared later.
class QtStatusIcon final : public StatusIcon {
public:
    QtStatusIcon(std::unique_ptr<StatusItemIconDriver> driver, QtStatusItemPlatform& platform)
        : _driver(std::move(driver))
        , _platform(platform)
    {
        listenTo(*_driver);
    }
    ~QtStatusIcon() override { _platform.statusIconGone(this); }
    QtStatusIcon(const QtStatusIcon&) = delete;
    QtStatusIcon& operator=(const QtStatusIcon&) = delete;

    // Takes over state and tool tip; the old driver (and its window) goes.
    void replaceDriver(std::unique_ptr<StatusItemIconDriver> driver)
    {
        const StatusItemState state = _driver->state();
        driver->setToolTip(_toolTip);
        if (state != StatusItemState::Normal) {
            driver->setState(state);
        }
        listenTo(*driver);
        _driver = std::move(driver);
    }
    [[nodiscard]] StatusItemIconDriver* driver() const { return _driver.get(); }

    Kind kind() const override
    {
        return _driver->kind() == StatusItemIconDriver::Kind::Window ? Kind::customView : Kind::button;
    }
    void setState(StatusItemState state) override { _driver->setState(state); }
    StatusItemState state() const override { return _driver->state(); }
    void setHighlighted(bool highlighted) override { _driver->setHighlighted(highlighted); }
    PopupRect hostWindowFrame() const override
    {
        const QRect geometry = _driver->hostGeometry();
        if (!geometry.isValid()) {
            return {};
        }
        return QtStatusItemPlatform::toBottomLeft(QRectF(geometry));
    }
    std::optional<PopupPoint> popupAnchorPoint() const override
    {
        const PanelPopupPlacement where = placement();
        return PopupPoint { where.point.x, where.point.y };
    }
    int popupSide() const override { return static_cast<int>(placement().side); }
    [[nodiscard]] bool popupHasArrow() const { return placement().hasArrow; }
    void raiseHostWindow() override { _driver->bringHostWindowToFront(); }
    void setToolTip(const QString& text) override
    {
        _toolTip = text;
        _driver->setToolTip(text);
    }
    void popUpStatusItemMenu() override { _driver->popUpMenu(); }

private:
    void listenTo(StatusItemIconDriver& driver)
    {
        StatusItemIconEvents* events = &driver.events();
        connect(events, &StatusItemIconEvents::mouseDown, this, &StatusIcon::mouseDown);
        connect(events, &StatusItemIconEvents::mouseEntered, this, &StatusIcon::mouseEntered);
        connect(events, &StatusItemIconEvents::filesDropped, this, &StatusIcon::filesDropped);
    }

    // The popups open on the side of the icon that faces away from its panel, on
    // the icon's own screen.
    [[nodiscard]] PanelPopupPlacement placement() const
    {
        if (!_driver->iconSpotKnown()) {
            return placementWithoutIconSpot();
        }
        QRect icon = _driver->hostGeometry();
        if (_driver->kind() == StatusItemIconDriver::Kind::Button && icon.isValid() && icon.topLeft() == QPoint(0, 0)) {
            // Qt reports the origin for a tray icon that is not embedded yet (just
            // after start-up): treat it as unknown.
            icon = QRect();
        }
        if (!icon.isValid()) {
            // No geometry (a StatusNotifierItem tray): a point-sized icon where the
            // driver would hang the popup (the last click, or the top right).
            icon = QRect(_driver->popupAnchorPoint() - QPoint(0, 1), QSize(1, 1));
        }
        const QScreen* screen = QGuiApplication::screenAt(icon.center());
        if (screen == nullptr) {
            screen = QGuiApplication::primaryScreen();
        }
        const GeometryRect screenFrame = screen != nullptr
            ? toGeometry(QtStatusItemPlatform::toBottomLeft(QRectF(screen->geometry())))
            : GeometryRect {};
        const GeometryRect iconFrame = toGeometry(QtStatusItemPlatform::toBottomLeft(QRectF(icon)));
        QRect panel = _driver->panelGeometry();
        if (!panel.isValid() || panel.isEmpty()) {
            // Without the panel's shape: the screen edge nearest to the icon.
            const double top = screenFrame.maxY() - iconFrame.maxY();
            const double bottom = iconFrame.minY() - screenFrame.minY();
            const double left = iconFrame.minX() - screenFrame.minX();
            const double right = screenFrame.maxX() - iconFrame.maxX();
            const double nearest = std::min({ top, bottom, left, right });
            const ScreenEdge edge = nearest == top ? ScreenEdge::Top
                : nearest == bottom                ? ScreenEdge::Bottom
                : nearest == left                  ? ScreenEdge::Left
                                                   : ScreenEdge::Right;
            return placementAwayFromPanel(iconFrame, edge);
        }
        const GeometryRect panelFrame = toGeometry(QtStatusItemPlatform::toBottomLeft(QRectF(panel)));
        return placementAwayFromPanel(iconFrame, panelEdge(panelFrame, screenFrame));
    }
    static GeometryRect toGeometry(const PopupRect& rect) { return { rect.x, rect.y, rect.width, rect.height }; }

    // The icon's spot unknown (a StatusNotifierItem host before the first click):
    // at the end of the desktop's panel where status icons live (its dock window,
    // else the strip the work area leaves out), else at the top right, without an
    // arrow either way.
    [[nodiscard]] static PanelPopupPlacement placementWithoutIconSpot()
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr) {
            return { {}, AttachedSide::BottomExtendingLeft, false };
        }
        const GeometryRect screenFrame = toGeometry(QtStatusItemPlatform::toBottomLeft(QRectF(screen->geometry())));
        std::optional<GeometryRect> panel;
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            for (const QRect& dock : TrayHostWatcher::x11DockPanels()) {
                if (screen->geometry().intersects(dock)) {
                    panel = toGeometry(QtStatusItemPlatform::toBottomLeft(QRectF(dock)));
                    break;
                }
            }
        }
        if (!panel) {
            panel = panelFromWorkArea(
                screenFrame, toGeometry(QtStatusItemPlatform::toBottomLeft(QRectF(screen->availableGeometry()))));
        }
        if (!panel) {
            // A strip of no thickness along the top edge.
            panel = GeometryRect { screenFrame.x, screenFrame.maxY(), screenFrame.width, 0 };
        }
        return placementAtPanelEnd(*panel, screenFrame);
    }

    std::unique_ptr<StatusItemIconDriver> _driver;
    QtStatusItemPlatform& _platform;
    QString _toolTip = QStringLiteral("Unfogwinder");
};

QtStatusItemPlatform::QtStatusItemPlatform(QMenu* menu, QObject* parent)
    : QObject(parent)
    , _menu(menu)
    , _notifier(std::make_unique<DesktopNotifier>())
{
    // One job at a time; the pool's thread is the "global queue" of the job.
    _jobPool.setMaxThreadCount(2);
    _jobPool.setExpiryTimeout(5000);
}

QtStatusItemPlatform::~QtStatusItemPlatform()
{
    // A dialog still open goes unanswered: nobody waits for it any more.
    delete _folderChooser.data();
    delete _alert.data();
    delete _encryptedFileChooser.data();
    _jobPool.waitForDone();
}

StatusItemPlatform QtStatusItemPlatform::platform(JobEnvironment& jobs)
{
    return { *this, *this, *this, *this, *this, *this, *this, jobs };
}

PopupPoint QtStatusItemPlatform::toBottomLeft(QPointF point)
{
    return { point.x(), primaryScreenBottom() - point.y() };
}

PopupRect QtStatusItemPlatform::toBottomLeft(const QRectF& rect)
{
    return { rect.x(), primaryScreenBottom() - (rect.y() + rect.height()), rect.width(), rect.height() };
}

QPointF QtStatusItemPlatform::toTopLeft(PopupPoint point)
{
    return { point.x, primaryScreenBottom() - point.y };
}

// ---- icons ----

double QtStatusItemPlatform::menuBarHeight()
{
    if (!_pendingDriver && _iconDriver == nullptr) {
        _pendingDriver = createStatusItemIconDriver();
    }
    if (_pendingDriver) {
        return _pendingDriver->menuBarHeight();
    }
    return _iconDriver != nullptr ? _iconDriver->menuBarHeight() : 24.0;
}

std::unique_ptr<StatusIcon> QtStatusItemPlatform::createStatusIcon(double)
{
    if (!_pendingDriver) {
        _pendingDriver = createStatusItemIconDriver();
    }
    _iconDriver = _pendingDriver.get();
    _iconDriver->setMenu(_menu);
    _iconDriver->setToolTip(QStringLiteral("Unfogwinder"));
    auto icon = std::make_unique<QtStatusIcon>(std::move(_pendingDriver), *this);
    _statusIcon = icon.get();
    const QString forced = qEnvironmentVariable("UNFOGWINDER_STATUS_ITEM");
    // Forced: the environment's choice, whatever the desktop offers.
    const bool driverForced = chooseStatusItemDriver(forced, false) == chooseStatusItemDriver(forced, true);
    notePlacement(driverForced                                          ? QStringLiteral("forced")
            : _iconDriver->kind() == StatusItemIconDriver::Kind::Window ? QStringLiteral("no tray host")
                                                                        : QStringLiteral("tray host"));
    // Without a tray the status window shows now; a tray that comes later (a
    // panel starting after us) takes the icon over. An XEmbed tray that goes
    // gives the icon back to the status window.
    if (!statusWindowForced(forced)) {
        _trayHostMonitor = std::make_unique<TrayHostMonitor>();
        connect(_trayHostMonitor.get(), &TrayHostMonitor::hostAppeared, this, [this] { moveIconIntoTray(); });
        connect(_trayHostMonitor.get(), &TrayHostMonitor::xembedTrayGone, this, [this] { moveIconIntoStatusWindow(); });
        connect(_trayHostMonitor.get(), &TrayHostMonitor::xembedTrayReplaced, this, [this] {
            if (auto* button = dynamic_cast<StatusBarButtonHelper*>(_iconDriver)) {
                button->trayRestarted();
            }
        });
        watchTheIconsHost();
    }
    return icon;
}

void QtStatusItemPlatform::watchTheIconsHost()
{
    if (!_trayHostMonitor || _iconDriver == nullptr) {
        return;
    }
    const auto* button = dynamic_cast<const StatusBarButtonHelper*>(_iconDriver);
    if (button == nullptr) {
        _trayHostMonitor->stopWatchingXEmbedTray();
        _trayHostMonitor->start();
    } else if (button->protocol() == StatusBarButtonHelper::Protocol::XEmbed
        && QGuiApplication::platformName() == QLatin1String("xcb")) {
        _trayHostMonitor->watchXEmbedTray();
    }
}

void QtStatusItemPlatform::moveIconIntoStatusWindow()
{
    if (_statusIcon == nullptr || _iconDriver == nullptr || _iconDriver->kind() == StatusItemIconDriver::Kind::Window) {
        return;
    }
    logRegularUsage("--Status item: the tray went away; the icon moves into the status window");
    auto view = StatusItemView::createInStatusWindow(_iconDriver->menuBarHeight());
    view->setMenu(_menu);
    view->show();
    StatusItemIconDriver* raw = view.get();
    _statusIcon->replaceDriver(std::move(view));
    _iconDriver = raw;
    notePlacement(QStringLiteral("tray went away"));
    watchTheIconsHost();
}

void QtStatusItemPlatform::moveIconIntoTray()
{
    if (_statusIcon == nullptr) {
        return;
    }
    auto driver = createStatusItemIconDriver();
    if (driver->kind() != StatusItemIconDriver::Kind::Button) {
        watchTheIconsHost(); // not yet: keep looking
        return;
    }
    logRegularUsage("--Status item: a tray appeared; the icon moves into it");
    driver->setMenu(_menu);
    StatusItemIconDriver* raw = driver.get();
    _statusIcon->replaceDriver(std::move(driver));
    _iconDriver = raw;
    notePlacement(QStringLiteral("tray appeared"));
    watchTheIconsHost();
}

void QtStatusItemPlatform::notePlacement(QString reason)
{
    // Waiting for a tray takes the event loop (a timer, a D-Bus signal): an icon
    // placed before it ran waited for nothing.
    _iconPlacement = { std::move(reason), QThread::currentThread()->loopLevel() == 0 };
}

void QtStatusItemPlatform::statusIconGone(const QtStatusIcon* icon)
{
    if (_statusIcon == icon) {
        _statusIcon = nullptr;
        _iconDriver = nullptr;
        _trayHostMonitor.reset();
    }
}

// ---- popups ----

std::unique_ptr<PasswordPopup> QtStatusItemPlatform::createPasswordPopup(PopupPoint anchor, PopupBackground background)
{
    return std::make_unique<QtPasswordPopup>(
        anchor, background, _passwordWindow, _passwordContent, [this] { return popupArrowShown(); });
}

std::unique_ptr<FirstLaunchPopup> QtStatusItemPlatform::createFirstLaunchPopup(PopupPoint anchor)
{
    auto popup = std::make_unique<QtFirstLaunchPopup>(anchor, [this] { return popupArrowShown(); });
    _firstLaunchWindow = popup->window();
    return popup;
}

bool QtStatusItemPlatform::popupArrowShown() const
{
    return _statusIcon == nullptr || _statusIcon->popupHasArrow();
}

QString QtStatusItemPlatform::passwordPopupFileName() const
{
    return _passwordContent ? _passwordContent->fileName() : QString();
}

QString QtStatusItemPlatform::passwordPopupMessage() const
{
    return _passwordContent ? _passwordContent->errorMessage() : QString();
}

// ---- screens ----

PopupRect QtStatusItemPlatform::mainScreenFrame()
{
    // The screen the user works on: the one under the pointer.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    return screen != nullptr ? toBottomLeft(QRectF(screen->geometry())) : PopupRect {};
}

PopupRect QtStatusItemPlatform::firstScreenFrame()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? toBottomLeft(QRectF(screen->geometry())) : PopupRect {};
}

// ---- applications ----

std::optional<std::string> QtStatusItemPlatform::currentlyActiveApplication()
{
    return activeWindowIdentifier();
}

void QtStatusItemPlatform::makeActiveApplication(const std::optional<std::string>& identifier)
{
    if (identifier) {
        activateWindowWithIdentifier(*identifier);
    }
}

void QtStatusItemPlatform::activateThisApplication()
{
    // Our windows raise and activate themselves when they are shown.
}

// ---- dialogs ----

void QtStatusItemPlatform::openFolderChooser(const FolderChooserRequest& request, QObject* context, FolderChosen chosen)
{
    if (_folderChooser) {
        // One question at a time: a second one is dismissed at once.
        chosen(std::nullopt);
        return;
    }
    auto* panel = new QFileDialog;
    _folderChooser = panel;
    panel->setObjectName(QStringLiteral("DestinationChooser"));
    panel->setAttribute(Qt::WA_DeleteOnClose, false);
    panel->setWindowTitle(request.title);
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setLabelText(QFileDialog::Accept, request.prompt);
    panel->setDirectory(QFile::decodeName(QByteArray::fromStdString(request.initialFolder)));
    panel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    // Modal to the whole application, as before, but waited for from the main
    // loop: a quit meanwhile closes the chooser (dismissed) and ends the loop.
    panel->setWindowModality(Qt::ApplicationModal);
    // Answered: the next question may come before the panel is deleted.
    connect(panel, &QDialog::finished, this, [this, panel] {
        _folderChooser.clear();
        panel->deleteLater();
    });
    connect(panel, &QDialog::finished, context, [panel, chosen = std::move(chosen)](int result) {
        std::optional<std::string> folder;
        const QStringList files = panel->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty()) {
            folder = QFile::encodeName(files.front()).toStdString();
        }
        chosen(folder);
    });
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void QtStatusItemPlatform::openAlert(const AlertRequest& request, QObject* context, Answered answered)
{
    if (_alert) {
        _alert->close();
    }
    auto* alert = new QMessageBox;
    _alert = alert;
    alert->setObjectName(QStringLiteral("EncryptionNotSupportedAlert"));
    alert->setWindowTitle(QStringLiteral("Unfogwinder"));
    alert->setIcon(QMessageBox::Information);
    alert->setText(request.messageText);
    alert->setInformativeText(request.informativeText);
    alert->addButton(request.defaultButton, QMessageBox::AcceptRole);
    alert->setWindowModality(Qt::ApplicationModal);
    connect(alert, &QDialog::finished, this, [this, alert] {
        _alert.clear();
        alert->deleteLater();
    });
    connect(alert, &QDialog::finished, context, [answered = std::move(answered)] { answered(); });
    alert->show();
    alert->raise();
    alert->activateWindow();
}

void QtStatusItemPlatform::openEncryptedFileChooser(QObject* context, FilesChosen chosen)
{
    if (_encryptedFileChooser) {
        _encryptedFileChooser->raise();
        _encryptedFileChooser->activateWindow();
        return;
    }
    auto* panel
        = new QFileDialog(nullptr, tr("Decrypt File"), QStandardPaths::writableLocation(QStandardPaths::HomeLocation),
            tr("Fogwinder files (*.fogwound);;All files (*)"));
    _encryptedFileChooser = panel;
    panel->setObjectName(QStringLiteral("EncryptedFileChooser"));
    panel->setFileMode(QFileDialog::ExistingFiles);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setWindowModality(Qt::ApplicationModal);
    connect(panel, &QDialog::finished, this, [this, panel] {
        _encryptedFileChooser.clear();
        panel->deleteLater();
    });
    connect(panel, &QDialog::finished, context, [panel, chosen = std::move(chosen)](int result) {
        std::vector<std::string> paths;
        if (result == QDialog::Accepted) {
            for (const auto& file : panel->selectedFiles()) {
                paths.push_back(QFile::encodeName(file).toStdString());
            }
        }
        chosen(paths);
    });
    panel->show();
    panel->raise();
    panel->activateWindow();
}

// ---- dispatcher ----

void QtStatusItemPlatform::runOnMainQueue(QObject* context, std::function<void()> task)
{
    // A posted call goes with its receiver: a context destroyed first drops it.
    QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
}

void QtStatusItemPlatform::runInBackground(std::function<void()> task)
{
    _jobPool.start(std::move(task));
}

void QtStatusItemPlatform::runAfter(double seconds, QObject* context, std::function<void()> task)
{
    QTimer::singleShot(static_cast<int>(std::lround(seconds * 1000.0)), context, std::move(task));
}

void QtStatusItemPlatform::waitForBackgroundTasks()
{
    _jobPool.waitForDone();
}

// ---- workspace ----

void QtStatusItemPlatform::openUrl(const QString& url)
{
    if (!QDesktopServices::openUrl(QUrl(url))) {
        nsLog("Unable to open URL: {}", url.toStdString());
    }
}

void QtStatusItemPlatform::showAbout()
{
    if (!_aboutDialog || !_aboutDialog->isVisible()) {
        _aboutDialog = std::make_unique<AboutDialog>();
    }
    _aboutDialog->show();
    _aboutDialog->raise();
    _aboutDialog->activateWindow();
}

void QtStatusItemPlatform::showPreferences()
{
    // A visible window is reused; otherwise a new controller reads the settings afresh.
    if (!_preferencesWindowController || !_preferencesWindowController->isWindowVisible()) {
        _preferencesWindowController = std::make_unique<PreferencesWindowController>();
    }
    _preferencesWindowController->showWindow();
}

void QtStatusItemPlatform::terminate()
{
    QCoreApplication::quit();
}

void QtStatusItemPlatform::notifyDecryptionSucceeded(const std::string& encryptedFile, const std::string& resultPath)
{
    _notifier->notifyDecrypted(QFile::decodeName(QByteArray::fromStdString(encryptedFile)),
        QFile::decodeName(QByteArray::fromStdString(resultPath)));
}

void QtStatusItemPlatform::notifyDecryptionFailed(const std::string& encryptedFile, const QString& failureText)
{
    _notifier->notifyFailed(QFile::decodeName(QByteArray::fromStdString(encryptedFile)), failureText);
}

} // namespace ufw

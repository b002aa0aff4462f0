#include "TrayApplication.h"

#include "AppDelegate.h"
#include "AttachedWindow.h"
#include "GuiThreadStallMonitor.h"
#include "QtStatusItemPlatform.h"
#include "SingleInstance.h"
#include "StatusItemController.h"
#include "StatusItemIconDriver.h"
#include "TestIntrospection.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QWidget>

#include <cmath>

namespace ufw {

TrayApplication::TrayApplication()
{
    _menu->setObjectName(QStringLiteral("StatusMenu"));
    StatusItemController::addFixedItems(*_menu);
    _platform = std::make_unique<QtStatusItemPlatform>(_menu.get());
    _controller = std::make_unique<StatusItemController>(_platform->platform(_jobs), *_menu);
    _delegate = std::make_unique<AppDelegate>(*_controller);

    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationInactive) {
            _controller->applicationDidResignActive();
        }
    });

    const QString stallLog = qEnvironmentVariable("UNFOGWINDER_TEST_STALL_LOG");
    if (!stallLog.isEmpty()) {
        _stallMonitor
            = std::make_unique<GuiThreadStallMonitor>(stallLog, [this] { return _controller->isJobRunning(); });
    }
    const QString stateFile = qEnvironmentVariable("UNFOGWINDER_TEST_STATE_FILE");
    if (!stateFile.isEmpty()) {
        _introspection = std::make_unique<TestIntrospection>(stateFile, [this] { return describeForTests(); });
    }
}

TrayApplication::~TrayApplication()
{
    _introspection.reset();
    _stallMonitor.reset();
    _delegate.reset();
    _controller.reset(); // stops and waits for a running job
    _platform.reset();
}

void TrayApplication::launch(const QStringList& openedFiles, DestinationChoice choice)
{
    _delegate->applicationWillFinishLaunching();
    if (!openedFiles.isEmpty()) {
        _delegate->applicationOpenFiles(openedFiles, choice);
    }
    _delegate->applicationDidFinishLaunching();
}

void TrayApplication::openFiles(const QStringList& paths, DestinationChoice choice, bool showMenu)
{
    if (!paths.isEmpty()) {
        _delegate->applicationOpenFiles(paths, choice);
    } else if (!showMenu) {
        // Started again without a file: whoever did it looks for the icon.
        _controller->showWhereTheIconIs();
    }
    if (showMenu) {
        showStatusMenu();
    }
    ++_handOversHandled;
}

void TrayApplication::showStatusMenu()
{
    // From the main loop: a hand-over arrives in the middle of the socket's events.
    QMetaObject::invokeMethod(
        this, [this] { _controller->popUpStatusMenu(); }, Qt::QueuedConnection);
}

QStringList TrayApplication::describeForTests() const
{
    const auto rect = [](const QRect& r) {
        return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QStringList lines;
    lines << QStringLiteral("state=%1").arg(static_cast<int>(_controller->state()));
    lines << QStringLiteral("job=%1").arg(_controller->isJobRunning() ? 1 : 0);
    lines << QStringLiteral("handovers=%1").arg(_handOversHandled);
    lines << QStringLiteral("app_active=%1").arg(QGuiApplication::applicationState() == Qt::ApplicationActive ? 1 : 0);
    if (const auto* driver = _platform->iconDriver()) {
        lines << QStringLiteral("icon_kind=%1")
                     .arg(driver->kind() == StatusItemIconDriver::Kind::Window ? QStringLiteral("window")
                                                                               : QStringLiteral("button"));
        lines << QStringLiteral("icon=%1").arg(rect(driver->hostGeometry()));
        const QPoint anchor = driver->popupAnchorPoint();
        lines << QStringLiteral("anchor=%1 %2").arg(anchor.x()).arg(anchor.y());
        const QWidget* statusWindow = driver->hostWindow();
        lines << QStringLiteral("status_window=%1").arg(statusWindow != nullptr && statusWindow->isVisible() ? 1 : 0);
        const auto& placement = _platform->iconPlacement();
        lines << QStringLiteral("icon_reason=%1").arg(placement.reason);
        lines << QStringLiteral("icon_placed=%1")
                     .arg(placement.duringStartUp ? QStringLiteral("start-up") : QStringLiteral("event loop"));
        lines << QStringLiteral("tooltip=%1").arg(driver->toolTip().simplified());
    } else {
        lines << QStringLiteral("status_window=0");
    }
    const QWidget* firstLaunch = _platform->firstLaunchPopupWindow();
    const bool firstLaunchShown = firstLaunch != nullptr && firstLaunch->isVisible();
    lines << QStringLiteral("first_launch=%1").arg(firstLaunchShown ? 1 : 0);
    const auto arrow = [](const QWidget* window) {
        const auto* attached = qobject_cast<const AttachedWindow*>(window);
        const auto tip = attached != nullptr ? attached->arrowTipOnScreen() : std::nullopt;
        return tip ? QStringLiteral("%1 %2").arg(std::lround(tip->x())).arg(std::lround(tip->y()))
                   : QStringLiteral("none");
    };
    if (firstLaunchShown) {
        lines << QStringLiteral("first_launch_geometry=%1").arg(rect(firstLaunch->frameGeometry()));
        lines << QStringLiteral("first_launch_arrow=%1").arg(arrow(firstLaunch));
        lines << QStringLiteral("first_launch_opacity=%1").arg(firstLaunch->windowOpacity(), 0, 'f', 2);
    }
    const QWidget* popup = _platform->passwordPopupWindow();
    lines << QStringLiteral("popup=%1").arg(popup != nullptr && popup->isVisible() ? 1 : 0);
    if (popup != nullptr && popup->isVisible()) {
        lines << QStringLiteral("popup_geometry=%1").arg(rect(popup->frameGeometry()));
        lines << QStringLiteral("popup_arrow=%1").arg(arrow(popup));
        lines << QStringLiteral("popup_file=%1").arg(_platform->passwordPopupFileName());
        lines << QStringLiteral("popup_message=%1").arg(_platform->passwordPopupMessage());
        lines << QStringLiteral("popup_opacity=%1").arg(popup->windowOpacity(), 0, 'f', 2);
    }
    lines << QStringLiteral("menu_open=%1").arg(_menu->isVisible() ? 1 : 0);
    if (_menu->isVisible()) {
        lines << QStringLiteral("menu_geometry=%1").arg(rect(_menu->geometry()));
    }
    const QWidget* modal = QApplication::activeModalWidget();
    lines << QStringLiteral("modal=%1").arg(modal != nullptr ? modal->objectName() : QString());
    // A chooser's note says when it refused a folder.
    const auto* note = modal != nullptr ? modal->findChild<QLabel*>(QStringLiteral("noteLabel")) : nullptr;
    lines << QStringLiteral("modal_note=%1").arg(note != nullptr ? note->text().simplified() : QString());
    // Where typed keys go: the tests type only once the widget they mean has the focus.
    const QWidget* focus = QApplication::focusWidget();
    lines << QStringLiteral("focus=%1").arg(focus != nullptr ? focus->objectName() : QString());
    const QWidget* activeWindow = QApplication::activeWindow();
    lines << QStringLiteral("active_window=%1").arg(activeWindow != nullptr ? activeWindow->objectName() : QString());
    const QWidget* popupWidget = QApplication::activePopupWidget();
    lines << QStringLiteral("active_popup=%1")
                 .arg(popupWidget != nullptr ? QString::fromLatin1(popupWidget->metaObject()->className()) : QString());
    lines << QStringLiteral("menu:");
    lines << describeMenu(*_menu);
    return lines;
}

} // namespace ufw

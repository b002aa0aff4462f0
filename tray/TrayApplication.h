#pragma once

#include "CoreJobEnvironment.h"
#include "DestinationChoice.h"
#include "StatusMenu.h"

#include <QMenu>
#include <QObject>
#include <QStringList>

#include <memory>

namespace ufw {

class AppDelegate;
class GuiThreadStallMonitor;
class QtStatusItemPlatform;
class StatusItemController;
class TestIntrospection;

// The tray application put together: the status menu, the desktop adapters, the
// controller and the application delegate (what the main interface file makes).
// Needs a QApplication.
class TrayApplication final : public QObject {
    Q_OBJECT

public:
    TrayApplication();
    ~TrayApplication() override;

    // Launching: `openedFiles` are the files the process was started with.
    void launch(const QStringList& openedFiles, DestinationChoice choice = DestinationChoice::usual);
    // Files handed over later (a second start, the file manager), and whether
    // the status menu was asked for with them. Nothing at all shows where the
    // icon is.
    void openFiles(
        const QStringList& paths, DestinationChoice choice = DestinationChoice::usual, bool showMenu = false);
    // Opens the status menu (`unfogwinder --menu`).
    void showStatusMenu();

    [[nodiscard]] StatusItemController& controller() const { return *_controller; }

private:
    [[nodiscard]] QStringList describeForTests() const;

    // The status menu every icon opens (a popup: no parent widget).
    std::unique_ptr<QMenu> _menu = std::make_unique<QMenu>();
    CoreJobEnvironment _jobs;
    std::unique_ptr<QtStatusItemPlatform> _platform;
    std::unique_ptr<StatusItemController> _controller;
    std::unique_ptr<AppDelegate> _delegate;
    std::unique_ptr<GuiThreadStallMonitor> _stallMonitor;
    std::unique_ptr<TestIntrospection> _introspection;
    int _handOversHandled = 0; // for the tests: a hand-over counts once it has been dealt with
};

} // namespace ufw

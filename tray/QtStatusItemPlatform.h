#pragma once

#include "StatusItemPlatform.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>

class QFileDialog;
class QMenu;
class QMessageBox;

namespace ufw {

class AboutDialog;
class DecryptViewController;
class DesktopNotifier;
class PreferencesWindowController;
class QtStatusIcon;
class StatusItemIconDriver;
class TrayHostMonitor;

// The desktop as the status item controller sees it, over Qt: the tray icon or
// status window (StatusItemIconDriver), the attached popups, screens, the
// focus, QFileDialog and QMessageBox, queued calls and a thread pool for the job,
// the browser, the about and preferences windows and desktop notifications.
class QtStatusItemPlatform final : public QObject,
                                   public StatusIconFactory,
                                   public PopupFactory,
                                   public Screens,
                                   public ActiveApplication,
                                   public ModalDialogs,
                                   public Dispatcher,
                                   public Workspace {
    Q_OBJECT

public:
    // `menu` is the status menu every icon opens; not owned.
    explicit QtStatusItemPlatform(QMenu* menu, QObject* parent = nullptr);
    ~QtStatusItemPlatform() override;

    [[nodiscard]] StatusItemPlatform platform(JobEnvironment& jobs);

    // StatusIconFactory
    [[nodiscard]] double menuBarHeight() override;
    [[nodiscard]] std::unique_ptr<StatusIcon> createStatusIcon(double menuBarHeight) override;

    // PopupFactory
    [[nodiscard]] std::unique_ptr<PasswordPopup> createPasswordPopup(
        PopupPoint anchor, PopupBackground background) override;
    [[nodiscard]] std::unique_ptr<FirstLaunchPopup> createFirstLaunchPopup(PopupPoint anchor) override;

    // Screens
    [[nodiscard]] PopupRect mainScreenFrame() override;
    [[nodiscard]] PopupRect firstScreenFrame() override;

    // ActiveApplication
    [[nodiscard]] std::optional<std::string> currentlyActiveApplication() override;
    void makeActiveApplication(const std::optional<std::string>& identifier) override;
    void activateThisApplication() override;

    // ModalDialogs
    void openFolderChooser(const FolderChooserRequest& request, QObject* context, FolderChosen chosen) override;
    void openAlert(const AlertRequest& request, QObject* context, Answered answered) override;
    void openEncryptedFileChooser(QObject* context, FilesChosen chosen) override;

    // Dispatcher
    void runOnMainQueue(QObject* context, std::function<void()> task) override;
    void runInBackground(std::function<void()> task) override;
    void runAfter(double seconds, QObject* context, std::function<void()> task) override;
    void waitForBackgroundTasks() override;

    // Workspace
    void openUrl(const QString& url) override;
    void showAbout() override;
    void showPreferences() override;
    void terminate() override;
    void notifyDecryptionSucceeded(const std::string& encryptedFile, const std::string& resultPath) override;
    void notifyDecryptionFailed(const std::string& encryptedFile, const QString& failureText) override;

    // The icon driver once created (tests and the end-to-end hooks).
    [[nodiscard]] StatusItemIconDriver* iconDriver() const { return _iconDriver; }
    // Why the icon is where it is, and whether it was put there during the start-up,
    // before the event loop ran (end-to-end hooks).
    struct IconPlacement {
        QString reason; // "tray host", "no tray host", "forced", "tray appeared", "tray went away"
        bool duringStartUp = false;
    };
    [[nodiscard]] const IconPlacement& iconPlacement() const { return _iconPlacement; }
    // The visible popup window, if any (end-to-end hooks).
    [[nodiscard]] QWidget* passwordPopupWindow() const { return _passwordWindow; }
    [[nodiscard]] QString passwordPopupFileName() const;
    [[nodiscard]] QString passwordPopupMessage() const;
    [[nodiscard]] QWidget* firstLaunchPopupWindow() const { return _firstLaunchWindow; }

    // Conversions between Qt's global coordinates and bottom-left coordinates
    // (reference: the primary screen).
    [[nodiscard]] static PopupPoint toBottomLeft(QPointF point);
    [[nodiscard]] static PopupRect toBottomLeft(const QRectF& rect);
    [[nodiscard]] static QPointF toTopLeft(PopupPoint point);

    // The status icon tells when the controller lets it go.
    void statusIconGone(const QtStatusIcon* icon);

private:
    void moveIconIntoTray();
    void moveIconIntoStatusWindow();
    void notePlacement(QString reason);
    // Watches for a tray to appear (status window) or the XEmbed tray to go.
    void watchTheIconsHost();
    // Whether the popups point at the icon with their arrow (not where its spot is
    // unknown).
    [[nodiscard]] bool popupArrowShown() const;

    QPointer<QMenu> _menu;
    std::unique_ptr<StatusItemIconDriver> _pendingDriver;
    StatusItemIconDriver* _iconDriver = nullptr;
    QtStatusIcon* _statusIcon = nullptr;
    IconPlacement _iconPlacement;
    std::unique_ptr<TrayHostMonitor> _trayHostMonitor;
    QPointer<QWidget> _passwordWindow;
    QPointer<DecryptViewController> _passwordContent;
    QPointer<QWidget> _firstLaunchWindow;
    QPointer<QFileDialog> _folderChooser;
    QPointer<QMessageBox> _alert;
    QPointer<QFileDialog> _encryptedFileChooser;
    QThreadPool _jobPool;
    std::unique_ptr<AboutDialog> _aboutDialog;
    std::unique_ptr<PreferencesWindowController> _preferencesWindowController;
    std::unique_ptr<DesktopNotifier> _notifier;
};

} // namespace ufw

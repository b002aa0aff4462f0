#pragma once

#include "DestinationChoice.h"
#include "StatusItemPlatform.h"
#include "StatusMenu.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifndef UFW_CHECK_FOR_UPDATES
#define UFW_CHECK_FOR_UPDATES 1
#endif
class QAction;
class QMenu;

namespace ufw {

// Whether this build's menu has "Check for Updates…" (the build option UFW_CHECK_FOR_UPDATES).
inline constexpr bool kMenuOffersUpdateCheck = UFW_CHECK_FOR_UPDATES != 0;

// The heart of the tray application: what a drop means, the password popup, the
// destination choice, one background job at a time, and the icon state and the
// status line that show its outcome. The views never call it: it connects to
// their signals. GUI thread only, except runJobInBackground.
class StatusItemController final : public QObject {
    Q_OBJECT

public:
    // `menu` holds the fixed items (addFixedItems); the controller connects them
    // and keeps its status line at the top. The menu outlives the controller.
    StatusItemController(StatusItemPlatform platform, QMenu& menu);
    ~StatusItemController() override;
    StatusItemController(const StatusItemController&) = delete;
    StatusItemController& operator=(const StatusItemController&) = delete;

    // Builds the fixed items of the status menu (the application's main interface);
    // "Check for Updates…" only when `withUpdateItem` (distribution builds leave it out).
    static void addFixedItems(QMenu& menu, bool withUpdateItem = kMenuOffersUpdateCheck);

    // Called once by the application delegate at the end of launching.
    void activateStatusItemAndShowFirstLaunchWindow(bool showFirstLaunchWindow);
    void setUpTargetAndActionForUpdateMenuItem();

    // The status line at the top of the menu; returned so that its title can change.
    QAction* insertTopMenuItem(const QString& title, TopMenuItemType type);
    void removeIfExistsTopMenuItemOfAnyType();
    void removeIfExistsErrorMenuItem();

    // Menu delegate and validation (the menu's signals reach these).
    void menuWillOpen();
    void menuDidEndTracking();
    [[nodiscard]] bool validateMenuItem(const QAction* item) const;
    // Sets every item's enabled state from validateMenuItem (the menu's `update`).
    void updateMenu();

    // The application lost the focus.
    void applicationDidResignActive();

    // Files dropped on the icon or the first-launch popup, chosen with "Decrypt
    // File…" or opened with the application: one .fogwound file asks for its
    // password; ignored while a password is asked for or a job runs.
    void handleDrop(const QStringList& paths);
    // Files opened with the application: a drop whose results go where `choice` says.
    void handleOpen(const QStringList& paths, DestinationChoice choice);

    // A second start without a file: the hint that says where the icon is (not
    // while a popup, a dialog or a job has the user's attention).
    void showWhereTheIconIs();
    // The status menu, opened from the keyboard (`unfogwinder --menu`); not while
    // the password popup asks.
    void popUpStatusMenu();

    [[nodiscard]] StatusItemState state() const;
    [[nodiscard]] bool isJobRunning() const { return _jobRunning; }
    [[nodiscard]] bool cancelProgress() const { return _cancelProgress.cancelRequested(); }

private:
    void setIconState(StatusItemState state);
    [[nodiscard]] PopupPoint anchorPoint(const PopupRect& screen) const;

    void showFirstLaunchPopup();
    void fadeOutFirstLaunchPopup();

    void handleMouseDown();
    void handleMouseEntered();
    void handleDecryptCancelButton();
    void handleDecryptButton(const QByteArray& passwordData);
    void handleSucceeded();
    void handleFailed(const QString& failureString);
    void handleCancelled();

    void showPasswordPopup(const std::string& path, const QString& message = {});
    void hidePasswordPopup();
    void reactivatePreviouslyActiveApp();
    void checkPasswordThenStartJob(SecureBytes passwordData);
    void passwordRefused();
    // Finds the destination, asking for it when need be, then starts the job.
    void startJobWithPasswordData(SecureBytes passwordData);
    // The chooser's answer: the job starts into the chosen folder, or nothing
    // does (the cancelled outcome).
    void destinationChosen(const std::optional<std::string>& chosen, SecureBytes passwordData);
    void askForDestination(SecureBytes passwordData, const QString& title);
    void startJobIntoDestination(SecureBytes passwordData);
    [[nodiscard]] QString decryptingToolTip(std::int32_t percentage) const;
    [[nodiscard]] int popupSide() const;
    void setToolTip(const QString& text);
    void runJobInBackground(QPointer<QAction> inProgressLine, std::shared_ptr<DecryptionJob> job,
        std::shared_ptr<const SecureBytes> password, const CancelToken& cancel);
    // The job is over: its granted folder (if any) is no longer in use.
    void forgetGrantedFolder();

    void update();
    void support();
    void about();
    void preferences();
    void quitFogwinder();
    void cancelMenuItemClicked();
    void decryptFile();

    StatusItemPlatform _platform;
    QMenu& _menu;
    bool _updateMenuItemConnected = false;
    std::unique_ptr<StatusIcon> _statusIcon;
    std::unique_ptr<PasswordPopup> _decryptWindow;
    std::unique_ptr<FirstLaunchPopup> _firstLaunchWindow;
    std::unique_ptr<DecryptionJob> _topLevelProcessor;
    // Where the waiting job's results go: set with each drop or opened file.
    DestinationChoice _destinationChoice = DestinationChoice::usual;
    // The granted folder that covers the running job's destination, if any.
    std::optional<std::string> _grantedFolderOfJob;
    std::optional<std::string> _previouslyActiveApplication;
    // Raised by Cancel and at shutdown; the job only looks at it. Each job gets a
    // fresh one, so an earlier cancel does not stop it.
    CancelSource _cancelProgress;
    // The destination chooser or the alert is up: files handed over meanwhile are
    // ignored (the dialog's answer belongs to the drop that opened it).
    bool _modalDialogUp = false;
    bool _jobRunning = false;
    std::string _encryptedFileOfRunningJob;
};

// Whether the path's extension is exactly "fogwound" (the text after the last dot
// of the last component, when that dot is neither its first nor its last character).
[[nodiscard]] bool hasFogwoundExtension(const std::string& path);

// Where the menu's web items lead.
inline constexpr const char* kReleasesPageUrl = "https://github.com/unfogwinder/unfogwinder/releases";
inline constexpr const char* kSupportPageUrl = "https://github.com/unfogwinder/unfogwinder/issues";

} // namespace ufw

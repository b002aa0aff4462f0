#pragma once

// What the status item controller asks of the desktop, as small interfaces, so
// that its decisions (what a drop means, the state machine, the order of steps)
// run and are tested without a display. The Qt implementations live in
// QtStatusItemPlatform.h; tests supply fakes.

#include "CancelToken.h"
#include "JobResult.h"
#include "PasswordCheck.h"
#include "PercentageBlock.h"
#include "SecureBytes.h"
#include "StatusItemState.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ufw {

// Geometry in bottom-left screen coordinates (the popup window's own convention).
struct PopupPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const PopupPoint&, const PopupPoint&) = default;
};

struct PopupRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const PopupRect&, const PopupRect&) = default;
};

// The popup hangs below its anchor point.
inline constexpr int kPopupSideBelow = 1;

// The icon in the panel: the tray button driver or our own status window's view.
class StatusIcon : public QObject {
    Q_OBJECT

public:
    enum class Kind { button, customView };

    virtual ~StatusIcon() = default;
    [[nodiscard]] virtual Kind kind() const = 0;
    virtual void setState(StatusItemState state) = 0;
    [[nodiscard]] virtual StatusItemState state() const = 0;
    // Only the custom view draws a highlight; the button ignores it.
    virtual void setHighlighted(bool highlighted) = 0;
    // The window that hosts the icon; all zeros when there is none.
    [[nodiscard]] virtual PopupRect hostWindowFrame() const = 0;
    // The side of the anchor point the popups open on (the panel's far side).
    [[nodiscard]] virtual int popupSide() const { return kPopupSideBelow; }
    // Where popups hang from, when the desktop knows better than the bottom centre
    // of a host window below the top of the screen (a panel at another edge, a tray
    // that tells no geometry). Nothing by default.
    [[nodiscard]] virtual std::optional<PopupPoint> popupAnchorPoint() const { return std::nullopt; }
    // Brings the window that hosts the icon to the front (no-op in a tray).
    virtual void raiseHostWindow() = 0;
    // What the icon's tool tip says (what is going on, or the last outcome).
    virtual void setToolTip(const QString& text) { (void)text; }
    // Opens the status menu from the icon (custom view only).
    virtual void popUpStatusItemMenu() = 0;

signals:
    // Only the custom view reports mouse-down.
    void mouseDown();
    void mouseEntered();
    void filesDropped(const QStringList& paths);
};

class StatusIconFactory {
public:
    virtual ~StatusIconFactory() = default;
    // Height of the panel the icon sits in.
    [[nodiscard]] virtual double menuBarHeight() = 0;
    // Creates the status item and its icon driver (the custom view is installed as
    // the item's view by the factory) with the status menu attached.
    [[nodiscard]] virtual std::unique_ptr<StatusIcon> createStatusIcon(double menuBarHeight) = 0;
};

// The password popup: its content and its attached window with the fades.
class PasswordPopup : public QObject {
    Q_OBJECT

public:
    virtual ~PasswordPopup() = default;
    virtual void makeTextFieldEmptyAndDisableDecryptButton() = 0;
    // The file the password is asked for (the title where the popup is a normal window).
    virtual void setFileName(const QString& fileName) { (void)fileName; }
    // A line saying why the popup asks again; empty for none.
    virtual void setErrorMessage(const QString& message) { (void)message; }
    virtual void setPoint(PopupPoint point, int side) = 0;
    virtual void giveFocusToPasswordTextField() = 0;
    // Alpha 0, key and front, then the 0.15 s linear fade-in (restarted from 0).
    virtual void showWithFadeIn() = 0;
    // The 0.1 s fade-out, returning when it has finished; then ordered out.
    virtual void hideWithBlockingFadeOut() = 0;
    [[nodiscard]] virtual bool isVisible() const = 0;

signals:
    // The password's UTF-8 bytes, wiped once the receivers have returned.
    void decryptClicked(const QByteArray& passwordData);
    void cancelClicked();
};

class FirstLaunchPopup : public QObject {
    Q_OBJECT

public:
    virtual ~FirstLaunchPopup() = default;
    virtual void setPoint(PopupPoint point, int side) = 0;
    // Alpha 0, key and front, then an asynchronous fade to 1.
    virtual void showWithFadeIn(double seconds) = 0;
    // Asynchronous fade to 0; ordered out at the end.
    virtual void fadeOut(double seconds) = 0;
    [[nodiscard]] virtual bool isVisible() const = 0;

signals:
    void mouseEntered();
    void filesDropped(const QStringList& paths);
};

enum class PopupBackground {
    light, // calibrated RGB 231/255 (beside the tray button)
    windowBackground, // the system's window background (beside our status window)
};

class PopupFactory {
public:
    virtual ~PopupFactory() = default;
    [[nodiscard]] virtual std::unique_ptr<PasswordPopup> createPasswordPopup(
        PopupPoint anchor, PopupBackground background)
        = 0;
    [[nodiscard]] virtual std::unique_ptr<FirstLaunchPopup> createFirstLaunchPopup(PopupPoint anchor) = 0;
};

class Screens {
public:
    virtual ~Screens() = default;
    // Frames in bottom-left coordinates; all zeros when there is no screen.
    [[nodiscard]] virtual PopupRect mainScreenFrame() = 0;
    [[nodiscard]] virtual PopupRect firstScreenFrame() = 0;
};

// Which application has the focus, and giving it back.
class ActiveApplication {
public:
    virtual ~ActiveApplication() = default;
    // An identifier of the active application (or window), if the platform tells.
    [[nodiscard]] virtual std::optional<std::string> currentlyActiveApplication() = 0;
    // Nothing happens for no identifier or when none matches.
    virtual void makeActiveApplication(const std::optional<std::string>& identifier) = 0;
    // Our windows take the focus when they show.
    virtual void activateThisApplication() = 0;
};

struct FolderChooserRequest {
    QString title;
    QString prompt;
    std::string initialFolder;
};

struct AlertRequest {
    QString messageText;
    QString informativeText;
    QString defaultButton;
};

// Modal dialogs. The open calls show their dialog and return at once; the
// answer arrives through the callback, from the main loop, once the user has
// answered (or the dialog went with the application). The callback runs only
// while `context` exists: a caller that is gone by then is not called back.
class ModalDialogs {
public:
    // The chosen folder, or nothing when the chooser was dismissed.
    using FolderChosen = std::function<void(const std::optional<std::string>& folder)>;
    using Answered = std::function<void()>;
    // "Decrypt File…": the chosen files, empty when dismissed.
    using FilesChosen = std::function<void(const std::vector<std::string>& files)>;

    virtual ~ModalDialogs() = default;
    virtual void openFolderChooser(const FolderChooserRequest& request, QObject* context, FolderChosen chosen) = 0;
    virtual void openAlert(const AlertRequest& request, QObject* context, Answered answered) = 0;
    virtual void openEncryptedFileChooser(QObject* context, FilesChosen chosen) = 0;
};

// The GUI thread's queue, the background queue and delayed work. Work for the
// GUI thread is bound to a context object (not null, living on the GUI thread),
// as with Qt's queued calls and timers: once the context has been destroyed, its
// pending tasks never run.
class Dispatcher {
public:
    virtual ~Dispatcher() = default;
    // Runs `task` later on the GUI thread, in the order queued; callable from any
    // thread while `context` exists.
    virtual void runOnMainQueue(QObject* context, std::function<void()> task) = 0;
    // Runs `task` on a background thread.
    virtual void runInBackground(std::function<void()> task) = 0;
    // Runs `task` on the GUI thread after `seconds`, without blocking it meanwhile.
    virtual void runAfter(double seconds, QObject* context, std::function<void()> task) = 0;
    // Waits until every background task has finished (shutdown).
    virtual void waitForBackgroundTasks() = 0;
};

// Things the menu's fixed items and a success open.
class Workspace {
public:
    virtual ~Workspace() = default;
    virtual void openUrl(const QString& url) = 0;
    virtual void showAbout() = 0;
    virtual void showPreferences() = 0;
    virtual void terminate() = 0;
    // A desktop notification after a successful decryption.
    virtual void notifyDecryptionSucceeded(const std::string& encryptedFile, const std::string& resultPath) = 0;
    // A desktop notification after a failed one, with the failure text.
    virtual void notifyDecryptionFailed(const std::string& encryptedFile, const QString& failureText)
    {
        (void)encryptedFile;
        (void)failureText;
    }
};

// One job over a dropped set (the top-level processor), as the controller sees it.
class DecryptionJob {
public:
    virtual ~DecryptionJob() = default;
    [[nodiscard]] virtual const std::vector<std::string>& paths() const = 0;
    [[nodiscard]] virtual const std::string& commonFolder() const = 0;
    [[nodiscard]] virtual std::int32_t direction() const = 0;
    virtual void setResultFolder(const std::string& folder) = 0;
    // Runs the whole job on the calling (background) thread: the decrypted item
    // (or the folder of several), or why there is none. The job only reads `cancel`.
    [[nodiscard]] virtual JobResult performProcessing(
        const SecureBytes& password, const PercentageBlock& percentageBlock, const CancelToken& cancel)
        = 0;
    // Whether the password opens the file, from its first cipher blocks; reads the
    // file only.
    [[nodiscard]] virtual PasswordVerdict checkPassword(const SecureBytes& password) const
    {
        (void)password;
        return PasswordVerdict::Undecided;
    }
};

// Jobs, granted folders and the settings they consult.
class JobEnvironment {
public:
    virtual ~JobEnvironment() = default;
    // Nothing, with a failure text, when the paths are unusable.
    [[nodiscard]] virtual std::unique_ptr<DecryptionJob> createJob(
        const std::vector<std::string>& paths, std::string* failureString)
        = 0;
    // A granted folder that covers `folder` (the results land there without asking).
    [[nodiscard]] virtual std::optional<std::string> findUrlThatGivesAccessToFolder(const std::string& folder) = 0;
    [[nodiscard]] virtual bool alwaysAsk() = 0;
    // Whether the results of a job may be written into `folder` ("Decrypt Here").
    [[nodiscard]] virtual bool canWriteIntoFolder(const std::string& folder) = 0;
    virtual void recordDecryption() = 0;
    // Writes the settings store to disk.
    virtual void synchronizeSettings() = 0;
};

// Everything the controller is given, by reference; the owner outlives the controller.
struct StatusItemPlatform {
    StatusIconFactory& icons;
    PopupFactory& popups;
    Screens& screens;
    ActiveApplication& applications;
    ModalDialogs& dialogs;
    Dispatcher& dispatcher;
    Workspace& workspace;
    JobEnvironment& jobs;
};

} // namespace ufw

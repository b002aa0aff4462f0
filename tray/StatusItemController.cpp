/*
 * Runs decryption from a tray icon and its menu, from opened file to saved result. A drop or a
 * chosen file becomes a waiting job, the password popup and a password check lead to a
 * destination, and the job then runs on a background thread that reports back through calls queued
 * on the GUI thread. The icon state, the job-running flag and the dialog flag together decide
 * whether new work is accepted. The menu must be filled with its tagged items before the
 * controller is constructed, and the icon appears on activation.
 */
#include "StatusItemController.h"

#include "ConsoleLoggingHelper.h"
#include "ErrorHelper.h"
#include "InternalInconsistency.h"
#include "Log.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QStringList>

#include <exception>

namespace ufw {

namespace {

// The context string must stay equal to the one in the QT_TRANSLATE_NOOP marks, since Qt looks a
// text up by context and source together; a text without a translation comes back unchanged.
QString localized(const char* text)
{
    return QCoreApplication::translate("StatusItemController", text);
}

// For texts known at run time, such as a job's failure. The temporary UTF-8 array lives until the
// end of the full expression, so the pointer stays valid during the lookup.
QString localized(const QString& text)
{
    return localized(text.toUtf8().constData());
}

// The failure texts of the jobs reach the menu in English; these marks give
// them to the translators. A text not listed here shows as it is.
[[maybe_unused]] constexpr const char* kFailureTexts[] = {
    QT_TRANSLATE_NOOP("StatusItemController", "Unknown error"),
    QT_TRANSLATE_NOOP("StatusItemController", "Preparation failed"),
    QT_TRANSLATE_NOOP("StatusItemController", "Decryption failed"),
    QT_TRANSLATE_NOOP("StatusItemController", "Finalization failed"),
    QT_TRANSLATE_NOOP("StatusItemController", "No write access to location"),
    QT_TRANSLATE_NOOP("StatusItemController", "App upgrade needed (or file corrupted)"),
    QT_TRANSLATE_NOOP("StatusItemController", "Unsafe item refused"),
    QT_TRANSLATE_NOOP("StatusItemController", "Not enough disk space"),
    QT_TRANSLATE_NOOP("StatusItemController", "Unable to write item"),
    QT_TRANSLATE_NOOP("StatusItemController", "No file supplied"),
    QT_TRANSLATE_NOOP("StatusItemController", "File does not exist"),
    QT_TRANSLATE_NOOP("StatusItemController", "Some file(s) do not exist"),
    QT_TRANSLATE_NOOP("StatusItemController", "Files not in same folder"),
    QT_TRANSLATE_NOOP("StatusItemController", "Unable to calculate size"),
};

// Encodes the path as the file system expects it; fileNameOf and decryptFile go the other way with
// decodeName, so a path must not be mixed with plain UTF-8 conversions.
std::string toPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Text after the last dot of the last component, when that dot is neither its
// first nor its last character (trailing separators ignored).
std::string extensionOf(std::string path)
{
    // Stopping at one character keeps the root path "/" from becoming empty.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const auto slash = path.find_last_of('/');
    const auto name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    // "/a/b.tar.fogwound/" loses its slash, gives the name "b.tar.fogwound" and returns
    // "fogwound". The names ".fogwound" (dot at 0), "b." (dot last) and "b" (no dot) return an
    // empty string.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        return {};
    }
    return name.substr(dot + 1);
}

bool isOneFogwoundFile(const std::vector<std::string>& paths)
{
    return paths.size() == 1 && hasFogwoundExtension(paths.front());
}

QString fileNameOf(const std::string& path)
{
    // Without a slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole string is the
    // name. A path ending in a slash gives an empty name, which startJobWithPasswordData allows
    // for with the root folder.
    return QFile::decodeName(QByteArray::fromStdString(path.substr(path.find_last_of('/') + 1)));
}

std::vector<std::string> toPaths(const QStringList& list)
{
    std::vector<std::string> paths;
    for (const auto& path : list) {
        paths.push_back(toPath(path));
    }
    return paths;
}

} // namespace

bool hasFogwoundExtension(const std::string& path)
{
    // The comparison is case-sensitive: "a.FOGWOUND" does not match.
    return extensionOf(path) == "fogwound";
}

// Finds the fixed items by tag and connects their actions, so items added to the menu afterwards
// get no action from here. The icon does not exist yet; activateStatusItemAndShowFirstLaunchWindow
// creates it.
StatusItemController::StatusItemController(StatusItemPlatform platform, QMenu& menu)
    : _platform(platform)
    , _menu(menu)
{
    // The actions of the fixed items ("Check for Updates…" is connected at launch).
    const std::pair<int, void (StatusItemController::*)()> actions[] = {
        { kDecryptFileMenuItemTag, &StatusItemController::decryptFile },
        { kPreferencesMenuItemTag, &StatusItemController::preferences },
        { kSupportMenuItemTag, &StatusItemController::support },
        { kAboutMenuItemTag, &StatusItemController::about },
        { kQuitMenuItemTag, &StatusItemController::quitFogwinder },
    };
    for (const auto& [tag, slot] : actions) {
        // A menu may lack an item; its tag is then skipped.
        if (QAction* action = actionWithTag(_menu, tag)) {
            connect(action, &QAction::triggered, this, slot);
        }
    }
    connect(&_menu, &QMenu::aboutToShow, this, &StatusItemController::menuWillOpen);
    // The chosen item's action runs first (it is triggered after the menu hides),
    // then the end of tracking, as on the desktop the controller was made for.
    connect(&_menu, &QMenu::aboutToHide, this,
        [this] { QMetaObject::invokeMethod(this, &StatusItemController::menuDidEndTracking, Qt::QueuedConnection); });
    updateMenu();
}

StatusItemController::~StatusItemController()
{
    // A job still running (the session ends) stops at its next check. It queues
    // its reports on this object, so it must end while the object is whole; what
    // it queued is then dropped with the object.
    _cancelProgress.requestCancel();
    // Comes after the cancel request, otherwise the wait would last as long as the whole
    // decryption. The background function uses this object and its platform, so neither may go
    // before it returns.
    _platform.dispatcher.waitForBackgroundTasks();
    forgetGrantedFolder();
}

// The tag stored as each action's data is what the rest of the class finds and validates the item
// by; titles are translated once, here, and play no part in the lookup.
void StatusItemController::addFixedItems(QMenu& menu, bool withUpdateItem)
{
    const auto add = [&menu](const char* title, int tag) { menu.addAction(localized(title))->setData(tag); };
    add(QT_TRANSLATE_NOOP("StatusItemController", "Decrypt File\u2026"), kDecryptFileMenuItemTag);
    menu.addSeparator();
    add(QT_TRANSLATE_NOOP("StatusItemController", "Preferences\u2026"), kPreferencesMenuItemTag);
    if (withUpdateItem) {
        add(QT_TRANSLATE_NOOP("StatusItemController", "Check for Updates\u2026"), kUpdateMenuItemTag);
    }
    menu.addSeparator();
    add(QT_TRANSLATE_NOOP("StatusItemController", "Support"), kSupportMenuItemTag);
    add(QT_TRANSLATE_NOOP("StatusItemController", "About Unfogwinder"), kAboutMenuItemTag);
    menu.addSeparator();
    add(QT_TRANSLATE_NOOP("StatusItemController", "Quit"), kQuitMenuItemTag);
}

// ---- Activation ----

void StatusItemController::activateStatusItemAndShowFirstLaunchWindow(bool showFirstLaunchWindow)
{
    // A second activation would replace the icon and leave the popups' connections tied to the old
    // one, so it counts as a programming error.
    UFW_CHECK(!_statusIcon, "status item already active");

    // The quit item's title.
    if (QAction* quit = actionWithTag(_menu, kQuitMenuItemTag)) {
        quit->setText(localized(QT_TRANSLATE_NOOP("StatusItemController", "Quit Unfogwinder")));
    }

    const double menuBarHeight = _platform.icons.menuBarHeight();
    UFW_CHECK(menuBarHeight > 0, "positive menu bar height expected");
    _statusIcon = _platform.icons.createStatusIcon(menuBarHeight);
    UFW_CHECK(_statusIcon != nullptr, "status item expected");

    // The menu's end of tracking and the application's deactivation reach the
    // controller as direct calls (menuDidEndTracking, applicationDidResignActive).
    connect(_statusIcon.get(), &StatusIcon::mouseDown, this, &StatusItemController::handleMouseDown);
    connect(_statusIcon.get(), &StatusIcon::filesDropped, this, &StatusItemController::handleDrop);
    connect(_statusIcon.get(), &StatusIcon::mouseEntered, this, &StatusItemController::handleMouseEntered);

    if (_statusIcon->kind() != StatusIcon::Kind::customView) {
        _statusIcon->setState(StatusItemState::Normal);
    }
    // Needs the icon created above, because the popup's set-up connects to one of the icon's
    // signals.
    if (showFirstLaunchWindow) {
        showFirstLaunchPopup();
    }
}

// Makes the update item usable. The flag keeps a second call from connecting the action again,
// which would open the page twice per click, and lets validateMenuItem enable the item. A menu
// built without the item is left as it is.
void StatusItemController::setUpTargetAndActionForUpdateMenuItem()
{
    QAction* updateItem = actionWithTag(_menu, kUpdateMenuItemTag);
    if (updateItem == nullptr || _updateMenuItemConnected) {
        return;
    }
    connect(updateItem, &QAction::triggered, this, &StatusItemController::update);
    _updateMenuItemConnected = true;
    updateMenu();
}

StatusItemState StatusItemController::state() const
{
    // Before activation the answer is Normal, so a check that must hold without an icon cannot
    // rest on the state alone; the job and dialog flags cover that.
    return _statusIcon ? _statusIcon->state() : StatusItemState::Normal;
}

void StatusItemController::setIconState(StatusItemState state)
{
    if (_statusIcon) {
        _statusIcon->setState(state);
    }
}

int StatusItemController::popupSide() const
{
    return _statusIcon ? _statusIcon->popupSide() : kPopupSideBelow;
}

void StatusItemController::setToolTip(const QString& text)
{
    if (_statusIcon) {
        _statusIcon->setToolTip(text);
    }
}

// Prefers the point the icon reports. Otherwise it takes the middle of the host window
// horizontally and the screen's top less the window's height: a window at x 1000, 22 wide and 24
// high, on a screen with y 0 and height 1080, gives (1011, 1056).
PopupPoint StatusItemController::anchorPoint(const PopupRect& screen) const
{
    if (_statusIcon) {
        if (const auto point = _statusIcon->popupAnchorPoint()) {
            return *point;
        }
    }
    const PopupRect window = _statusIcon ? _statusIcon->hostWindowFrame() : PopupRect {};
    return { window.x + 0.5 * window.width, screen.y + screen.height - window.height };
}

// ---- First-launch popup ----

void StatusItemController::showFirstLaunchPopup()
{
    const PopupPoint point = anchorPoint(_platform.screens.firstScreenFrame());
    if (!_firstLaunchWindow) {
        _firstLaunchWindow = _platform.popups.createFirstLaunchPopup(point);
        connect(_firstLaunchWindow.get(), &FirstLaunchPopup::filesDropped, this, &StatusItemController::handleDrop);
        connect(_firstLaunchWindow.get(), &FirstLaunchPopup::mouseEntered, this,
            &StatusItemController::fadeOutFirstLaunchPopup);
        connect(_statusIcon.get(), &StatusIcon::mouseEntered, this, &StatusItemController::fadeOutFirstLaunchPopup);
    }
    // Set on each showing, as the icon may have moved since the popup was created.
    _firstLaunchWindow->setPoint(point, popupSide());
    // Read before this application is activated; afterwards the answer would be this application
    // itself.
    _previouslyActiveApplication = _platform.applications.currentlyActiveApplication();
    _platform.applications.activateThisApplication();
    _firstLaunchWindow->showWithFadeIn(0.3);

    // The timer is not stopped when the popup closes earlier; fadeOutFirstLaunchPopup then finds
    // it hidden and does nothing.
    _platform.dispatcher.runAfter(15.0, this, [this] { fadeOutFirstLaunchPopup(); });
}

void StatusItemController::showWhereTheIconIs()
{
    // The popup takes the focus, so it is refused while a job runs, a dialog is open or the
    // password is being typed.
    if (!_statusIcon || _jobRunning || _modalDialogUp || state() == StatusItemState::AwaitingPassword) {
        return;
    }
    showFirstLaunchPopup();
}

void StatusItemController::popUpStatusMenu()
{
    if (_statusIcon && state() != StatusItemState::AwaitingPassword) {
        _statusIcon->popUpStatusItemMenu();
    }
}

void StatusItemController::fadeOutFirstLaunchPopup()
{
    if (_firstLaunchWindow && _firstLaunchWindow->isVisible()) {
        _firstLaunchWindow->fadeOut(0.2);
    }
}

// ---- Pointer events ----

void StatusItemController::handleMouseDown()
{
    // For a customView icon the menu is opened from here; a click reported by another kind of icon
    // changes nothing in this handler.
    if (_statusIcon && _statusIcon->kind() == StatusIcon::Kind::customView
        && state() != StatusItemState::AwaitingPassword) {
        _statusIcon->popUpStatusItemMenu();
    }
}

void StatusItemController::handleMouseEntered()
{
    if (_statusIcon) {
        _statusIcon->raiseHostWindow();
    }
}

// Losing the focus abandons the password question. The job object stays in _topLevelProcessor, but
// with the state back to Normal handleDecryptButton refuses a late click, and the next handleOpen
// replaces the job.
void StatusItemController::applicationDidResignActive()
{
    hidePasswordPopup();
    if (state() == StatusItemState::AwaitingPassword) {
        setIconState(StatusItemState::Normal);
    }
    // The first-launch popup goes too (registered only while it is shown).
    if (_firstLaunchWindow) {
        fadeOutFirstLaunchPopup();
    }
}

// ---- Drops ----

void StatusItemController::handleDrop(const QStringList& droppedPaths)
{
    handleOpen(droppedPaths, DestinationChoice::usual);
}

// Entry point for drops, chosen files and opened files. It creates the job, then takes one of
// three ways out: an error line when no job could be made, the password popup for a single
// .fogwound file, or an alert for anything else. Two .fogwound files in one drop therefore end at
// the alert.
void StatusItemController::handleOpen(const QStringList& droppedPaths, DestinationChoice choice)
{
    const auto current = state();
    // The state does not cover everything: askForDestination sets it to Normal while the folder
    // chooser is open, so the dialog flag has to be tested as well.
    if (current == StatusItemState::AwaitingPassword || current == StatusItemState::InProgress || _modalDialogUp
        || _jobRunning) {
        return;
    }
    // Kept in a member because it is needed after the password has been entered, long after this
    // call has returned.
    _destinationChoice = choice;
    const auto paths = toPaths(droppedPaths);

    std::string failureString;
    _topLevelProcessor = _platform.jobs.createJob(paths, &failureString);
    if (!_topLevelProcessor) {
        // One file: the line says which (it may have come from a file manager).
        QString failure = localized(failureString.c_str());
        if (paths.size() == 1) {
            // Both values go into one arg call, which replaces the markers in a single pass, so a
            // file name containing "%2" is not expanded. "File does not exist" for /tmp/x.fogwound
            // becomes "File does not exist: x.fogwound", and the menu line puts "Error: " before
            // it.
            failure = localized(QT_TRANSLATE_NOOP("StatusItemController", "%1: %2"))
                          .arg(failure, fileNameOf(paths.front()));
        }
        // Removing first keeps a single status block at the top of the menu, which the removal
        // methods depend on.
        removeIfExistsTopMenuItemOfAnyType();
        insertTopMenuItem(localized(QT_TRANSLATE_NOOP("StatusItemController", "Error: %1")).arg(failure),
            TopMenuItemType::TopMenuItemTypeError);
        setIconState(StatusItemState::Error);
        setToolTip(localized(QT_TRANSLATE_NOOP("StatusItemController", "Unfogwinder \u2014 %1")).arg(failure));
        return;
    }

    if (isOneFogwoundFile(paths)) {
        showPasswordPopup(paths.front());
        return;
    }

    _previouslyActiveApplication = _platform.applications.currentlyActiveApplication();
    _platform.applications.activateThisApplication();
    // Raised before the alert is opened, so that a callback run during openAlert would still leave
    // it lowered. Until the alert is answered, further drops are refused.
    _modalDialogUp = true;
    _platform.dialogs.openAlert({ localized(QT_TRANSLATE_NOOP("StatusItemController", "Encryption Not Supported")),
                                    localized(QT_TRANSLATE_NOOP("StatusItemController",
                                        "Unfogwinder does not support the encryption of files. It can only decrypt "
                                        "encrypted files created by Fogwinder (.fogwound files).")),
                                    localized(QT_TRANSLATE_NOOP("StatusItemController", "OK")) },
        this, [this] { _modalDialogUp = false; });
}

// Asks for the password of the job waiting in _topLevelProcessor; used for the first question and
// again after a wrong password. The path supplies the name shown, while the job itself must
// already be set.
void StatusItemController::showPasswordPopup(const std::string& path, const QString& message)
{
    const PopupPoint point = anchorPoint(_platform.screens.mainScreenFrame());
    if (!_decryptWindow) {
        // Chosen once, when the popup is created; without an icon the look for the button kind is
        // used.
        const bool button = !_statusIcon || _statusIcon->kind() == StatusIcon::Kind::button;
        _decryptWindow = _platform.popups.createPasswordPopup(
            point, button ? PopupBackground::light : PopupBackground::windowBackground);
        connect(_decryptWindow.get(), &PasswordPopup::decryptClicked, this, &StatusItemController::handleDecryptButton);
        connect(_decryptWindow.get(), &PasswordPopup::cancelClicked, this,
            &StatusItemController::handleDecryptCancelButton);
    }
    // The popup is reused, so the text field, file name, message and position are all renewed
    // before it shows; otherwise an earlier password or error could appear with the new file.
    _decryptWindow->makeTextFieldEmptyAndDisableDecryptButton();
    _decryptWindow->setFileName(fileNameOf(path));
    _decryptWindow->setErrorMessage(message);
    _decryptWindow->setPoint(point, popupSide());
    _decryptWindow->giveFocusToPasswordTextField();
    _previouslyActiveApplication = _platform.applications.currentlyActiveApplication();
    _platform.applications.activateThisApplication();
    _decryptWindow->showWithFadeIn();
    // handleDecryptButton accepts a password in this state alone, and handleOpen refuses new files
    // while it lasts.
    setIconState(StatusItemState::AwaitingPassword);
    // An error line left by an earlier attempt no longer applies.
    removeIfExistsTopMenuItemOfAnyType();
}

void StatusItemController::hidePasswordPopup()
{
    if (!_decryptWindow || !_decryptWindow->isVisible()) {
        return;
    }
    _decryptWindow->hideWithBlockingFadeOut();
}

// Gives the focus back to the application remembered before a popup or dialog took it. It is
// forgotten at once, so a later call does not bring forward an application from an earlier
// question.
void StatusItemController::reactivatePreviouslyActiveApp()
{
    _platform.applications.makeActiveApplication(_previouslyActiveApplication);
    _previouslyActiveApplication.reset();
}

void StatusItemController::handleDecryptCancelButton()
{
    hidePasswordPopup();
    setIconState(StatusItemState::Normal);
    reactivatePreviouslyActiveApp();
}

void StatusItemController::handleDecryptButton(const QByteArray& passwordData)
{
    hidePasswordPopup();
    // Copied at once: the sender wipes its buffer when we return.
    SecureBytes password(passwordData.begin(), passwordData.end());
    // The click may arrive after the question was given up: losing the focus sets the state to
    // Normal, and without this check the stale job would start.
    if (!_topLevelProcessor || _jobRunning || _modalDialogUp || state() != StatusItemState::AwaitingPassword) {
        ErrorHelper::logErrorInObject(
            "StatusItemController", "handleDecryptButton", "Decrypt without a waiting job. Ignored.");
        return;
    }
    checkPasswordThenStartJob(std::move(password));
}

// Any verdict other than Wrong goes on to the job, which makes its own report if it fails. The
// password is moved along from method to method, so each one hands over what it received.
void StatusItemController::checkPasswordThenStartJob(SecureBytes passwordData)
{
    // One key derivation and two cipher blocks (some tens of milliseconds at
    // most): a wrong password is told before the destination is asked for and
    // before anything is created.
    if (_topLevelProcessor->checkPassword(passwordData) == PasswordVerdict::Wrong) {
        // Emptied before the popup opens again, so the refused password is not kept through the
        // next question.
        passwordData.clear();
        passwordRefused();
        return;
    }
    startJobWithPasswordData(std::move(passwordData));
}

// Keeps _topLevelProcessor, so the next password is tried on the same job without creating it
// again. The user can repeat this until the password fits or the question is cancelled.
void StatusItemController::passwordRefused()
{
    // Nothing was asked or created: the popup asks again for the same file.
    const std::string file = _topLevelProcessor && !_topLevelProcessor->paths().empty()
        ? _topLevelProcessor->paths().front()
        : std::string();
    nsLog("Wrong password for {}", file);
    const QString failure = localized("Decryption failed");
    setToolTip(localized(QT_TRANSLATE_NOOP("StatusItemController", "%1: %2")).arg(fileNameOf(file), failure));
    // No notification: nothing has failed yet, the popup asks again (and a
    // notification would cover it). A job that ends in a failure is notified.
    setIconState(StatusItemState::Normal);
    showPasswordPopup(file, localized(QT_TRANSLATE_NOOP("StatusItemController", "Wrong password \u2014 try again")));
}

// ---- Jobs ----

void StatusItemController::startJobWithPasswordData(SecureBytes passwordData)
{
    const std::string folder = _topLevelProcessor->commonFolder();
    const QString chooserTitle
        = localized(QT_TRANSLATE_NOOP("StatusItemController", "Select a Folder in Which to Save Decrypted Data"));
    if (_destinationChoice == DestinationChoice::nextToTheFile) {
        if (_platform.jobs.canWriteIntoFolder(folder)) {
            logRegularUsage("--Decrypting next to the file, into {}", folder);
            _topLevelProcessor->setResultFolder(folder);
            startJobIntoDestination(std::move(passwordData));
            return;
        }
        nsLog("Unable to decrypt next to the file: no write access to {}", folder);
        // "/home/x/docs" is shown as "docs". An empty folder is treated as "/", whose name after
        // the last slash is empty, so the text below falls back to "/".
        const QString name = fileNameOf(folder.empty() ? std::string("/") : folder);
        askForDestination(std::move(passwordData),
            localized(QT_TRANSLATE_NOOP("StatusItemController",
                          "The folder \u201c%1\u201d cannot be written to. Select a Folder in Which to Save Decrypted "
                          "Data"))
                .arg(name.isEmpty() ? QStringLiteral("/") : name));
        return;
    }

    // Held in a member until the job's outcome or a cancelled chooser calls forgetGrantedFolder,
    // which also writes the closing log line.
    _grantedFolderOfJob = _platform.jobs.findUrlThatGivesAccessToFolder(folder);
    if (_grantedFolderOfJob) {
        // "Sandbox" stays: the line's text is part of the usage log's format.
        logRegularUsage("--Sandbox opening up access to URL: {}", *_grantedFolderOfJob);
    }

    if (_platform.jobs.alwaysAsk() || !_grantedFolderOfJob) {
        askForDestination(std::move(passwordData), chooserTitle);
        return;
    }
    startJobIntoDestination(std::move(passwordData));
}

// Returns at once; the answer arrives later in destinationChosen. The state goes to Normal for the
// duration of the chooser, leaving the raised dialog flag to keep other work out.
void StatusItemController::askForDestination(SecureBytes passwordData, const QString& title)
{
    setIconState(StatusItemState::Normal);
    _modalDialogUp = true;
    // The password waits with the answer; it is wiped with the callback when
    // the answer never comes (the application quits meanwhile).
    auto password = std::make_shared<SecureBytes>(std::move(passwordData));
    // Copies of the callback share one password buffer through the shared pointer instead of each
    // holding its own copy.
    _platform.dialogs.openFolderChooser(
        { title, localized(QT_TRANSLATE_NOOP("StatusItemController", "Choose")), _topLevelProcessor->commonFolder() },
        this, [this, password](const std::optional<std::string>& chosen) {
            destinationChosen(chosen, std::move(*password));
            // A moved-from object need not be empty; the swap makes sure it is, even if something
            // still holds the callback.
            SecureBytes().swap(*password);
        });
}

// An empty optional means the chooser was cancelled. The dialog flag doubles as the mark of an
// open question: the first answer lowers it, so a second one returns before it could start another
// job with an already emptied password.
void StatusItemController::destinationChosen(const std::optional<std::string>& chosen, SecureBytes passwordData)
{
    if (!_modalDialogUp) {
        return; // answered twice
    }
    _modalDialogUp = false;
    if (!chosen || !_topLevelProcessor) {
        reactivatePreviouslyActiveApp();
        handleCancelled();
        return;
    }
    _topLevelProcessor->setResultFolder(*chosen);
    startJobIntoDestination(std::move(passwordData));
}

// The common last step of every destination path. It runs on the GUI thread, prepares the menu and
// icon, then hands the job and password to the background thread; _topLevelProcessor is empty
// afterwards.
void StatusItemController::startJobIntoDestination(SecureBytes passwordData)
{
    _platform.jobs.recordDecryption();
    // A fresh source for each job: a flag still raised from an earlier run would cancel this one
    // at its first check.
    _cancelProgress = CancelSource();
    reactivatePreviouslyActiveApp();
    setIconState(StatusItemState::InProgress);
    removeIfExistsTopMenuItemOfAnyType();
    const auto inProgressLine
        = insertTopMenuItem(localized(QT_TRANSLATE_NOOP("StatusItemController", "In Progress (0%)")),
            TopMenuItemType::TopMenuItemTypeInProgress);
    // The extraction briefly sets the process's umask to 0: settings written while it
    // runs could get loose permissions, so they go to disk now.
    _platform.jobs.synchronizeSettings();
    // Must follow the change to InProgress, because that state is what disables the quit item.
    updateMenu();

    // The job thread owns the job for the run and releases it there.
    std::shared_ptr<DecryptionJob> job = std::move(_topLevelProcessor);
    // Taken while the job is still at hand; tooltips and notifications need the file's path after
    // the job has been released.
    _encryptedFileOfRunningJob = job->paths().empty() ? std::string() : job->paths().front();
    auto password = std::make_shared<const SecureBytes>(std::move(passwordData));
    _jobRunning = true;
    setToolTip(decryptingToolTip(0));
    // The lambda is mutable so that std::move really takes the job and password out of it. In a
    // const lambda they would be copied, and its own references would outlive the resets in
    // runJobInBackground.
    _platform.dispatcher.runInBackground(
        [this, inProgressLine = QPointer<QAction>(inProgressLine), job = std::move(job), password,
            cancel = _cancelProgress.token()]() mutable {
            runJobInBackground(inProgressLine, std::move(job), std::move(password), cancel);
        });
}

// Runs on the background thread, so it leaves icon, menu and flags alone and queues every change
// to them. The menu line is passed along as a guarded pointer and looked at on the GUI thread.
void StatusItemController::runJobInBackground(QPointer<QAction> inProgressLine, std::shared_ptr<DecryptionJob> job,
    std::shared_ptr<const SecureBytes> password, const CancelToken& cancel)
{
    // What the job reports reaches the GUI thread as queued calls on the
    // controller: those still queued when it goes are dropped with it.
    Dispatcher& dispatcher = _platform.dispatcher;
    const PercentageBlock percentageBlock = [this, &dispatcher, inProgressLine](std::int32_t percentage) {
        dispatcher.runOnMainQueue(this, [this, inProgressLine, percentage] {
            // A line that has left the menu (Cancel, the outcome) is gone.
            if (inProgressLine) {
                inProgressLine->setText(
                    localized(QT_TRANSLATE_NOOP("StatusItemController", "In Progress (%1%)")).arg(percentage));
            }
            // A percentage queued before Cancel may run after it; it must not overwrite the
            // cancelling text, nor the final tooltip once the outcome has been handled.
            if (_jobRunning && !_cancelProgress.cancelRequested()) {
                setToolTip(decryptingToolTip(percentage));
            }
        });
    };

    const JobResult result = [&]() -> JobResult {
        try {
            // Blocks until the job ends. An exception derived from std::exception is turned into
            // an ordinary failure, so it takes the same path to the menu as other errors.
            return job->performProcessing(*password, percentageBlock, cancel);
        } catch (const std::exception& e) {
            // A programming error inside the job: the application survives it.
            auto failure = jobFailure(JobError::unknown, e.what());
            logJobFailure(failure.error());
            return failure;
        }
    }();
    // Given up here, before the outcome is queued, so this function no longer holds them when the
    // GUI thread reports the result.
    job.reset();
    password.reset();

    if (result) {
        dispatcher.runOnMainQueue(this, [this, resultPath = result.value()] {
            _jobRunning = false;
            // A Cancel that came too late to stop the job: the result is there all the same.
            _cancelProgress = CancelSource();
            // With the new cancel source above, handleSucceeded sees no request and shows Done;
            // without it a late Cancel would label a finished decryption as cancelled.
            handleSucceeded();
            _platform.workspace.notifyDecryptionSucceeded(_encryptedFileOfRunningJob, resultPath);
        });
    } else if (result.error().error == JobError::cancelled) {
        // The raised flag tells the outcome's handler that this was a cancellation.
        dispatcher.runOnMainQueue(this, [this] {
            _jobRunning = false;
            handleSucceeded();
        });
    } else {
        // The text is copied into the lambda because result ends with this function, possibly
        // before the GUI thread gets to the call.
        dispatcher.runOnMainQueue(this, [this, failureString = std::string(result.error().text())] {
            _jobRunning = false;
            handleFailed(QString::fromStdString(failureString));
        });
    }
}

// Depends on _encryptedFileOfRunningJob, which startJobIntoDestination therefore fills before it
// asks for the first tooltip.
QString StatusItemController::decryptingToolTip(std::int32_t percentage) const
{
    return localized(QT_TRANSLATE_NOOP("StatusItemController", "Decrypting %1 \u2014 %2 %"))
        .arg(fileNameOf(_encryptedFileOfRunningJob))
        .arg(percentage);
}

// May be called on any ending, with or without a granted folder; the reset ensures the closing
// line is logged once for each opening one.
void StatusItemController::forgetGrantedFolder()
{
    if (_grantedFolderOfJob) {
        logRegularUsage("--Sandbox giving up access to URL: {}", *_grantedFolderOfJob);
        _grantedFolderOfJob.reset();
    }
}

// Serves both a finished and a cancelled job and tells them apart by the cancel flag, so callers
// must leave that flag as they mean it: runJobInBackground clears it after a success and keeps it
// after a cancellation.
void StatusItemController::handleSucceeded()
{
    const QString file = fileNameOf(_encryptedFileOfRunningJob);
    if (_cancelProgress.cancelRequested()) {
        setIconState(StatusItemState::Normal);
        _cancelProgress = CancelSource();
        setToolTip(localized(QT_TRANSLATE_NOOP("StatusItemController", "Decryption of %1 cancelled")).arg(file));
    } else {
        setIconState(StatusItemState::Done);
        setToolTip(localized(QT_TRANSLATE_NOOP("StatusItemController", "Decrypted %1")).arg(file));
    }
    removeIfExistsTopMenuItemOfAnyType();
    // Comes after the state has left InProgress, so that the quit item is enabled again.
    updateMenu();
    forgetGrantedFolder();
}

// Receives the job's English text and translates it once for tooltip, notification and menu line.
// The new error line stays until the menu has been opened and closed, or until another status line
// replaces it.
void StatusItemController::handleFailed(const QString& failureString)
{
    const QString failure = localized(failureString);
    setToolTip(localized(QT_TRANSLATE_NOOP("StatusItemController", "%1: %2"))
                   .arg(fileNameOf(_encryptedFileOfRunningJob), failure));
    if (!_encryptedFileOfRunningJob.empty()) {
        _platform.workspace.notifyDecryptionFailed(_encryptedFileOfRunningJob, failure);
    }
    setIconState(StatusItemState::Error);
    removeIfExistsTopMenuItemOfAnyType();
    insertTopMenuItem(localized(QT_TRANSLATE_NOOP("StatusItemController", "Error: %1")).arg(failure),
        TopMenuItemType::TopMenuItemTypeError);
    updateMenu();
    forgetGrantedFolder();
}

// For a folder chooser that was cancelled, before any job ran: no status line was inserted, so
// just the icon and the granted folder are put back. A job cancelled while running ends in
// handleSucceeded.
void StatusItemController::handleCancelled()
{
    setIconState(StatusItemState::Normal);
    forgetGrantedFolder();
}

// ---- The status line ----

QAction* StatusItemController::insertTopMenuItem(const QString& title, TopMenuItemType type)
{
    const auto insertAtTop = [this](QAction* action) { _menu.insertAction(actionAt(_menu, 0), action); };
    auto* separator = new QAction(&_menu);
    separator->setSeparator(true);
    insertAtTop(separator);
    if (type == TopMenuItemType::TopMenuItemTypeInProgress) {
        auto* cancel = new QAction(localized(QT_TRANSLATE_NOOP("StatusItemController", "Cancel")), &_menu);
        cancel->setData(kCancelMenuItemTag);
        connect(cancel, &QAction::triggered, this, &StatusItemController::cancelMenuItemClicked);
        insertAtTop(cancel);
    }
    // No action: shown, never chosen.
    auto* line = new QAction(title, &_menu);
    // The type's number is the tag, and it must not be below kFirstStatusLineTag, or removal would
    // take the line for a fixed item and leave it there.
    line->setData(static_cast<int>(type));
    line->setEnabled(false);
    insertAtTop(line);
    return line;
}

// Takes away the whole block that insertTopMenuItem made. Each removal moves the next item up to
// index 0, which is why the same index is read every time. If the first item is a fixed one, the
// menu is left unchanged.
void StatusItemController::removeIfExistsTopMenuItemOfAnyType()
{
    const int tag = tagOf(actionAt(_menu, 0));
    if (tag < kFirstStatusLineTag) {
        return;
    }
    removeActionAt(_menu, 0);
    if (tag == static_cast<int>(TopMenuItemType::TopMenuItemTypeInProgress)) {
        UFW_CHECK(tagOf(actionAt(_menu, 0)) == kCancelMenuItemTag, "cancel menu item expected");
        removeActionAt(_menu, 0);
    }
    UFW_CHECK(actionAt(_menu, 0) != nullptr && actionAt(_menu, 0)->isSeparator(), "separator item expected");
    removeActionAt(_menu, 0);
}

// Unlike the method above, it spares the lines of a running or cancelling job, which must survive
// the closing of the menu.
void StatusItemController::removeIfExistsErrorMenuItem()
{
    if (tagOf(actionAt(_menu, 0)) != static_cast<int>(TopMenuItemType::TopMenuItemTypeError)) {
        return;
    }
    removeActionAt(_menu, 0);
    UFW_CHECK(actionAt(_menu, 0) != nullptr && actionAt(_menu, 0)->isSeparator(), "separator item expected");
    removeActionAt(_menu, 0);
}

// ---- Menu delegate, validation, actions ----

void StatusItemController::menuWillOpen()
{
    if (!_statusIcon) {
        return;
    }
    if (_statusIcon->kind() == StatusIcon::Kind::customView) {
        _statusIcon->setHighlighted(true);
    } else {
        const auto current = state();
        if (current == StatusItemState::Done || current == StatusItemState::Error) {
            setIconState(StatusItemState::Normal);
        }
    }
    updateMenu();
}

void StatusItemController::menuDidEndTracking()
{
    if (_statusIcon && _statusIcon->kind() == StatusIcon::Kind::customView) {
        const auto current = state();
        if (current == StatusItemState::Done || current == StatusItemState::Error) {
            setIconState(StatusItemState::Normal);
        }
        _statusIcon->setHighlighted(false);
    }
    // Done for every kind of icon. If Cancel was just chosen, the first line is the cancelling
    // one, so it stays.
    removeIfExistsErrorMenuItem();
}

bool StatusItemController::validateMenuItem(const QAction* item) const
{
    const int tag = tagOf(item);
    // Cancel is exempted by name because its tag would otherwise be judged by the same limit as
    // the status lines, which cannot be chosen.
    if (item == nullptr || item->isSeparator() || (tag >= kFirstStatusLineTag && tag != kCancelMenuItemTag)) {
        return false; // status lines have no action
    }
    if (tag == kUpdateMenuItemTag) {
        return _updateMenuItemConnected;
    }
    if (tag == kQuitMenuItemTag) {
        return state() != StatusItemState::InProgress;
    }
    return true;
}

// Enabled flags are computed here and not followed automatically, so whoever changes the state or
// adds an item has to call this for the menu to agree; separators are passed over.
void StatusItemController::updateMenu()
{
    for (QAction* action : _menu.actions()) {
        if (!action->isSeparator()) {
            action->setEnabled(validateMenuItem(action));
        }
    }
}

// Opens the releases page and compares no versions itself.
void StatusItemController::update()
{
    _platform.workspace.openUrl(QString::fromLatin1(kReleasesPageUrl));
}

void StatusItemController::support()
{
    _platform.workspace.openUrl(QString::fromLatin1(kSupportPageUrl));
}

void StatusItemController::about()
{
    _platform.applications.activateThisApplication();
    _platform.workspace.showAbout();
}

void StatusItemController::preferences()
{
    _platform.workspace.showPreferences();
}

void StatusItemController::quitFogwinder()
{
    // Also refused when reached without the menu's validation (a shortcut, a script).
    if (state() == StatusItemState::InProgress || _jobRunning) {
        // Cancelling does not lift this at once: the state and the flag change when the job's
        // outcome arrives, so quitting is possible from then on.
        return;
    }
    _platform.workspace.terminate();
}

// Asks the job to stop and returns without waiting. The state stays InProgress until the job
// reports its end, so drops and quitting remain refused meanwhile. Replacing the line also takes
// Cancel out of the menu, so it cannot be chosen twice.
void StatusItemController::cancelMenuItemClicked()
{
    removeIfExistsTopMenuItemOfAnyType();
    insertTopMenuItem(localized(QT_TRANSLATE_NOOP("StatusItemController", "Cancelling\u2026")),
        TopMenuItemType::TopMenuItemTypeCancelling);
    _cancelProgress.requestCancel();
    setToolTip(localized(QT_TRANSLATE_NOOP("StatusItemController", "Cancelling decryption of %1\u2026"))
                   .arg(fileNameOf(_encryptedFileOfRunningJob)));
}

void StatusItemController::decryptFile()
{
    const auto current = state();
    if (current == StatusItemState::AwaitingPassword || current == StatusItemState::InProgress || _jobRunning
        || _modalDialogUp) {
        return;
    }
    // An empty list means nothing was chosen. The checks above were made before the chooser
    // opened, so the answer goes through handleDrop to have them made again.
    _platform.dialogs.openEncryptedFileChooser(this, [this](const std::vector<std::string>& files) {
        if (files.empty()) {
            return;
        }
        // Handled as a drop, which is ignored when something else began meanwhile.
        QStringList paths;
        for (const auto& file : files) {
            // Decoded for handleDrop, which takes the same list as a real drop; toPaths encodes
            // the names again.
            paths << QFile::decodeName(QByteArray::fromStdString(file));
        }
        handleDrop(paths);
    });
}

} // namespace ufw

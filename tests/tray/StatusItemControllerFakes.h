/*
 * Lets the real StatusItemController run against FakePlatform, one object that plays its eight
 * platform interfaces, and against a real QMenu. Much of what the controller calls is logged as
 * strings in one shared list, so a test can check the order of steps across icon, popups, dialogs
 * and jobs. Tasks it hands over wait in queues until the test drains them, background work before
 * the main queue. ControllerRig ties fake, menu and controller together and offers the user's
 * gestures as methods. The fake icon, popups and jobs write to the platform's list, so the
 * platform must outlive them.
 */
#pragma once

// Stand-ins for the desktop, recording what the controller asks of it, so the
// controller's decisions run without a display.

#include "GuiTestApplication.h"
#include "StatusItemController.h"
#include "StatusItemPlatform.h"
#include "StatusMenu.h"

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <cstddef>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ufw::test {

using Events = std::vector<std::string>;

// A callback bound to a context object, as Qt binds queued calls, timers and
// connections: once the context has been destroyed, calling it does nothing.
template <typename Function> class ContextBound;

// Specialised on std::function<void(Args...)> to get at the argument types. The primary template
// has no body, so another kind of function type does not compile.
template <typename... Args> class ContextBound<std::function<void(Args...)>> {
public:
    using Function = std::function<void(Args...)>;

    ContextBound() = default;
    // Implicit, as for std::function: "no callback".
    ContextBound(std::nullptr_t) { }
    // Takes no ownership of the context: the QPointer only watches it.
    ContextBound(QObject* context, Function function)
        : _context(context)
        , _function(std::move(function))
    { }

    void operator()(Args... args) const
    {
        // QPointer becomes null by itself when its QObject is destroyed, so a late answer is
        // dropped. A context that was null from the start blocks the call in the same way.
        if (_context) {
            _function(std::forward<Args>(args)...);
        }
    }
    // Tells about the context alone; a default-built callback has none and so is not alive.
    [[nodiscard]] bool contextAlive() const { return !_context.isNull(); }
    // Looks at the function, not the context: a callback whose context has died still counts as
    // pending, although calling it does nothing.
    friend bool operator==(const ContextBound& bound, std::nullptr_t) { return !bound._function; }

private:
    QPointer<QObject> _context;
    Function _function;
};

inline const char* stateName(StatusItemState state)
{
    switch (state) {
    case StatusItemState::Normal:
        return "normal";
    case StatusItemState::Done:
        return "done";
    case StatusItemState::Error:
        return "error";
    case StatusItemState::AwaitingPassword:
        return "awaitingPassword";
    case StatusItemState::InProgress:
        return "inProgress";
    }
    // Reached only for a value outside the enumerators. Having no default case lets the compiler
    // warn when a new state lacks a name.
    return "?";
}

// Stands in for the tray icon, with the signals it inherits from StatusIcon there for a test to
// emit. State and highlight changes go into the shared log; raises, menu pop-ups and tool tips are
// only counted or kept here.
class FakeIcon final : public StatusIcon {
public:
    FakeIcon(Kind kind, Events& events)
        : _kind(kind)
        , _events(events)
    { }
    Kind kind() const override { return _kind; }
    void setState(StatusItemState state) override
    {
        _state = state;
        // Setting the state already held is recorded as well, so redundant changes show up.
        states.push_back(state);
        _events.push_back(std::string("icon.setState ") + stateName(state));
    }
    StatusItemState state() const override { return _state; }
    void setHighlighted(bool value) override
    {
        highlighted = value;
        _events.push_back(value ? "icon.highlight on" : "icon.highlight off");
    }
    PopupRect hostWindowFrame() const override { return frame; }
    void raiseHostWindow() override { ++ordersFront; }
    void popUpStatusItemMenu() override { ++menuPopUps; }
    void setToolTip(const QString& text) override { toolTips.push_back(text.toStdString()); }

    // Sets the state without recording it (test set-up).
    void forceState(StatusItemState state) { _state = state; }

    // 1056 + 24 = 1080, the height of the fake screens, so the icon ends exactly at the screen's
    // edge; 24 is also the default barHeight.
    PopupRect frame { 1000, 1056, 30, 24 };
    bool highlighted = false;
    int ordersFront = 0;
    int menuPopUps = 0;
    std::vector<StatusItemState> states;
    std::vector<std::string> toolTips;

private:
    Kind _kind;
    Events& _events;
    StatusItemState _state = StatusItemState::Normal;
};

// Emptying, placing, focusing, showing and hiding go into the shared log, so their order can be
// checked. The file name and the error message are only stored and leave no event.
class FakePasswordPopup final : public PasswordPopup {
public:
    explicit FakePasswordPopup(Events& events)
        : _events(events)
    { }
    void makeTextFieldEmptyAndDisableDecryptButton() override { _events.push_back("popup.empty"); }
    void setPoint(PopupPoint point, int side) override
    {
        lastPoint = point;
        lastSide = side;
        _events.push_back("popup.setPoint");
    }
    void giveFocusToPasswordTextField() override { _events.push_back("popup.focus"); }
    void setFileName(const QString& name) override { fileName = name.toStdString(); }
    void setErrorMessage(const QString& message) override { errorMessage = message.toStdString(); }
    void showWithFadeIn() override
    {
        // There is no fade: the popup counts as visible at once, and hiding is just as immediate,
        // so isVisible() is right when either call returns.
        visible = true;
        _events.push_back("popup.show");
    }
    void hideWithBlockingFadeOut() override
    {
        visible = false;
        _events.push_back("popup.hide");
    }
    bool isVisible() const override { return visible; }

    bool visible = false;
    PopupPoint lastPoint;
    int lastSide = 0;
    std::string fileName;
    std::string errorMessage;

private:
    Events& _events;
};

// Placing this popup leaves no event, unlike the password popup. The fade times are logged with
// std::to_string, which prints six decimals: 0.5 gives "firstLaunch.show 0.500000".
class FakeFirstLaunchPopup final : public FirstLaunchPopup {
public:
    explicit FakeFirstLaunchPopup(Events& events)
        : _events(events)
    { }
    void setPoint(PopupPoint point, int side) override
    {
        lastPoint = point;
        lastSide = side;
    }
    void showWithFadeIn(double seconds) override
    {
        visible = true;
        _events.push_back("firstLaunch.show " + std::to_string(seconds));
    }
    void fadeOut(double seconds) override
    {
        visible = false;
        _events.push_back("firstLaunch.fadeOut " + std::to_string(seconds));
    }
    bool isVisible() const override { return visible; }

    bool visible = false;
    PopupPoint lastPoint;
    int lastSide = 0;

private:
    Events& _events;
};

// A job whose run is scripted by the test.
class FakeJob final : public DecryptionJob {
public:
    using Run = std::function<JobResult(const SecureBytes&, const PercentageBlock&, const CancelToken&)>;

    FakeJob(std::vector<std::string> paths, std::string commonFolder, Run run, Events& events)
        : _paths(std::move(paths))
        , _commonFolder(std::move(commonFolder))
        , _run(std::move(run))
        , _events(events)
    { }
    // Logs the destruction, so a test can see when the job is let go and what happened before it.
    ~FakeJob() override { _events.push_back("job.released"); }
    const std::vector<std::string>& paths() const override { return _paths; }
    const std::string& commonFolder() const override { return _commonFolder; }
    std::int32_t direction() const override { return 1; }
    void setResultFolder(const std::string& folder) override
    {
        _events.push_back("job.setResultFolder " + folder);
        *resultFolderSeen = folder;
    }
    JobResult performProcessing(
        const SecureBytes& password, const PercentageBlock& percentageBlock, const CancelToken& cancel) override
    {
        // Logged before the script runs, so this entry precedes whatever the script causes. The
        // password is then copied out for the test to compare.
        _events.push_back("job.run");
        *passwordSeen = std::string(password.begin(), password.end());
        return _run(password, percentageBlock, cancel);
    }

    // Shared, because the job belongs to its caller and may be gone when the test looks;
    // FakePlatform::createJob() keeps a second reference.
    std::shared_ptr<std::string> passwordSeen = std::make_shared<std::string>();
    // Optional, so that a folder never set can be told from an empty one.
    std::shared_ptr<std::optional<std::string>> resultFolderSeen = std::make_shared<std::optional<std::string>>();

private:
    std::vector<std::string> _paths;
    std::string _commonFolder;
    Run _run;
    Events& _events;
};

// Every platform interface in one object.
class FakePlatform final : public StatusIconFactory,
                           public PopupFactory,
                           public Screens,
                           public ActiveApplication,
                           public ModalDialogs,
                           public Dispatcher,
                           public Workspace,
                           public JobEnvironment {
public:
    // ---- icons ----
    double menuBarHeight() override { return barHeight; }
    // The caller owns the icon; the plain pointer kept for the test is valid only while the caller
    // keeps it. The height is cut to a whole number in the log.
    std::unique_ptr<StatusIcon> createStatusIcon(double height) override
    {
        events.push_back("icons.create " + std::to_string(static_cast<int>(height)));
        auto created = std::make_unique<FakeIcon>(iconKind, events);
        icon = created.get();
        return created;
    }

    // ---- popups ----
    std::unique_ptr<PasswordPopup> createPasswordPopup(PopupPoint anchor, PopupBackground background) override
    {
        // The count tells a popup that is reused from one that is made again. Ownership is as for
        // the icon, and passwordPopup points to the newest one.
        ++passwordPopupsCreated;
        popupBackground = background;
        popupCreatedAt = anchor;
        auto created = std::make_unique<FakePasswordPopup>(events);
        passwordPopup = created.get();
        return created;
    }
    std::unique_ptr<FirstLaunchPopup> createFirstLaunchPopup(PopupPoint anchor) override
    {
        ++firstLaunchPopupsCreated;
        firstLaunchCreatedAt = anchor;
        auto created = std::make_unique<FakeFirstLaunchPopup>(events);
        firstLaunchPopup = created.get();
        return created;
    }

    // ---- screens ----
    PopupRect mainScreenFrame() override { return mainScreen; }
    PopupRect firstScreenFrame() override { return firstScreen; }

    // ---- applications ----
    std::optional<std::string> currentlyActiveApplication() override { return activeApplication; }
    void makeActiveApplication(const std::optional<std::string>& identifier) override
    {
        events.push_back("apps.makeActive " + identifier.value_or("<none>"));
    }
    void activateThisApplication() override { events.push_back("apps.activateThis"); }

    // ---- dialogs ----
    void openFolderChooser(const FolderChooserRequest& request, QObject* context, FolderChosen chosen) override
    {
        events.push_back("dialogs.folderChooser");
        lastChooser = request;
        // Bound before the paths part, so the answer is dropped if the context dies first, whether
        // it comes at once or later.
        ContextBound<FolderChosen> bound(context, std::move(chosen));
        if (answerFolderChooserLater) {
            pendingFolderChooser = std::move(bound);
            return;
        }
        // The hook plays what happens while the chooser is open. The answer is read after it, so
        // the hook may still change folderChooserAnswer or destroy the context.
        if (duringFolderChooser) {
            duringFolderChooser();
        }
        bound(folderChooserAnswer);
    }
    // The user answers the chooser that waits (answerFolderChooserLater).
    void answerFolderChooser(const std::optional<std::string>& folder)
    {
        // The slot is emptied before the callback runs, so a handler that opens another chooser
        // can leave its own callback there. With nothing pending the call only logs.
        auto chosen = std::move(pendingFolderChooser);
        pendingFolderChooser = nullptr;
        events.push_back("dialogs.folderChooser answered");
        chosen(folder);
    }
    void openAlert(const AlertRequest& request, QObject* context, Answered answered) override
    {
        events.push_back("dialogs.alert");
        alerts.push_back(request);
        ContextBound<Answered> bound(context, std::move(answered));
        if (answerAlertLater) {
            pendingAlert = std::move(bound);
            return;
        }
        if (duringAlert) {
            // Moved out before it is called, so an alert opened from within the hook does not run
            // it again. The folder chooser's hook stays in place instead.
            auto during = std::move(duringAlert);
            during();
        }
        bound();
    }
    // The user answers the alert that waits (answerAlertLater).
    void answerAlert()
    {
        // Same order as for the folder chooser: take the callback, clear the slot, then call, so a
        // follow-up alert can be stored.
        auto answered = std::move(pendingAlert);
        pendingAlert = nullptr;
        answered();
    }
    void openEncryptedFileChooser(QObject* context, FilesChosen chosen) override
    {
        events.push_back("dialogs.fileChooser");
        ContextBound<FilesChosen> bound(context, std::move(chosen));
        if (answerFileChooserLater) {
            pendingFileChooser = std::move(bound);
            return;
        }
        // The default answer is an empty list, so a test that wants files chosen has to fill
        // fileChooserAnswer first.
        bound(fileChooserAnswer);
    }
    // The user answers the file chooser that waits (answerFileChooserLater).
    void answerFileChooser(const std::vector<std::string>& files)
    {
        auto chosen = std::move(pendingFileChooser);
        pendingFileChooser = nullptr;
        chosen(files);
    }

    // ---- dispatcher: nothing runs until the test says so ----
    void runOnMainQueue(QObject* context, std::function<void()> task) override
    {
        // A task whose context dies while it waits stays in the queue but does nothing when run.
        // Nothing is logged here, unlike for background and delayed tasks.
        mainQueue.emplace_back(context, std::move(task));
    }
    void runInBackground(std::function<void()> task) override
    {
        events.push_back("dispatcher.background");
        // No context is involved, so a background task runs even if the object that queued it has
        // gone; what it captures must still be valid.
        background.push_back(std::move(task));
    }
    void runAfter(double seconds, QObject* context, std::function<void()> task) override
    {
        events.push_back("dispatcher.after " + std::to_string(static_cast<int>(seconds)));
        // Kept apart from the main queue, and runEverything() leaves these alone: a test calls the
        // entries itself to let the time pass. The logged delay is cut to whole seconds, so 2.5
        // shows as 2.
        delayed.emplace_back(context, std::move(task));
    }
    // Waiting means running the tasks now, on the calling thread, so they are finished on return.
    void waitForBackgroundTasks() override { runBackground(); }

    void runBackground()
    {
        // Loops until the queue is empty, so work added by a running task is done too. Each task
        // leaves the queue before it runs, which keeps a nested call from running it twice.
        while (!background.empty()) {
            auto task = std::move(background.front());
            background.pop_front();
            task();
        }
    }
    void runMainQueue()
    {
        // Follows the same pattern as the background queue; tasks that a main-queue task appends
        // also run before this returns.
        while (!mainQueue.empty()) {
            auto task = std::move(mainQueue.front());
            mainQueue.pop_front();
            task();
        }
    }
    void runEverything()
    {
        // Background work comes first, because what it posts to the main queue is then run in the
        // same call. It is a single pass: background work started by a main-queue task waits for
        // the next call.
        runBackground();
        runMainQueue();
    }

    // ---- workspace ----
    void openUrl(const QString& url) override { events.push_back("workspace.open " + url.toStdString()); }
    void showAbout() override { events.push_back("workspace.about"); }
    void showPreferences() override { events.push_back("workspace.preferences"); }
    void terminate() override { events.push_back("workspace.terminate"); }
    void notifyDecryptionSucceeded(const std::string& file, const std::string& result) override
    {
        events.push_back("workspace.notify " + file + " -> " + result);
    }
    void notifyDecryptionFailed(const std::string& file, const QString& failureText) override
    {
        // Goes into a list of its own, so failure notices do not appear among the events.
        failureNotifications.push_back(file + ": " + failureText.toStdString());
    }
    std::vector<std::string> failureNotifications;

    // ---- jobs ----
    std::unique_ptr<DecryptionJob> createJob(const std::vector<std::string>& paths, std::string* failureString) override
    {
        events.push_back("jobs.create");
        // A non-empty text makes creation fail: it goes out through failureString, which must then
        // not be null, and no job is returned. The attempt is logged either way.
        if (!jobCreationFailure.empty()) {
            *failureString = jobCreationFailure;
            return nullptr;
        }
        // The job takes copies of commonFolder and jobRun, so a test has to set them before the
        // job is created.
        auto job = std::make_unique<FakeJob>(paths, commonFolder, jobRun, events);
        // Shares the job's two slots, so they can be read after the job is destroyed; the next job
        // replaces them.
        passwordSeen = job->passwordSeen;
        resultFolderSeen = job->resultFolderSeen;
        return job;
    }
    std::optional<std::string> findUrlThatGivesAccessToFolder(const std::string& folder) override
    {
        events.push_back("jobs.findUrl " + folder);
        return grantedUrl;
    }
    bool alwaysAsk() override
    {
        events.push_back("jobs.alwaysAsk");
        return alwaysAskValue;
    }
    bool canWriteIntoFolder(const std::string& folder) override
    {
        events.push_back("jobs.canWriteInto " + folder);
        return folderWritable;
    }
    void recordDecryption() override { events.push_back("jobs.recordDecryption"); }
    void synchronizeSettings() override { events.push_back("jobs.synchronize"); }

    // True as soon as one of the names equals a whole event: {"jobs.create", "jobs.synchronize"}
    // matches if either was logged. Events with a suffix, such as "jobs.findUrl /x", need their
    // full text.
    [[nodiscard]] bool hasEventIn(std::initializer_list<std::string> names) const
    {
        for (const auto& event : events) {
            for (const auto& name : names) {
                if (event == name) {
                    return true;
                }
            }
        }
        return false;
    }

    // The same object is passed once for each interface, so it has to stay alive as long as the
    // controller that uses it.
    StatusItemPlatform platform() { return { *this, *this, *this, *this, *this, *this, *this, *this }; }

    // Settings of the fake desktop.
    Events events;
    // Read when the icon is created; a later change does not affect an existing icon.
    StatusIcon::Kind iconKind = StatusIcon::Kind::button;
    double barHeight = 24;
    PopupRect mainScreen { 0, 0, 1920, 1080 };
    PopupRect firstScreen { 0, 0, 1920, 1080 };
    std::optional<std::string> activeApplication = std::string("org.example.Editor");
    std::optional<std::string> folderChooserAnswer = std::string("/chosen");
    std::function<void()> duringFolderChooser;
    // The chooser stays open until answerFolderChooser (otherwise it answers at once).
    bool answerFolderChooserLater = false;
    ContextBound<FolderChosen> pendingFolderChooser;
    std::function<void()> duringAlert;
    // The alert stays open until answerAlert (otherwise it is answered at once).
    bool answerAlertLater = false;
    ContextBound<Answered> pendingAlert;
    std::vector<std::string> fileChooserAnswer;
    // The file chooser stays open until answerFileChooser (otherwise it answers at once).
    bool answerFileChooserLater = false;
    ContextBound<FilesChosen> pendingFileChooser;
    std::string jobCreationFailure;
    std::string commonFolder = "/home/ann/Downloads";
    // Like the real job: a raised cancel token ends it without a result.
    FakeJob::Run jobRun = [this](const SecureBytes&, const PercentageBlock&, const CancelToken& cancel) -> JobResult {
        // The script captures this, so the token is asked and commonFolder read when the job runs.
        // With the defaults the result is "/home/ann/Downloads/result".
        if (cancel.isRaised()) {
            return jobFailure(JobError::cancelled, "cancelled");
        }
        return commonFolder + "/result";
    };
    // Empty means that no folder access has been granted yet; startJob() fills it in.
    std::optional<std::string> grantedUrl;
    bool alwaysAskValue = false;
    bool folderWritable = true;

    // What the controller did.
    FakeIcon* icon = nullptr;
    // Like icon, a borrowed pointer: null until the first popup is made and not reset when that
    // popup is destroyed.
    FakePasswordPopup* passwordPopup = nullptr;
    FakeFirstLaunchPopup* firstLaunchPopup = nullptr;
    int passwordPopupsCreated = 0;
    int firstLaunchPopupsCreated = 0;
    PopupBackground popupBackground = PopupBackground::light;
    PopupPoint popupCreatedAt;
    PopupPoint firstLaunchCreatedAt;
    std::optional<FolderChooserRequest> lastChooser;
    std::vector<AlertRequest> alerts;
    std::shared_ptr<std::string> passwordSeen;
    std::shared_ptr<std::optional<std::string>> resultFolderSeen;
    // Oldest first. A test can also step through it by calling front() and then pop_front(), to
    // look at the state between two tasks.
    std::deque<ContextBound<std::function<void()>>> mainQueue;
    std::deque<std::function<void()>> background;
    std::vector<ContextBound<std::function<void()>>> delayed;
};

// The status menu is a QMenu: the QApplication comes first.
struct WithGuiApplication {
    // As a base class this is built before the rig's members, so the application exists when the
    // QMenu member is constructed. A call in the rig's constructor body would come too late.
    WithGuiApplication() { guiApplication(); }
};

// The menu from the top, as "title [tag] (enabled|disabled)" lines; separators as "---".
inline std::vector<std::string> menuLines(const QMenu& menu, int items)
{
    std::vector<std::string> lines;
    // Asking for more items than the menu has gives fewer lines, not an error.
    for (int i = 0; i < items && i < menu.actions().size(); ++i) {
        const QAction* item = menu.actions().at(i);
        if (item->isSeparator()) {
            lines.push_back("---");
        } else {
            lines.push_back(item->text().toStdString() + " [" + std::to_string(tagOf(item)) + "] "
                + (item->isEnabled() ? "(enabled)" : "(disabled)"));
        }
    }
    return lines;
}

// The status line's title, empty when there is none.
inline std::string statusLineOf(const QMenu& menu)
{
    const QAction* top = actionAt(menu, 0);
    // Goes by the tag, not the text: status lines have tags from kFirstStatusLineTag on. A menu
    // that starts with Decrypt File, tag 1, therefore gives an empty string.
    return tagOf(top) >= kFirstStatusLineTag ? top->text().toStdString() : std::string();
}

// A controller over the fakes, activated, with the fixed menu items.
struct ControllerRig : WithGuiApplication {
    explicit ControllerRig(StatusIcon::Kind kind = StatusIcon::Kind::button, bool firstLaunch = false)
    {
        // Has to come before activation, because createStatusIcon() reads the kind when it makes
        // the icon.
        fake.iconKind = kind;
        StatusItemController::addFixedItems(menu);
        controller = std::make_unique<StatusItemController>(fake.platform(), menu);
        controller->activateStatusItemAndShowFirstLaunchWindow(firstLaunch);
        controller->setUpTargetAndActionForUpdateMenuItem();
        // Drops what the set-up logged, so tests see only what follows. Other records, such as the
        // icon's list of states, are kept.
        fake.events.clear();
    }
    // Destroys the controller while the menu and the event list still exist; the fakes it owns may
    // write to that list on the way out, as a released job does.
    ~ControllerRig() { controller.reset(); }

    // Needs the icon that the controller had made, since fake.icon is null before that.
    void drop(const QStringList& paths) { emit fake.icon->filesDropped(paths); }
    void dropFogwound() { drop({ QStringLiteral("/home/ann/Downloads/a.fogwound") }); }
    // The popup's buttons; a popup that was never made has none to press.
    void pressDecrypt(const QByteArray& password = QByteArrayLiteral("secret"))
    {
        if (fake.passwordPopup != nullptr) {
            emit fake.passwordPopup->decryptClicked(password);
        }
    }
    void pressCancelInPopup()
    {
        if (fake.passwordPopup != nullptr) {
            emit fake.passwordPopup->cancelClicked();
        }
    }
    // Drop, Decrypt with a granted folder and no asking: the job is queued (state 4).
    void startJob()
    {
        // Set before the drop and Decrypt, since findUrlThatGivesAccessToFolder() hands out the
        // value it finds when called. The job's work then waits in fake.background until the test
        // drains it.
        fake.grantedUrl = "file:///home/ann/Downloads";
        dropFogwound();
        pressDecrypt();
    }

    [[nodiscard]] std::vector<std::string> topOfMenu(int items) const { return menuLines(menu, items); }
    [[nodiscard]] std::string statusLine() const { return statusLineOf(menu); }
    // Gives null when no item has the tag, which trigger() relies on.
    [[nodiscard]] QAction* action(int tag) const { return actionWithTag(menu, tag); }
    // Chooses the item with `tag`, as a click on it would (a disabled or missing item does nothing).
    void trigger(int tag) const
    {
        if (QAction* item = action(tag)) {
            item->trigger();
        }
    }
    [[nodiscard]] bool hasEvent(const std::string& event) const
    {
        for (const auto& e : fake.events) {
            if (e == event) {
                return true;
            }
        }
        return false;
    }
    [[nodiscard]] bool hasEventStartingWith(const std::string& prefix) const
    {
        for (const auto& e : fake.events) {
            // rfind with start position 0 can match only at the front, so this is a prefix test:
            // "dispatcher.after" finds "dispatcher.after 5".
            if (e.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    // The order of these members matters: the controller is built from the other two and, declared
    // last, is destroyed before them.
    FakePlatform fake;
    QMenu menu;
    std::unique_ptr<StatusItemController> controller;
};

} // namespace ufw::test

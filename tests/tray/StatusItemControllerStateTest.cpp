// The controller's state machine: transitions, outcomes, busy drops, destination
// choice and folder access, against fakes of the desktop.

#include "GuiTestApplication.h"
#include "StatusItemControllerFakes.h"

#include "ConsoleLoggingHelper.h"
#include "InternalInconsistency.h"
#include "LogCapture.h"
#include "SettingsStore.h"
#include "TranslationLoader.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace ufw::test {
namespace {

using S = StatusItemState;

// Regular usage is logged while it lives (the granted folder's lines show then).
struct RegularUsageLogged {
    // The setting lives in the shared standard settings, so a value left behind would reach later
    // tests. Tying it to an object's lifetime removes it on each way out of the test, including
    // the early return of a failed ASSERT.
    RegularUsageLogged() { standardSettings().setBool(kShouldLogRegularUsageToConsoleUserDefault, true); }
    ~RegularUsageLogged() { standardSettings().removeObject(kShouldLogRegularUsageToConsoleUserDefault); }
    RegularUsageLogged(const RegularUsageLogged&) = delete;
    RegularUsageLogged& operator=(const RegularUsageLogged&) = delete;
};

// Brings the rig into `state` the way a user would (or by forcing the icon for
// the states that only outcomes reach).
void enterState(ControllerRig& rig, S state)
{
    switch (state) {
    case S::Normal:
        break;
    case S::Done:
    case S::Error:
        rig.fake.icon->forceState(state);
        break;
    case S::AwaitingPassword:
        rig.dropFogwound();
        // ASSERT in a helper that returns void leaves the helper, not the test that called it. The
        // test then goes on with the failure recorded and with the events of the set-up still in
        // the log.
        ASSERT_EQ(rig.controller->state(), S::AwaitingPassword);
        break;
    case S::InProgress:
        rig.startJob();
        ASSERT_EQ(rig.controller->state(), S::InProgress);
        break;
    }
    // Callers that compare or count events see only what follows the set-up; the drop that leads
    // to AwaitingPassword, for instance, has already recorded its own jobs.create.
    rig.fake.events.clear();
}

// What a user, the desktop or a job can do to the controller, as the transition table sees it. The
// three decrypt events differ in how the destination is settled: asked and answered, asked and
// dismissed, or already known through a granted folder.
enum class Event {
    dropFogwoundAccepted,
    dropRejected,
    dropOfTwoFiles,
    dropOfOtherExtension,
    cancelInPopup,
    resignActive,
    decryptDestinationAsked,
    decryptDestinationAskedDismissed,
    decryptDestinationKnown,
    jobSucceeded,
    jobCancelled,
};

const char* eventName(Event event)
{
    switch (event) {
    case Event::dropFogwoundAccepted:
        return "dropFogwoundAccepted";
    case Event::dropRejected:
        return "dropRejected";
    case Event::dropOfTwoFiles:
        return "dropOfTwoFiles";
    case Event::dropOfOtherExtension:
        return "dropOfOtherExtension";
    case Event::cancelInPopup:
        return "cancelInPopup";
    case Event::resignActive:
        return "resignActive";
    case Event::decryptDestinationAsked:
        return "decryptDestinationAsked";
    case Event::decryptDestinationAskedDismissed:
        return "decryptDestinationAskedDismissed";
    case Event::decryptDestinationKnown:
        return "decryptDestinationKnown";
    case Event::jobSucceeded:
        return "jobSucceeded";
    case Event::jobCancelled:
        return "jobCancelled";
    }
    return "?";
}

// Answers and failures are put into the fake before the action that needs them, because the action
// may consult them inside the call. They stay set afterwards, so a rig that has been through one
// event is not a fresh start for another.
void fire(ControllerRig& rig, Event event)
{
    switch (event) {
    case Event::dropFogwoundAccepted:
        rig.dropFogwound();
        break;
    case Event::dropRejected:
        rig.fake.jobCreationFailure = "File does not exist";
        rig.drop({ QStringLiteral("/nowhere/a.fogwound") });
        break;
    case Event::dropOfTwoFiles:
        rig.drop(
            { QStringLiteral("/home/ann/Downloads/a.fogwound"), QStringLiteral("/home/ann/Downloads/b.fogwound") });
        break;
    case Event::dropOfOtherExtension:
        // The suffix is compared by case, so this counts as another extension although the letters
        // are the same.
        rig.drop({ QStringLiteral("/home/ann/Downloads/NOTES.FOGWOUND") });
        break;
    case Event::cancelInPopup:
        rig.pressCancelInPopup();
        break;
    case Event::resignActive:
        rig.controller->applicationDidResignActive();
        break;
    case Event::decryptDestinationAsked:
        rig.fake.alwaysAskValue = true;
        rig.pressDecrypt();
        break;
    case Event::decryptDestinationAskedDismissed:
        rig.fake.alwaysAskValue = true;
        // An empty answer stands for a dismissed chooser; without the reset the fake's preset
        // folder would start the job, as in the event above.
        rig.fake.folderChooserAnswer.reset();
        rig.pressDecrypt();
        break;
    case Event::decryptDestinationKnown:
        rig.fake.grantedUrl = "file:///home/ann/Downloads";
        rig.pressDecrypt();
        break;
    case Event::jobSucceeded:
        rig.fake.runEverything();
        break;
    case Event::jobCancelled:
        // Cancel is pressed before the queues run, so the job finds the flag raised from its first
        // step and reports itself cancelled.
        rig.trigger(kCancelMenuItemTag);
        rig.fake.runEverything();
        break;
    }
}

// Rows whose two states are equal are as telling as the others: they record that an event leaves
// the state alone, such as a drop while a job runs.
struct Transition {
    S from;
    Event event;
    S to;
};

// The icon state transitions the controller drives.
const Transition kTransitions[] = {
    { S::Normal, Event::dropFogwoundAccepted, S::AwaitingPassword },
    { S::Done, Event::dropFogwoundAccepted, S::AwaitingPassword },
    { S::Error, Event::dropFogwoundAccepted, S::AwaitingPassword },
    { S::Normal, Event::dropRejected, S::Error },
    { S::Done, Event::dropRejected, S::Error },
    { S::Error, Event::dropRejected, S::Error },
    { S::Normal, Event::dropOfTwoFiles, S::Normal },
    { S::Done, Event::dropOfTwoFiles, S::Done },
    { S::Error, Event::dropOfOtherExtension, S::Error },
    { S::AwaitingPassword, Event::dropFogwoundAccepted, S::AwaitingPassword },
    { S::AwaitingPassword, Event::dropRejected, S::AwaitingPassword },
    { S::AwaitingPassword, Event::dropOfTwoFiles, S::AwaitingPassword },
    { S::InProgress, Event::dropFogwoundAccepted, S::InProgress },
    { S::InProgress, Event::dropRejected, S::InProgress },
    { S::InProgress, Event::dropOfOtherExtension, S::InProgress },
    { S::AwaitingPassword, Event::cancelInPopup, S::Normal },
    { S::AwaitingPassword, Event::resignActive, S::Normal },
    { S::AwaitingPassword, Event::decryptDestinationAsked, S::InProgress },
    { S::AwaitingPassword, Event::decryptDestinationAskedDismissed, S::Normal },
    { S::AwaitingPassword, Event::decryptDestinationKnown, S::InProgress },
    { S::InProgress, Event::jobSucceeded, S::Done },
    { S::InProgress, Event::jobCancelled, S::Normal },
    { S::Done, Event::resignActive, S::Done },
    { S::Error, Event::resignActive, S::Error },
};

TEST(StatusItemController, followsTheTransitionTable)
{
    for (const auto& row : kTransitions) {
        SCOPED_TRACE(std::string(stateName(row.from)) + " --" + eventName(row.event) + "--> " + stateName(row.to));
        ControllerRig rig;
        enterState(rig, row.from);
        fire(rig, row.event);
        EXPECT_EQ(rig.controller->state(), row.to);
    }
}

TEST(StatusItemController, failedJobGoesToErrorState)
{
    ControllerRig rig;
    rig.fake.jobRun = [](const SecureBytes&, const PercentageBlock&, const CancelToken&) -> JobResult {
        return jobFailure(JobError::decryptionFailed, "wrong password");
    };
    enterState(rig, S::InProgress);
    rig.fake.runEverything();
    EXPECT_EQ(rig.controller->state(), S::Error);
}

TEST(StatusItemController, destinationChooserShowsNormalIconWhileItIsUp)
{
    ControllerRig rig;
    enterState(rig, S::AwaitingPassword);
    rig.fake.alwaysAskValue = true;
    // The state has to be read from inside the chooser call, since it is already InProgress by the
    // time pressDecrypt returns. The optional stays empty if the chooser does not come up, and an
    // empty optional does not equal Normal, so that case fails as well.
    std::optional<S> stateDuringChooser;
    rig.fake.duringFolderChooser = [&] { stateDuringChooser = rig.controller->state(); };
    rig.pressDecrypt();
    EXPECT_EQ(stateDuringChooser, S::Normal);
    EXPECT_EQ(rig.controller->state(), S::InProgress);
}

// ---- Outcomes ----

// What the job says decides, not the flag: a job that finished before it saw the
// Cancel has its result in place.
struct OutcomeRow {
    const char* name;
    std::optional<JobError> error; // none: succeeded
    bool cancelDuringJob;
    S icon;
    std::string statusLine;
    // The cancel flag as it stands once the outcome is handled, which is a separate matter from
    // the icon.
    bool flagAfter;
};

// Success and cancellation leave the flag lowered, but a failure does not lower it, as the two
// decryption failures show: without Cancel it was not raised, with Cancel it is still up
// afterwards. The start of the next job lowers it.
const OutcomeRow kOutcomes[] = {
    { "succeeded", std::nullopt, false, S::Done, "", false },
    { "cancelled", JobError::cancelled, true, S::Normal, "", false },
    { "succeeded before it saw the Cancel", std::nullopt, true, S::Done, "", false },
    { "failed", JobError::decryptionFailed, false, S::Error, "Error: Decryption failed", false },
    { "failed after Cancel", JobError::decryptionFailed, true, S::Error, "Error: Decryption failed", true },
    { "refused an unsafe item", JobError::unsafeItemRefused, false, S::Error, "Error: Unsafe item refused", false },
    { "no write access", JobError::noWriteAccess, false, S::Error, "Error: No write access to location", false },
    { "a full destination", JobError::notEnoughDiskSpace, false, S::Error, "Error: Not enough disk space", false },
    { "an item the destination cannot hold", JobError::unableToWriteItem, false, S::Error,
        "Error: Unable to write item", false },
};

TEST(StatusItemController, turnsJobOutcomesIntoIconAndStatusLine)
{
    for (const auto& row : kOutcomes) {
        SCOPED_TRACE(row.name);
        // Folder access is logged as regular usage, so the setting has to be on before the job
        // starts, or the line checked below would not appear.
        const RegularUsageLogged regularUsage;
        LogCapture log;
        ControllerRig rig;
        const auto error = row.error;
        rig.fake.jobRun = [error](const SecureBytes&, const PercentageBlock&, const CancelToken&) -> JobResult {
            if (error) {
                return jobFailure(*error, "as the test says");
            }
            return std::string("/home/ann/Downloads/result");
        };
        enterState(rig, S::InProgress);
        // This job body ignores its token. A row with Cancel and no error therefore acts as a job
        // that had finished before it saw the flag, and expects Done, not Normal.
        if (row.cancelDuringJob) {
            rig.trigger(kCancelMenuItemTag);
        }
        rig.fake.runEverything();
        EXPECT_EQ(rig.controller->state(), row.icon);
        EXPECT_EQ(rig.statusLine(), row.statusLine);
        EXPECT_EQ(rig.controller->cancelProgress(), row.flagAfter);
        // The granted folder is given up in every case.
        EXPECT_TRUE(log.contains("--Sandbox giving up access to URL: file:///home/ann/Downloads"));
        // The quit item is usable again at once.
        EXPECT_TRUE(rig.action(kQuitMenuItemTag)->isEnabled());
        // A separator under a status line, none without one.
        if (row.statusLine.empty()) {
            // An empty status line must leave nothing behind: Decrypt File is at index 0 again.
            // With an error it moves to index 2, below the line and its separator.
            EXPECT_EQ(tagOf(actionAt(rig.menu, 0)), kDecryptFileMenuItemTag);
        } else {
            EXPECT_TRUE(actionAt(rig.menu, 1)->isSeparator());
            EXPECT_EQ(tagOf(actionAt(rig.menu, 2)), kDecryptFileMenuItemTag);
        }
    }
}

// The destination's refusals read in the user's language like every failure text.
TEST(StatusItemController, showsTheDestinationsRefusalsInGerman)
{
    ASSERT_TRUE(installTranslations(test::guiApplication(), QLocale(QLocale::German, QLocale::Germany)));
    // The umlauts are spelled as UTF-8 bytes. A hex escape reads on through hex digits, so it
    // matters that the letters right after the escapes here, g and s, are not hex digits.
    const struct {
        JobError error;
        const char* statusLine;
    } rows[] = {
        { JobError::notEnoughDiskSpace, "Fehler: Nicht gen\xc3\xbcgend Speicherplatz" },
        { JobError::unableToWriteItem, "Fehler: Objekt kann nicht geschrieben werden" },
        { JobError::decryptionFailed, "Fehler: Entschl\xc3\xbcsselung fehlgeschlagen" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(failureText(row.error)));
        ControllerRig rig;
        const JobError error = row.error;
        rig.fake.jobRun = [error](const SecureBytes&, const PercentageBlock&, const CancelToken&) -> JobResult {
            return jobFailure(error, "as the test says");
        };
        enterState(rig, S::InProgress);
        rig.fake.runEverything();
        EXPECT_EQ(rig.statusLine(), row.statusLine);
    }
    // Translators act on the whole application, so leaving them installed would turn the English
    // texts that other tests expect into German. findChildren returns a list of its own, so
    // deleting the children does not disturb the loop over it.
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

TEST(StatusItemController, successNotifiesTheDesktopWithTheResultButNotAfterCancel)
{
    {
        ControllerRig rig;
        enterState(rig, S::InProgress);
        rig.fake.runEverything();
        EXPECT_TRUE(rig.hasEvent("workspace.notify /home/ann/Downloads/a.fogwound -> /home/ann/Downloads/result"));
    }
    {
        ControllerRig rig;
        // This job asks its token, and since Cancel is pressed before the background queue runs,
        // it takes the cancelled branch. No notification may follow, whatever its arguments, hence
        // the check on the beginning of the event.
        rig.fake.jobRun = [](const SecureBytes&, const PercentageBlock&, const CancelToken& cancel) -> JobResult {
            if (cancel.isRaised()) {
                return jobFailure(JobError::cancelled, "cancelled");
            }
            return std::string("/home/ann/Downloads/result");
        };
        enterState(rig, S::InProgress);
        rig.trigger(kCancelMenuItemTag);
        rig.fake.runEverything();
        EXPECT_FALSE(rig.hasEventStartingWith("workspace.notify"));
    }
}

TEST(StatusItemController, jobIsReleasedOnItsThreadBeforeTheOutcomeIsHandled)
{
    ControllerRig rig;
    enterState(rig, S::InProgress);
    // Running only the background queue stops between the two moments: the job has been released,
    // while its outcome is still waiting on the main queue.
    rig.fake.runBackground();
    ASSERT_TRUE(rig.hasEvent("job.released"));
    EXPECT_EQ(rig.controller->state(), S::InProgress) << "the outcome waits on the main queue";
    rig.fake.runMainQueue();
    EXPECT_EQ(rig.controller->state(), S::Done);
}

TEST(StatusItemController, internalErrorInsideTheJobBecomesUnknownError)
{
    ControllerRig rig;
    // The exception leaves the job body on the background side. It has to be caught there and
    // passed on as an ordinary outcome: the menu shows a general text, and the exception's own
    // words go to the log.
    rig.fake.jobRun = [](const SecureBytes&, const PercentageBlock&, const CancelToken&) -> JobResult {
        throw InternalInconsistency("invalid count");
    };
    LogCapture log;
    enterState(rig, S::InProgress);
    rig.fake.runEverything();
    EXPECT_EQ(rig.controller->state(), S::Error);
    EXPECT_EQ(rig.statusLine(), "Error: Unknown error");
    EXPECT_TRUE(log.contains("invalid count"));
}

// ---- Drops ----

TEST(StatusItemController, dropOfOneFogwoundFileShowsAnEmptiedPopupBelowTheIcon)
{
    ControllerRig rig;
    // These numbers give the expected point: 1000 + 30 / 2 = 1015 is the middle of the icon, and
    // 1056 is its own y. As 1056 + 24 = 1080 is the height of the screen, y counts upward here and
    // 1056 is the icon's lower edge, where the popup is placed.
    rig.fake.icon->frame = { 1000, 1056, 30, 24 };
    rig.fake.mainScreen = { 0, 0, 1920, 1080 };
    rig.dropFogwound();
    ASSERT_NE(rig.fake.passwordPopup, nullptr);
    EXPECT_TRUE(rig.fake.passwordPopup->visible);
    EXPECT_EQ(rig.fake.passwordPopup->lastPoint, (PopupPoint { 1015, 1056 }));
    EXPECT_EQ(rig.fake.passwordPopup->lastSide, 1);
    EXPECT_EQ(rig.fake.popupBackground, PopupBackground::light);
    // The job is created first, so a rejected file does not bring up the popup. The popup is
    // emptied before it is shown, so nothing from an earlier use is visible, and the icon changes
    // last.
    const Events expected = { "jobs.create", "popup.empty", "popup.setPoint", "popup.focus", "apps.activateThis",
        "popup.show", "icon.setState awaitingPassword" };
    EXPECT_EQ(rig.fake.events, expected);
}

TEST(StatusItemController, popupWindowIsCreatedOnceAndReused)
{
    ControllerRig rig(StatusIcon::Kind::customView);
    rig.dropFogwound();
    // Cancel between the drops is needed, because a drop during AwaitingPassword would be ignored
    // and prove nothing about reuse.
    rig.pressCancelInPopup();
    rig.dropFogwound();
    EXPECT_EQ(rig.fake.passwordPopupsCreated, 1);
    EXPECT_EQ(rig.fake.popupBackground, PopupBackground::windowBackground);
}

TEST(StatusItemController, showingThePopupRemovesAnyStatusLine)
{
    ControllerRig rig;
    rig.fake.jobCreationFailure = "File does not exist";
    rig.drop({ QStringLiteral("/nowhere/a.fogwound") });
    ASSERT_EQ(rig.statusLine(), "Error: File does not exist: a.fogwound");
    // The failure stays set until it is cleared; with it the second drop would be rejected too and
    // the popup would not appear.
    rig.fake.jobCreationFailure.clear();
    rig.dropFogwound();
    EXPECT_EQ(rig.statusLine(), "");
    EXPECT_FALSE(actionAt(rig.menu, 0)->isSeparator());
}

struct RejectedDropRow {
    QStringList paths;
    std::string failure;
    std::string line; // one path: the line names its file
};

TEST(StatusItemController, rejectedDropShowsErrorLineAndNoAlert)
{
    // The failure is followed by a file name when exactly one path was dropped: /proc/self/fd
    // gives fd at the end. With two paths, or with the empty list, the line ends after the failure
    // text.
    const RejectedDropRow rows[] = {
        { { QStringLiteral("/nowhere/a.fogwound") }, "File does not exist", "Error: File does not exist: a.fogwound" },
        { { QStringLiteral("/a/x.fogwound"), QStringLiteral("/nowhere") }, "Some file(s) do not exist",
            "Error: Some file(s) do not exist" },
        { { QStringLiteral("/x/a.fogwound"), QStringLiteral("/y/b.txt") }, "Files not in same folder",
            "Error: Files not in same folder" },
        { {}, "No file supplied", "Error: No file supplied" },
        { { QStringLiteral("/proc/self/fd") }, "Unable to calculate size", "Error: Unable to calculate size: fd" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.failure);
        ControllerRig rig;
        rig.fake.jobCreationFailure = row.failure;
        rig.drop(row.paths);
        EXPECT_EQ(rig.statusLine(), row.line);
        EXPECT_EQ(tagOf(actionAt(rig.menu, 0)), 233);
        // Calling back() on an empty container is undefined, so the test stops here if no tool tip
        // was set. Below, substr(7) cuts off "Error: ", seven characters, which leaves for example
        // "File does not exist: a.fogwound" to be found within the tip.
        ASSERT_FALSE(rig.fake.icon->toolTips.empty());
        EXPECT_NE(rig.fake.icon->toolTips.back().find(row.line.substr(7)), std::string::npos)
            << "the tool tip tells the failure too";
        EXPECT_TRUE(actionAt(rig.menu, 1)->isSeparator());
        EXPECT_EQ(rig.controller->state(), S::Error);
        EXPECT_TRUE(rig.fake.alerts.empty());
        EXPECT_EQ(rig.fake.passwordPopup, nullptr);
    }
}

TEST(StatusItemController, anythingButOneFogwoundFileEndsInTheEncryptionAlert)
{
    // Near misses of the one accepted form: a suffix in capitals, two good files at once, a path
    // without a suffix, another type, a name made of the suffix alone, and the suffix in the
    // middle of the name.
    const QStringList cases[] = {
        { QStringLiteral("/home/ann/NOTES.FOGWOUND") },
        { QStringLiteral("/home/ann/a.fogwound"), QStringLiteral("/home/ann/b.fogwound") },
        { QStringLiteral("/home/ann/Pictures") },
        { QStringLiteral("/home/ann/report.pdf") },
        { QStringLiteral("/home/ann/.fogwound") },
        { QStringLiteral("/home/ann/a.fogwound.txt") },
    };
    for (const auto& paths : cases) {
        SCOPED_TRACE(paths.join(QLatin1Char(',')).toStdString());
        ControllerRig rig;
        // Starting from Done makes a reset visible: had the test begun in Normal, an alert that
        // set the icon back to Normal would pass unnoticed.
        rig.fake.icon->forceState(S::Done);
        rig.drop(paths);
        ASSERT_EQ(rig.fake.alerts.size(), 1u);
        EXPECT_EQ(rig.fake.alerts[0].messageText, QStringLiteral("Encryption Not Supported"));
        EXPECT_EQ(rig.fake.alerts[0].informativeText,
            QStringLiteral("Unfogwinder does not support the encryption of files. It can only decrypt encrypted "
                           "files created by Fogwinder (.fogwound files)."));
        EXPECT_EQ(rig.fake.alerts[0].defaultButton, QStringLiteral("OK"));
        EXPECT_EQ(rig.controller->state(), S::Done);
        EXPECT_EQ(rig.statusLine(), "");
        EXPECT_TRUE(rig.hasEvent("apps.activateThis"));
        EXPECT_FALSE(rig.hasEventStartingWith("apps.makeActive")) << "focus is not handed back after the alert";
    }
}

TEST(StatusItemController, alertLeavesAnErrorLineInPlace)
{
    ControllerRig rig;
    rig.fake.jobCreationFailure = "File does not exist";
    rig.drop({ QStringLiteral("/nowhere/a.fogwound") });
    // With the failure cleared, the second drop passes job creation and gets as far as the alert,
    // which must leave the first drop's line and state as they are.
    rig.fake.jobCreationFailure.clear();
    rig.drop({ QStringLiteral("/home/ann/a.txt") });
    EXPECT_EQ(rig.statusLine(), "Error: File does not exist: a.fogwound");
    EXPECT_EQ(rig.controller->state(), S::Error);
}

TEST(StatusItemController, busyDropsAreIgnoredEntirely)
{
    for (const S busy : { S::AwaitingPassword, S::InProgress }) {
        SCOPED_TRACE(stateName(busy));
        ControllerRig rig;
        enterState(rig, busy);
        const auto menuBefore = rig.topOfMenu(20);
        // In an idle controller the three drops would lead to three different places: the popup,
        // the encryption alert and an error line. Here none of them may even create a job, which
        // the empty log shows.
        rig.dropFogwound();
        rig.drop({ QStringLiteral("/home/ann/a.txt") });
        rig.fake.jobCreationFailure = "File does not exist";
        rig.drop({ QStringLiteral("/nowhere/a.fogwound") });
        // The message calls front(), which is evaluated only when the check fails and the log
        // therefore holds at least one event.
        EXPECT_TRUE(rig.fake.events.empty()) << rig.fake.events.front();
        EXPECT_EQ(rig.topOfMenu(20), menuBefore);
    }
}

TEST(StatusItemController, dropWhileTheDestinationChooserIsUpIsIgnored)
{
    ControllerRig rig;
    enterState(rig, S::AwaitingPassword);
    rig.fake.alwaysAskValue = true;
    // The callback runs inside pressDecrypt, when the icon already shows Normal. The icon's state
    // alone would let these drops through, so the controller has to know by other means that it is
    // waiting for a folder.
    rig.fake.duringFolderChooser = [&] {
        rig.dropFogwound();
        rig.drop({ QStringLiteral("/home/ann/a.txt") });
    };
    rig.pressDecrypt();
    // enterState cleared the log, so the drop that began this job is not counted, and zero means
    // that neither inner drop got as far as creating one.
    EXPECT_EQ(std::count(rig.fake.events.begin(), rig.fake.events.end(), "jobs.create"), 0);
    EXPECT_TRUE(rig.fake.alerts.empty());
    EXPECT_EQ(rig.controller->state(), S::InProgress);
    rig.fake.runEverything();
    EXPECT_EQ(rig.controller->state(), S::Done);
}

TEST(StatusItemController, dropWhileTheAlertIsUpIsIgnored)
{
    ControllerRig rig;
    rig.fake.duringAlert = [&] {
        rig.dropFogwound();
        rig.drop({ QStringLiteral("/home/ann/a.txt") });
    };
    rig.drop({ QStringLiteral("/home/ann/a.txt"), QStringLiteral("/home/ann/b.txt") });
    EXPECT_EQ(rig.fake.alerts.size(), 1u);
    // One creation belongs to the outer drop of two files, which gets as far as a job before it
    // ends in the alert. The drops inside add none.
    EXPECT_EQ(std::count(rig.fake.events.begin(), rig.fake.events.end(), "jobs.create"), 1);
    EXPECT_EQ(rig.fake.passwordPopup, nullptr);
    rig.dropFogwound(); // afterwards drops work again
    EXPECT_EQ(rig.controller->state(), S::AwaitingPassword);
}

TEST(StatusItemController, dropsWaitForTheAlertAnsweredLater)
{
    ControllerRig rig;
    rig.fake.answerAlertLater = true;
    rig.drop({ QStringLiteral("/home/ann/a.txt"), QStringLiteral("/home/ann/b.txt") });
    ASSERT_TRUE(rig.fake.pendingAlert != nullptr);
    rig.fake.events.clear();
    rig.dropFogwound();
    // The menu's Decrypt File is held back like the drops; otherwise it would record
    // dialogs.fileChooser.
    rig.trigger(kDecryptFileMenuItemTag);
    EXPECT_TRUE(rig.fake.events.empty()) << rig.fake.events.front();
    EXPECT_EQ(rig.fake.passwordPopup, nullptr);
    rig.fake.answerAlert();
    EXPECT_EQ(rig.controller->state(), S::Normal) << "the alert changes no state";
    rig.dropFogwound();
    EXPECT_EQ(rig.controller->state(), S::AwaitingPassword);
}

TEST(StatusItemController, alertAnsweredAfterTheControllerWentIsHarmless)
{
    auto rig = std::make_unique<ControllerRig>();
    rig->fake.answerAlertLater = true;
    rig->drop({ QStringLiteral("/home/ann/a.txt"), QStringLiteral("/home/ann/b.txt") });
    // The callback is moved out so that it outlives the rig. When it is called, both the
    // controller and the fake are gone, so it must touch neither. The test has no check of its
    // own: returning normally is the result.
    auto answer = std::move(rig->fake.pendingAlert);
    rig.reset();
    answer();
}

TEST(StatusItemController, resignActiveHidesThePopupAndForgetsTheFile)
{
    ControllerRig rig;
    rig.dropFogwound();
    rig.controller->applicationDidResignActive();
    EXPECT_FALSE(rig.fake.passwordPopup->visible);
    EXPECT_EQ(rig.controller->state(), S::Normal);
    rig.fake.events.clear();
    rig.pressDecrypt(); // a stale Decrypt cannot start anything on its own
    rig.fake.runEverything();
    EXPECT_FALSE(rig.hasEvent("dispatcher.background"));
    EXPECT_FALSE(rig.hasEvent("job.run"));
    EXPECT_EQ(rig.controller->state(), S::Normal);
}

TEST(StatusItemController, cancelInThePopupHandsTheFocusBack)
{
    ControllerRig rig;
    rig.dropFogwound();
    rig.fake.events.clear();
    rig.pressCancelInPopup();
    // The focus goes back last, once the popup is hidden and the icon is reset. org.example.Editor
    // is the application the fake offers as the one to return to.
    const Events expected = { "popup.hide", "icon.setState normal", "apps.makeActive org.example.Editor" };
    EXPECT_EQ(rig.fake.events, expected);
}

// ---- Destination and access ----

struct DestinationRow {
    const char* name;
    std::optional<std::string> grantedUrl;
    bool alwaysAsk;
    std::optional<std::string> chooserAnswer;
    bool chooserShown;
    // Empty when the job was not told a folder, which is not a failure: with a granted folder and
    // no asking it starts without one.
    std::optional<std::string> resultFolder;
    bool jobStarts;
    bool folderGivenUpAtOutcome;
};

// The chooser is expected when the preference asks for it or no folder is granted, which leaves it
// out in the first row and shows it in the other four. The job starts unless the chooser is
// dismissed. Access is given up wherever a folder was granted, even in the last row, where no job
// ran.
const DestinationRow kDestinations[] = {
    { "granted folder, no asking", "file:///g", false, "/chosen", false, std::nullopt, true, true },
    { "granted folder, always ask", "file:///g", true, "/chosen", true, "/chosen", true, true },
    { "no granted folder, no asking", std::nullopt, false, "/chosen", true, "/chosen", true, false },
    { "no granted folder, chooser dismissed", std::nullopt, false, std::nullopt, true, std::nullopt, false, false },
    { "granted folder, chooser dismissed", "file:///g", true, std::nullopt, true, std::nullopt, false, true },
};

TEST(StatusItemController, choosesTheDestinationAndUsesTheGrantedFolder)
{
    for (const auto& row : kDestinations) {
        SCOPED_TRACE(row.name);
        const RegularUsageLogged regularUsage;
        LogCapture log;
        ControllerRig rig;
        rig.fake.grantedUrl = row.grantedUrl;
        rig.fake.alwaysAskValue = row.alwaysAsk;
        rig.fake.folderChooserAnswer = row.chooserAnswer;
        rig.dropFogwound();
        rig.pressDecrypt();
        EXPECT_EQ(rig.hasEvent("dialogs.folderChooser"), row.chooserShown);
        if (row.chooserShown) {
            EXPECT_EQ(rig.fake.lastChooser->title, QStringLiteral("Select a Folder in Which to Save Decrypted Data"));
            EXPECT_EQ(rig.fake.lastChooser->prompt, QStringLiteral("Choose"));
            EXPECT_EQ(rig.fake.lastChooser->initialFolder, "/home/ann/Downloads");
        }
        EXPECT_EQ(*rig.fake.resultFolderSeen, row.resultFolder);
        EXPECT_EQ(rig.hasEvent("dispatcher.background"), row.jobStarts);
        EXPECT_EQ(rig.hasEvent("jobs.recordDecryption"), row.jobStarts);
        EXPECT_TRUE(rig.hasEvent("jobs.findUrl /home/ann/Downloads"));
        rig.fake.runEverything();
        EXPECT_EQ(log.contains("--Sandbox giving up access to URL: file:///g"), row.folderGivenUpAtOutcome);
        if (!row.jobStarts) {
            EXPECT_EQ(rig.controller->state(), S::Normal);
            EXPECT_EQ(rig.statusLine(), "");
            EXPECT_TRUE(rig.hasEvent("apps.makeActive org.example.Editor"));
        }
    }
}

// "Decrypt Here": the file's own folder without asking when it is writable,
// whatever the preferences say; otherwise the chooser, whose title says why.
TEST(StatusItemController, decryptHereSkipsTheChooserOnlyForAWritableFolder)
{
    struct Row {
        const char* name;
        bool writable;
        bool alwaysAsk;
        std::optional<std::string> grantedUrl;
        bool chooserShown;
        std::optional<std::string> resultFolder;
    };
    // Writable is the column that decides. The first three rows end in /home/ann/Downloads despite
    // the preference or a folder granted elsewhere; the last two show the chooser, and a granted
    // folder does not spare the user the question.
    const Row rows[] = {
        { "writable", true, false, std::nullopt, false, "/home/ann/Downloads" },
        { "writable, always ask", true, true, std::nullopt, false, "/home/ann/Downloads" },
        { "writable, granted elsewhere", true, false, "file:///g", false, "/home/ann/Downloads" },
        { "not writable", false, false, std::nullopt, true, "/chosen" },
        { "not writable, granted", false, false, "file:///g", true, "/chosen" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        ControllerRig rig;
        rig.fake.folderWritable = row.writable;
        rig.fake.alwaysAskValue = row.alwaysAsk;
        rig.fake.grantedUrl = row.grantedUrl;
        // The destination choice travels with the paths in this call and has to be kept until
        // Decrypt is pressed, which is a separate step.
        rig.controller->handleOpen(
            { QStringLiteral("/home/ann/Downloads/a.fogwound") }, DestinationChoice::nextToTheFile);
        ASSERT_EQ(rig.controller->state(), S::AwaitingPassword);
        rig.pressDecrypt();
        EXPECT_TRUE(rig.hasEvent("jobs.canWriteInto /home/ann/Downloads"));
        EXPECT_EQ(rig.hasEvent("dialogs.folderChooser"), row.chooserShown);
        if (row.chooserShown) {
            EXPECT_EQ(rig.fake.lastChooser->title,
                QStringLiteral("The folder \u201cDownloads\u201d cannot be written to. Select a Folder in Which to "
                               "Save Decrypted Data"));
            EXPECT_EQ(rig.fake.lastChooser->initialFolder, "/home/ann/Downloads");
            EXPECT_TRUE(log.contains("no write access to /home/ann/Downloads"));
        }
        EXPECT_FALSE(rig.hasEvent("jobs.findUrl /home/ann/Downloads")) << "no granted folder is looked for";
        EXPECT_EQ(*rig.fake.resultFolderSeen, row.resultFolder);
        EXPECT_TRUE(rig.hasEvent("dispatcher.background"));
        rig.fake.runEverything();
        EXPECT_EQ(rig.controller->state(), S::Done);
    }
}

// The choice belongs to the file it came with: the next drop is asked for as usual.
TEST(StatusItemController, decryptHereDoesNotOutliveItsFile)
{
    ControllerRig rig;
    rig.fake.alwaysAskValue = true;
    rig.controller->handleOpen({ QStringLiteral("/home/ann/Downloads/a.fogwound") }, DestinationChoice::nextToTheFile);
    // Cancel ends the first file's turn. The log is not cleared afterwards, so the later check on
    // canWriteInto covers the first file too: its folder is not tested on arrival, before Decrypt
    // is pressed.
    rig.pressCancelInPopup();
    rig.dropFogwound();
    rig.pressDecrypt();
    EXPECT_FALSE(rig.hasEvent("jobs.canWriteInto /home/ann/Downloads"));
    EXPECT_TRUE(rig.hasEvent("dialogs.folderChooser"));
    EXPECT_EQ(rig.fake.lastChooser->title, QStringLiteral("Select a Folder in Which to Save Decrypted Data"));
}

TEST(StatusItemController, startsAJobInTheOrderOfItsSteps)
{
    ControllerRig rig;
    rig.fake.grantedUrl = "file:///home/ann/Downloads";
    rig.dropFogwound();
    rig.fake.events.clear();
    rig.pressDecrypt(QByteArrayLiteral("p\xc3\xa4ss"));
    // The destination is settled before the decryption is recorded, and the icon shows progress
    // before the background task is handed over, so the task cannot finish ahead of the state that
    // announces it.
    const Events expected = { "popup.hide", "jobs.findUrl /home/ann/Downloads", "jobs.alwaysAsk",
        "jobs.recordDecryption", "apps.makeActive org.example.Editor", "icon.setState inProgress", "jobs.synchronize",
        "dispatcher.background" };
    EXPECT_EQ(rig.fake.events, expected);
    // The password is seen when the job body runs, so the background queue comes first. The two
    // bytes c3 a4 are one letter in UTF-8 and would reveal a change of encoding on the way.
    rig.fake.runBackground();
    EXPECT_EQ(*rig.fake.passwordSeen, "p\xc3\xa4ss") << "the password's bytes reach the job unchanged";
}

// The chooser may answer inside the call that opens it or later, from the main
// loop: the steps run in the same order either way.
TEST(StatusItemController, startsAJobIntoTheChosenFolderInTheOrderOfItsSteps)
{
    for (const bool later : { false, true }) {
        SCOPED_TRACE(later ? "answered later" : "answered at once");
        ControllerRig rig;
        rig.fake.alwaysAskValue = true;
        rig.fake.answerFolderChooserLater = later;
        rig.dropFogwound();
        rig.fake.events.clear();
        rig.pressDecrypt(QByteArrayLiteral("p\xc3\xa4ss"));
        if (later) {
            rig.fake.answerFolderChooser(std::string("/chosen"));
        }
        // The fake can also record the moment of the answer, which is not a step of the
        // controller. Taking that entry out lets both passes be compared with one list.
        Events steps;
        std::copy_if(rig.fake.events.begin(), rig.fake.events.end(), std::back_inserter(steps),
            [](const std::string& event) { return event != "dialogs.folderChooser answered"; });
        const Events expected = { "popup.hide", "jobs.findUrl /home/ann/Downloads", "jobs.alwaysAsk",
            "icon.setState normal", "dialogs.folderChooser", "job.setResultFolder /chosen", "jobs.recordDecryption",
            "apps.makeActive org.example.Editor", "icon.setState inProgress", "jobs.synchronize",
            "dispatcher.background" };
        EXPECT_EQ(steps, expected);
        rig.fake.runEverything();
        EXPECT_EQ(*rig.fake.passwordSeen, "p\xc3\xa4ss") << "the password waited with the chooser unchanged";
        EXPECT_EQ(rig.controller->state(), S::Done);
    }
}

TEST(StatusItemController, nothingStartsWhileTheChooserWaitsForItsAnswer)
{
    ControllerRig rig;
    rig.fake.alwaysAskValue = true;
    rig.fake.answerFolderChooserLater = true;
    rig.dropFogwound();
    rig.pressDecrypt();
    ASSERT_TRUE(rig.fake.pendingFolderChooser != nullptr);
    // Normal is what the icon shows while the controller is in fact occupied, so the attempts
    // below cannot be turned away by the icon's state.
    EXPECT_EQ(rig.controller->state(), S::Normal);
    // Meanwhile: a second file, a second Decrypt, "Decrypt File…", the popup's Cancel.
    rig.fake.events.clear();
    rig.dropFogwound();
    rig.drop({ QStringLiteral("/home/ann/a.txt") });
    rig.pressDecrypt();
    rig.pressCancelInPopup();
    rig.trigger(kDecryptFileMenuItemTag);
    // The queues are run before the checks, so anything that had been put off until later is
    // caught as well.
    rig.fake.runEverything();
    EXPECT_FALSE(rig.hasEvent("jobs.create"));
    EXPECT_FALSE(rig.hasEvent("dialogs.fileChooser"));
    EXPECT_FALSE(rig.hasEvent("dialogs.folderChooser"));
    EXPECT_FALSE(rig.hasEvent("jobs.recordDecryption"));
    EXPECT_FALSE(rig.hasEvent("dispatcher.background"));
    EXPECT_TRUE(rig.fake.alerts.empty());
    // The answer then starts the job of the first drop.
    rig.fake.events.clear();
    // The chosen folder must go to the job of the first drop, still held in spite of the popup's
    // Cancel pressed in between.
    rig.fake.answerFolderChooser(std::string("/chosen"));
    EXPECT_TRUE(rig.hasEvent("job.setResultFolder /chosen"));
    EXPECT_TRUE(rig.hasEvent("dispatcher.background"));
    rig.fake.runEverything();
    EXPECT_EQ(rig.controller->state(), S::Done);
}

TEST(StatusItemController, chooserDismissedLaterIsTheCancelledOutcome)
{
    const RegularUsageLogged regularUsage;
    LogCapture log;
    ControllerRig rig;
    rig.fake.grantedUrl = "file:///g";
    rig.fake.alwaysAskValue = true;
    rig.fake.answerFolderChooserLater = true;
    rig.dropFogwound();
    rig.pressDecrypt();
    // Access to the granted folder is held while the question is open and ends with the dismissal,
    // though no job ran.
    EXPECT_FALSE(log.contains("--Sandbox giving up access to URL: file:///g"));
    rig.fake.events.clear();
    rig.fake.answerFolderChooser(std::nullopt);
    EXPECT_TRUE(rig.hasEvent("apps.makeActive org.example.Editor"));
    EXPECT_FALSE(rig.hasEvent("dispatcher.background"));
    EXPECT_TRUE(log.contains("--Sandbox giving up access to URL: file:///g"));
    EXPECT_EQ(rig.controller->state(), S::Normal);
    rig.dropFogwound(); // afterwards drops work again
    EXPECT_EQ(rig.controller->state(), S::AwaitingPassword);
}

TEST(StatusItemController, quitWhileTheChooserWaitsStartsNothing)
{
    ControllerRig rig;
    rig.fake.alwaysAskValue = true;
    rig.fake.answerFolderChooserLater = true;
    rig.dropFogwound();
    rig.pressDecrypt();
    rig.trigger(kQuitMenuItemTag);
    EXPECT_TRUE(rig.hasEvent("workspace.terminate")) << "nothing runs: quitting is allowed";
    // The application ends before the chooser answers; the answer that comes as
    // its windows close reaches no controller.
    rig.controller.reset();
    // The rig outlives its controller, so the fake can still deliver the answer and record
    // whatever it sets off.
    rig.fake.events.clear();
    rig.fake.answerFolderChooser(std::string("/chosen"));
    rig.fake.runEverything();
    EXPECT_FALSE(rig.hasEvent("job.setResultFolder /chosen"));
    EXPECT_FALSE(rig.hasEvent("jobs.recordDecryption"));
    EXPECT_FALSE(rig.hasEvent("dispatcher.background"));
    EXPECT_FALSE(rig.hasEvent("job.run"));
}

TEST(StatusItemController, regularUsageLinesNameTheFolderAccess)
{
    standardSettings().setBool(kShouldLogRegularUsageToConsoleUserDefault, true);
    LogCapture log;
    {
        // The inner scope ends the rig before the setting is removed, while the log capture lives
        // on to be read.
        ControllerRig rig;
        rig.startJob();
        rig.fake.runEverything();
    }
    standardSettings().removeObject(kShouldLogRegularUsageToConsoleUserDefault);
    EXPECT_TRUE(log.contains("--Sandbox opening up access to URL: file:///home/ann/Downloads"));
    EXPECT_TRUE(log.contains("--Sandbox giving up access to URL: file:///home/ann/Downloads"));
}

TEST(StatusItemController, cancelFlagIsLoweredAtTheStartOfEveryJob)
{
    ControllerRig rig;
    // A failure after Cancel is the outcome that leaves the flag raised, which gives the second
    // job something to lower.
    rig.fake.jobRun = [](const SecureBytes&, const PercentageBlock&, const CancelToken&) -> JobResult {
        return jobFailure(JobError::decryptionFailed, "wrong password");
    };
    enterState(rig, S::InProgress);
    rig.trigger(kCancelMenuItemTag);
    rig.fake.runEverything();
    ASSERT_TRUE(rig.controller->cancelProgress());
    // It starts as true so that the check below also fails if the second job does not run.
    bool flagSeenByJob = true;
    rig.fake.jobRun = [&](const SecureBytes&, const PercentageBlock&, const CancelToken& cancel) -> JobResult {
        flagSeenByJob = cancel.isRaised();
        return std::string("/home/ann/Downloads/result");
    };
    rig.dropFogwound();
    rig.pressDecrypt();
    rig.fake.runEverything();
    EXPECT_FALSE(flagSeenByJob);
    EXPECT_EQ(rig.controller->state(), S::Done);
}

TEST(StatusItemController, shutdownDuringAJobRaisesTheFlagAndWaitsForTheJob)
{
    auto rig = std::make_unique<ControllerRig>();
    // It starts as false, so true can come only from a job that ran and saw the flag. The job body
    // captures it by reference, and as a later local it would be destroyed before the rig; the
    // explicit reset at the end keeps the rig from outliving it.
    bool flagSeenByJob = false;
    rig->fake.jobRun = [&](const SecureBytes&, const PercentageBlock&, const CancelToken& cancel) -> JobResult {
        flagSeenByJob = cancel.isRaised();
        return std::string("/home/ann/Downloads/result");
    };
    enterState(*rig, S::InProgress);
    rig->controller.reset(); // runs the background task through waitForBackgroundTasks
    EXPECT_TRUE(flagSeenByJob);
    rig->fake.runMainQueue(); // queued outcome of a gone controller does nothing
    rig.reset();
}

TEST(StatusItemController, stateMouseEventsOpenTheMenuOnlyFromTheCustomView)
{
    struct Row {
        StatusIcon::Kind kind;
        S state;
        int popUps;
    };
    // Two conditions must hold for the menu to open: the icon is the custom view, and no password
    // is awaited. AwaitingPassword on the custom view gives 0, and so does the button even in
    // Normal.
    const Row rows[] = {
        { StatusIcon::Kind::customView, S::Normal, 1 },
        { StatusIcon::Kind::customView, S::Error, 1 },
        { StatusIcon::Kind::customView, S::InProgress, 1 },
        { StatusIcon::Kind::customView, S::AwaitingPassword, 0 },
        { StatusIcon::Kind::button, S::Normal, 0 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(stateName(row.state));
        ControllerRig rig(row.kind);
        rig.fake.icon->forceState(row.state);
        emit rig.fake.icon->mouseDown();
        EXPECT_EQ(rig.fake.icon->menuPopUps, row.popUps);
        emit rig.fake.icon->mouseEntered();
        EXPECT_EQ(rig.fake.icon->ordersFront, 1);
    }
}

TEST(StatusItemController, mouseDownOnAnotherControllersIconIsNotOurs)
{
    ControllerRig rig(StatusIcon::Kind::customView);
    ControllerRig other(StatusIcon::Kind::customView);
    // Both controllers live in one process, so a connection not tied to its own icon would open
    // two menus here.
    emit other.fake.icon->mouseDown();
    EXPECT_EQ(rig.fake.icon->menuPopUps, 0);
    EXPECT_EQ(other.fake.icon->menuPopUps, 1);
}

TEST(StatusItemController, outcomesOfAnotherControllersJobsAreNotOurs)
{
    ControllerRig rig;
    // This rig's queues are not run before the check, so its own job cannot end. A change of state
    // could come only from the failure or the success of the other two.
    enterState(rig, S::InProgress);
    ControllerRig failing;
    failing.fake.jobRun = [](const SecureBytes&, const PercentageBlock&, const CancelToken&) -> JobResult {
        return jobFailure(JobError::decryptionFailed, "x");
    };
    enterState(failing, S::InProgress);
    failing.fake.runEverything();
    ASSERT_EQ(failing.controller->state(), S::Error);
    ControllerRig succeeding;
    enterState(succeeding, S::InProgress);
    succeeding.fake.runEverything();
    ASSERT_EQ(succeeding.controller->state(), S::Done);
    EXPECT_EQ(rig.controller->state(), S::InProgress);
}

} // namespace
} // namespace ufw::test

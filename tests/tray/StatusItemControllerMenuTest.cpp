// The status menu: status lines with their tags, the Cancel item, the separator,
// validation, opening and closing, and the fixed items' actions.

#include "StatusItemControllerFakes.h"

#include "InternalInconsistency.h"

#include <gtest/gtest.h>

namespace ufw::test {
namespace {

using S = StatusItemState;
using Lines = std::vector<std::string>;

// Menu lines are compared as text: the action's title, its tag in brackets, then whether it is
// enabled, with "---" for a separator. This line also ends several expectations, where it shows
// that a status line and its separator stop exactly where the fixed items begin.
const std::string kFixedTop = "Decrypt File\u2026 [1] (enabled)";

// The tags go from 2 to 4 because tag 3 belongs to the update item. Whole lists are compared, so
// the order counts as much as the texts.
const Lines kFixedItemsWithoutUpdateItem = {
    kFixedTop,
    "---",
    "Preferences\u2026 [2] (enabled)",
    "---",
    "Support [4] (enabled)",
    "About Unfogwinder [5] (enabled)",
    "---",
    "Quit Unfogwinder [6] (enabled)",
};

TEST(StatusMenu, fixedItemsAfterActivation)
{
    ControllerRig rig;
    Lines expected = kFixedItemsWithoutUpdateItem;
    if (kMenuOffersUpdateCheck) {
        // Index 3 is the place right after Preferences: 0 is Decrypt File, 1 a separator, 2
        // Preferences, and the separator that was at 3 moves to 4.
        expected.insert(expected.begin() + 3, "Check for Updates\u2026 [3] (enabled)");
    }
    EXPECT_EQ(rig.topOfMenu(100), expected);
}

// A distribution build: the other items keep their tags, order and separators,
// and connecting the (absent) update item at launch changes nothing.
TEST(StatusMenu, fixedItemsWithoutTheUpdateItem)
{
    guiApplication();
    FakePlatform fake;
    QMenu menu;
    StatusItemController::addFixedItems(menu, false);
    StatusItemController controller(fake.platform(), menu);
    controller.activateStatusItemAndShowFirstLaunchWindow(false);
    controller.setUpTargetAndActionForUpdateMenuItem();
    EXPECT_EQ(menuLines(menu, 100), kFixedItemsWithoutUpdateItem);
}

// The item exists from the start but is disabled, and triggering it then has no effect; the
// connecting call after activation is what gives it an action. Both halves are checked on the same
// QAction, so that call must keep the item rather than replace it.
TEST(StatusMenu, updateItemDoesNothingUntilItIsConnected)
{
    guiApplication();
    FakePlatform fake;
    QMenu menu;
    StatusItemController::addFixedItems(menu, true);
    StatusItemController controller(fake.platform(), menu);
    QAction* item = actionAt(menu, 3);
    ASSERT_EQ(tagOf(item), kUpdateMenuItemTag);
    EXPECT_FALSE(item->isEnabled());
    item->trigger();
    EXPECT_TRUE(fake.events.empty());
    controller.activateStatusItemAndShowFirstLaunchWindow(false);
    controller.setUpTargetAndActionForUpdateMenuItem();
    controller.setUpTargetAndActionForUpdateMenuItem(); // once only
    EXPECT_TRUE(item->isEnabled());
    // Dropping what activation recorded leaves the trigger alone in the log. A single entry then
    // proves that the two connecting calls made one connection; two connections would open the
    // address twice.
    fake.events.clear();
    item->trigger();
    EXPECT_EQ(fake.events, Events { "workspace.open https://github.com/unfogwinder/unfogwinder/releases" });
}

// The expected top lines run down to the first fixed item, and their number also decides how many
// lines are read: four for the in-progress line, which brings Cancel along, and three for the
// other two.
struct InsertRow {
    TopMenuItemType type;
    QString title;
    Lines top;
};

TEST(StatusMenu, insertsEachStatusLineWithItsItems)
{
    const InsertRow rows[] = {
        { TopMenuItemType::TopMenuItemTypeError, QStringLiteral("Error: Decryption failed"),
            { "Error: Decryption failed [233] (disabled)", "---", kFixedTop } },
        { TopMenuItemType::TopMenuItemTypeInProgress, QStringLiteral("In Progress (0%)"),
            { "In Progress (0%) [234] (disabled)", "Cancel [477] (enabled)", "---", kFixedTop } },
        { TopMenuItemType::TopMenuItemTypeCancelling, QStringLiteral("Cancelling\u2026"),
            { "Cancelling\u2026 [235] (disabled)", "---", kFixedTop } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title.toStdString());
        ControllerRig rig;
        // The full menu is recorded first, so the removal below must bring back the same list: it
        // has to take away the separator and, for a job in progress, the Cancel item as well as
        // the line.
        const auto before = rig.topOfMenu(100);
        QAction* line = rig.controller->insertTopMenuItem(row.title, row.type);
        EXPECT_EQ(actionAt(rig.menu, 0), line) << "the status line itself is returned";
        EXPECT_EQ(rig.topOfMenu(static_cast<int>(row.top.size())), row.top);
        rig.controller->removeIfExistsTopMenuItemOfAnyType();
        EXPECT_EQ(rig.topOfMenu(100), before);
    }
}

TEST(StatusMenu, errorLineRemovalTouchesOnlyErrorLines)
{
    struct Row {
        TopMenuItemType type;
        bool removed;
    };
    const Row rows[] = {
        { TopMenuItemType::TopMenuItemTypeError, true },
        { TopMenuItemType::TopMenuItemTypeInProgress, false },
        { TopMenuItemType::TopMenuItemTypeCancelling, false },
    };
    for (const auto& row : rows) {
        ControllerRig rig;
        const auto before = rig.topOfMenu(100);
        rig.controller->insertTopMenuItem(QStringLiteral("x"), row.type);
        const auto withLine = rig.topOfMenu(100);
        rig.controller->removeIfExistsErrorMenuItem();
        // The error row returns to the earlier menu. For the other two the menu must still equal
        // the copy taken after the insertion, which shows that neither their line nor the items
        // under it were touched.
        EXPECT_EQ(rig.topOfMenu(100), row.removed ? before : withLine);
    }
}

TEST(StatusMenu, removingWhenThereIsNoStatusLineChangesNothing)
{
    ControllerRig rig;
    const auto before = rig.topOfMenu(100);
    rig.controller->removeIfExistsTopMenuItemOfAnyType();
    rig.controller->removeIfExistsErrorMenuItem();
    EXPECT_EQ(rig.topOfMenu(100), before);
}

// The removals expect a fixed shape below a tagged line and throw instead of deleting whatever
// stands there. Here a bare action is put on top, so the entry under it is Decrypt File: not the
// Cancel item that tag 234 calls for, nor the separator that tag 233 calls for.
TEST(StatusMenu, brokenStructureIsAnInternalInconsistency)
{
    {
        ControllerRig rig;
        rig.menu.insertAction(actionAt(rig.menu, 0), new QAction(QStringLiteral("x"), &rig.menu));
        actionAt(rig.menu, 0)->setData(234); // no Cancel item under it
        EXPECT_THROW(rig.controller->removeIfExistsTopMenuItemOfAnyType(), InternalInconsistency);
    }
    {
        ControllerRig rig;
        rig.menu.insertAction(actionAt(rig.menu, 0), new QAction(QStringLiteral("x"), &rig.menu));
        actionAt(rig.menu, 0)->setData(233); // no separator under it
        EXPECT_THROW(rig.controller->removeIfExistsErrorMenuItem(), InternalInconsistency);
    }
}

TEST(StatusMenu, jobRunsWithProgressAndCancel)
{
    ControllerRig rig;
    PercentageBlock progress;
    // The job body is merely stored here. It runs with the background queue, which lets the test
    // look at the menu before, between and after its reports.
    rig.fake.jobRun = [&](const SecureBytes&, const PercentageBlock& block, const CancelToken&) -> JobResult {
        block(7);
        block(42);
        return std::string("/home/ann/Downloads/result");
    };
    rig.startJob();
    EXPECT_EQ(rig.topOfMenu(3), (Lines { "In Progress (0%) [234] (disabled)", "Cancel [477] (enabled)", "---" }));
    EXPECT_FALSE(rig.action(kQuitMenuItemTag)->isEnabled());

    rig.fake.runBackground();
    // Percentages arrive through the main queue, in order, before the outcome.
    ASSERT_EQ(rig.fake.mainQueue.size(), 3u);
    rig.fake.mainQueue.front()();
    rig.fake.mainQueue.pop_front();
    EXPECT_EQ(rig.statusLine(), "In Progress (7%)");
    rig.fake.mainQueue.front()();
    rig.fake.mainQueue.pop_front();
    EXPECT_EQ(rig.statusLine(), "In Progress (42%)");
    rig.fake.runMainQueue();
    EXPECT_EQ(rig.statusLine(), "");
    EXPECT_EQ(rig.topOfMenu(1), Lines { kFixedTop });
}

TEST(StatusMenu, cancelTurnsTheLineIntoCancellingAndLaterPercentagesShowNowhere)
{
    ControllerRig rig;
    rig.fake.jobRun = [&](const SecureBytes&, const PercentageBlock& block, const CancelToken&) -> JobResult {
        block(50);
        return std::string("/home/ann/Downloads/result");
    };
    rig.startJob();
    rig.fake.runBackground();
    // By now the job has ended, and two entries wait on the main queue: the 50% report and the
    // success. Cancel sits at index 1, directly under the status line.
    QAction* cancel = actionAt(rig.menu, 1);
    ASSERT_EQ(tagOf(cancel), kCancelMenuItemTag);
    cancel->trigger();
    EXPECT_TRUE(rig.controller->cancelProgress());
    EXPECT_EQ(rig.topOfMenu(3), (Lines { "Cancelling\u2026 [235] (disabled)", "---", kFixedTop }));
    ASSERT_FALSE(rig.fake.mainQueue.empty());
    rig.fake.mainQueue.front()(); // the 50% update
    rig.fake.mainQueue.pop_front();
    // The late report must find the cancelling line and leave its text alone, otherwise the line
    // would go back to a percentage after the user had cancelled.
    EXPECT_EQ(rig.statusLine(), "Cancelling\u2026");
    EXPECT_EQ(rig.action(kCancelMenuItemTag), nullptr) << "a second Cancel is impossible";
    rig.fake.runMainQueue();
    // The job had finished before the Cancel: its result is in place.
    EXPECT_EQ(rig.controller->state(), S::Done);
    EXPECT_EQ(rig.statusLine(), "");
}

// Forcing the icon's state starts no job and inserts no status line, so Quit must follow the
// icon's state alone. The inner loop checks that updating the menu leaves the other items enabled.
TEST(StatusMenu, quitIsDisabledExactlyWhileAJobRuns)
{
    for (const S state : { S::Normal, S::Done, S::Error, S::AwaitingPassword, S::InProgress }) {
        SCOPED_TRACE(stateName(state));
        ControllerRig rig;
        rig.fake.icon->forceState(state);
        rig.controller->updateMenu(); // as when the menu opens
        EXPECT_EQ(rig.action(kQuitMenuItemTag)->isEnabled(), state != S::InProgress);
        for (const QAction* item : rig.menu.actions()) {
            if (!item->isSeparator() && tagOf(item) != kQuitMenuItemTag) {
                EXPECT_TRUE(item->isEnabled()) << item->text().toStdString();
            }
        }
    }
}

TEST(StatusMenu, quitActionRefusedDuringAJob)
{
    ControllerRig rig;
    rig.startJob();
    rig.trigger(kQuitMenuItemTag);
    EXPECT_FALSE(rig.hasEvent("workspace.terminate"));
    rig.fake.runEverything();
    rig.trigger(kQuitMenuItemTag);
    EXPECT_TRUE(rig.hasEvent("workspace.terminate"));
}

// The state is read twice, since the two icon kinds reset at different moments. A button in Done
// is already Normal once the menu opens; a custom view in Done keeps it while the menu is open and
// turns Normal when it closes. A job in progress passes through both unchanged.
struct OpenCloseRow {
    StatusIcon::Kind kind;
    S before;
    S afterOpen;
    S afterClose;
};

TEST(StatusMenu, openingAndClosingTheMenuResetsDoneAndError)
{
    using K = StatusIcon::Kind;
    const OpenCloseRow rows[] = {
        { K::button, S::Done, S::Normal, S::Normal },
        { K::button, S::Error, S::Normal, S::Normal },
        { K::button, S::InProgress, S::InProgress, S::InProgress },
        { K::button, S::AwaitingPassword, S::AwaitingPassword, S::AwaitingPassword },
        { K::customView, S::Done, S::Done, S::Normal },
        { K::customView, S::Error, S::Error, S::Normal },
        { K::customView, S::InProgress, S::InProgress, S::InProgress },
        { K::customView, S::Normal, S::Normal, S::Normal },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.kind == K::button ? "button " : "view ") + stateName(row.before));
        ControllerRig rig(row.kind);
        rig.fake.icon->forceState(row.before);
        rig.controller->menuWillOpen();
        EXPECT_EQ(rig.controller->state(), row.afterOpen);
        EXPECT_EQ(rig.fake.icon->highlighted, row.kind == K::customView);
        rig.controller->menuDidEndTracking();
        EXPECT_EQ(rig.controller->state(), row.afterClose);
        EXPECT_FALSE(rig.fake.icon->highlighted);
    }
}

TEST(StatusMenu, errorLineStaysUntilTheMenuHasBeenOpenedAndClosed)
{
    ControllerRig rig;
    rig.fake.jobRun = [](const SecureBytes&, const PercentageBlock&, const CancelToken&) -> JobResult {
        return jobFailure(JobError::decryptionFailed, "wrong password");
    };
    rig.startJob();
    rig.fake.runEverything();
    EXPECT_EQ(rig.topOfMenu(3), (Lines { "Error: Decryption failed [233] (disabled)", "---", kFixedTop }));
    rig.controller->menuWillOpen();
    EXPECT_EQ(rig.statusLine(), "Error: Decryption failed");
    rig.controller->menuDidEndTracking();
    EXPECT_EQ(rig.topOfMenu(1), Lines { kFixedTop });
}

TEST(StatusMenu, inProgressAndCancellingLinesSurviveTheMenuClosing)
{
    ControllerRig rig;
    rig.startJob();
    rig.controller->menuWillOpen();
    rig.controller->menuDidEndTracking();
    EXPECT_EQ(rig.statusLine(), "In Progress (0%)");
    // The background queue is not run, so the job is still pending after Cancel and the cancelling
    // line has to stay when the menu closes again.
    rig.trigger(kCancelMenuItemTag);
    rig.controller->menuDidEndTracking();
    EXPECT_EQ(rig.statusLine(), "Cancelling\u2026");
}

TEST(StatusMenu, fixedItemActions)
{
    struct Row {
        int tag;
        Events expected;
    };
    const Row rows[] = {
        { kUpdateMenuItemTag, { "workspace.open https://github.com/unfogwinder/unfogwinder/releases" } },
        { kSupportMenuItemTag, { "workspace.open https://github.com/unfogwinder/unfogwinder/issues" } },
        { kAboutMenuItemTag, { "apps.activateThis", "workspace.about" } },
        { kPreferencesMenuItemTag, { "workspace.preferences" } },
        { kQuitMenuItemTag, { "workspace.terminate" } },
    };
    for (const auto& row : rows) {
        ControllerRig rig;
        rig.trigger(row.tag);
        // The whole log is compared, so an action may record nothing besides the events in its
        // row, and those in order: About activates the application before it asks for the about
        // window.
        EXPECT_EQ(rig.fake.events, row.expected);
    }
}

TEST(StatusMenu, decryptFileChoosesAFileAndTreatsItAsADrop)
{
    ControllerRig rig;
    rig.fake.fileChooserAnswer = { "/home/ann/Downloads/a.fogwound" };
    rig.trigger(kDecryptFileMenuItemTag);
    EXPECT_EQ(rig.controller->state(), S::AwaitingPassword);

    ControllerRig dismissed;
    dismissed.trigger(kDecryptFileMenuItemTag);
    EXPECT_EQ(dismissed.fake.events, Events { "dialogs.fileChooser" });
}

TEST(StatusMenu, decryptFileAnsweredLaterIsADropThenUnlessSomethingBeganMeanwhile)
{
    ControllerRig rig;
    rig.fake.answerFileChooserLater = true;
    rig.trigger(kDecryptFileMenuItemTag);
    EXPECT_EQ(rig.fake.events, Events { "dialogs.fileChooser" });
    EXPECT_EQ(rig.controller->state(), S::Normal);
    rig.fake.answerFileChooser({ "/home/ann/Downloads/a.fogwound" });
    EXPECT_EQ(rig.controller->state(), S::AwaitingPassword);

    // A file handed over while the chooser was open asks first; the choice is ignored.
    ControllerRig busy;
    busy.fake.answerFileChooserLater = true;
    busy.trigger(kDecryptFileMenuItemTag);
    busy.drop({ QStringLiteral("/home/ann/Downloads/b.fogwound") });
    ASSERT_EQ(busy.controller->state(), S::AwaitingPassword);
    // The drop has already filled the log. Clearing it makes any reaction to the late answer
    // visible.
    busy.fake.events.clear();
    busy.fake.answerFileChooser({ "/home/ann/Downloads/a.fogwound" });
    EXPECT_TRUE(busy.fake.events.empty()) << busy.fake.events.front();
    EXPECT_EQ(busy.fake.passwordPopup->fileName, "b.fogwound");

    // The controller went before the answer came.
    auto gone = std::make_unique<ControllerRig>();
    gone->fake.answerFileChooserLater = true;
    gone->trigger(kDecryptFileMenuItemTag);
    // The answer callback is taken out before the controller is destroyed and called afterwards.
    // The rig itself stays, so its fake can still be asked whether a popup was made.
    auto answer = std::move(gone->fake.pendingFileChooser);
    gone->controller.reset();
    answer({ "/home/ann/Downloads/a.fogwound" });
    EXPECT_EQ(gone->fake.passwordPopup, nullptr);
}

} // namespace
} // namespace ufw::test

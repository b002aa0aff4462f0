// The QMenu that shows the status menu model: order, tags, titles, enabled flags.

#include "QtStatusMenu.h"
#include "GuiTestApplication.h"
#include "StatusItemControllerFakes.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace ufw::test {
namespace {

// Renders each action as one string, so runs of the menu can be compared at once. The tag is the
// integer in the action's data: an enabled Quit item with tag 6 becomes "Quit Unfogwinder [6] on".
QStringList actionLines(const QMenu& menu)
{
    QStringList lines;
    for (const QAction* action : menu.actions()) {
        lines << (action->isSeparator() ? QStringLiteral("---")
                                        : QStringLiteral("%1 [%2] %3")
                                              .arg(action->text())
                                              .arg(action->data().toInt())
                                              .arg(action->isEnabled() ? QStringLiteral("on") : QStringLiteral("off")));
    }
    return lines;
}

TEST(QtStatusMenu, mirrorsTheModelThroughAWholeJob)
{
    guiApplication();
    ControllerRig rig;
    QtStatusMenu shown(rig.menu);
    std::vector<MenuAction> performed;
    // Passes the action on to the controller as well as recording it, which closes the loop from
    // click to changed model to updated menu.
    shown.setCallbacks({ {}, {}, [&](MenuAction action) {
                            performed.push_back(action);
                            rig.controller->performMenuAction(action);
                        } });
    ASSERT_EQ(shown.menu()->actions().size(), rig.menu.count());
    EXPECT_EQ(actionLines(*shown.menu()).front(), QStringLiteral("Decrypt File\u2026 [1] on"));
    EXPECT_EQ(actionLines(*shown.menu()).back(), QStringLiteral("Quit Unfogwinder [6] on"));

    // The scripted job reports 30 percent and returns a result without looking at the cancel
    // token, so the cancel further down meets a job that has already finished its work.
    rig.fake.jobRun = [](const SecureBytes&, const PercentageBlock& block, const CancelToken&) -> JobResult {
        block(30);
        return std::string("/home/ann/Downloads/result");
    };
    rig.startJob();
    QStringList top = actionLines(*shown.menu()).mid(0, 3);
    EXPECT_EQ(top,
        (QStringList {
            QStringLiteral("In Progress (0%) [234] off"), QStringLiteral("Cancel [477] on"), QStringLiteral("---") }));
    EXPECT_EQ(actionLines(*shown.menu()).back(), QStringLiteral("Quit Unfogwinder [6] off"));

    rig.fake.runBackground();
    // Runs only the first queued task, the progress report. runMainQueue() would drain the job's
    // end too, and the menu could not be seen at 30 percent.
    rig.fake.mainQueue.front()();
    rig.fake.mainQueue.pop_front();
    EXPECT_EQ(shown.menu()->actions().front()->text(), QStringLiteral("In Progress (30%)"));

    shown.menu()->actions().at(1)->trigger(); // Cancel
    EXPECT_EQ(performed, std::vector<MenuAction> { MenuAction::cancelMenuItemClicked });
    // Two lines are enough now: the Cancel item is gone and the separator follows the status line
    // directly.
    top = actionLines(*shown.menu()).mid(0, 2);
    EXPECT_EQ(top, (QStringList { QStringLiteral("Cancelling\u2026 [235] off"), QStringLiteral("---") }));

    rig.fake.runMainQueue();
    EXPECT_EQ(actionLines(*shown.menu()).front(), QStringLiteral("Decrypt File\u2026 [1] on"));
    EXPECT_EQ(actionLines(*shown.menu()).back(), QStringLiteral("Quit Unfogwinder [6] on"));
    EXPECT_EQ(shown.menu()->actions().size(), rig.menu.count());
}

TEST(QtStatusMenu, disabledItemsDoNotActEvenWhenTriggered)
{
    guiApplication();
    ControllerRig rig;
    QtStatusMenu shown(rig.menu);
    std::vector<MenuAction> performed;
    shown.setCallbacks({ {}, {}, [&](MenuAction action) { performed.push_back(action); } });
    rig.startJob();
    // QAction::trigger() emits nothing while the action is disabled, so the recording callback
    // must stay silent.
    shown.menu()->actions().back()->trigger(); // Quit, disabled during the job
    shown.menu()->actions().front()->trigger(); // the status line has no action
    EXPECT_TRUE(performed.empty());
}

TEST(QtStatusMenu, describesItsItemsForTheTestHook)
{
    guiApplication();
    ControllerRig rig;
    QtStatusMenu shown(rig.menu);
    // The status line and its separator go in above the fixed items, which moves Decrypt File from
    // index 0 to 2.
    rig.controller->insertTopMenuItem(
        QStringLiteral("Error: Decryption failed"), TopMenuItemType::TopMenuItemTypeError);
    const QStringList lines = shown.describe();
    // describe() puts tabs between title, tag and state, since titles contain blanks and colons
    // themselves.
    EXPECT_EQ(lines.at(0), QStringLiteral("Error: Decryption failed\t233\tdisabled"));
    EXPECT_EQ(lines.at(1), QStringLiteral("---"));
    EXPECT_EQ(lines.at(2), QStringLiteral("Decrypt File\u2026\t1\tenabled"));
}

} // namespace
} // namespace ufw::test

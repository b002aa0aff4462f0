// The status menu as the QMenu that the panel shows: order, tags in
// QAction::data(), titles and enabled states changed in place by the
// controller, through a whole job; choosing an item is triggering its action.

#include "GuiTestApplication.h"
#include "StatusItemControllerFakes.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace ufw::test {
namespace {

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

TEST(StatusMenuActions, theMenuThroughAWholeJob)
{
    ControllerRig rig;
    const int fixedItems = static_cast<int>(rig.menu.actions().size());
    EXPECT_EQ(actionLines(rig.menu).front(), QStringLiteral("Decrypt File\u2026 [1] on"));
    EXPECT_EQ(actionLines(rig.menu).back(), QStringLiteral("Quit Unfogwinder [6] on"));
    QAction* quit = rig.action(kQuitMenuItemTag);

    rig.fake.jobRun = [](const SecureBytes&, const PercentageBlock& block, const CancelToken&) -> JobResult {
        block(30);
        return std::string("/home/ann/Downloads/result");
    };
    rig.startJob();
    QStringList top = actionLines(rig.menu).mid(0, 3);
    EXPECT_EQ(top,
        (QStringList {
            QStringLiteral("In Progress (0%) [234] off"), QStringLiteral("Cancel [477] on"), QStringLiteral("---") }));
    EXPECT_EQ(actionLines(rig.menu).back(), QStringLiteral("Quit Unfogwinder [6] off"));
    EXPECT_EQ(rig.action(kQuitMenuItemTag), quit) << "the fixed items are changed in place";

    rig.fake.runBackground();
    rig.fake.mainQueue.front()();
    rig.fake.mainQueue.pop_front();
    EXPECT_EQ(rig.menu.actions().front()->text(), QStringLiteral("In Progress (30%)"));

    rig.menu.actions().at(1)->trigger(); // Cancel
    EXPECT_TRUE(rig.controller->cancelProgress());
    top = actionLines(rig.menu).mid(0, 2);
    EXPECT_EQ(top, (QStringList { QStringLiteral("Cancelling\u2026 [235] off"), QStringLiteral("---") }));

    rig.fake.runMainQueue();
    EXPECT_EQ(actionLines(rig.menu).front(), QStringLiteral("Decrypt File\u2026 [1] on"));
    EXPECT_EQ(actionLines(rig.menu).back(), QStringLiteral("Quit Unfogwinder [6] on"));
    EXPECT_EQ(rig.menu.actions().size(), fixedItems);
}

TEST(StatusMenuActions, disabledItemsDoNotActEvenWhenTriggered)
{
    ControllerRig rig;
    rig.startJob();
    rig.fake.events.clear();
    rig.menu.actions().back()->trigger(); // Quit, disabled during the job
    rig.menu.actions().front()->trigger(); // the status line has no action
    EXPECT_TRUE(rig.fake.events.empty());
    EXPECT_EQ(rig.statusLine(), "In Progress (0%)");
}

TEST(StatusMenuActions, openingAndClosingTheQMenuReachTheController)
{
    ControllerRig rig(StatusIcon::Kind::customView);
    rig.fake.jobRun = [](const SecureBytes&, const PercentageBlock&, const CancelToken&) -> JobResult {
        return jobFailure(JobError::decryptionFailed, "wrong password");
    };
    rig.startJob();
    rig.fake.runEverything();
    ASSERT_EQ(rig.statusLine(), "Error: Decryption failed");
    emit rig.menu.aboutToShow();
    EXPECT_TRUE(rig.fake.icon->highlighted);
    emit rig.menu.aboutToHide();
    // The end of tracking comes after the chosen item's action, from the main loop.
    EXPECT_EQ(rig.statusLine(), "Error: Decryption failed");
    ASSERT_TRUE(processEventsUntil([&rig] { return rig.statusLine().empty(); }, kPatientWaitMs));
    EXPECT_FALSE(rig.fake.icon->highlighted);
}

TEST(StatusMenuActions, describesItsItemsForTheTestHook)
{
    ControllerRig rig;
    rig.controller->insertTopMenuItem(
        QStringLiteral("Error: Decryption failed"), TopMenuItemType::TopMenuItemTypeError);
    const QStringList lines = describeMenu(rig.menu);
    EXPECT_EQ(lines.at(0), QStringLiteral("Error: Decryption failed\t233\tdisabled"));
    EXPECT_EQ(lines.at(1), QStringLiteral("---"));
    EXPECT_EQ(lines.at(2), QStringLiteral("Decrypt File\u2026\t1\tenabled"));
}

} // namespace
} // namespace ufw::test

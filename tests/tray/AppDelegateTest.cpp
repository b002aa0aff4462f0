// Start-up: the launch record, the first-launch popup shown once, and files opened
// before and after launching finished.

#include "AppDelegate.h"
#include "StatusItemControllerFakes.h"

#include "AutomaticDeletionHelper.h"
#include "InMemorySettingsStore.h"
#include "InternalInconsistency.h"
#include "SettingsStore.h"

#include <gtest/gtest.h>

namespace ufw::test {
namespace {

// Launches within one test share the settings store and nothing else, so a second launch sees what
// the first one recorded.
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override { setStandardSettings(std::make_shared<InMemorySettingsStore>()); }
    // Replaces the store once more, so that a test from another fixture does not find this test's
    // settings.
    void TearDown() override { setStandardSettings(std::make_shared<InMemorySettingsStore>()); }

    // One launch of the application over the same settings store.
    struct Launch : WithGuiApplication {
        // Runs the whole start-up in the constructor, with files arriving before or after
        // launching finishes. The delegate is gone when it returns; the controller and the fake
        // platform remain for the checks.
        explicit Launch(const QStringList& openedBeforeLaunch = {}, const QStringList& openedAfterLaunch = {})
        {
            StatusItemController::addFixedItems(menu);
            controller = std::make_unique<StatusItemController>(fake.platform(), menu);
            AppDelegate delegate(*controller);
            delegate.applicationWillFinishLaunching();
            if (!openedBeforeLaunch.isEmpty()) {
                delegate.applicationOpenFiles(openedBeforeLaunch);
                // Noted at this very moment, because finishing the launch may create the icon and
                // hide the difference.
                iconExistedWhenFilesArrived = fake.icon != nullptr;
            }
            delegate.applicationDidFinishLaunching();
            if (!openedAfterLaunch.isEmpty()) {
                delegate.applicationOpenFiles(openedAfterLaunch);
            }
        }
        FakePlatform fake;
        QMenu menu;
        // Declared after fake and menu, so it is destroyed before the two objects it was built on.
        std::unique_ptr<StatusItemController> controller;
        bool iconExistedWhenFilesArrived = false;
    };
};

TEST_F(AppDelegateTest, firstLaunchShowsTheFirstLaunchPopupOnce)
{
    {
        // The inner scope ends this launch before the second one starts, as two runs of the
        // program would.
        Launch first;
        EXPECT_EQ(first.fake.firstLaunchPopupsCreated, 1);
        EXPECT_TRUE(first.fake.firstLaunchPopup->visible);
        EXPECT_TRUE(standardSettings().boolForKey(kFirstLaunchDoneUserDefault));
        EXPECT_TRUE(standardSettings().object("OvLaunchInformationUserDefault").has_value());
    }
    Launch second;
    EXPECT_EQ(second.fake.firstLaunchPopupsCreated, 0);
}

TEST_F(AppDelegateTest, firstLaunchCausedByAnOpenedFileShowsThePasswordPopupInstead)
{
    // The file takes the place of the first-launch popup, yet the launch still counts as the
    // first: the flag is set, so the popup will not turn up next time.
    Launch first({ QStringLiteral("/home/ann/Downloads/a.fogwound") });
    EXPECT_FALSE(first.iconExistedWhenFilesArrived);
    EXPECT_EQ(first.fake.firstLaunchPopupsCreated, 0);
    EXPECT_TRUE(standardSettings().boolForKey(kFirstLaunchDoneUserDefault));
    ASSERT_NE(first.fake.passwordPopup, nullptr);
    EXPECT_TRUE(first.fake.passwordPopup->visible);
    EXPECT_EQ(first.controller->state(), StatusItemState::AwaitingPassword);
}

TEST_F(AppDelegateTest, openedFilesThatAreNotOneFogwoundFileDoNothingVisible)
{
    // Three ways to miss: two files at once, another extension, and the right extension in
    // capitals, which shows that the match is case-sensitive.
    const QStringList cases[] = {
        { QStringLiteral("/a/x.fogwound"), QStringLiteral("/a/y.fogwound") },
        { QStringLiteral("/a/notes.txt") },
        { QStringLiteral("/a/NOTES.FOGWOUND") },
    };
    for (const auto& files : cases) {
        SCOPED_TRACE(files.join(QLatin1Char(',')).toStdString());
        for (const bool beforeLaunch : { true, false }) {
            Launch launch(beforeLaunch ? files : QStringList {}, beforeLaunch ? QStringList {} : files);
            EXPECT_FALSE(launch.fake.hasEventIn({ "jobs.create", "dialogs.alert" }));
            EXPECT_EQ(launch.controller->state(), StatusItemState::Normal);
        }
    }
}

TEST_F(AppDelegateTest, fileOpenedAfterLaunchIsHandledAtOnceAndBusyStatesIgnoreIt)
{
    Launch launch({}, { QStringLiteral("/home/ann/Downloads/a.fogwound") });
    EXPECT_EQ(launch.controller->state(), StatusItemState::AwaitingPassword);
    // A second delegate on the same controller, which is already waiting for a password. The
    // will-finish step comes first, as opening files before it is an error.
    AppDelegate again(*launch.controller);
    again.applicationWillFinishLaunching();
    // Drops the events of the launch and of the first file, so that whatever is left would come
    // from the second file.
    launch.fake.events.clear();
    again.handleOpenedFiles({ QStringLiteral("/home/ann/Downloads/b.fogwound") });
    EXPECT_TRUE(launch.fake.events.empty());
}

TEST_F(AppDelegateTest, openFilesBeforeWillFinishLaunchingIsAnInternalInconsistency)
{
    // No Launch is used here, and a QMenu needs an application object to exist first.
    guiApplication();
    FakePlatform fake;
    QMenu menu;
    StatusItemController controller(fake.platform(), menu);
    AppDelegate delegate(controller);
    EXPECT_THROW(delegate.applicationOpenFiles({ QStringLiteral("/a/x.fogwound") }), InternalInconsistency);
}

} // namespace
} // namespace ufw::test

// The controller over the real job, granted folders and settings (only the desktop
// is faked): drops of the bundled examples decrypt to disk, and the job's own
// failure texts reach the status line.

#include "StatusItemControllerFakes.h"

#include "AlwaysAskHelper.h"
#include "AutomaticDeletionHelper.h"
#include "BookmarkHelper.h"
#include "CoreJobEnvironment.h"
#include "FileText.h"
#include "InMemorySettingsStore.h"
#include "SettingsStore.h"
#include "TemporaryDirectory.h"
#include "UsageGatherer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace ufw::test {
namespace {

namespace fs = std::filesystem;

class StatusItemControllerWithCoreJob : public ::testing::Test, WithGuiApplication {
protected:
    void SetUp() override
    {
        setStandardSettings(std::make_shared<InMemorySettingsStore>());
        fs::create_directories(in);
        fs::create_directories(out);
        StatusItemController::addFixedItems(menu);
        StatusItemPlatform platform = fake.platform();
        controller = std::make_unique<StatusItemController>(
            StatusItemPlatform { platform.icons, platform.popups, platform.screens, platform.applications,
                platform.dialogs, platform.dispatcher, platform.workspace, jobs },
            menu);
        controller->activateStatusItemAndShowFirstLaunchWindow(false);
        controller->setUpTargetAndActionForUpdateMenuItem();
    }
    void TearDown() override
    {
        controller.reset();
        setStandardSettings(std::make_shared<InMemorySettingsStore>());
    }

    fs::path example(const std::string& name)
    {
        const fs::path copy = in / name;
        fs::copy_file(fs::path(UFW_SOURCE_DIR) / "examples" / name, copy);
        return copy;
    }
    void drop(const fs::path& path) { emit fake.icon->filesDropped({ QString::fromStdString(path) }); }
    void decrypt(const char* password)
    {
        ASSERT_NE(fake.passwordPopup, nullptr);
        emit fake.passwordPopup->decryptClicked(QByteArray(password));
        fake.runEverything();
    }
    [[nodiscard]] std::string statusLine() const { return statusLineOf(menu); }

    TemporaryDirectory temporary;
    fs::path in = temporary / "in";
    fs::path out = temporary / "out";
    FakePlatform fake;
    CoreJobEnvironment jobs;
    QMenu menu;
    std::unique_ptr<StatusItemController> controller;
};

TEST_F(StatusItemControllerWithCoreJob, asksForTheDestinationByDefaultAndDecryptsThere)
{
    fake.folderChooserAnswer = out.string();
    drop(example("hello.fogwound"));
    ASSERT_EQ(controller->state(), StatusItemState::AwaitingPassword);
    decrypt("fogwinder-example");
    EXPECT_EQ(controller->state(), StatusItemState::Done);
    EXPECT_EQ(statusLine(), "");
    EXPECT_EQ(fileText(out / "hello" / "hello.txt"),
        "Hello from a .fogwound file!\nIf you can read this, Unfogwinder decrypted it.\n");
    EXPECT_TRUE(fake.lastChooser.has_value());
    EXPECT_EQ(fake.lastChooser->initialFolder, in.string());
    EXPECT_EQ(UsageGatherer::numberOfRecordedDecryptions(), 1u);
    EXPECT_TRUE(standardSettings().object("OvAlwaysAskUserDefault").has_value()) << "the getter stored its default";
}

TEST_F(StatusItemControllerWithCoreJob, grantedFolderWithoutAskingDecryptsBesideTheFile)
{
    AlwaysAskHelper::setAlwaysAsk(false);
    ASSERT_TRUE(BookmarkHelper::addUrl(temporary.string()));
    drop(example("hello-old.fogwound"));
    decrypt("fogwinder-example");
    EXPECT_FALSE(fake.lastChooser.has_value());
    EXPECT_EQ(controller->state(), StatusItemState::Done);
    EXPECT_TRUE(fs::exists(in / "hello-old" / "notes" / "list.txt"));
}

TEST_F(StatusItemControllerWithCoreJob, withoutAGrantedFolderTheChooserOpensEvenWhenNotAsking)
{
    AlwaysAskHelper::setAlwaysAsk(false);
    fake.folderChooserAnswer.reset();
    drop(example("hello.fogwound"));
    decrypt("fogwinder-example");
    EXPECT_TRUE(fake.lastChooser.has_value());
    EXPECT_EQ(controller->state(), StatusItemState::Normal);
    EXPECT_EQ(statusLine(), "");
    EXPECT_FALSE(fs::exists(in / "hello"));
}

TEST_F(StatusItemControllerWithCoreJob, wrongPasswordAsksAgainBeforeTheDestination)
{
    for (const char* name : { "hello.fogwound", "hello-old.fogwound" }) {
        SCOPED_TRACE(name);
        fake.folderChooserAnswer = out.string();
        fake.lastChooser.reset();
        const auto file = example(name);
        drop(file);
        decrypt("wrong password");
        EXPECT_FALSE(fake.lastChooser.has_value()) << "no destination is asked for a wrong password";
        EXPECT_EQ(controller->state(), StatusItemState::AwaitingPassword);
        ASSERT_NE(fake.passwordPopup, nullptr);
        EXPECT_TRUE(fake.passwordPopup->visible);
        EXPECT_EQ(fake.passwordPopup->fileName, name);
        EXPECT_EQ(fake.passwordPopup->errorMessage, "Wrong password \u2014 try again");
        // Said in the popup only: a notification would cover the popup while it asks.
        EXPECT_TRUE(fake.failureNotifications.empty()) << "no notification while the popup asks again";
        EXPECT_EQ(fake.icon->toolTips.back(), std::string(name) + ": Decryption failed");
        EXPECT_TRUE(fs::is_empty(out));

        // The right password then: the popup's error goes with the next showing.
        decrypt("fogwinder-example");
        EXPECT_EQ(controller->state(), StatusItemState::Done);
        EXPECT_EQ(fake.icon->toolTips.back(), "Decrypted " + std::string(name));
        EXPECT_TRUE(fake.failureNotifications.empty()) << "the job succeeded: no failure was notified";
        fs::remove_all(out);
        fs::create_directories(out);
    }
}

TEST_F(StatusItemControllerWithCoreJob, jobFailureTextsReachTheStatusLine)
{
    // The password opens the file, but its data is damaged further on.
    fake.folderChooserAnswer = out.string();
    const auto file = example("hello.fogwound");
    {
        std::fstream damage(file, std::ios::in | std::ios::out | std::ios::binary);
        damage.seekp(-20, std::ios::end);
        damage.put('\x5a');
    }
    drop(file);
    decrypt("fogwinder-example");
    EXPECT_EQ(controller->state(), StatusItemState::Error);
    EXPECT_EQ(statusLine(), "Error: Decryption failed");
    EXPECT_TRUE(fs::is_empty(out)) << "a failed job leaves nothing in the destination";
    ASSERT_EQ(fake.failureNotifications.size(), 1U);
    EXPECT_EQ(fake.failureNotifications[0], file.string() + ": Decryption failed");
    EXPECT_EQ(fake.icon->toolTips.back(), "hello.fogwound: Decryption failed");
}

TEST_F(StatusItemControllerWithCoreJob, cancelBeforeTheJobRunsLeavesTheDestinationAsItWas)
{
    // Cancel comes after Decrypt but before the background job starts (and so
    // before its key derivation ends): the job must not lower it and go on.
    fake.folderChooserAnswer = out.string();
    std::ofstream(out / "existing.txt") << "keep me";
    const auto file = example("hello.fogwound");
    drop(file);
    ASSERT_NE(fake.passwordPopup, nullptr);
    emit fake.passwordPopup->decryptClicked(QByteArray("fogwinder-example"));
    ASSERT_EQ(controller->state(), StatusItemState::InProgress);
    actionWithTag(menu, kCancelMenuItemTag)->trigger();
    fake.runEverything();
    EXPECT_EQ(controller->state(), StatusItemState::Normal);
    EXPECT_EQ(statusLine(), "");
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(out)) {
        names.push_back(item.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string> { "existing.txt" });
    EXPECT_TRUE(fs::exists(file));
    for (const auto& event : fake.events) {
        EXPECT_NE(event.rfind("workspace.notify", 0), 0u) << event;
    }
}

TEST_F(StatusItemControllerWithCoreJob, deletionSettingsDecideWhatBecomesOfTheEncryptedFile)
{
    fake.folderChooserAnswer = out.string();
    AutomaticDeletionHelper::setDeleteAfterDecryption(true);
    const auto file = example("hello.fogwound");
    drop(file);
    decrypt("fogwinder-example");
    EXPECT_EQ(controller->state(), StatusItemState::Done);
    EXPECT_FALSE(fs::exists(file)) << "the tray fills the request from its settings";
}

TEST_F(StatusItemControllerWithCoreJob, refusedPathsShowTheValidationTexts)
{
    drop(in / "missing.fogwound");
    EXPECT_EQ(statusLine(), "Error: File does not exist: missing.fogwound");
    EXPECT_EQ(controller->state(), StatusItemState::Error);

    const auto a = example("hello.fogwound");
    fs::create_directories(temporary / "elsewhere");
    const auto b = temporary / "elsewhere" / "b.txt";
    std::ofstream(b) << "x";
    emit fake.icon->filesDropped({ QString::fromStdString(a), QString::fromStdString(b) });
    EXPECT_EQ(statusLine(), "Error: Files not in same folder");
}

TEST_F(StatusItemControllerWithCoreJob, fileDeletedBeforeDecryptGivesAnErrorLine)
{
    fake.folderChooserAnswer = out.string();
    const auto file = example("hello.fogwound");
    drop(file);
    fs::remove(file);
    decrypt("fogwinder-example");
    EXPECT_EQ(controller->state(), StatusItemState::Error);
    EXPECT_EQ(statusLine().rfind("Error: ", 0), 0u) << statusLine();
    EXPECT_TRUE(fs::is_empty(out));
}

} // namespace
} // namespace ufw::test

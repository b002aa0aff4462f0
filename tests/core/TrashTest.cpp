/*
 * Exercises Trash::recycle against a real Trash folder inside a temporary home. Tests make items
 * under work/, hand them over, and check the reported location, the disk or the error. The fixture
 * points HOME and XDG_DATA_HOME at that home before the first test runs. Results arrive through a
 * callback, so tests read them only after Trash::waitForPendingHandOvers has returned. The home
 * and its Trash are shared by the suite, so each test uses item names of its own.
 */
#include "Trash.h"
#include "FileText.h"
#include "ScopedEnvironment.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

namespace ufw {
namespace {

namespace fs = std::filesystem;

// GLib reads the data folder once per process, so the whole suite shares one
// home whose data folder holds the Trash.
class TrashTest : public ::testing::Test {
protected:
    // The variables must be in place before the first hand-over. Setting them per test would come
    // too late for every test but the first, because GLib keeps the folder it read.
    static void SetUpTestSuite()
    {
        home = new test::TemporaryDirectory;
        fs::create_directories(home->path() / "data");
        homeVariable.emplace("HOME", home->string());
        dataHomeVariable.emplace("XDG_DATA_HOME", (home->path() / "data").string());
    }
    static void TearDownTestSuite()
    {
        // The suite owns this raw pointer. Emptying the optionals here ends the overrides with the
        // suite instead of at static destruction.
        delete home;
        home = nullptr;
        homeVariable.reset();
        dataHomeVariable.reset();
    }

    // Valid only between suite set-up and tear-down, because home is null outside that span.
    static fs::path trashFolder() { return home->path() / "data" / "Trash"; }

    fs::path makeItem(const std::string& relative, const std::string& contents = "data")
    {
        const fs::path path = home->path() / "work" / relative;
        fs::create_directories(path.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the contents are
        // written out before the path is returned.
        std::ofstream(path) << contents;
        return path;
    }

    struct Outcome {
        std::optional<std::string> location;
        std::optional<PlatformError> error;
        std::thread::id thread;
    };

    // Hands `path` over and waits for the completion.
    Outcome recycle(const fs::path& path, std::optional<FileIdentity> expected = std::nullopt)
    {
        Outcome outcome;
        Trash::recycle(
            path.string(),
            [&](const std::optional<std::string>& location, const PlatformError* error) {
                outcome.location = location;
                if (error != nullptr) {
                    // The error is copied, so the outcome does not depend on the pointer after the
                    // callback returns.
                    outcome.error = *error;
                }
                outcome.thread = std::this_thread::get_id();
            },
            expected);
        // The callback writes to the local outcome by reference, from another thread. Returning
        // before this wait could leave it writing to a dead object.
        Trash::waitForPendingHandOvers();
        return outcome;
    }

    static test::TemporaryDirectory* home;
    static std::optional<test::ScopedEnvironment> homeVariable;
    static std::optional<test::ScopedEnvironment> dataHomeVariable;
};

test::TemporaryDirectory* TrashTest::home = nullptr;
std::optional<test::ScopedEnvironment> TrashTest::homeVariable;
std::optional<test::ScopedEnvironment> TrashTest::dataHomeVariable;

TEST_F(TrashTest, a_file_lands_in_the_trash_with_its_info_file_off_the_callers_thread)
{
    const fs::path item = makeItem("a b%.txt", "contents");
    const Outcome outcome = recycle(item);
    ASSERT_FALSE(outcome.error.has_value()) << outcome.error->description;
    EXPECT_NE(outcome.thread, std::this_thread::get_id());
    EXPECT_FALSE(fs::exists(item));
    // The space and the percent sign stay as they are under files/. Only the Path line of the info
    // file escapes them: space (0x20) becomes %20 and % (0x25) becomes %25.
    const fs::path expected = trashFolder() / "files" / "a b%.txt";
    ASSERT_TRUE(outcome.location.has_value());
    EXPECT_EQ(*outcome.location, expected.string());
    EXPECT_EQ(test::fileText(expected), "contents");
    const std::string info = test::fileText(trashFolder() / "info" / "a b%.txt.trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
    // The freedesktop.org format escapes the original path as a URI path.
    const std::string escapedFolder = (home->path() / "work").string();
    // The folder part is compared unescaped, so the temporary path must hold only characters that
    // a URI path leaves alone. The closing newline proves that nothing follows the name.
    EXPECT_NE(info.find("Path=" + escapedFolder + "/a%20b%25.txt\n"), std::string::npos) << info;
    EXPECT_NE(info.find("DeletionDate="), std::string::npos);
}

TEST_F(TrashTest, items_of_the_same_name_get_their_own_places)
{
    const fs::path first = makeItem("one/same.txt", "first");
    const Outcome a = recycle(first);
    const fs::path second = makeItem("two/same.txt", "second");
    const Outcome b = recycle(second);
    ASSERT_TRUE(a.location && b.location);
    EXPECT_NE(*a.location, *b.location);
    EXPECT_EQ(test::fileText(*a.location), "first");
    EXPECT_EQ(test::fileText(*b.location), "second");
}

TEST_F(TrashTest, a_folder_goes_as_a_whole)
{
    makeItem("tree/sub/x", "x");
    const Outcome outcome = recycle(home->path() / "work" / "tree");
    ASSERT_TRUE(outcome.location.has_value());
    // Only the top folder was handed over, so finding sub/x below the reported location shows that
    // its contents moved along.
    EXPECT_EQ(test::fileText(fs::path(*outcome.location) / "sub" / "x"), "x");
    EXPECT_FALSE(fs::exists(home->path() / "work" / "tree"));
}

TEST_F(TrashTest, a_missing_item_reports_a_gio_error)
{
    const Outcome outcome = recycle(home->path() / "work" / "missing");
    EXPECT_FALSE(outcome.location.has_value());
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->domain, "GIO");
    EXPECT_FALSE(outcome.error->description.empty());
}

TEST_F(TrashTest, an_item_that_took_the_expected_one_s_name_stays)
{
    const fs::path item = makeItem("expected/item.txt", "original");
    struct stat status { };
    ASSERT_EQ(::lstat(item.c_str(), &status), 0);
    const FileIdentity original = FileIdentity::of(status);
    // Made while the original still exists, so the two files cannot share an inode number.
    // Deleting the original first could let the newcomer reuse it.
    const fs::path newcomer = makeItem("expected/newcomer.txt", "newcomer");
    fs::rename(newcomer, item);
    const Outcome refused = recycle(item, original);
    EXPECT_FALSE(refused.location.has_value());
    ASSERT_TRUE(refused.error.has_value());
    EXPECT_EQ(test::fileText(item), "newcomer");

    // The path is unchanged, but status now describes the newcomer. With that identity the same
    // call must succeed.
    ASSERT_EQ(::lstat(item.c_str(), &status), 0);
    const Outcome taken = recycle(item, FileIdentity::of(status));
    ASSERT_TRUE(taken.location.has_value());
    EXPECT_EQ(test::fileText(*taken.location), "newcomer");
}

TEST_F(TrashTest, waiting_covers_every_hand_over_started)
{
    std::mutex mutex;
    int completed = 0;
    for (int i = 0; i < 5; ++i) {
        const fs::path item = makeItem("many/" + std::to_string(i));
        Trash::recycle(item.string(), [&](const std::optional<std::string>& location, const PlatformError*) {
            // Callbacks run off this thread, so the counter needs the lock.
            std::lock_guard lock(mutex);
            completed += location ? 1 : 0;
        });
    }
    Trash::waitForPendingHandOvers();
    std::lock_guard lock(mutex);
    EXPECT_EQ(completed, 5);
    EXPECT_TRUE(fs::is_empty(home->path() / "work" / "many"));
}

} // namespace
} // namespace ufw

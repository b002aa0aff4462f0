/*
 * Checks the stored list of granted folders against a real file system: tests put records into the
 * list, resolve it, and compare both the results and the raw value left in the settings. The
 * fixture installs an in-memory store as the process-wide standard settings, which is how the
 * static BookmarkHelper functions and the test come to look at the same data. Records get in
 * either through addUrl or as hand-built lists of data and path, so the byte layout is pinned and
 * malformed input can be fed in. Resolving may write to the list, so many tests compare the stored
 * value before and after. The last test swaps in a file-backed store to check that records
 * persist.
 */
#include "BookmarkHelper.h"
#include "AutomaticDeletionHelper.h"
#include "BookmarkData.h"
#include "InMemorySettingsStore.h"
#include "InternalInconsistency.h"
#include "LogCapture.h"
#include "QSettingsStore.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace ufw {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for every test, so a test starts with its own empty store
// and its own directory, and no test depends on records left by another.
class BookmarkHelperTest : public ::testing::Test {
protected:
    BookmarkHelperTest()
        : _store(std::make_shared<InMemorySettingsStore>())
    {
        // The fixture keeps its own pointer to the store it installs, so a test can plant or read
        // raw values without going through BookmarkHelper.
        setStandardSettings(_store);
    }
    ~BookmarkHelperTest() override
    {
        // The maker and the standard settings are process-wide. Without this reset, the failing
        // maker that one test installs would still be in place for the tests after it, and their
        // addUrl calls would fail.
        bookmark::setBookmarkDataMakerForTesting({});
        setStandardSettings(nullptr);
    }

    // Missing parents are made too, so "ann/Projects" creates both levels. Asking for a folder
    // that exists already just returns its path.
    std::string folder(const std::string& name)
    {
        const fs::path path = _directory / name;
        fs::create_directories(path);
        return path.string();
    }

    // Gives nullopt only when the key is absent. An empty list is a value, and several tests
    // depend on telling the two apart.
    [[nodiscard]] std::optional<SettingsValue> stored() const { return _store->object(kBookmarkDataArrayUserDefault); }

    // An absent key and a value of another type both read as an empty list here, so a test that
    // must distinguish them has to compare stored() instead.
    [[nodiscard]] SettingsList storedRecords() const
    {
        const auto value = stored();
        return value && value->is<SettingsList>() ? *value->get<SettingsList>() : SettingsList {};
    }

    // This is more than a read: stale records are replaced in the store, or dropped when new data
    // cannot be made. Compare storedRecords() before and after a call to see which happened.
    static std::vector<ResolvedGrantedFolder> resolveAll()
    {
        return BookmarkHelper::resolveStoredBookmarksRefreshingStaleOnes();
    }

    // Puts a new, different folder where `path` was; the old one lives on elsewhere
    // so that the new one cannot reuse its inode.
    void replaceFolder(const std::string& path)
    {
        const std::string replacement = path + ".replacement";
        // The new folder is made while the old one still exists. Two folders that exist at the
        // same time on one file system have different inodes, so the stored device and inode
        // cannot match the newcomer by chance.
        fs::create_directory(replacement);
        // The path has to be vacated first. A rename straight onto it would delete an empty old
        // folder, and would fail on one with contents.
        fs::rename(path, path + ".original");
        fs::rename(replacement, path);
    }

    std::shared_ptr<InMemorySettingsStore> _store;
    test::TemporaryDirectory _directory;
};

// Builds the two-element list of one record. Both slots take any settings value, which lets the
// malformed cases put text where data belongs or a number where the path belongs.
SettingsValue record(SettingsValue data, SettingsValue path)
{
    SettingsList elements;
    elements.push_back(std::move(data));
    elements.push_back(std::move(path));
    return SettingsValue(std::move(elements));
}

// Emits the lowest byte first: the value 0x0102 with a byteCount of 2 appends 02, then 01. Bits
// above byteCount bytes are dropped. The count must stay at 8 or below, because shifting a 64-bit
// value by 64 or more is undefined.
void appendLittleEndian(SettingsBytes& out, std::uint64_t value, int byteCount)
{
    for (int i = 0; i < byteCount; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Version 1 of the stored data, written out by hand: records stored by earlier
// builds must keep resolving.
SettingsBytes versionOneData(
    std::uint64_t device, std::uint64_t inode, const std::string& path, std::uint8_t version = 1)
{
    // The fixed part takes 25 bytes: four magic letters, one version byte, eight for the device,
    // eight for the inode and four for the path length. A path of 10 bytes therefore gives 35
    // bytes in all. This must not follow later changes of the production encoder, since it stands
    // for data already on users' disks.
    SettingsBytes data = { 'U', 'F', 'W', 'B', version };
    appendLittleEndian(data, device, 8);
    appendLittleEndian(data, inode, 8);
    // The length counts bytes and no terminator is written. It is what makes a cut path or extra
    // trailing bytes detectable.
    appendLittleEndian(data, path.size(), 4);
    data.insert(data.end(), path.begin(), path.end());
    return data;
}

TEST_F(BookmarkHelperTest, an_absent_list_counts_zero_lists_nothing_and_stays_absent)
{
    EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 0u);
    EXPECT_TRUE(resolveAll().empty());
    EXPECT_TRUE(BookmarkHelper::resolvePathsOrOldPathsWhereResolutionFailed().empty());
    EXPECT_FALSE(BookmarkHelper::findUrlThatGivesAccessToFolder("/"));
    // Comes last on purpose: it shows that none of the four reads above created the key as a side
    // effect.
    EXPECT_FALSE(stored());
}

TEST_F(BookmarkHelperTest, an_empty_list_is_not_rewritten)
{
    _store->setObject(kBookmarkDataArrayUserDefault, SettingsList {});
    EXPECT_TRUE(resolveAll().empty());
    // Compares through stored(), because storedRecords() would give an empty list even if the key
    // had been removed.
    EXPECT_EQ(stored(), SettingsValue(SettingsList {}));
}

TEST_F(BookmarkHelperTest, an_added_folder_is_stored_as_data_and_path_and_resolves)
{
    const std::string projects = folder("Projects");
    ASSERT_TRUE(BookmarkHelper::addUrl(projects));

    const SettingsList records = storedRecords();
    // The size is asserted, not just expected, because the next line indexes the first record.
    ASSERT_EQ(records.size(), 1u);
    const auto* elements = records[0].get<SettingsList>();
    ASSERT_TRUE(elements);
    ASSERT_EQ(elements->size(), 2u);
    EXPECT_TRUE((*elements)[0].is<SettingsBytes>());
    EXPECT_EQ((*elements)[1], SettingsValue(projects));

    EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 1u);
    const auto results = resolveAll();
    ASSERT_EQ(results.size(), 1u);
    // The three parts are the folder found, the old path from the record, and the flag for
    // success. For a fresh record the first two name the same path.
    EXPECT_EQ(results[0], ResolvedGrantedFolder(FolderUrl(projects), projects, true));
    EXPECT_EQ(storedRecords(), records) << "a fresh record is written back unchanged";
}

TEST_F(BookmarkHelperTest, stored_data_has_the_versioned_layout_of_path_device_and_inode)
{
    const std::string projects = folder("Projects");
    struct stat status { };
    // The folder's identity is read independently of the code under test, so the expected bytes do
    // not come from the encoder being checked.
    ASSERT_EQ(::stat(projects.c_str(), &status), 0);
    ASSERT_TRUE(BookmarkHelper::addUrl(projects));
    const SettingsList records = storedRecords();
    ASSERT_EQ(records.size(), 1u);
    // Comparing the whole record pins field order, field widths and byte order at once, as well as
    // the plain path in the second element.
    EXPECT_EQ(records[0], record(versionOneData(status.st_dev, status.st_ino, projects), projects));
}

TEST_F(BookmarkHelperTest, hand_written_version_one_data_resolves_fresh)
{
    const std::string projects = folder("Projects");
    struct stat status { };
    ASSERT_EQ(::stat(projects.c_str(), &status), 0);
    const SettingsValue stored = record(versionOneData(status.st_dev, status.st_ino, projects), projects);
    _store->setObject(kBookmarkDataArrayUserDefault, SettingsList { stored });

    test::LogCapture log;
    const auto results = resolveAll();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].resolved());
    // Fresh data must come back byte for byte. A rewrite here would mean that a matching device
    // and inode had been taken for stale.
    EXPECT_EQ(storedRecords(), SettingsList { stored });
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(BookmarkHelperTest, adding_normalises_the_path)
{
    const std::string projects = folder("Projects");
    struct Case {
        std::string given;
    };
    // Trailing slashes, a "." step and a ".." that leaves the folder and enters it again must all
    // collapse to the same stored path, the one folder() returned.
    const Case cases[]
        = { { projects + "/" }, { projects + "//" }, { projects + "/./" }, { projects + "/../Projects" } };
    for (const auto& c : cases) {
        // Clears the record of the previous case. The comparison below expects exactly one entry
        // and would otherwise see two from the second case on.
        BookmarkHelper::removeAllData();
        ASSERT_TRUE(BookmarkHelper::addUrl(c.given)) << c.given;
        EXPECT_EQ(BookmarkHelper::resolvePathsOrOldPathsWhereResolutionFailed(),
            std::vector<StringAndBoolean> { StringAndBoolean(projects, true) })
            << c.given;
    }
}

TEST_F(BookmarkHelperTest, adding_what_is_no_existing_folder_fails_logs_and_leaves_the_list)
{
    const std::string kept = folder("Kept");
    // One good record goes in first, so that a failed add which clears or rewrites the list would
    // be noticed.
    ASSERT_TRUE(BookmarkHelper::addUrl(kept));
    const SettingsList before = storedRecords();
    const std::string file = (_directory / "file.txt").string();
    // The temporary stream closes at the end of this statement, so the file is on disk before
    // addUrl looks at it.
    std::ofstream(file) << "x";
    fs::create_symlink(_directory / "missing", _directory / "dangling");

    for (const std::string& path : { (_directory / "missing").string(), file, (_directory / "dangling").string(),
             std::string("relative/folder"), std::string() }) {
        test::LogCapture log;
        EXPECT_FALSE(BookmarkHelper::addUrl(path)) << path;
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 2u) << path;
        EXPECT_EQ(lines[0], "Unable to create bookmark data from URL: " + path);
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test. The rest of the message depends on the failure and is left open.
        EXPECT_EQ(lines[1].rfind("Error:\n", 0), 0u) << lines[1];
        EXPECT_EQ(storedRecords(), before) << path;
    }
}

TEST_F(BookmarkHelperTest, finds_the_stored_folder_by_character_prefix)
{
    const std::string projects = folder("ann/Projects");
    ASSERT_TRUE(BookmarkHelper::addUrl(projects));
    struct Case {
        std::string target;
        bool found;
    };
    // Targets are compared as text and need not exist: neither "Projects/2024" nor "Projects2" is
    // ever created. A parent of the stored folder does not match, because the stored path has to
    // be the prefix of the target and not the reverse.
    const Case cases[] = {
        { projects, true },
        { projects + "/2024", true },
        { projects + "2", true }, // a character prefix, not a component prefix
        { (_directory / "ann").string(), false },
        { "/", false },
    };
    for (const auto& c : cases) {
        const auto url = BookmarkHelper::findUrlThatGivesAccessToFolder(c.target);
        EXPECT_EQ(url.has_value(), c.found) << c.target;
        if (url) {
            EXPECT_EQ(url->path(), projects);
        }
    }
}

// Both stored paths are prefixes of the target, so list order decides and not the longest match.
// Adding the same two folders in reverse order flips the answer, which rules out a rule based on
// length.
TEST_F(BookmarkHelperTest, of_two_folders_that_contain_the_target_the_first_added_wins)
{
    const std::string outer = folder("a");
    const std::string inner = folder("a/b");
    const std::string target = inner + "/c";

    ASSERT_TRUE(BookmarkHelper::addUrl(outer));
    ASSERT_TRUE(BookmarkHelper::addUrl(inner));
    EXPECT_EQ(BookmarkHelper::findUrlThatGivesAccessToFolder(target), FolderUrl(outer));

    BookmarkHelper::removeAllData();
    ASSERT_TRUE(BookmarkHelper::addUrl(inner));
    ASSERT_TRUE(BookmarkHelper::addUrl(outer));
    EXPECT_EQ(BookmarkHelper::findUrlThatGivesAccessToFolder(target), FolderUrl(inner));
}

TEST_F(BookmarkHelperTest, the_same_folder_may_be_stored_twice)
{
    const std::string projects = folder("Projects");
    ASSERT_TRUE(BookmarkHelper::addUrl(projects));
    ASSERT_TRUE(BookmarkHelper::addUrl(projects));
    // Adding does not look for duplicates, so the count and the resolution both report two entries
    // for the one folder.
    EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 2u);
    EXPECT_EQ(resolveAll().size(), 2u);
}

// A folder that is gone (moved away, deleted, its volume unmounted, or a file in
// its place) does not resolve: it keeps its place and old path, flag false, and
// is stored unchanged and offered again later.
TEST_F(BookmarkHelperTest, a_folder_that_is_gone_stays_unresolved_with_its_old_path)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> makeGone;
    };
    // The folders are empty, which is why the plain remove works on them. The third case has to
    // remove the folder before a file can be created under its name.
    const Case cases[] = {
        { "moved", [](const std::string& path) { fs::rename(path, path + ".moved"); } },
        { "deleted", [](const std::string& path) { fs::remove(path); } },
        { "file in its place",
            [](const std::string& path) {
                fs::remove(path);
                std::ofstream(path) << "not a folder";
            } },
    };
    for (const auto& c : cases) {
        BookmarkHelper::removeAllData();
        // The case name is part of each folder name, so what an earlier case left behind in the
        // shared temporary directory cannot collide with this one.
        const std::string before = folder(std::string("before ") + c.name);
        const std::string gone = folder(std::string("gone ") + c.name);
        const std::string after = folder(std::string("after ") + c.name);
        ASSERT_TRUE(BookmarkHelper::addUrl(before));
        ASSERT_TRUE(BookmarkHelper::addUrl(gone));
        ASSERT_TRUE(BookmarkHelper::addUrl(after));
        const SettingsList records = storedRecords();
        c.makeGone(gone);

        // The second round reads what the first one left in the store. It shows that a failed
        // resolution does not wear the record down, and that the old path is still there to
        // report.
        for (int round = 0; round < 2; ++round) {
            test::LogCapture log;
            const auto results = resolveAll();
            ASSERT_EQ(results.size(), 3u) << c.name;
            EXPECT_EQ(results[0], ResolvedGrantedFolder(FolderUrl(before), before, true)) << c.name;
            EXPECT_EQ(results[1], ResolvedGrantedFolder(std::nullopt, gone, false)) << c.name;
            EXPECT_EQ(results[2], ResolvedGrantedFolder(FolderUrl(after), after, true)) << c.name;
            EXPECT_EQ(storedRecords(), records) << c.name;
            const auto lines = log.lines();
            // One line for three records: only the missing folder is reported, and its neighbours
            // resolve silently.
            ASSERT_EQ(lines.size(), 1u) << c.name;
            EXPECT_EQ(lines[0].rfind("Unable to resolve bookmark data. Using old path " + gone + ". Error: ", 0), 0u)
                << lines[0];
        }
        // The target equals the old path of the record exactly, yet nothing is found, because an
        // unresolved record grants no access.
        EXPECT_FALSE(BookmarkHelper::findUrlThatGivesAccessToFolder(gone)) << c.name;
    }
}

TEST_F(BookmarkHelperTest, a_folder_that_comes_back_resolves_again)
{
    const std::string projects = folder("Projects");
    ASSERT_TRUE(BookmarkHelper::addUrl(projects));
    // A rename keeps the inode, so when the folder returns it still matches the stored device and
    // inode. No new data is needed.
    fs::rename(projects, projects + ".away");
    ASSERT_FALSE(resolveAll().at(0).resolved());
    fs::rename(projects + ".away", projects);
    EXPECT_EQ(resolveAll().at(0), ResolvedGrantedFolder(FolderUrl(projects), projects, true));
}

TEST_F(BookmarkHelperTest, a_replaced_folder_is_stale_and_its_data_is_made_again)
{
    const std::string projects = folder("Projects");
    ASSERT_TRUE(BookmarkHelper::addUrl(projects));
    const SettingsList original = storedRecords();
    replaceFolder(projects);

    test::LogCapture log;
    const auto results = resolveAll();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], ResolvedGrantedFolder(FolderUrl(projects), projects, true));
    const SettingsList refreshed = storedRecords();
    ASSERT_EQ(refreshed.size(), 1u);
    // The path is the same as before, so only the device and inode inside the data can make the
    // difference.
    EXPECT_NE(refreshed, original) << "stale data must be replaced";
    EXPECT_TRUE(log.lines().empty());

    struct stat status { };
    ASSERT_EQ(::stat(projects.c_str(), &status), 0);
    EXPECT_EQ(*refreshed[0].get<SettingsList>()->at(0).get<SettingsBytes>(),
        versionOneData(status.st_dev, status.st_ino, projects))
        << "the new data names the folder now at the path";

    // With the new inode stored, the second resolution finds a match and has no reason to write
    // different data.
    EXPECT_EQ(resolveAll(), results);
    EXPECT_EQ(storedRecords(), refreshed) << "once refreshed the record is fresh";
}

TEST_F(BookmarkHelperTest, a_stale_record_whose_data_cannot_be_made_again_is_dropped)
{
    const std::string first = folder("first");
    const std::string stale = folder("stale");
    const std::string last = folder("last");
    ASSERT_TRUE(BookmarkHelper::addUrl(first));
    ASSERT_TRUE(BookmarkHelper::addUrl(stale));
    ASSERT_TRUE(BookmarkHelper::addUrl(last));
    const SettingsList records = storedRecords();
    replaceFolder(stale);
    // Installed after the three adds, which need the real maker. The first and last folders still
    // resolve below, which shows that the maker is not needed for fresh records.
    bookmark::setBookmarkDataMakerForTesting([](const std::string& path, PlatformError* error) {
        *error = PlatformError::fromErrno(ENOENT, "Unable to read the folder", path);
        return std::optional<SettingsBytes>();
    });

    test::LogCapture log;
    const auto results = resolveAll();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].path(), first);
    EXPECT_EQ(results[1].path(), last);
    // Only the middle record goes, and its neighbours keep their order and bytes. This differs
    // from a folder that is gone, whose record is kept: here the folder exists, but no data for it
    // can be stored.
    EXPECT_EQ(storedRecords(), (SettingsList { records[0], records[2] }));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Unable to create new bookmark data for previously stale bookmark data, from URL: " + stale);
    EXPECT_EQ(lines[1].rfind("Error:\n", 0), 0u);
    EXPECT_EQ(lines[2], "Continuing loop.");
}

// Hand-edited or foreign records never crash a resolution: they read as data
// that does not resolve, keep their place and are stored unchanged.
TEST_F(BookmarkHelperTest, undecodable_records_are_unresolved_and_kept)
{
    const std::string projects = folder("Projects");
    struct stat status { };
    ASSERT_EQ(::stat(projects.c_str(), &status), 0);
    // The damaged variants start from a valid encoding of a folder that exists, so the single
    // change made to each one is the only reason for it not to resolve.
    SettingsBytes wrongMagic = versionOneData(status.st_dev, status.st_ino, projects);
    wrongMagic[0] = 'X';
    SettingsBytes truncated = versionOneData(status.st_dev, status.st_ino, projects);
    // The length field still states the full path, so it now asks for one byte more than there is.
    // The overlong variant is the reverse, with one byte left over.
    truncated.pop_back();
    SettingsBytes overlong = versionOneData(status.st_dev, status.st_ino, projects);
    overlong.push_back('/');
    const SettingsBytes valid = versionOneData(status.st_dev, status.st_ino, projects);
    // The length covers the NUL and the "x" after it, so the layout is consistent and only the
    // embedded NUL is wrong. Passed on as a C string, the path would end at the NUL and name the
    // real folder.
    SettingsBytes withNul = versionOneData(status.st_dev, status.st_ino, projects + std::string(1, '\0') + "x");

    struct Case {
        const char* name;
        SettingsValue stored;
        // The path is recovered from the second element even if the data is unusable. It is empty
        // when the record is not a list of exactly two elements, or when the second one is not
        // text.
        std::string oldPath;
    };
    const Case cases[] = {
        { "empty data", record(SettingsBytes {}, projects), projects },
        { "random bytes", record(SettingsBytes { 0xde, 0xad, 0xbe, 0xef, 0x00, 0xff }, projects), projects },
        { "wrong magic", record(wrongMagic, projects), projects },
        { "unknown version", record(versionOneData(status.st_dev, status.st_ino, projects, 2), projects), projects },
        { "header only", record(SettingsBytes(valid.begin(), valid.begin() + 5), projects), projects },
        { "truncated path", record(truncated, projects), projects },
        { "trailing bytes", record(overlong, projects), projects },
        { "relative path", record(versionOneData(status.st_dev, status.st_ino, "Projects"), projects), projects },
        { "path with a NUL", record(withNul, projects), projects },
        { "data as text", record(SettingsValue(projects), projects), projects },
        { "path as number", record(versionOneData(status.st_dev, status.st_ino, projects), std::int64_t { 7 }), "" },
        { "three elements",
            SettingsValue(SettingsList { versionOneData(status.st_dev, status.st_ino, projects), projects, projects }),
            "" },
        { "one element", SettingsValue(SettingsList { versionOneData(status.st_dev, status.st_ino, projects) }), "" },
        { "not a list", SettingsValue(projects), "" },
        { "a map", SettingsValue(SettingsMap { { "path", projects } }), "" },
    };
    for (const auto& c : cases) {
        // A good record follows the bad one, so a resolution that stopped or threw at the bad one
        // would fail the check of the second result.
        const SettingsList list { c.stored, record(versionOneData(status.st_dev, status.st_ino, projects), projects) };
        _store->setObject(kBookmarkDataArrayUserDefault, list);
        test::LogCapture log;
        const auto results = resolveAll();
        ASSERT_EQ(results.size(), 2u) << c.name;
        EXPECT_EQ(results[0], ResolvedGrantedFolder(std::nullopt, c.oldPath, false)) << c.name;
        EXPECT_TRUE(results[1].resolved()) << c.name;
        EXPECT_EQ(storedRecords(), list) << c.name;
        EXPECT_EQ(log.count("Unable to resolve bookmark data. Using old path " + c.oldPath + ". Error: "), 1u)
            << c.name;
        EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 2u) << c.name;
        // The lookup must step over the unresolved record and answer from the second one.
        EXPECT_EQ(BookmarkHelper::findUrlThatGivesAccessToFolder(projects + "/sub"), FolderUrl(projects)) << c.name;
    }
}

TEST_F(BookmarkHelperTest, a_list_of_another_type_reads_as_absent_and_is_replaced_at_the_next_write)
{
    const std::string projects = folder("Projects");
    const SettingsValue wrongTypes[]
        = { SettingsValue(projects), SettingsValue(true), SettingsValue(std::int64_t { 3 }),
              SettingsValue(SettingsBytes { 1, 2, 3 }), SettingsValue(SettingsMap { { "0", projects } }) };
    // A value of the wrong type survives reading, and only addUrl overwrites it, with a new list
    // that holds just the added folder.
    for (const auto& wrong : wrongTypes) {
        _store->setObject(kBookmarkDataArrayUserDefault, wrong);
        EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 0u) << wrong.description();
        EXPECT_TRUE(resolveAll().empty()) << wrong.description();
        EXPECT_FALSE(BookmarkHelper::findUrlThatGivesAccessToFolder(projects)) << wrong.description();
        EXPECT_EQ(stored(), wrong) << "listing writes nothing back";

        ASSERT_TRUE(BookmarkHelper::addUrl(projects));
        EXPECT_EQ(storedRecords().size(), 1u) << wrong.description();
        EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 1u);
    }
}

TEST_F(BookmarkHelperTest, removing_by_index_keeps_the_order_of_the_others)
{
    const std::string a = folder("a");
    const std::string b = folder("b");
    const std::string c = folder("c");
    for (const auto& path : { a, b, c }) {
        ASSERT_TRUE(BookmarkHelper::addUrl(path));
    }
    BookmarkHelper::removeUrlAtIndex(1);
    EXPECT_EQ(BookmarkHelper::resolvePathsOrOldPathsWhereResolutionFailed(),
        (std::vector<StringAndBoolean> { StringAndBoolean(a, true), StringAndBoolean(c, true) }));
    // The list is now a and c, so index 1 means c. Indexes refer to the current list and shift
    // after a removal.
    BookmarkHelper::removeUrlAtIndex(1);
    BookmarkHelper::removeUrlAtIndex(0);
    EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 0u);
    // Taking out the last record leaves an empty list under the key, whereas removeAllData removes
    // the key itself.
    EXPECT_EQ(stored(), SettingsValue(SettingsList {}));
}

TEST_F(BookmarkHelperTest, removing_without_records_or_past_the_end_fails_its_checks)
{
    struct Case {
        const char* name;
        std::optional<SettingsValue> stored;
        std::size_t index;
        const char* description;
    };
    const std::string a = folder("a");
    const SettingsList one { record(SettingsBytes {}, a) };
    // An absent key, an empty list and a value of another type fail the same check, since none of
    // them offers a record. In the last case index 1 is the first one past a list of one.
    const Case cases[] = {
        { "absent", std::nullopt, 0, "data expected when calling this method" },
        { "empty", SettingsValue(SettingsList {}), 0, "data expected when calling this method" },
        { "wrong type", SettingsValue("text"), 0, "data expected when calling this method" },
        { "past the end", SettingsValue(one), 1, "invalid index" },
    };
    for (const auto& c : cases) {
        if (c.stored) {
            _store->setObject(kBookmarkDataArrayUserDefault, *c.stored);
        } else {
            _store->removeObject(kBookmarkDataArrayUserDefault);
        }
        test::LogCapture log;
        EXPECT_THROW(BookmarkHelper::removeUrlAtIndex(c.index), InternalInconsistency) << c.name;
        EXPECT_TRUE(log.contains(c.description)) << c.name;
        // The checks run before the write, so a refused removal leaves even a value of the wrong
        // type as it was.
        EXPECT_EQ(stored(), c.stored) << c.name;
    }
}

TEST_F(BookmarkHelperTest, removing_all_data_removes_the_key)
{
    ASSERT_TRUE(BookmarkHelper::addUrl(folder("a")));
    BookmarkHelper::removeAllData();
    EXPECT_FALSE(stored());
    EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 0u);
}

TEST_F(BookmarkHelperTest, folder_rows_carry_the_same_paths_and_flags_as_the_resolution)
{
    const std::string kept = folder("kept");
    const std::string gone = folder("gone");
    // The folder that will vanish is added first, so the expected order shows that failed rows
    // stay in place and are not moved behind the good ones.
    ASSERT_TRUE(BookmarkHelper::addUrl(gone));
    ASSERT_TRUE(BookmarkHelper::addUrl(kept));
    fs::remove(gone);
    EXPECT_EQ(BookmarkHelper::resolvePathsOrOldPathsWhereResolutionFailed(),
        (std::vector<StringAndBoolean> { StringAndBoolean(gone, false), StringAndBoolean(kept, true) }));
}

// Through the settings file of the application: records survive a relaunch, and
// a hand-edited value of another type reads as no folders and is replaced.
TEST_F(BookmarkHelperTest, records_survive_a_relaunch_and_hand_edited_values_are_replaced)
{
    const std::string projects = folder("Projects");
    const std::string file = (_directory / "settings" / "unfogwinder.conf").string();
    fs::create_directories(_directory / "settings");

    setStandardSettings(std::make_shared<QSettingsStore>(file));
    ASSERT_TRUE(BookmarkHelper::addUrl(projects));
    // A second store object on the same file plays the part of the next launch: the record can
    // only come from disk.
    setStandardSettings(std::make_shared<QSettingsStore>(file));
    EXPECT_EQ(BookmarkHelper::resolvePathsOrOldPathsWhereResolutionFailed(),
        std::vector<StringAndBoolean> { StringAndBoolean(projects, true) });

    // The store is let go before the file is edited by hand, so that no live settings object can
    // write its own state over the edit.
    setStandardSettings(nullptr);
    std::ofstream(file, std::ios::trunc) << "[General]\nOvBookmarkDataArrayUserDefault=hand edited\n";
    setStandardSettings(std::make_shared<QSettingsStore>(file));
    EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 0u);
    EXPECT_TRUE(resolveAll().empty());
    ASSERT_TRUE(BookmarkHelper::addUrl(projects));
    // Opening the file once more shows that the replacement of the hand-edited value reached the
    // disk and not just the memory of the previous store.
    setStandardSettings(std::make_shared<QSettingsStore>(file));
    EXPECT_EQ(BookmarkHelper::numberOfStoredUrls(), 1u);
    EXPECT_EQ(resolveAll().at(0), ResolvedGrantedFolder(FolderUrl(projects), projects, true));
}

} // namespace
} // namespace ufw

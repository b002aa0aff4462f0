/*
 * Tests a settings store that keeps typed values in a Qt settings file. Most tests write through
 * one store and read through a second one opened on the same file, which stands for a new launch
 * or another process. Others start from a file edited by hand, write from a forked child or use
 * several threads at once. The stores work in temporary folders, and the last test checks how the
 * default file path follows from the environment.
 */
#include "QSettingsStore.h"
#include "AutomaticDeletionHelper.h"
#include "ConsoleLoggingHelper.h"
#include "FileText.h"
#include "ScopedEnvironment.h"
#include "TemporaryDirectory.h"
#include "UsageGatherer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace ufw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Wraps the values in a list; calls can be nested, which is how the tables below build lists of
// lists.
SettingsValue list(std::initializer_list<SettingsValue> values)
{
    SettingsList result;
    for (const auto& value : values) {
        result.push_back(value);
    }
    return SettingsValue(std::move(result));
}

using test::ScopedEnvironment;

// The odd 123 milliseconds are there to reveal a store that keeps only whole seconds, since dates
// are compared for equality.
const SettingsDate kDate = SettingsDate(std::chrono::milliseconds(1'767'052'800'123));

// Every value is read twice: from the store that wrote it, and from a new store that can only know
// it from the file.
TEST(qsettings_store, every_type_survives_a_new_launch)
{
    SettingsMap nestedMap;
    nestedMap.emplace("flag", SettingsValue(true));
    nestedMap.emplace("number", SettingsValue(std::int64_t { 7 }));
    nestedMap.emplace("text", SettingsValue("42")); // a string inside a container stays one
    nestedMap.emplace("when", SettingsValue(kDate));
    nestedMap.emplace("list", list({ SettingsValue(1.5), SettingsValue("x") }));
    SettingsMap launches;
    // The keys contain dots, which must come back as part of the key.
    launches.emplace("1.0", SettingsValue(kDate));
    launches.emplace("1.1", SettingsValue(kDate + 1s));

    struct Case {
        std::string key;
        SettingsValue value;
    };
    // Many cases are values a text format can confuse: 1.0 with the integer 1, an empty text or
    // list with a missing one, a one-element list with its element. Commas and a leading "@" have
    // a meaning of their own in Qt's settings files, and unquoted spaces at the ends would be
    // trimmed. The two integer limits would lose digits if they passed through a double.
    const Case cases[] = {
        { "true", SettingsValue(true) },
        { "false", SettingsValue(false) },
        { "zero", SettingsValue(std::int64_t { 0 }) },
        { "negative", SettingsValue(std::int64_t { -5 }) },
        { "largest", SettingsValue(std::numeric_limits<std::int64_t>::max()) },
        { "smallest", SettingsValue(std::numeric_limits<std::int64_t>::min()) },
        { "whole double", SettingsValue(1.0) },
        { "half", SettingsValue(0.5) },
        { "huge double", SettingsValue(-2.5e10) },
        { "tiny double", SettingsValue(1e-300) },
        { "text", SettingsValue("hello") },
        { "empty text", SettingsValue("") },
        { "text with comma", SettingsValue("a, b") },
        { "text with at", SettingsValue("@Variant(x)") },
        { "text with spaces", SettingsValue("  padded  ") },
        { "text with line feed", SettingsValue("line\nnext") },
        { "unicode", SettingsValue("Caf\xC3\xA9 \xE2\x9C\x93") },
        { "date", SettingsValue(kDate) },
        { "bytes", SettingsValue(SettingsBytes { 0x00, 0xff, 0x10, '=', ',' }) },
        { "empty bytes", SettingsValue(SettingsBytes {}) },
        { "empty list", SettingsValue(SettingsList {}) },
        { "one element list", list({ SettingsValue(std::int64_t { 3 }) }) },
        { "usage records",
            list({ list({ SettingsValue(kDate), SettingsValue(false) }),
                list({ SettingsValue(kDate + 1s), SettingsValue(true) }) }) },
        { "one usage record", list({ list({ SettingsValue(kDate), SettingsValue(true) }) }) },
        { "mixed list",
            list({ SettingsValue(true), SettingsValue(std::int64_t { 2 }), SettingsValue(2.5), SettingsValue("three"),
                SettingsValue(kDate), SettingsValue(SettingsBytes { 1, 2 }) }) },
        { "map", SettingsValue(nestedMap) },
        { "launches", SettingsValue(launches) },
        { "empty map", SettingsValue(SettingsMap {}) },
        { "OvAlwaysAskUserDefault", SettingsValue(true) },
    };
    test::TemporaryDirectory folder;
    const std::string file = (folder / "unfogwinder.conf").string();
    {
        // The inner block destroys this store before the next one opens, so nothing it still held
        // in memory can be missing from the file.
        QSettingsStore store(file);
        for (const auto& c : cases) {
            store.setObject(c.key, c.value);
            EXPECT_EQ(store.object(c.key), c.value) << c.key << " in the same launch";
        }
    }
    QSettingsStore store(file);
    for (const auto& c : cases) {
        EXPECT_EQ(store.object(c.key), c.value) << c.key << ": " << c.value.description() << " read as "
                                                << (store.object(c.key) ? store.object(c.key)->description() : "none");
    }
    // Guards against extra keys, such as helper entries for containers, appearing in the listing.
    // It relies on the key names in the table being distinct.
    EXPECT_EQ(store.keys().size(), std::size(cases));
}

TEST(qsettings_store, scalars_are_plain_text_in_the_file)
{
    test::TemporaryDirectory folder;
    const fs::path file = folder / "unfogwinder.conf";
    QSettingsStore store(file.string());
    store.setBool("OvAlwaysAskUserDefault", false);
    store.setObject("Count", SettingsValue(std::int64_t { 12 }));
    // Read while the store is still open, so the setters must have written the file by the time
    // they return.
    const std::string text = test::fileText(file);
    EXPECT_NE(text.find("OvAlwaysAskUserDefault=false"), std::string::npos) << text;
    EXPECT_NE(text.find("Count=12"), std::string::npos) << text;
}

// Unmarked text gets its type from its look: "true" reads as a boolean, 42 as an integer, 2.5 as a
// double, and anything else stays text. boolForKey is more lenient and also accepts "NO" and "1".
TEST(qsettings_store, a_hand_edited_file_reads_with_the_stores_conversions)
{
    test::TemporaryDirectory folder;
    const fs::path file = folder / "unfogwinder.conf";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // store opens the file.
    std::ofstream(file) << "[General]\n"
                           "OvShouldLogRegularUsageToConsoleUserDefault=true\n"
                           "OvAlwaysAskUserDefault=NO\n"
                           "OvDeleteAfterDecryptionUserDefault=1\n"
                           "OvUsageInformationUserDefault=garbage\n"
                           "OvLaunchInformationUserDefault=1, 2\n"
                           "Number=42\n"
                           "Decimal=2.5\n"
                           "Words=some text\n";
    auto store = std::make_shared<QSettingsStore>(file.string());
    EXPECT_EQ(store->object("OvShouldLogRegularUsageToConsoleUserDefault"), SettingsValue(true));
    EXPECT_FALSE(store->boolForKey("OvAlwaysAskUserDefault"));
    EXPECT_TRUE(store->boolForKey("OvDeleteAfterDecryptionUserDefault"));
    EXPECT_EQ(store->object("Number"), SettingsValue(std::int64_t { 42 }));
    EXPECT_EQ(store->object("Decimal"), SettingsValue(2.5));
    EXPECT_EQ(store->object("Words"), SettingsValue("some text"));
    // Values of the wrong type read as absent through the typed reads...
    EXPECT_FALSE(store->arrayForKey(kUsageInformationUserDefault).has_value());
    EXPECT_FALSE(store->dictionaryForKey(kLaunchInformationUserDefault).has_value());

    // ...so the next write replaces them.
    setStandardSettings(store);
    // The helpers read through the shared standard settings, so this shows that the hand-written
    // value reaches them.
    EXPECT_TRUE(ConsoleLoggingHelper::shouldLogRegularUsageToConsole());
    // The stored "garbage" reads as no list at all, so recording starts a new list instead of
    // failing; that is why exactly one record is expected below.
    UsageGatherer::recordDecryption();
    // The shared settings outlive this test, so they must be reset before the store's temporary
    // folder disappears.
    setStandardSettings(nullptr);
    QSettingsStore reread(file.string());
    const auto records = reread.arrayForKey(kUsageInformationUserDefault);
    ASSERT_TRUE(records.has_value());
    EXPECT_EQ(records->size(), 1u);
    EXPECT_EQ(reread.object("Words"), SettingsValue("some text")); // other keys untouched
}

// Two stores on one file play the application and the command line tool.
TEST(qsettings_store, changes_by_another_process_are_seen_at_the_next_read)
{
    test::TemporaryDirectory folder;
    const std::string file = (folder / "unfogwinder.conf").string();
    QSettingsStore application(file);
    QSettingsStore commandLine(file);
    // Read once before the other store writes, so that an answer cached as "absent" would be
    // noticed in the next check.
    EXPECT_FALSE(application.object(kShouldLogRegularUsageToConsoleUserDefault).has_value());
    commandLine.setBool(kShouldLogRegularUsageToConsoleUserDefault, true);
    EXPECT_EQ(application.object(kShouldLogRegularUsageToConsoleUserDefault), SettingsValue(true));
    commandLine.removeObject(kShouldLogRegularUsageToConsoleUserDefault);
    EXPECT_FALSE(application.object(kShouldLogRegularUsageToConsoleUserDefault).has_value());
    // Writes of both merge instead of one losing the other's keys.
    application.setObject("a", SettingsValue("A"));
    commandLine.setObject("b", SettingsValue("B"));
    // A third store reads the file itself, so neither writer's memory can hide a key that the
    // other one overwrote.
    QSettingsStore reread(file);
    EXPECT_EQ(reread.object("a"), SettingsValue("A"));
    EXPECT_EQ(reread.object("b"), SettingsValue("B"));
}

// Uses real processes, because two stores inside one process may share state that separate
// processes do not have.
TEST(qsettings_store, a_write_by_another_process_is_seen_without_synchronizing)
{
    test::TemporaryDirectory folder;
    const std::string file = (folder / "unfogwinder.conf").string();
    QSettingsStore application(file);
    application.setBool(kAlwaysAskUserDefault, true);
    EXPECT_FALSE(application.boolForKey(kShouldLogRegularUsageToConsoleUserDefault));
    // The setting starts as false and each round flips it, so a stale read fails in any round.
    for (const bool value : { true, false, true }) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The store is a temporary, destroyed at the end of this statement. That has to happen
            // before _exit, which runs no destructors and would drop unwritten changes. _exit also
            // keeps the child from running the rest of the tests.
            QSettingsStore(file).setBool(kShouldLogRegularUsageToConsoleUserDefault, value);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Tells a child that crashed from a store that reads stale values.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(application.boolForKey(kShouldLogRegularUsageToConsoleUserDefault), value);
        // The child rewrote the same file, and the application's own key must have survived that.
        EXPECT_TRUE(application.boolForKey(kAlwaysAskUserDefault));
    }
}

TEST(qsettings_store, removing_and_listing_keys)
{
    test::TemporaryDirectory folder;
    QSettingsStore store((folder / "unfogwinder.conf").string());
    store.setObject("one", SettingsValue(std::int64_t { 1 }));
    store.setObject("two", SettingsValue(std::int64_t { 2 }));
    store.removeObject("one");
    // Removing a key that does not exist must do nothing, neither failing nor adding it.
    store.removeObject("never there");
    EXPECT_EQ(store.keys(), std::vector<std::string> { "two" });
    EXPECT_FALSE(store.object("one").has_value());
}

TEST(qsettings_store, is_safe_to_use_from_several_threads)
{
    test::TemporaryDirectory folder;
    const std::string file = (folder / "unfogwinder.conf").string();
    {
        QSettingsStore store(file);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The store is shared by reference while t is copied, because the loop changes t as
            // the threads run. The thread number is part of each key, as in "k2-7", so no two
            // threads write the same one.
            threads.emplace_back([&store, t] {
                for (int i = 0; i < 25; ++i) {
                    const std::string key = "k" + std::to_string(t) + "-" + std::to_string(i);
                    store.setObject(key, SettingsValue(std::int64_t { i }));
                    // Each thread must read back its own write even while the others are writing
                    // to the same file.
                    EXPECT_EQ(store.object(key), SettingsValue(std::int64_t { i }));
                    (void)store.keys();
                }
            });
        }
        for (auto& thread : threads) {
            // All threads must end before the store they refer to leaves this block.
            thread.join();
        }
    }
    // Four threads with 25 keys each make 100; a smaller number would mean that one write
    // overwrote another's keys.
    EXPECT_EQ(QSettingsStore(file).keys().size(), 100u);
}

TEST(qsettings_store, the_users_store_lives_in_the_xdg_config_folder)
{
    test::TemporaryDirectory folder;
    {
        ScopedEnvironment config("XDG_CONFIG_HOME", (folder / "config").c_str());
        EXPECT_EQ(userSettingsFilePath(), (folder / "config" / "unfogwinder" / "unfogwinder.conf").string());
        auto store = openUserSettingsStore();
        // Nothing has created the "config" folder yet, so this write has to make the missing
        // folders as well as the file.
        store->setBool(kAlwaysAskUserDefault, true);
        EXPECT_TRUE(fs::exists(folder / "config" / "unfogwinder" / "unfogwinder.conf"));
    }
    struct Case {
        const char* xdgConfigHome;
        std::string expected;
    };
    // A null pointer unsets the variable. Unset, empty and relative values all lead to ".config"
    // in the home folder, so the settings file never depends on the current directory.
    const Case cases[] = {
        { nullptr, (folder / "home" / ".config" / "unfogwinder" / "unfogwinder.conf").string() },
        { "", (folder / "home" / ".config" / "unfogwinder" / "unfogwinder.conf").string() },
        { "relative/config", (folder / "home" / ".config" / "unfogwinder" / "unfogwinder.conf").string() },
    };
    ScopedEnvironment home("HOME", (folder / "home").c_str());
    for (const auto& c : cases) {
        ScopedEnvironment config("XDG_CONFIG_HOME", c.xdgConfigHome);
        EXPECT_EQ(userSettingsFilePath(), c.expected) << (c.xdgConfigHome ? c.xdgConfigHome : "(unset)");
    }
}

} // namespace
} // namespace ufw

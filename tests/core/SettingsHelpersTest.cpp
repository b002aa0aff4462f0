#include "AlwaysAskHelper.h"
#include "AutomaticDeletionHelper.h"
#include "BuildInfo.h"
#include "InMemorySettingsStore.h"
#include "InternalInconsistency.h"
#include "LaunchInfoGatherer.h"
#include "LogCapture.h"
#include "QSettingsStore.h"
#include "TemporaryDirectory.h"
#include "UsageGatherer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace ufw {
namespace {

using namespace std::chrono_literals;

// The helpers behave the same over the in-memory store and the settings file.
class SettingsHelpersTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        if (GetParam() == "file") {
            _store = std::make_shared<QSettingsStore>((_folder / "unfogwinder.conf").string());
        } else {
            _store = std::make_shared<InMemorySettingsStore>();
        }
        setStandardSettings(_store);
    }
    void TearDown() override { setStandardSettings(nullptr); }

    SettingsStore& store() { return *_store; }

    // A record as the gatherer writes it.
    static SettingsValue usageRecord(SettingsDate date, bool isEncryption)
    {
        SettingsList record;
        record.emplace_back(date);
        record.emplace_back(isEncryption);
        return SettingsValue(std::move(record));
    }

    // `count` records, dated one second apart from `start`, all decryptions.
    void storeUsageRecords(std::size_t count, SettingsDate start)
    {
        SettingsList records;
        for (std::size_t i = 0; i < count; ++i) {
            records.push_back(usageRecord(start + std::chrono::seconds(i), false));
        }
        store().setObject(kUsageInformationUserDefault, records);
    }

private:
    test::TemporaryDirectory _folder;
    std::shared_ptr<SettingsStore> _store;
};

const SettingsDate kStart = SettingsDate(std::chrono::seconds(1'700'000'000));

TEST_P(SettingsHelpersTest, getters_on_an_empty_store_return_and_store_their_defaults)
{
    struct Case {
        const char* key;
        std::function<bool()> getter;
        bool expected;
    };
    const Case cases[] = {
        { kAlwaysAskUserDefault, &AlwaysAskHelper::alwaysAsk, true },
        { kDeleteAfterDecryptionUserDefault, &AutomaticDeletionHelper::deleteAfterDecryption, false },
        { kDeleteAfterEncryptionUserDefault, &AutomaticDeletionHelper::deleteAfterEncryption, false },
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(store().object(c.key).has_value()) << c.key;
        EXPECT_EQ(c.getter(), c.expected) << c.key;
        EXPECT_EQ(store().object(c.key), SettingsValue(c.expected)) << c.key;
    }
}

TEST_P(SettingsHelpersTest, getters_read_stored_values_with_the_stores_conversions_and_keep_them)
{
    struct Case {
        SettingsValue stored;
        bool expected;
    };
    const Case cases[] = {
        { true, true },
        { false, false },
        { std::int64_t { 0 }, false },
        { std::int64_t { 3 }, true },
        { "YES", true },
        { "no", false },
        { SettingsList {}, false },
    };
    for (const auto& c : cases) {
        store().setObject(kDeleteAfterDecryptionUserDefault, c.stored);
        EXPECT_EQ(AutomaticDeletionHelper::deleteAfterDecryption(), c.expected) << c.stored.description();
        EXPECT_EQ(store().object(kDeleteAfterDecryptionUserDefault), c.stored);
        store().setObject(kAlwaysAskUserDefault, c.stored);
        EXPECT_EQ(AlwaysAskHelper::alwaysAsk(), c.expected) << c.stored.description();
    }
}

TEST_P(SettingsHelpersTest, setters_store_booleans)
{
    AlwaysAskHelper::setAlwaysAsk(false);
    EXPECT_EQ(store().object(kAlwaysAskUserDefault), SettingsValue(false));
    EXPECT_FALSE(AlwaysAskHelper::alwaysAsk());
    AutomaticDeletionHelper::setDeleteAfterDecryption(true);
    AutomaticDeletionHelper::setMoveToTrashAfterDecryption(true);
    EXPECT_TRUE(AutomaticDeletionHelper::moveToTrashAfterDecryption());
    EXPECT_EQ(store().object(kMoveToTrashAfterDecryptionUserDefault), SettingsValue(true));
    AutomaticDeletionHelper::setDeleteAfterEncryption(true);
    EXPECT_EQ(store().object(kDeleteAfterEncryptionUserDefault), SettingsValue(true));
    AutomaticDeletionHelper::setMoveToTrashAfterEncryption(true);
    EXPECT_EQ(store().object(kMoveToTrashAfterEncryptionUserDefault), SettingsValue(true));
}

TEST_P(SettingsHelpersTest, move_to_trash_is_a_callers_error_while_delete_is_off)
{
    const std::function<void()> calls[] = {
        [] { (void)AutomaticDeletionHelper::moveToTrashAfterDecryption(); },
        [] { AutomaticDeletionHelper::setMoveToTrashAfterDecryption(true); },
        [] { AutomaticDeletionHelper::setMoveToTrashAfterEncryption(false); },
    };
    for (const auto& call : calls) {
        test::LogCapture log;
        EXPECT_THROW(call(), InternalInconsistency);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find(": fail"), std::string::npos) << log.lines()[0];
    }
    EXPECT_FALSE(store().object(kMoveToTrashAfterDecryptionUserDefault).has_value());
    EXPECT_FALSE(store().object(kMoveToTrashAfterEncryptionUserDefault).has_value());
}

TEST_P(SettingsHelpersTest, usage_log_is_capped_at_500_dropping_the_oldest)
{
    struct Case {
        std::size_t stored;
        std::size_t expectedCount;
        std::size_t firstKeptIndex; // of the stored records
    };
    const Case cases[] = {
        { 0, 1, 0 },
        { 3, 4, 0 },
        { 499, 500, 0 },
        { 500, 500, 1 },
        { 600, 500, 101 },
    };
    for (const auto& c : cases) {
        storeUsageRecords(c.stored, kStart);
        const auto before = std::chrono::system_clock::now();
        UsageGatherer::recordDecryption();
        const auto records = store().arrayForKey(kUsageInformationUserDefault);
        ASSERT_TRUE(records.has_value());
        ASSERT_EQ(records->size(), c.expectedCount) << c.stored;
        if (c.stored > 0) {
            EXPECT_EQ(records->front(), usageRecord(kStart + std::chrono::seconds(c.firstKeptIndex), false));
            EXPECT_EQ((*records)[records->size() - 2], usageRecord(kStart + std::chrono::seconds(c.stored - 1), false));
        }
        const auto* newest = records->back().get<SettingsList>();
        ASSERT_TRUE(newest != nullptr && newest->size() == 2);
        const auto* date = (*newest)[0].get<SettingsDate>();
        ASSERT_NE(date, nullptr);
        EXPECT_GE(*date, before - 1ms); // the file keeps milliseconds
        EXPECT_LE(*date, std::chrono::system_clock::now());
        EXPECT_EQ((*newest)[1], SettingsValue(false));
    }
}

TEST_P(SettingsHelpersTest, usage_counts_by_direction)
{
    EXPECT_EQ(UsageGatherer::numberOfRecordedDecryptions(), 0u);
    for (int i = 0; i < 3; ++i) {
        UsageGatherer::recordDecryption();
    }
    UsageGatherer::recordEncryption();
    UsageGatherer::recordEncryption();
    EXPECT_EQ(UsageGatherer::numberOfRecordedDecryptions(), 3u);
    EXPECT_EQ(UsageGatherer::numberOfRecordedEncryptions(), 2u);

    // Records edited into other shapes from outside are not counted.
    auto records = *store().arrayForKey(kUsageInformationUserDefault);
    records.push_back(SettingsValue("junk"));
    records.push_back(SettingsValue(SettingsList { SettingsValue(std::int64_t { 1 }) }));
    store().setObject(kUsageInformationUserDefault, records);
    EXPECT_EQ(UsageGatherer::numberOfRecordedDecryptions(), 3u);
    EXPECT_EQ(UsageGatherer::numberOfRecordedEncryptions(), 2u);
}

TEST_P(SettingsHelpersTest, a_usage_value_of_another_type_reads_as_absent_and_is_replaced)
{
    store().setObject(kUsageInformationUserDefault, "not a list");
    EXPECT_EQ(UsageGatherer::numberOfRecordedDecryptions(), 0u);
    UsageGatherer::recordDecryption();
    const auto records = store().arrayForKey(kUsageInformationUserDefault);
    ASSERT_TRUE(records.has_value());
    EXPECT_EQ(records->size(), 1u);
}

TEST_P(SettingsHelpersTest, launch_information_keeps_the_first_date_of_each_version)
{
    EXPECT_FALSE(LaunchInfoGatherer::firstLaunchDateOfVersion("1.0").has_value());
    LaunchInfoGatherer::recordLaunchOfVersionIfItHasNotBeenRecordedAlready("1.0");
    const auto first = LaunchInfoGatherer::firstLaunchDateOfVersion("1.0");
    ASSERT_TRUE(first.has_value());
    std::this_thread::sleep_for(5ms); // the behaviour under test: a later launch, at a later time
    LaunchInfoGatherer::recordLaunchOfVersionIfItHasNotBeenRecordedAlready("1.0");
    EXPECT_EQ(LaunchInfoGatherer::firstLaunchDateOfVersion("1.0"), first);
    LaunchInfoGatherer::recordLaunchOfVersionIfItHasNotBeenRecordedAlready("1.1");
    const auto launches = store().dictionaryForKey(kLaunchInformationUserDefault);
    ASSERT_TRUE(launches.has_value());
    EXPECT_EQ(launches->size(), 2u);
    EXPECT_EQ(launches->at("1.0"), SettingsValue(*first));
    EXPECT_TRUE(launches->at("1.1").is<SettingsDate>());
    EXPECT_GT(*launches->at("1.1").get<SettingsDate>(), *first);
}

TEST_P(SettingsHelpersTest, launch_of_the_running_version_is_recorded_under_its_version)
{
    store().setObject(kLaunchInformationUserDefault, "not a dictionary");
    EXPECT_FALSE(LaunchInfoGatherer::firstLaunchDateOfCurrentVersion().has_value());
    LaunchInfoGatherer::recordLaunchOfThisVersionIfItHasNotBeenRecordedAlready();
    const auto launches = store().dictionaryForKey(kLaunchInformationUserDefault);
    ASSERT_TRUE(launches.has_value());
    ASSERT_EQ(launches->size(), 1u);
    EXPECT_EQ(launches->begin()->first, build::kVersion);
    EXPECT_TRUE(LaunchInfoGatherer::firstLaunchDateOfCurrentVersion().has_value());
}

INSTANTIATE_TEST_SUITE_P(stores, SettingsHelpersTest, ::testing::Values("memory", "file"));

} // namespace
} // namespace ufw

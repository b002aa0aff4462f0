/*
 * Checks the support layer through what it logs and what it hands back: the wording of error
 * records, a failed check that both logs and throws, the truth value of stored settings, and typed
 * reads from an in-memory store. The logging tests create their LogCapture before the call under
 * test, since the assertions read the lines that capture collected.
 */
#include "ErrorHelper.h"
#include "InMemorySettingsStore.h"
#include "InternalInconsistency.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

namespace ufw {
namespace {

TEST(error_helper, writes_one_record_line_with_class_selector_and_description)
{
    test::LogCapture log;
    ErrorHelper::logErrorInObject("NSFileManager", "moveFileBySuffixingIfNeededAtUrl:toUrl:error:", "100% done.");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
        "==Error. Class: NSFileManager. Selector: moveFileBySuffixingIfNeededAtUrl:toUrl:error:. "
        "Description: 100% done.==");
}

TEST(error_helper, dumps_ten_lines_for_an_absent_error)
{
    test::LogCapture log;
    // Even without an error object a whole record comes out: the domain prints as (null), the code
    // as 0, and dashed lines close it off at index 0 and index 9.
    ErrorHelper::logError(nullptr, "");
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "--------------------");
    EXPECT_EQ(lines[1], "An error occurred. Error domain: (null). Error code: 0.");
    EXPECT_EQ(lines[9], "--------------------");
}

TEST(internal_inconsistency, failed_check_logs_and_throws)
{
    test::LogCapture log;
    EXPECT_THROW(UFW_CHECK(1 + 1 == 3, "invalid count"), InternalInconsistency);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("*** Assertion failure in "), std::string::npos);
    EXPECT_NE(log.lines()[0].find(": invalid count"), std::string::npos);
}

TEST(settings_value, converts_to_boolean_like_the_platform_store)
{
    struct Case {
        SettingsValue value;
        bool expected;
    };
    // An integer counts as true when it is not zero, so 2 is true. Among texts, "yes" in either
    // case, "true" and "7" are true, while "no", "0" and the empty text are false, as is an empty
    // list.
    const Case cases[] = { { true, true }, { false, false }, { std::int64_t { 0 }, false },
        { std::int64_t { 2 }, true }, { "YES", true }, { "yes", true }, { "true", true }, { "7", true },
        { "no", false }, { "0", false }, { "", false }, { SettingsList {}, false } };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.boolValue(), c.expected) << c.value.description();
    }
}

TEST(settings_store, typed_reads_treat_another_type_as_absent)
{
    InMemorySettingsStore store;
    store.setObject("list", "not a list");
    EXPECT_FALSE(store.arrayForKey("list").has_value());
    // Overwrites the text stored under the same key, so the value's type changes along with it.
    store.setObject("list", SettingsList { 1, "a" });
    ASSERT_TRUE(store.arrayForKey("list").has_value());
    EXPECT_EQ(store.arrayForKey("list")->size(), 2u);
    EXPECT_FALSE(store.dictionaryForKey("list").has_value());
}

} // namespace
} // namespace ufw

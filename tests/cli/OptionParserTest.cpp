/*
 * Runs one shared parser over lists of words and checks the values, operands, counts and error
 * texts that come back. A parse that succeeds gives a result that tests as true; one that fails
 * gives an empty result and fills the error string. Since the same parser serves all the tests,
 * one of them makes sure that a failed parse leaves nothing behind.
 */
#include "OptionParser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ufw::cli {
namespace {

const OptionParser& parser()
{
    // Each row holds the long name, the short letter (0 for none) and whether the option takes an
    // argument.
    static const OptionParser instance({
        { "output", 'o', true },
        { "password-file", 0, true },
        { "password-stdin", 0, false },
        { "quiet", 'q', false },
        { "verbose", 'v', false },
    });
    return instance;
}

struct ParseCase {
    std::vector<std::string> words;
    // Keyed by the long name, whichever spelling was used; a flag is present with an empty value.
    std::map<std::string, std::string> values;
    std::vector<std::string> operands;
};

TEST(OptionParser, acceptsEverySpellingOfOptionsAndOperands)
{
    // Options may follow operands, short flags may be bundled, and an argument may be attached or
    // separate. After "--" even "-o" is an operand.
    const std::vector<ParseCase> cases = {
        { { "a.fogwound" }, {}, { "a.fogwound" } },
        { { "-o", "/d", "a.fogwound" }, { { "output", "/d" } }, { "a.fogwound" } },
        { { "-o/d", "a.fogwound" }, { { "output", "/d" } }, { "a.fogwound" } },
        { { "--output", "/d", "a.fogwound" }, { { "output", "/d" } }, { "a.fogwound" } },
        { { "--output=/d", "a.fogwound" }, { { "output", "/d" } }, { "a.fogwound" } },
        { { "a.fogwound", "--output", "/d" }, { { "output", "/d" } }, { "a.fogwound" } },
        { { "-qv", "a.fogwound" }, { { "quiet", "" }, { "verbose", "" } }, { "a.fogwound" } },
        { { "--password-file=pw.txt", "x" }, { { "password-file", "pw.txt" } }, { "x" } },
        { { "--password-stdin", "x" }, { { "password-stdin", "" } }, { "x" } },
        { { "--", "-o" }, {}, { "-o" } },
        { { "a", "b" }, {}, { "a", "b" } },
        { {}, {}, {} },
    };
    for (const ParseCase& testCase : cases) {
        std::string error;
        const auto result = parser().parse("decrypt", testCase.words, &error);
        ASSERT_TRUE(result) << error;
        EXPECT_EQ(result->values, testCase.values);
        EXPECT_EQ(result->operands, testCase.operands);
    }
}

TEST(OptionParser, namesTheOffendingWordInUsageErrors)
{
    // Only the offending part is named: "-x" out of "-qx", and "--frobnicate" without its "=3". In
    // the last row "--qu" is not reported, because it passes as an abbreviation of "--quiet".
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        { { "--frobnicate", "a" }, "unknown option '--frobnicate' for 'decrypt'" },
        { { "--frobnicate=3", "a" }, "unknown option '--frobnicate' for 'decrypt'" },
        { { "-x", "a" }, "unknown option '-x' for 'decrypt'" },
        { { "-qx", "a" }, "unknown option '-x' for 'decrypt'" },
        { { "a", "-o" }, "option '-o' requires an argument" },
        { { "a", "--output" }, "option '--output' requires an argument" },
        { { "--password-file" }, "option '--password-file' requires an argument" },
        { { "--quiet=yes" }, "option '--quiet' does not take a value" },
        { { "--qu", "--frob" }, "unknown option '--frob' for 'decrypt'" },
    };
    for (const auto& [words, expected] : cases) {
        std::string error;
        EXPECT_FALSE(parser().parse("decrypt", words, &error)) << expected;
        EXPECT_EQ(error, expected);
    }
}

TEST(OptionParser, countsRepeatedFlags)
{
    // Repeats add up across bundles, positions and spellings, so "--verbose" with "-v" counts 2. A
    // lone "-" is no option.
    const std::vector<std::pair<std::vector<std::string>, int>> cases = {
        { { "a" }, 0 },
        { { "-v", "a" }, 1 },
        { { "-vv", "a" }, 2 },
        { { "-v", "a", "-v" }, 2 },
        { { "--verbose", "-v" }, 2 },
        { { "-qvv", "-" }, 2 },
        { { "-vvv" }, 3 },
    };
    for (const auto& [words, expected] : cases) {
        std::string error;
        const auto result = parser().parse("decrypt", words, &error);
        ASSERT_TRUE(result) << error;
        EXPECT_EQ(result->count("verbose"), expected) << words.front();
        EXPECT_EQ(result->has("verbose"), expected > 0);
    }
}

TEST(OptionParser, parsesAgainAfterAnEarlierParse)
{
    std::string error;
    // "-q" is accepted before "--bad" fails; the next parse must not still report it.
    ASSERT_FALSE(parser().parse("decrypt", { "-q", "--bad" }, &error));
    const auto result = parser().parse("decrypt", { "-v", "f" }, &error);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->has("verbose"));
    EXPECT_FALSE(result->has("quiet"));
    EXPECT_EQ(result->operands, std::vector<std::string> { "f" });
}

} // namespace
} // namespace ufw::cli

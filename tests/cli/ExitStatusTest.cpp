#include "ExitStatus.h"

#include <gtest/gtest.h>

namespace ufw::cli {
namespace {

TEST(ExitStatus, classifiesEveryFailureTextOfTheSystem)
{
    const std::vector<std::pair<std::string, int>> cases = {
        { "Decryption failed", 1 },
        { "App upgrade needed (or file corrupted)", 3 },
        { "Preparation failed", 4 },
        { "Finalization failed", 4 },
        { "Unknown error", 4 },
        { "No write access to location", 5 },
        { "File does not exist", 6 },
        { "Some file(s) do not exist", 6 },
        { "Files not in same folder", 6 },
        { "Unable to calculate size", 6 },
        { "No file supplied", 6 },
        { "decryption failed", 4 }, // texts are compared exactly
        { "", 4 },
    };
    for (const auto& [text, status] : cases) {
        EXPECT_EQ(exitStatusForFailure(text), status) << text;
    }
}

} // namespace
} // namespace ufw::cli

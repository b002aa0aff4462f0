/*
 * Checks the exit status chosen for each listed job error.
 */
#include "ExitStatus.h"

#include <gtest/gtest.h>

namespace ufw::cli {
namespace {

TEST(ExitStatus, classifiesEveryJobErrorOfTheSystem)
{
    // Errors with a common cause share a status: five about the supplied files give 6, for
    // example. Cancelling gives 130, the shell's convention of 128 plus the number of SIGINT, 2.
    const std::vector<std::pair<JobError, int>> cases = {
        { JobError::decryptionFailed, 1 },
        { JobError::appUpgradeNeeded, 3 },
        { JobError::preparationFailed, 4 },
        { JobError::finalizationFailed, 4 },
        { JobError::unknown, 4 },
        { JobError::noWriteAccess, 5 },
        { JobError::fileDoesNotExist, 6 },
        { JobError::someFilesDoNotExist, 6 },
        { JobError::filesNotInSameFolder, 6 },
        { JobError::unableToCalculateSize, 6 },
        { JobError::noFileSupplied, 6 },
        { JobError::unsafeItemRefused, 7 },
        { JobError::notEnoughDiskSpace, 8 },
        { JobError::unableToWriteItem, 8 },
        { JobError::cancelled, 130 },
    };
    for (const auto& [error, status] : cases) {
        // The failure text tells which row went wrong.
        EXPECT_EQ(exitStatusFor(error), status) << failureText(error);
    }
}

} // namespace
} // namespace ufw::cli

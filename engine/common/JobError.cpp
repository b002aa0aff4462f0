/*
 * Maps each job error to its user-visible text by a linear search through a constant table. The
 * views returned point at string literals, so they stay valid for the whole run. A new error value
 * needs its own row here and a larger array size.
 */
#include "JobError.h"

#include <array>
#include <utility>

namespace ufw {
namespace {

// The one table of failure texts.
constexpr std::array<std::pair<JobError, std::string_view>, 15> kFailureTexts { {
    { JobError::unknown, "Unknown error" },
    { JobError::preparationFailed, "Preparation failed" },
    { JobError::decryptionFailed, "Decryption failed" },
    { JobError::finalizationFailed, "Finalization failed" },
    { JobError::noWriteAccess, "No write access to location" },
    { JobError::appUpgradeNeeded, "App upgrade needed (or file corrupted)" },
    { JobError::unsafeItemRefused, "Unsafe item refused" },
    { JobError::notEnoughDiskSpace, "Not enough disk space" },
    { JobError::unableToWriteItem, "Unable to write item" },
    { JobError::cancelled, "Cancelled" },
    { JobError::noFileSupplied, "No file supplied" },
    { JobError::fileDoesNotExist, "File does not exist" },
    { JobError::someFilesDoNotExist, "Some file(s) do not exist" },
    { JobError::filesNotInSameFolder, "Files not in same folder" },
    { JobError::unableToCalculateSize, "Unable to calculate size" },
} };

} // namespace

std::string_view failureText(JobError error)
{
    for (const auto& [value, text] : kFailureTexts) {
        if (value == error) {
            return text;
        }
    }
    // Reached by a value without a row, so a forgotten row shows up as this text and not as a
    // build error.
    return "Unknown error";
}

} // namespace ufw

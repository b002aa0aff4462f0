#include "ExitStatus.h"

#include <array>
#include <utility>

namespace ufw::cli {

int exitStatusForFailure(const std::string& failureString)
{
    static constexpr std::array<std::pair<const char*, int>, 11> kStatuses { {
        { "Decryption failed", kExitDecryptionFailed },
        { "App upgrade needed (or file corrupted)", kExitUpgradeNeeded },
        { "Preparation failed", kExitJobFailed },
        { "Finalization failed", kExitJobFailed },
        { "Unknown error", kExitJobFailed },
        { "No write access to location", kExitNoWriteAccess },
        { "File does not exist", kExitBadInput },
        { "Some file(s) do not exist", kExitBadInput },
        { "Files not in same folder", kExitBadInput },
        { "Unable to calculate size", kExitBadInput },
        { "No file supplied", kExitBadInput },
    } };
    for (const auto& [text, status] : kStatuses) {
        if (failureString == text) {
            return status;
        }
    }
    return kExitJobFailed;
}

} // namespace ufw::cli

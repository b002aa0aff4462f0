#pragma once

#include <cstddef>

namespace ufw {

// A capped log of started jobs in OvUsageInformationUserDefault: records
// [start date, is encryption], oldest first, at most kMaximumNumberOfRecords.
class UsageGatherer {
public:
    UsageGatherer() = delete;

    static constexpr std::size_t kMaximumNumberOfRecords = 500;

    static void recordEncryption();
    static void recordDecryption();
    [[nodiscard]] static std::size_t numberOfRecordedEncryptions();
    [[nodiscard]] static std::size_t numberOfRecordedDecryptions();

    // Appends a record for a job starting now, dropping the oldest beyond the cap.
    static void recordEncryption(bool isEncryption);
    // Records whose second element, read as a boolean, equals `isEncryption`.
    [[nodiscard]] static std::size_t numberOfRecordedEncryptions(bool isEncryption);
};

} // namespace ufw

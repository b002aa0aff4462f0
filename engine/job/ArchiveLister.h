#pragma once

#include "ArchiveListingEntry.h"
#include "JobError.h"
#include "PlaintextStream.h"
#include "SecureBytes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace ufw {

// Lists the entries of a .fogwound file without writing anything anywhere. The
// file streams through the stages of a decryption (format reader, cipher, gzip,
// with the same checks) into a tar reader that only reads the headers, so a
// listing fails exactly where a decryption would. Each entry is reviewed as the
// extraction would review it.
class ArchiveLister {
public:
    // Reads the file's head and derives key and IV. nullptr on failure, with
    // preparationFailed or appUpgradeNeeded.
    [[nodiscard]] static std::unique_ptr<ArchiveLister> create(const std::string& fogwoundFilePath,
        std::int64_t fogwoundFileSize, const SecureBytes& password, JobError* failure);
    ~ArchiveLister();
    ArchiveLister(const ArchiveLister&) = delete;
    ArchiveLister& operator=(const ArchiveLister&) = delete;

    // Hands every entry to `block`, in archive order, as soon as its header is
    // read. True when the archive was read to its end, and when the cancel flag
    // stopped the listing (tell them apart by the flag); false with
    // decryptionFailed, preparationFailed or finalizationFailed.
    [[nodiscard]] bool listEntries(
        const ArchiveEntryBlock& block, JobError* failure, const std::atomic<bool>* cancelProgress);

private:
    ArchiveLister() = default;

    PlaintextSource _source;
};

} // namespace ufw

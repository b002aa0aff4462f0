#pragma once

#include "EntryPolicy.h"
#include "JobError.h"
#include "SecureBytes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ufw {

// One entry of an archive as a listing shows it.
struct ArchiveListingEntry {
    std::string path; // as stored in the archive
    EntryPolicy::Kind kind = EntryPolicy::Kind::regularFile;
    std::string linkTarget; // symbolic and hard links
    std::int64_t size = 0;
    std::uint32_t mode = 0; // type and permission bits, as in st_mode
    std::int64_t modificationTime = 0; // seconds since the epoch
    std::string owner; // user name, or the numeric id when the archive has no name
    std::string group;
    bool refused = false; // a decryption would refuse the archive because of this entry
    std::string refusalReason; // short, for the listing: "character device", "absolute path", ...
};

using ArchiveEntryBlock = std::function<void(const ArchiveListingEntry&)>;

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
    struct Stream;

    std::string _fogwoundFilePath;
    std::int64_t _fogwoundFileSize = 0;
    std::int32_t _fogwoundFileVersion = -1;
    SecureBytes _key;
    SecureBytes _iv;
};

} // namespace ufw

#pragma once

#include "EntryPolicy.h"

#include <cstdint>
#include <functional>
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

} // namespace ufw

#pragma once

#include "ReadInBlock.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace ufw {

// Threads that write extracted items when the caller does not say: a few, and
// two cores left for reading, decrypting and inflating.
[[nodiscard]] unsigned defaultWriterCount();

// Unpacks a gzip-compressed tar stream, pulled piece by piece through a
// ReadInBlock, into a folder. One extraction per object.
class Extracter {
public:
    // `writerCount` threads write the items (at least one).
    explicit Extracter(std::string extractFolder, unsigned writerCount = 1);

    // True when every entry was written, or when the cancel flag stopped the
    // extraction (tell them apart by the flag); false on failure.
    [[nodiscard]] bool extractArchiveWithReadInBlock(
        const ReadInBlock& readInBlock, const std::atomic<bool>* cancelProgress);

    // After a failed extraction: the entry it refused as unsafe (by the entry
    // policy or by the disk writer's path checks), its name made printable; none
    // when it failed for another reason.
    [[nodiscard]] const std::optional<std::string>& refusedEntry() const { return _refusedEntry; }

private:
    std::string _extractFolder;
    unsigned _writerCount;
    std::optional<std::string> _refusedEntry;
};

} // namespace ufw

#pragma once

#include "ItemBlock.h"
#include "ItemWriteFailure.h"
#include "ReadInBlock.h"
#include "ThreadBudget.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace ufw {

// Threads that write extracted items when the caller does not say: a few, and
// two cores left for reading, decrypting and inflating. (However many are asked
// for, an extraction starts only what its thread budget and its descriptors
// allow.)
[[nodiscard]] unsigned defaultWriterCount();

// Unpacks a gzip-compressed tar stream, pulled piece by piece through a
// ReadInBlock, into a folder. One extraction per object.
class Extracter {
public:
    // Up to `writerCount` threads write the items (at least one: the entry loop
    // itself); every thread of the extraction comes from `threadBudget`.
    explicit Extracter(
        std::string extractFolder, unsigned writerCount = 1, ThreadBudget& threadBudget = ThreadBudget::shared());

    // True when every entry was written, or when the cancel flag stopped the
    // extraction (tell them apart by the flag); false on failure.
    [[nodiscard]] bool extractArchiveWithReadInBlock(
        const ReadInBlock& readInBlock, const std::atomic<bool>* cancelProgress);

    // Hears the name of each entry as the extraction takes it (not the refused
    // or skipped ones).
    void setItemBlock(ItemBlock itemBlock) { _itemBlock = std::move(itemBlock); }

    // After a failed extraction: the entry it refused as unsafe (by the entry
    // policy or by the disk writer's path checks), its name made printable; none
    // when it failed for another reason.
    [[nodiscard]] const std::optional<std::string>& refusedEntry() const { return _refusedEntry; }

    // After a failed extraction: the item the destination's file system
    // refused (full, or unable to hold it); none when it failed for another reason.
    [[nodiscard]] const std::optional<ItemWriteFailure>& writeFailure() const { return _writeFailure; }

private:
    std::string _extractFolder;
    unsigned _writerCount;
    ThreadBudget& _threadBudget;
    std::optional<std::string> _refusedEntry;
    std::optional<ItemWriteFailure> _writeFailure;
    ItemBlock _itemBlock;
};

} // namespace ufw

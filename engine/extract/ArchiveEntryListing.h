#pragma once

#include "ArchiveListingEntry.h"
#include "ReadInBlock.h"

#include <atomic>
#include <functional>
#include <string>

namespace ufw {

// Reads the entry headers of a gzip-compressed tar stream pulled through a
// ReadInBlock, writing nothing: each entry's data is skipped, and the stream is
// read to its very end, so that the gzip trailer (and what the read-in block
// checks at its end) is checked as in an extraction.
class ArchiveEntryListing {
public:
    ArchiveEntryListing() = delete;

    enum class Outcome {
        listed, // every entry, to the end of the stream
        cancelled, // the cancel flag stopped the listing before an entry
        setUpFailed, // nothing was read
        readFailed, // the stream is damaged, or the read-in block failed
    };
    struct Result {
        Outcome outcome = Outcome::listed;
        std::string failure; // for the log, unless listed or cancelled
    };
    // May change the entry (a review marks it refused) before it is shown.
    using EntryReview = std::function<void(ArchiveListingEntry&)>;

    // Hands every entry to `review`, in archive order, as soon as its header is
    // read. An exception raised below the archive library is raised again here,
    // once the library is out of the way.
    [[nodiscard]] static Result listEntries(
        const ReadInBlock& readInBlock, const EntryReview& review, const std::atomic<bool>* cancelProgress);
};

} // namespace ufw

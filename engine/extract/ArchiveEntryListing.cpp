/*
 * Pulls a compressed tar stream through an inflater into libarchive and reports one entry at a
 * time. Control runs from the loop in listEntries() through libarchive to readArchiveStream(),
 * which asks the inflating reader for more bytes, and that one draws on the read-in block.
 * Failures come back as a libarchive status; an exception is parked in the stream object until the
 * reader is freed. The listing succeeds only once the compressed stream has been drained too.
 */
#include "ArchiveEntryListing.h"

#include "ArchiveEntryKind.h"
#include "ArchiveReadStream.h"
#include "InflatingReader.h"
#include "IsalInflater.h"
#include "TerminalEscaping.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <memory>
#include <string_view>

namespace ufw {
namespace {

constexpr std::string_view kClassName = "ArchiveLister";
constexpr std::string_view kSelector = "listEntriesWithBlock:failureString:cancelProgress:";

struct ReaderFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;

std::string errorTextOf(archive* a)
{
    // The text belongs to the archive, so it is copied here; it is null when no error was set.
    const char* text = archive_error_string(a);
    // The text often quotes an entry's name.
    return text != nullptr ? escapedForTerminal(text) : "(null)";
}

ArchiveListingEntry listingEntryOf(archive_entry* entry)
{
    // libarchive returns null for an absent field, and a std::string must not be built from null.
    const auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
    ArchiveListingEntry listed;
    listed.path = text(archive_entry_pathname(entry));
    listed.kind = kindOfArchiveEntry(entry);
    listed.linkTarget = listed.kind == EntryPolicy::Kind::hardLink ? text(archive_entry_hardlink(entry))
                                                                   : text(archive_entry_symlink(entry));
    // An entry without a recorded size is listed as 0 bytes.
    listed.size = archive_entry_size_is_set(entry) != 0 ? archive_entry_size(entry) : 0;
    listed.mode = static_cast<std::uint32_t>(archive_entry_mode(entry));
    listed.modificationTime = archive_entry_mtime(entry);
    const char* owner = archive_entry_uname(entry);
    // The number stands in for a missing or empty name: no name and uid 501 gives "501".
    listed.owner = owner != nullptr && *owner != '\0' ? owner : std::to_string(archive_entry_uid(entry));
    const char* group = archive_entry_gname(entry);
    listed.group = group != nullptr && *group != '\0' ? group : std::to_string(archive_entry_gid(entry));
    return listed;
}

} // namespace

ArchiveEntryListing::Result ArchiveEntryListing::listEntries(
    const ReadInBlock& readInBlock, const EntryReview& review, const std::atomic<bool>* cancelProgress)
{
    std::unique_ptr<Inflater> inflater = makePreferredInflater();
    if (!inflater) {
        return { Outcome::setUpFailed, "Unable to set up gzip decoding." };
    }
    // Declared before the reader, which uses them until it is freed.
    InflatingReader inflating(readInBlock, std::move(inflater));
    ArchiveReadStream stream { [&inflating] { return inflating.read(); },
        [&inflating] { return inflating.errorText(); }, kClassName, kSelector, nullptr };
    Reader reader(archive_read_new());
    // Tar is the one format enabled, with no filter: the gzip layer is already undone when
    // libarchive gets the bytes.
    if (!reader || archive_read_support_format_tar(reader.get()) != ARCHIVE_OK) {
        return { Outcome::setUpFailed, "Unable to set up the tar reader." };
    }
    // Callers build the description while the reader still exists, since its error text goes with
    // it. The reader is freed before a parked exception is raised, and that exception takes
    // precedence over the result.
    const auto failRead = [&](std::string description) {
        reader.reset();
        stream.rethrowPending();
        return Result { Outcome::readFailed, std::move(description) };
    };
    // Opening may already call the read callback, so a bad stream can fail here.
    if (archive_read_open(reader.get(), &stream, nullptr, readArchiveStream, nullptr) != ARCHIVE_OK) {
        return failRead(fmt::format("archive_read_open() failed: {}", errorTextOf(reader.get())));
    }

    for (;;) {
        // Looked at once per entry, so the data of a long entry is skipped to its end before a
        // cancel takes effect.
        if (cancelProgress != nullptr && cancelProgress->load()) {
            return { Outcome::cancelled, {} };
        }
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        // A mere warning from libarchive ends the listing as well.
        if (status != ARCHIVE_OK) {
            return failRead(fmt::format("archive_read_next_header() problem: {}", errorTextOf(reader.get())));
        }
        ArchiveListingEntry listed = listingEntryOf(entry);
        review(listed);
        // Skipping still pulls and inflates the entry's data, as no seek or skip callback is
        // registered.
        if (archive_read_data_skip(reader.get()) != ARCHIVE_OK) {
            return failRead(fmt::format("archive_read_data_skip() problem: {}", errorTextOf(reader.get())));
        }
    }
    // The tar stream ends before the gzip stream does: the trailer (CRC-32 and
    // length) is checked as in an extraction.
    if (!inflating.drainToEnd()) {
        return failRead("The compressed stream did not end cleanly after the last entry.");
    }
    reader.reset();
    return { Outcome::listed, {} };
}

} // namespace ufw

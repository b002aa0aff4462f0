#pragma once

#include "EntryPolicy.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace ufw {

// What every disk writer of an extraction (the entry loop's own and those of
// the writer threads) shares: the options it is set up with, and how its
// outcomes are judged and reported.

// What the failures of every writer of an extraction are logged under: the
// extraction's own class and selectors, whichever thread hits them.
inline constexpr const char* kExtractionWriteSelector = "extractOpenArchive:cancelProgress:";
inline constexpr const char* kExtractionCloseSelector = "closeDiskArchive:";
void logExtractionError(const char* selector, const std::string& description);

// Sets up a disk writer just made (an archive*, null when making it failed)
// with the extraction's options: what it restores and the path checks it makes.
// Ownership is not restored: extracted items belong to the user who runs the
// extraction. False, logged under `selector`, when it cannot be set up.
[[nodiscard]] bool setUpExtractionDiskWriter(void* diskWriter, const char* selector);

// The disk writer's own path checks (ARCHIVE_EXTRACT_SECURE_*) refuse an entry
// with an error of no errno and one of a few texts.
[[nodiscard]] bool isSecureExtractionRefusal(std::string_view errorText);

// The disk writer reports a mode it could not set the same way as attributes,
// ACLs, flags or times it could not restore; only the mode must be exact.
// Folders get theirs when the writer closes, and a link's own mode means nothing.
[[nodiscard]] bool hasItsMode(int folderFd, const std::string& path, EntryPolicy::Kind kind, mode_t permissions);

// Metadata that is not the data (extended attributes this file system or user
// cannot take, ACLs, flags, times) does not fail the extraction.
void logMetadataWarning(const std::string& path, std::string_view errorText);

// Finishing an entry pads its file to the declared size (a file may end in a
// hole). A file cut short by a failure or a cancellation keeps only the data
// that was written, which ends at `writtenDataEnd`.
void cutToWrittenData(int folderFd, const std::string& path, std::int64_t writtenDataEnd, const char* selector);

} // namespace ufw

#pragma once

#include "EntryPolicy.h"

#include <cstdint>

namespace ufw {

// The kind of a tar entry from the file type bits libarchive reports for it
// (archive_entry_filetype). Hard links are told apart by their link target, not
// by these bits, so the callers check for them first.
[[nodiscard]] EntryPolicy::Kind kindOfArchiveFileType(std::uint32_t fileType);

// The kind of a libarchive entry (archive_entry*, opaque here so that this header
// stays free of libarchive). An entry that names a hard-link target is a hard link
// even when the name is empty or not a file's: the policy refuses those, where the
// disk writer would fail on them without saying which entry it was.
[[nodiscard]] EntryPolicy::Kind kindOfArchiveEntry(void* entry);

} // namespace ufw

#pragma once

#include "EntryPolicy.h"

#include <cstdint>

namespace ufw {

// The kind of a tar entry from the file type bits libarchive reports for it
// (archive_entry_filetype). Hard links are told apart by their link target, not
// by these bits, so the callers check for them first.
[[nodiscard]] EntryPolicy::Kind kindOfArchiveFileType(std::uint32_t fileType);

} // namespace ufw

#pragma once

#include "EntryPolicy.h"
#include "RegularFileWriter.h"

#include <string_view>

namespace ufw {

// Which entries the regular-file writer takes over from libarchive's disk
// writer, and what it is told of them. `entry` is a libarchive entry
// (archive_entry*, opaque here so that this header stays free of libarchive),
// reviewed and sanitised by the entry policy already.

// A regular file that is not a hard link and carries nothing but data, mode and
// times: no extended attributes, ACLs, file flags or Mac metadata.
[[nodiscard]] bool isPlainRegularFile(void* entry, EntryPolicy::Kind kind);

// The entry's facts for RegularFileWriter::begin(); `path` must outlive the result.
[[nodiscard]] RegularFileWriter::File plainRegularFileOf(void* entry, std::string_view path);

} // namespace ufw

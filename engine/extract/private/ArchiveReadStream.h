#pragma once

// Internal to the extraction and the listing: how a tar reader of libarchive
// takes the decompressed bytes of a gzip stage.

#include "InflatingReader.h"

#include <sys/types.h>

#include <exception>
#include <functional>
#include <string>
#include <string_view>

struct archive;

namespace ufw {

// The client data of a tar reader fed by a gzip stage: the stage's read() and
// errorText(), where its failures are logged, and an exception thrown below the
// reader, kept to be raised again once libarchive is out of the way (it must not
// unwind through C frames).
struct ArchiveReadStream {
    std::function<InflatingReader::Result()> read;
    std::function<std::string()> errorText;
    std::string_view className;
    std::string_view selector;
    std::exception_ptr exception;

    // Raises the kept exception, if any, once.
    void rethrowPending();
};

// libarchive's read callback over an ArchiveReadStream (its client data).
ssize_t readArchiveStream(archive* a, void* clientData, const void** buffer);

} // namespace ufw

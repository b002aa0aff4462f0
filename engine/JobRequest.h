#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ufw {

// What becomes of the encrypted file once its contents are safely in place.
enum class AfterSuccess {
    keep,
    remove,
    moveToTrash,
};

// Called on the job's thread with the name of each entry the extraction takes,
// as the archive gives it (raw bytes: the caller escapes it for printing).
using ItemBlock = std::function<void(std::string_view name)>;

// Progress of a source whose size is unknown (a pipe): the bytes read so far,
// called on the job's thread with a growing series.
using BytesReadBlock = std::function<void(std::uint64_t bytesRead)>;

// One decryption as the front end asks for it: the tray fills it from its
// settings, the command line from its options.
struct JobRequest {
    std::string source; // the .fogwound file
    std::string destination; // the folder the result goes into
    AfterSuccess afterSuccess = AfterSuccess::keep;
    unsigned writerCount = 0; // threads that write the extracted items; 0: defaultWriterCount()
    // The source is a pipe, a FIFO or standard input: read once, front to back,
    // of unknown size, and without an extension to check.
    bool sourceIsStream = false;
    // When not -1: the decrypted gzip-compressed tar goes to this descriptor
    // instead of being extracted, after the same checks, and the gzip stream is
    // checked to its end; nothing is made in the destination.
    int plaintextOutputFd = -1;
    ItemBlock itemBlock {}; // may be empty
    BytesReadBlock bytesReadBlock {}; // may be empty
};

} // namespace ufw

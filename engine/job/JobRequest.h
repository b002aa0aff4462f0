#pragma once

#include "ItemBlock.h"
#include "PercentageBlock.h"

#include <string>

namespace ufw {

// What becomes of the encrypted file once its contents are safely in place.
enum class AfterSuccess {
    keep,
    remove,
    moveToTrash,
};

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

#pragma once

#include "ReadInBlock.h"

#include <string>

namespace ufw {

// The decrypted stream written to a descriptor instead of extracted: each piece
// goes out as it comes, so the reader of the output sees the data at once,
// while a gzip decoder checks the stream to its end (damage found after output
// began is still found).
struct CheckedCopyOutcome {
    enum class Kind {
        copied, // all of it written, and a whole, intact gzip stream
        readInFailed, // the read-in block reported a failure
        damaged, // not a gzip stream, damaged, or cut short: see errorText
        writeFailed, // writing failed: see writeError
    };
    Kind kind = Kind::copied;
    std::string errorText;
    int writeError = 0; // errno of the failed write
};

[[nodiscard]] CheckedCopyOutcome copyCheckingGzip(const ReadInBlock& readInBlock, int outputFd);

} // namespace ufw

#include "CheckedCopy.h"

#include "InflatingReader.h"
#include "IsalInflater.h"

#include <unistd.h>

#include <cerrno>
#include <span>

namespace ufw {
namespace {

// Writes all of `bytes`; false with errno set on a failed write.
bool writeAllTo(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

CheckedCopyOutcome copyCheckingGzip(const ReadInBlock& readInBlock, int outputFd)
{
    CheckedCopyOutcome outcome;
    bool readFailed = false;
    const ReadInBlock copyingReadIn = [&](ReadInPiece& piece) {
        if (!readInBlock(piece)) {
            readFailed = true;
            piece.reset();
            return false;
        }
        if (!piece.empty() && !writeAllTo(outputFd, piece.bytes())) {
            outcome.writeError = errno;
            piece.reset();
            return false;
        }
        return true;
    };
    std::unique_ptr<Inflater> inflater = makePreferredInflater();
    if (!inflater) {
        outcome.kind = CheckedCopyOutcome::Kind::damaged;
        outcome.errorText = "Unable to set up gzip decoding.";
        return outcome;
    }
    InflatingReader checker(copyingReadIn, std::move(inflater));
    const bool clean = checker.drainToEnd();
    if (outcome.writeError != 0) {
        outcome.kind = CheckedCopyOutcome::Kind::writeFailed;
    } else if (readFailed) {
        outcome.kind = CheckedCopyOutcome::Kind::readInFailed;
    } else if (!clean) {
        outcome.kind = CheckedCopyOutcome::Kind::damaged;
        outcome.errorText = checker.errorText();
    }
    return outcome;
}

} // namespace ufw

#include "PlaintextOutputFromRun.h"

#include "CheckedCopy.h"
#include "PlatformError.h"

#include <fmt/format.h>

namespace ufw::detail {

JobStep copyThenFinalize(PlaintextStream& plaintext, int outputFd, const CancelToken& cancel)
{
    const CheckedCopyOutcome outcome = copyCheckingGzip(
        [&plaintext, &cancel](ReadInPiece& piece) { return !cancel.isRaised() && plaintext.readIn(piece); }, outputFd);
    plaintext.rethrowCapturedException();
    if (cancel.isRaised()) {
        plaintext.releaseStages();
        return jobFailure(JobError::cancelled, "Cancelled while copying.");
    }
    switch (outcome.kind) {
    case CheckedCopyOutcome::Kind::copied:
        return plaintext.finishReading();
    case CheckedCopyOutcome::Kind::writeFailed:
        plaintext.releaseStages();
        return jobFailure(JobError::finalizationFailed, "Unable to write the plaintext output.",
            PlatformError::fromErrno(outcome.writeError, "Writing", "the plaintext output"));
    case CheckedCopyOutcome::Kind::readInFailed:
    case CheckedCopyOutcome::Kind::damaged:
        break;
    }
    plaintext.releaseStages();
    auto failure = outcome.kind == CheckedCopyOutcome::Kind::damaged
        ? jobFailure(
            JobError::decryptionFailed, fmt::format("Damaged or not gzip-compressed data: {}.", outcome.errorText))
        : jobFailure(JobError::decryptionFailed, "Decrypting the plaintext output failed.");
    failure.error().detail = kDamagedDataDetail;
    return failure;
}

} // namespace ufw::detail

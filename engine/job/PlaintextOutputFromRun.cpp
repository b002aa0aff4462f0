#include "PlaintextOutputFromRun.h"

#include "CheckedCopy.h"
#include "PlatformError.h"

#include <fmt/format.h>

namespace ufw::detail {

JobStep copyThenFinalize(FormatReaderRun& run, int outputFd, const CancelToken& cancel)
{
    const CheckedCopyOutcome outcome = copyCheckingGzip(
        [&run, &cancel](ReadInPiece& piece) { return !cancel.isRaised() && run.readIn(piece); }, outputFd);
    run.rethrowCapturedException();
    if (cancel.isRaised()) {
        run.releaseStages();
        return jobFailure(JobError::cancelled, "Cancelled while copying.");
    }
    switch (outcome.kind) {
    case CheckedCopyOutcome::Kind::copied:
        return run.finishReading();
    case CheckedCopyOutcome::Kind::writeFailed:
        run.releaseStages();
        return jobFailure(JobError::finalizationFailed, "Unable to write the plaintext output.",
            PlatformError::fromErrno(outcome.writeError, "Writing", "the plaintext output"));
    case CheckedCopyOutcome::Kind::readInFailed:
        break;
    case CheckedCopyOutcome::Kind::damaged:
        break;
    }
    run.releaseStages();
    auto failure = outcome.kind == CheckedCopyOutcome::Kind::damaged
        ? jobFailure(
            JobError::decryptionFailed, fmt::format("Damaged or not gzip-compressed data: {}.", outcome.errorText))
        : jobFailure(JobError::decryptionFailed, "Decrypting the plaintext output failed.");
    failure.error().detail = kDamagedDataDetail;
    return failure;
}

} // namespace ufw::detail

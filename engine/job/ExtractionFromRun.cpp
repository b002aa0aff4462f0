#include "ExtractionFromRun.h"

#include "Extracter.h"

namespace ufw::detail {

JobStep extractThenFinalize(
    FormatReaderRun& run, const std::string& temporaryFolder, const CancelToken& cancel, unsigned writerCount)
{
    run.setCancelFlag(cancel.flag());
    Extracter extracter(temporaryFolder, writerCount);
    const bool extracted = extracter.extractArchiveWithReadInBlock(
        [&run](ReadInPiece& piece) { return run.readIn(piece); }, cancel.flag());
    if (!extracted) {
        run.rethrowCapturedException();
        run.releaseStages();
        if (const auto& refused = extracter.refusedEntry()) {
            auto failure = jobFailure(JobError::unsafeItemRefused, *refused);
            failure.error().refusedEntry = *refused;
            return failure;
        }
        return jobFailure(JobError::decryptionFailed, "extractArchiveWithBufferSize: failed");
    }
    run.rethrowCapturedException();
    return run.finishReading();
}

} // namespace ufw::detail

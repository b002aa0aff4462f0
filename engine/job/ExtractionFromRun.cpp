#include "ExtractionFromRun.h"

#include "Extracter.h"

namespace ufw::detail {

JobStep extractThenFinalize(
    PlaintextStream& plaintext, const std::string& temporaryFolder, const CancelToken& cancel, unsigned writerCount)
{
    Extracter extracter(temporaryFolder, writerCount);
    const bool extracted = extracter.extractArchiveWithReadInBlock(plaintext.readInBlock(), cancel.flag());
    if (!extracted) {
        plaintext.rethrowCapturedException();
        plaintext.releaseStages();
        if (const auto& refused = extracter.refusedEntry()) {
            auto failure = jobFailure(JobError::unsafeItemRefused, *refused);
            failure.error().refusedEntry = *refused;
            return failure;
        }
        return jobFailure(JobError::decryptionFailed, "extractArchiveWithBufferSize: failed");
    }
    plaintext.rethrowCapturedException();
    return plaintext.finishReading();
}

} // namespace ufw::detail

#include "ExtractionFromRun.h"

#include "Extracter.h"

#include <fmt/format.h>

namespace ufw::detail {

JobStep extractThenFinalize(PlaintextStream& plaintext, const std::string& temporaryFolder, const CancelToken& cancel,
    unsigned writerCount, const ItemBlock& itemBlock)
{
    plaintext.setCancelFlag(cancel.flag());
    Extracter extracter(temporaryFolder, writerCount);
    extracter.setItemBlock(itemBlock);
    const bool extracted = extracter.extractArchiveWithReadInBlock(plaintext.readInBlock(), cancel.flag());
    if (!extracted) {
        plaintext.rethrowCapturedException();
        plaintext.releaseStages();
        if (const auto& refused = extracter.refusedEntry()) {
            auto failure = jobFailure(JobError::unsafeItemRefused, *refused);
            failure.error().refusedEntry = *refused;
            return failure;
        }
        if (const auto& unwritten = extracter.writeFailure()) {
            const std::string reason = unwritten->reason();
            if (unwritten->isOutOfSpace()) {
                return jobFailure(JobError::notEnoughDiskSpace, fmt::format("{} ({})", reason, unwritten->entryName));
            }
            auto failure = jobFailure(JobError::unableToWriteItem, fmt::format("{}: {}", unwritten->entryName, reason));
            failure.error().detail
                = unwritten->entryName.empty() ? reason : fmt::format("{}: {}", unwritten->entryName, reason);
            return failure;
        }
        auto failure = jobFailure(JobError::decryptionFailed, "extractArchiveWithBufferSize: failed");
        failure.error().detail = kDamagedDataDetail;
        return failure;
    }
    plaintext.rethrowCapturedException();
    return plaintext.finishReading();
}

} // namespace ufw::detail

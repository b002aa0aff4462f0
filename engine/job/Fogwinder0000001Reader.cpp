// The reader of the Fogwinder0000001 format: tag, salt, then AES-256-CBC cipher text.

#include "DecryptionTopLevelProcessor.h"
#include "FormatReaderRun.h"

#include "Crypter.h"
#include "FileReader.h"

namespace ufw {
namespace {

constexpr std::string_view kSelector
    = "performFogwinder0000001ProcessingIntoTemporaryFolder:withPercentageBlock:failureString:cancelProgress:";

// Tag and salt, already checked when the job was made.
constexpr std::int64_t kHeadBytes = 32;

} // namespace

JobStep DecryptionTopLevelProcessor::performFogwinder0000001Processing(
    const std::string& temporaryFolder, const PercentageBlock& percentageBlock, const CancelToken& cancel)
{
    using detail::MallocBuffer;

    auto fileReader = openSource();
    if (!fileReader) {
        return jobFailure(JobError::preparationFailed, "Unable to obtain a fileReader");
    }
    auto crypter = Crypter::create(CrypterModeDecrypt, _key, _iv);
    if (!crypter) {
        (void)fileReader->closeFileDescriptorAndSetToMinusOnePossiblyLoggingError();
        return jobFailure(JobError::preparationFailed, "Unable to obtain decrypter");
    }
    detail::FormatReaderRun run(kSelector, *fileReader, *crypter, nullptr, _fogwoundFileSize, percentageBlock);
    {
        // Tag and salt were checked when the job was made; only their length matters here.
        MallocBuffer head;
        if (auto read = run.readHead(kHeadBytes, "Unable to read the first 32 bytes of file",
                "The data in the beginning is not 32 bytes", head);
            !read) {
            return read;
        }
    }

    return finishRun(run, temporaryFolder, cancel);
}

} // namespace ufw

// The reader of the Fogwinder0000001 format: tag, salt, then AES-256-CBC cipher text.

#include "DecryptionTopLevelProcessor.h"
#include "FormatReaderRun.h"

#include "Crypter.h"
#include "ErrorHelper.h"
#include "FileReader.h"

namespace ufw {
namespace {

constexpr std::string_view kClassName = "DecryptionTopLevelProcessor";
constexpr std::string_view kSelector =
    "performFogwinder0000001ProcessingIntoTemporaryFolder:withPercentageBlock:failureString:cancelProgress:";

// Tag and salt, already checked when the job was made.
constexpr std::int64_t kHeadBytes = 32;

void logError(std::string_view description)
{
    ErrorHelper::logErrorInObject(kClassName, kSelector, description);
}

}  // namespace

bool DecryptionTopLevelProcessor::performFogwinder0000001Processing(const std::string& temporaryFolder,
                                                                    const PercentageBlock& percentageBlock,
                                                                    std::string* failureString,
                                                                    std::atomic<bool>* cancelProgress)
{
    using detail::MallocBuffer;

    *failureString = "Unknown error";
    cancelProgress->store(false);

    auto fileReader = FileReader::create(_fogwoundFilePath);
    if (!fileReader) {
        logError("Unable to obtain a fileReader");
        *failureString = "Preparation failed";
        return false;
    }
    auto crypter = Crypter::create(CrypterModeDecrypt, _key, _iv);
    if (!crypter) {
        logError("Unable to obtain decrypter");
        *failureString = "Preparation failed";
        (void)fileReader->closeFileDescriptorAndSetToMinusOnePossiblyLoggingError();
        return false;
    }
    detail::FormatReaderRun run(kSelector, *fileReader, *crypter, nullptr, _fogwoundFileSize, percentageBlock);
    {
        std::uint8_t* rawHead = nullptr;
        std::int64_t headCount = 0;
        const bool headRead = fileReader->obtainChunkOfLength(kHeadBytes, &rawHead, &headCount);
        const MallocBuffer head(rawHead);
        if (!headRead) {
            logError("Unable to read the first 32 bytes of file");
            *failureString = "Preparation failed";
            run.releaseStages();
            return false;
        }
        run.addHeadBytes(headCount);
        if (headCount != kHeadBytes) {
            logError("The data in the beginning is not 32 bytes");
            *failureString = "Preparation failed";
            run.releaseStages();
            return false;
        }
    }

    return run.extractThenFinalize(temporaryFolder, cancelProgress, failureString);
}

}  // namespace ufw

// The reader of the Fogwinder0000001 format: tag, salt, then AES-256-CBC cipher text.

#include "DecryptionTopLevelProcessor.h"
#include "FormatReaderRun.h"

#include "Crypter.h"
#include "ErrorHelper.h"
#include "FileReader.h"

namespace ufw {
namespace {

constexpr std::string_view kClassName = "DecryptionTopLevelProcessor";
constexpr std::string_view kSelector
    = "performFogwinder0000001ProcessingIntoTemporaryFolder:withPercentageBlock:failureString:cancelProgress:";

// Tag and salt, already checked when the job was made.
constexpr std::int64_t kHeadBytes = 32;

void logError(std::string_view description)
{
    ErrorHelper::logErrorInObject(kClassName, kSelector, description);
}

} // namespace

bool DecryptionTopLevelProcessor::performFogwinder0000001Processing(const std::string& temporaryFolder,
    const PercentageBlock& percentageBlock, std::string* failureString, std::atomic<bool>* cancelProgress)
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
        // Tag and salt were checked when the job was made; only their length matters here.
        MallocBuffer head;
        if (!run.readHead(kHeadBytes, "Unable to read the first 32 bytes of file",
                "The data in the beginning is not 32 bytes", head, failureString)) {
            return false;
        }
    }

    return run.extractThenFinalize(temporaryFolder, cancelProgress, failureString);
}

} // namespace ufw

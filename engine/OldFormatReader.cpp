// The reader of the Old format: Base64 text of a salted AES-256-CBC stream.

#include "DecryptionTopLevelProcessor.h"
#include "FormatReaderRun.h"

#include "Base64Decoder.h"
#include "Crypter.h"
#include "ErrorHelper.h"
#include "FileReader.h"

namespace ufw {
namespace {

constexpr std::string_view kClassName = "DecryptionTopLevelProcessor";
constexpr std::string_view kSelector
    = "performOldProcessingIntoTemporaryFolder:withPercentageBlock:failureString:cancelProgress:";

// "U2FsdGVk" + 16 more characters: magic, two unchecked bytes, salt, and the
// first two cipher text bytes.
constexpr std::int64_t kHeadCharacters = 24;
// Four Base64 characters carry three bytes, so 24 characters give 24 / 4 * 3 = 18 bytes.
constexpr std::int64_t kHeadDecodedBytes = 18;
// Six magic bytes, two unchecked bytes and eight salt bytes come before the cipher text: 6 + 2 + 8
// = 16.
constexpr std::int64_t kCipherTextOffsetInHead = 16;

void logError(std::string_view description)
{
    ErrorHelper::logErrorInObject(kClassName, kSelector, description);
}

} // namespace

// Decodes and decrypts the head by hand, then leaves the rest of the file to the run. _key and _iv
// must be set before the call, and both failureString and cancelProgress are written without a
// null check.
bool DecryptionTopLevelProcessor::performOldProcessing(const std::string& temporaryFolder,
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
    // Decoding cannot fail to start: the decoder is a plain value.
    Base64Decoder decoder;
    auto crypter = Crypter::create(CrypterModeDecrypt, _key, _iv);
    if (!crypter) {
        logError("Unable to obtain decrypter");
        *failureString = "Preparation failed";
        (void)fileReader->closeFileDescriptorAndSetToMinusOnePossiblyLoggingError();
        return false;
    }
    // Declared after the reader, crypter and decoder, so it is destroyed before them. It gets the
    // same decoder and crypter that handle the head below, because the rest of the file continues
    // their streams.
    detail::FormatReaderRun run(kSelector, *fileReader, *crypter, &decoder, _fogwoundFileSize, percentageBlock);

    MallocBuffer head;
    if (!run.readHead(kHeadCharacters, "Unable to read the first 24 bytes of file",
            "The encoded data in the beginning is not 24 bytes", head, failureString)) {
        return false;
    }

    std::uint8_t* rawDecoded = nullptr;
    std::int64_t decodedLength = 0;
    decoder.decodeBuffer(head.get(), kHeadCharacters, &rawDecoded, &decodedLength);
    MallocBuffer decoded(rawDecoded);
    head.reset();
    // The offsets below count on exactly 18 bytes: the cipher text is read from 16 up to 18.
    if (decodedLength != kHeadDecodedBytes) {
        return run.failPreparation("The encrypted data in the beginning is not 18 bytes", failureString);
    }

    std::uint8_t* rawPlain = nullptr;
    std::uint64_t plainLength = 0;
    // These two bytes belong to the first 16-byte AES block. Leaving them out would shift all the
    // cipher text that follows by two bytes.
    const bool decrypted = crypter->processBuffer(
        decoded.get() + kCipherTextOffsetInHead, kHeadDecodedBytes - kCipherTextOffsetInHead, &rawPlain, &plainLength);
    // Taken over before the result is looked at, so the buffer is also released when decryption
    // failed.
    MallocBuffer plain(rawPlain);
    decoded.reset();
    if (!decrypted) {
        return run.failPreparation("Initial decryption failed", failureString);
    }
    // Plain text already obtained here comes before the output of the rest, so it is handed to the
    // run first.
    if (plainLength > 0) {
        run.setPendingOutput(std::move(plain), plainLength);
    }
    plain.reset();

    return run.extractThenFinalize(temporaryFolder, cancelProgress, failureString);
}

} // namespace ufw

// The reader of the Old format: Base64 text of a salted AES-256-CBC stream.

#include "DecryptionTopLevelProcessor.h"
#include "FormatReaderRun.h"

#include "Base64Decoder.h"
#include "Crypter.h"
#include "FileReader.h"

namespace ufw {
namespace {

constexpr std::string_view kSelector
    = "performOldProcessingIntoTemporaryFolder:withPercentageBlock:failureString:cancelProgress:";

// "U2FsdGVk" + 16 more characters: magic, two unchecked bytes, salt, and the
// first two cipher text bytes.
constexpr std::int64_t kHeadCharacters = 24;
constexpr std::int64_t kHeadDecodedBytes = 18;
constexpr std::int64_t kCipherTextOffsetInHead = 16;

} // namespace

JobStep DecryptionTopLevelProcessor::performOldProcessing(
    const std::string& temporaryFolder, const PercentageBlock& percentageBlock, const CancelToken& cancel)
{
    using detail::MallocBuffer;

    auto fileReader = openSource();
    if (!fileReader) {
        return jobFailure(JobError::preparationFailed, "Unable to obtain a fileReader");
    }
    // Decoding cannot fail to start: the decoder is a plain value.
    Base64Decoder decoder;
    auto crypter = Crypter::create(CrypterModeDecrypt, _key, _iv);
    if (!crypter) {
        (void)fileReader->closeFileDescriptorAndSetToMinusOnePossiblyLoggingError();
        return jobFailure(JobError::preparationFailed, "Unable to obtain decrypter");
    }
    detail::FormatReaderRun run(kSelector, *fileReader, *crypter, &decoder, _fogwoundFileSize, percentageBlock);

    MallocBuffer head;
    if (auto read = run.readHead(kHeadCharacters, "Unable to read the first 24 bytes of file",
            "The encoded data in the beginning is not 24 bytes", head);
        !read) {
        return read;
    }

    std::uint8_t* rawDecoded = nullptr;
    std::int64_t decodedLength = 0;
    decoder.decodeBuffer(head.get(), kHeadCharacters, &rawDecoded, &decodedLength);
    MallocBuffer decoded(rawDecoded);
    head.reset();
    if (decodedLength != kHeadDecodedBytes) {
        return run.failPreparation("The encrypted data in the beginning is not 18 bytes");
    }

    std::uint8_t* rawPlain = nullptr;
    std::uint64_t plainLength = 0;
    const bool decrypted = crypter->processBuffer(
        decoded.get() + kCipherTextOffsetInHead, kHeadDecodedBytes - kCipherTextOffsetInHead, &rawPlain, &plainLength);
    MallocBuffer plain(rawPlain);
    decoded.reset();
    if (!decrypted) {
        return run.failPreparation("Initial decryption failed");
    }
    if (plainLength > 0) {
        run.setPendingOutput(ReadInPiece::copyOf({ plain.get(), static_cast<std::size_t>(plainLength) }));
    }
    plain.reset();

    return finishRun(run, temporaryFolder, cancel);
}

} // namespace ufw

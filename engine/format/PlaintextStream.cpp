#include "PlaintextStream.h"

#include "FormatReaderRun.h"

#include "Base64Decoder.h"
#include "Crypter.h"
#include "FileReader.h"

#include <array>
#include <utility>
#include <vector>

namespace ufw {
namespace {

// Tag and salt, already checked when the file was recognised.
constexpr std::int64_t kFogwinder0000001HeadBytes = 32;

// "U2FsdGVk" + 16 more characters: magic, two unchecked bytes, salt, and the
// first two cipher text bytes.
constexpr std::size_t kOldHeadCharacters = 24;
constexpr std::size_t kOldHeadDecodedBytes = 18;
constexpr std::size_t kOldCipherTextOffsetInHead = 16;

} // namespace

PlaintextStream::~PlaintextStream() = default;

Expected<std::unique_ptr<PlaintextStream>, JobFailure> PlaintextStream::open(std::unique_ptr<FileReader> fileReader,
    const PlaintextSource& source, std::string_view selector, PercentageBlock percentageBlock,
    const SourceLocation& where)
{
    std::unique_ptr<PlaintextStream> stream(new PlaintextStream);
    stream->_fileReader = std::move(fileReader);
    if (!stream->_fileReader) {
        return jobFailure(JobError::preparationFailed, "Unable to obtain a fileReader", std::nullopt, where);
    }
    // Decoding cannot fail to start: the decoder is a plain value.
    if (source.fileVersion == 0) {
        stream->_decoder = std::make_unique<Base64Decoder>();
    }
    stream->_crypter = Crypter::create(CrypterModeDecrypt, source.key, source.iv);
    if (!stream->_crypter) {
        (void)stream->_fileReader->closeIfOpen();
        return jobFailure(JobError::preparationFailed, "Unable to obtain decrypter", std::nullopt, where);
    }
    stream->_percentageBlock = std::move(percentageBlock);
    stream->_run = std::make_unique<detail::FormatReaderRun>(selector, *stream->_fileReader, *stream->_crypter,
        stream->_decoder.get(), source.fileSize, stream->_percentageBlock);
    if (auto head = stream->readHead(source.fileVersion, where); !head) {
        return Unexpected(std::move(head).error());
    }
    return stream;
}

JobStep PlaintextStream::readHead(std::int32_t fileVersion, const SourceLocation& where)
{
    if (fileVersion == 0) {
        return readOldFormatHead(where);
    }
    // Tag and salt were checked when the file was recognised; only their length matters here.
    std::array<std::uint8_t, kFogwinder0000001HeadBytes> head {};
    return _run->readHead(
        head, "Unable to read the first 32 bytes of file", "The data in the beginning is not 32 bytes", where);
}

JobStep PlaintextStream::readOldFormatHead(const SourceLocation& where)
{
    std::array<std::uint8_t, kOldHeadCharacters> head {};
    if (auto read = _run->readHead(head, "Unable to read the first 24 bytes of file",
            "The encoded data in the beginning is not 24 bytes", where);
        !read) {
        return read;
    }
    // Decoded with the run's decoder, so that its state goes on into the body.
    const std::vector<std::uint8_t> decoded = _decoder->decode(head);
    if (decoded.size() != kOldHeadDecodedBytes) {
        return _run->failPreparation("The encrypted data in the beginning is not 18 bytes", where);
    }
    auto plain = _crypter->process(std::span(decoded).subspan(kOldCipherTextOffsetInHead));
    if (!plain) {
        return _run->failPreparation("Initial decryption failed", where);
    }
    if (!plain->empty()) {
        _run->setPendingOutput(ReadInPiece::copyOf(*plain));
    }
    return {};
}

bool PlaintextStream::readIn(ReadInPiece& piece)
{
    return _run->readIn(piece);
}

ReadInBlock PlaintextStream::readInBlock()
{
    return [this](ReadInPiece& piece) { return readIn(piece); };
}

void PlaintextStream::rethrowCapturedException()
{
    _run->rethrowCapturedException();
}

JobStep PlaintextStream::finishReading()
{
    return _run->finishReading();
}

void PlaintextStream::reportBytesReadTo(const BytesReadBlock& bytesReadBlock)
{
    _run->reportBytesReadTo(bytesReadBlock);
}

void PlaintextStream::setCancelFlag(const std::atomic<bool>* cancel)
{
    _run->setCancelFlag(cancel);
}

void PlaintextStream::releaseStages()
{
    _run->releaseStages();
}

Unexpected<JobFailure> PlaintextStream::failPreparation(std::string_view description, const SourceLocation& where)
{
    return _run->failPreparation(description, where);
}

} // namespace ufw

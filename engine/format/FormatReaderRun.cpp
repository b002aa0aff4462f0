#include "FormatReaderRun.h"

#include "ConsoleLoggingHelper.h"
#include "ErrorHelper.h"
#include "InternalInconsistency.h"
#include "Log.h"
#include "ReadingHoldForTests.h"

#include <unistd.h>

#include <algorithm>
#include <new>
#include <utility>

namespace ufw::detail {
namespace {

constexpr std::string_view kClassName = "DecryptionTopLevelProcessor";

// Buffers the pool keeps: the pieces read ahead, the one being inflated and
// the one being filled.
constexpr std::size_t kKeptPieceBuffers = 12;

std::size_t bodyReadLength()
{
    return static_cast<std::size_t>(kBodyChunksPerRead) * static_cast<std::size_t>(bodyChunkLength());
}

} // namespace

std::int32_t bodyChunkLength()
{
    return static_cast<std::int32_t>(20 * ::getpagesize());
}

FormatReaderRun::FormatReaderRun(std::string_view selector, FileReader& fileReader, Crypter& crypter,
    Base64Decoder* decoder, std::int64_t fogwoundFileSize, const PercentageBlock& percentageBlock)
    : _selector(selector)
    , _fileReader(fileReader)
    , _crypter(crypter)
    , _decoder(decoder)
    , _fogwoundFileSize(fogwoundFileSize)
    , _percentageBlock(percentageBlock)
{ }

void FormatReaderRun::setPendingOutput(ReadInPiece piece)
{
    _pendingOutput = std::move(piece);
}

void FormatReaderRun::logError(std::string_view description) const
{
    ErrorHelper::logErrorInObject(kClassName, _selector, description);
}

void FormatReaderRun::reportProgress()
{
    if (_bytesReadBlock) {
        _bytesReadBlock(_bytesRead);
        return;
    }
    if (!_percentageBlock || _fogwoundFileSize <= 0) {
        return;
    }
    const double exact = static_cast<double>(_bytesRead) / static_cast<double>(_fogwoundFileSize) * 100.0 + 0.5;
    // Beyond the int32 range only when the caller's size is far too small; 100 caps it anyway.
    auto percentage = exact >= 101.0 ? std::int32_t { 101 } : static_cast<std::int32_t>(exact);
    if (percentage > 100) {
        percentage = 100;
    }
    if (percentage > _lastPercentage) {
        _lastPercentage = percentage;
        _percentageBlock(percentage);
    }
}

bool FormatReaderRun::readIn(ReadInPiece& piece)
{
    try {
        return readInUnguarded(piece);
    } catch (...) {
        _capturedException = std::current_exception();
        piece.reset();
        return false;
    }
}

void FormatReaderRun::rethrowCapturedException()
{
    if (_capturedException) {
        std::rethrow_exception(std::exchange(_capturedException, nullptr));
    }
}

void FormatReaderRun::releaseStages()
{
    (void)_fileReader.closeIfOpen();
    _crypter.abort();
}

Unexpected<JobFailure> FormatReaderRun::failPreparation(std::string_view description, const SourceLocation& where)
{
    releaseStages();
    return jobFailure(JobError::preparationFailed, std::string(description), std::nullopt, where);
}

JobStep FormatReaderRun::readHead(std::span<std::uint8_t> head, std::string_view unreadableDescription,
    std::string_view shortDescription, const SourceLocation& where)
{
    std::int64_t count = 0;
    if (!_fileReader.readInto(head, &count)) {
        return failPreparation(unreadableDescription, where);
    }
    addHeadBytes(count);
    if (count != static_cast<std::int64_t>(head.size())) {
        return failPreparation(shortDescription, where);
    }
    return {};
}

JobStep FormatReaderRun::finishReading()
{
    if (!_fileReader.finalize()) {
        _crypter.abort();
        return jobFailure(JobError::finalizationFailed, "Unable to finalize file reader");
    }
    if (!_crypter.hasBeenFinalized()) {
        _crypter.abort();
    }
    return {};
}

void FormatReaderRun::countBodyBytes(std::int64_t count)
{
    // Reported as if each body chunk had been read on its own.
    const std::int64_t chunkLength = bodyChunkLength();
    do {
        const std::int64_t part = std::min(count, chunkLength);
        _bytesRead += static_cast<std::uint64_t>(part);
        reportProgress();
        count -= part;
    } while (count > 0);
}

bool FormatReaderRun::readCipherText(std::span<std::uint8_t> room, std::size_t* length, bool* endOfFile)
{
    // The Old format's Base64 text is decoded where it was read: the bytes
    // decoded never overtake the characters still to be read.
    const std::span<std::uint8_t> text = room.subspan(Crypter::kInPlaceHeadroom, bodyReadLength());
    if (_bodyReads++ == 1) {
        holdReadingWhileTestAsks(_cancel);
    }
    std::int64_t count = 0;
    if (!_fileReader.readInto(text, &count)) {
        return false;
    }
    UFW_CHECK(count >= 0, "nonnegative encoded data length expected");
    countBodyBytes(count);
    *endOfFile = count == 0;
    *length = static_cast<std::size_t>(count);
    if (_decoder != nullptr && count > 0) {
        *length = _decoder->decodeInto(text.data(), static_cast<std::size_t>(count), text.data());
    }
    return true;
}

bool FormatReaderRun::readInUnguarded(ReadInPiece& piece)
{
    piece.reset();
    if (!_pendingOutput.empty()) {
        piece = std::move(_pendingOutput);
        return true;
    }

    UFW_CHECK(::getpagesize() >= 1, "positive chunksize is required");
    if (!_pool) {
        _pool = PieceBufferPool::create(Crypter::kInPlaceHeadroom + bodyReadLength(), kKeptPieceBuffers);
    }

    for (;;) {
        PooledBuffer buffer = _pool->take();
        if (!buffer) {
            nsLog("Unable to allocate memory in file reader.");
            (void)_fileReader.closeIfOpen();
            throw std::bad_alloc(); // the job fails for want of memory, not as damaged data
        }
        const std::span<std::uint8_t> room = buffer.room();
        std::size_t cipherLength = 0;
        bool endOfFile = false;
        if (!readCipherText(room, &cipherLength, &endOfFile)) {
            logError("obtainChunkOfLength: failed");
            return false;
        }

        if (endOfFile) {
            logRegularUsage("zero length first or second");
            if (_crypter.hasBeenFinalized()) {
                logRegularUsage("No more data to process");
                return true;
            }
            const auto finalBlock = _crypter.finish();
            if (!finalBlock) {
                logError("Unable to finalize decryption");
                return false;
            }
            if (!finalBlock->empty()) {
                const auto finalBytes = room.first(finalBlock->size());
                std::copy(finalBlock->begin(), finalBlock->end(), finalBytes.begin());
                piece = std::move(buffer).intoPiece(finalBytes);
            }
            // An empty last block ends the stream without a buffer.
            return true;
        }
        if (cipherLength == 0) {
            continue; // only line breaks or padding in this chunk
        }

        std::span<std::uint8_t> plain;
        if (!_crypter.decryptInPlace(room.data(), cipherLength, &plain)) {
            logError("processBuffer: failed");
            return false;
        }
        if (!plain.empty()) {
            piece = std::move(buffer).intoPiece(plain);
            return true;
        }
    }
}

} // namespace ufw::detail

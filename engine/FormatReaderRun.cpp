/*
 * Feeds an encrypted file to the archive extracter as decrypted buffers. readHead() consumes the
 * fixed start of the file; extractThenFinalize() then lets the extracter pull data through
 * readIn(), which reads a chunk, optionally decodes it from Base64 and decrypts it. The file
 * reader and the crypter are shared by these steps and advance with each read, so the head must be
 * read before the extraction starts. Exceptions raised while data is pulled are stored and
 * rethrown once the extracter has returned.
 */
#include "FormatReaderRun.h"

#include "ConsoleLoggingHelper.h"
#include "ErrorHelper.h"
#include "Extracter.h"
#include "InternalInconsistency.h"

#include <unistd.h>

#include <utility>

namespace ufw::detail {
namespace {

constexpr std::string_view kClassName = "DecryptionTopLevelProcessor";

} // namespace

std::int32_t bodyChunkLength()
{
    // With pages of 4096 bytes a chunk is 81920 bytes.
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

// Hands over plain text that was obtained before the extraction. The first readIn() delivers it
// ahead of anything read from the file, so it must be set before extractThenFinalize().
void FormatReaderRun::setPendingOutput(MallocBuffer buffer, std::uint64_t length)
{
    _pendingOutput = std::move(buffer);
    _pendingLength = length;
}

void FormatReaderRun::logError(std::string_view description) const
{
    ErrorHelper::logErrorInObject(kClassName, _selector, description);
}

void FormatReaderRun::reportProgress()
{
    // Without a positive size there is no percentage to compute, so a source of size 0 runs
    // without progress reports.
    if (!_percentageBlock || _fogwoundFileSize <= 0) {
        return;
    }
    // Adding 0.5 makes the later cast round to the nearest integer: 51 of 200 bytes is 25.5
    // percent and is reported as 26.
    const double exact = static_cast<double>(_bytesRead) / static_cast<double>(_fogwoundFileSize) * 100.0 + 0.5;
    // Beyond the int32 range only when the caller's size is far too small; 100 caps it anyway.
    auto percentage = exact >= 101.0 ? std::int32_t { 101 } : static_cast<std::int32_t>(exact);
    if (percentage > 100) {
        percentage = 100;
    }
    // Only a higher percentage is passed on, so many small chunks within one percent do not repeat
    // the call.
    if (percentage > _lastPercentage) {
        _lastPercentage = percentage;
        _percentageBlock(percentage);
    }
}

bool FormatReaderRun::readIn(std::uint8_t** buffer, std::int64_t* length)
{
    try {
        return readInUnguarded(buffer, length);
    } catch (...) {
        // The extracter sees only a plain failure; the exception waits here for
        // rethrowCapturedException().
        _capturedException = std::current_exception();
        *buffer = nullptr;
        *length = 0;
        return false;
    }
}

void FormatReaderRun::rethrowCapturedException()
{
    if (_capturedException) {
        // The stored pointer is cleared as it is thrown, so the same exception is not raised a
        // second time.
        std::rethrow_exception(std::exchange(_capturedException, nullptr));
    }
}

void FormatReaderRun::releaseStages()
{
    (void)_fileReader.closeFileDescriptorAndSetToMinusOnePossiblyLoggingError();
    _crypter.abort();
}

Unexpected<JobFailure> FormatReaderRun::failPreparation(std::string_view description, const SourceLocation& where)
{
    releaseStages();
    return jobFailure(JobError::preparationFailed, std::string(description), std::nullopt, where);
}

JobStep FormatReaderRun::readHead(std::int64_t length, std::string_view unreadableDescription,
    std::string_view shortDescription, MallocBuffer& head, const SourceLocation& where)
{
    std::uint8_t* rawHead = nullptr;
    std::int64_t count = 0;
    const bool read = _fileReader.obtainChunkOfLength(length, &rawHead, &count);
    // The caller's buffer takes ownership before the result is tested, so the memory is released
    // on the failure paths too.
    head.reset(rawHead);
    if (!read) {
        return failPreparation(unreadableDescription, where);
    }
    addHeadBytes(count);
    // A successful read can still be short: 20 bytes where 32 were wanted fails with the second
    // description.
    if (count != length) {
        return failPreparation(shortDescription, where);
    }
    return {};
}

JobStep FormatReaderRun::extractThenFinalize(
    const std::string& temporaryFolder, const CancelToken& cancel, unsigned writerCount)
{
    Extracter extracter(temporaryFolder, writerCount);
    const bool extracted = extracter.extractArchiveWithReadInBlock(
        [this](std::uint8_t** buffer, std::int64_t* length) { return readIn(buffer, length); }, cancel.flag());
    if (!extracted) {
        // This comes first so that an exception from readIn() surfaces as itself and not as a
        // general decryptionFailed.
        rethrowCapturedException();
        releaseStages();
        // A refused entry gets its own error and is also stored in the failure, so that the caller
        // can name it.
        if (const auto& refused = extracter.refusedEntry()) {
            auto failure = jobFailure(JobError::unsafeItemRefused, *refused);
            failure.error().refusedEntry = *refused;
            return failure;
        }
        return jobFailure(JobError::decryptionFailed, "extractArchiveWithBufferSize: failed");
    }
    // The extracter may report success even though a read was cut short by an exception, so that
    // is checked here as well.
    rethrowCapturedException();

    if (!_fileReader.finalize()) {
        _crypter.abort();
        return jobFailure(JobError::finalizationFailed, "Unable to finalize file reader");
    }
    // The extracter can finish without reading to the end of the file. The crypter was then not
    // finalized and still holds its context, which is released here.
    if (!_crypter.hasBeenFinalized()) {
        _crypter.abort();
    }
    return {};
}

// Returning true with a buffer delivers data that the receiver now owns, true with a null buffer
// marks the end of the stream, and false is a failure.
bool FormatReaderRun::readInUnguarded(std::uint8_t** buffer, std::int64_t* length)
{
    *buffer = nullptr;
    *length = 0;

    if (_pendingOutput) {
        *length = static_cast<std::int64_t>(_pendingLength);
        *buffer = _pendingOutput.release();
        _pendingLength = 0;
        return true;
    }

    UFW_CHECK(::getpagesize() >= 1, "positive chunksize is required");
    const std::int32_t chunkLength = bodyChunkLength();

    // An empty result must not be returned, since it would look like the end of the stream. The
    // loop reads on instead, for example when a first chunk of 16 bytes decrypts to nothing
    // because the crypter holds that block back.
    for (;;) {
        std::uint8_t* rawChunk = nullptr;
        std::int64_t chunkCount = 0;
        const bool read = _fileReader.obtainChunkOfLength(chunkLength, &rawChunk, &chunkCount);
        MallocBuffer chunk(rawChunk);
        if (!read) {
            logError("obtainChunkOfLength: failed");
            return false;
        }
        UFW_CHECK(chunkCount >= 0, "nonnegative encoded data length expected");

        // Counts bytes as they lie in the file, before any decoding, so that they compare with the
        // file size.
        _bytesRead += static_cast<std::uint64_t>(chunkCount);
        reportProgress();

        // An empty chunk means the end of the file. If the crypter's last block holds data, it is
        // returned now, and the next call comes here again, finds the crypter finalized and
        // reports the end.
        if (chunkCount == 0) {
            chunk.reset();
            logRegularUsage("zero length first or second");
            if (_crypter.hasBeenFinalized()) {
                logRegularUsage("No more data to process");
                return true;
            }
            std::uint8_t* rawFinal = nullptr;
            std::uint64_t finalLength = 0;
            if (!_crypter.finalize(&rawFinal, &finalLength)) {
                logError("Unable to finalize decryption");
                return false;
            }
            MallocBuffer finalBuffer(rawFinal);
            if (finalLength > 0) {
                *length = static_cast<std::int64_t>(finalLength);
                *buffer = finalBuffer.release();
            }
            // An empty last block ends the stream without a buffer.
            return true;
        }

        const std::uint8_t* cipherText = chunk.get();
        std::int64_t cipherLength = chunkCount;
        MallocBuffer decoded;
        if (_decoder != nullptr) {
            std::uint8_t* rawDecoded = nullptr;
            std::int64_t decodedLength = 0;
            _decoder->decodeBuffer(chunk.get(), chunkCount, &rawDecoded, &decodedLength);
            decoded.reset(rawDecoded);
            // The raw chunk is no longer needed, but cipherText still points into it until the
            // next line moves it to the decoded data.
            chunk.reset();
            cipherText = decoded.get();
            cipherLength = decodedLength;
            if (cipherLength <= 0) {
                continue; // only line breaks or padding in this chunk
            }
        }

        std::uint8_t* rawPlain = nullptr;
        std::uint64_t plainLength = 0;
        const bool processed = _crypter.processBuffer(cipherText, cipherLength, &rawPlain, &plainLength);
        MallocBuffer plain(rawPlain);
        // Both input buffers must live until processBuffer() has returned, because cipherText
        // points into one of them.
        decoded.reset();
        chunk.reset();
        if (!processed) {
            logError("processBuffer: failed");
            return false;
        }
        if (plainLength > 0) {
            *length = static_cast<std::int64_t>(plainLength);
            *buffer = plain.release();
            return true;
        }
    }
}

} // namespace ufw::detail

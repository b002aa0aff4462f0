#pragma once

// Internal to the plaintext stream: what the readers of both generations share
// while one file streams through them.

#include "Base64Decoder.h"
#include "CancelToken.h"
#include "Crypter.h"
#include "FileReader.h"
#include "JobResult.h"
#include "PercentageBlock.h"
#include "PieceBufferPool.h"
#include "ReadInPiece.h"
#include "SourceLocation.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace ufw::detail {

// Body chunk length: 20 memory pages; progress is reported after each.
[[nodiscard]] std::int32_t bodyChunkLength();

// Body chunks taken from the file by one read. Four made the reading stage
// alone only about a tenth faster, while the pieces read ahead grew fourfold.
inline constexpr std::int32_t kBodyChunksPerRead = 1;

// One reader run: the stages, the bytes taken from the file so far, the last
// percentage reported and (Old format) plaintext waiting to be handed over.
// readIn() is the read-in block that the Extracter pulls plaintext through.
class FormatReaderRun {
public:
    FormatReaderRun(std::string_view selector, FileReader& fileReader, Crypter& crypter, Base64Decoder* decoder,
        std::int64_t fogwoundFileSize, const PercentageBlock& percentageBlock);

    // The head counts toward the first report but makes none of its own.
    void addHeadBytes(std::int64_t count) { _bytesRead += static_cast<std::uint64_t>(count); }
    void setPendingOutput(ReadInPiece piece);

    // The read-in block: hands over the next piece of plaintext, decrypted in
    // a buffer of a small pool that the piece goes back to once it is let go;
    // an empty piece ends the stream; false is a failure.
    [[nodiscard]] bool readIn(ReadInPiece& piece);

    // A failed check inside readIn() must not unwind through the archive
    // library's C frames: it is kept and raised again here, once the
    // extraction has returned.
    void rethrowCapturedException();

    // Once the plaintext has been read to its end: closes the file and checks
    // that the decryption finished; fails as finalizationFailed.
    [[nodiscard]] JobStep finishReading();

    // Progress as bytes read, for a source whose size is unknown.
    void reportBytesReadTo(const BytesReadBlock& bytesReadBlock) { _bytesReadBlock = bytesReadBlock; }

    // The job's cancel flag, which ends the test-only reading hold (see
    // ReadingHoldForTests.h) as promptly as it ends the job.
    void setCancelFlag(const std::atomic<bool>* cancel) { _cancel = cancel; }

    // Closes the file and abandons the decryption. A failed read has already
    // closed the file; closing again is then silent.
    void releaseStages();

    // A failure before the extraction, found at `where`: releases the stages.
    [[nodiscard]] Unexpected<JobFailure> failPreparation(
        std::string_view description, const SourceLocation& where = SourceLocation::current());

    // Reads the file's head, exactly as many bytes as `head` holds, and counts it.
    // On a failed read or a short head fails the preparation with the matching line.
    [[nodiscard]] JobStep readHead(std::span<std::uint8_t> head, std::string_view unreadableDescription,
        std::string_view shortDescription, const SourceLocation& where = SourceLocation::current());

private:
    [[nodiscard]] bool readInUnguarded(ReadInPiece& piece);
    // Reads the next cipher text behind the buffer's headroom: false on a failed read.
    [[nodiscard]] bool readCipherText(std::span<std::uint8_t> room, std::size_t* length, bool* endOfFile);
    // Counts body bytes read, reporting progress after each body chunk's worth.
    void countBodyBytes(std::int64_t count);
    void reportProgress();
    void logError(std::string_view description) const;

    std::string _selector;
    FileReader& _fileReader;
    Crypter& _crypter;
    Base64Decoder* _decoder; // Old format only
    std::int64_t _fogwoundFileSize;
    const PercentageBlock& _percentageBlock;
    BytesReadBlock _bytesReadBlock;

    std::uint64_t _bytesRead = 0;
    std::int32_t _lastPercentage = -1;
    ReadInPiece _pendingOutput;
    std::shared_ptr<PieceBufferPool> _pool; // made on the first read-in call
    const std::atomic<bool>* _cancel = nullptr; // the job's flag, for the test hold
    std::uint64_t _bodyReads = 0;
    std::exception_ptr _capturedException;
};

} // namespace ufw::detail

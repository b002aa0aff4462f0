#pragma once

#include "JobResult.h"
#include "PercentageBlock.h"
#include "ReadInBlock.h"
#include "ReadInPiece.h"
#include "SecureBytes.h"
#include "SourceLocation.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ufw {

namespace detail {
class FormatReaderRun;
}
class Base64Decoder;
class Crypter;
class FileReader;

// A recognised fogwound file, the way its plaintext is read.
struct PlaintextSource {
    std::string path; // for the log
    std::int64_t fileSize = 0; // the denominator of the percentages
    std::int32_t fileVersion = -1; // 0 Old format, 1 Fogwinder0000001
    SecureBytes key;
    SecureBytes iv;
};

// The plaintext of a fogwound file, the gzip-compressed tar stream: the file
// opened, its head read and checked for its generation (the Old format's head
// decoded and its first cipher text bytes decrypted), then the body read,
// decoded and decrypted piece by piece through readIn(), with the progress
// reported on the way. Whoever takes the plaintext (an extraction, a listing)
// pulls it through readInBlock().
class PlaintextStream {
public:
    // Reads the source through `fileReader`, at the file's first byte (null
    // when it could not be opened). Fails with preparationFailed, found at
    // `where` (the caller). `selector` names the reader in the lines that the
    // body's reading logs.
    [[nodiscard]] static Expected<std::unique_ptr<PlaintextStream>, JobFailure> open(
        std::unique_ptr<FileReader> fileReader, const PlaintextSource& source, std::string_view selector,
        PercentageBlock percentageBlock, const SourceLocation& where = SourceLocation::current());
    ~PlaintextStream();
    PlaintextStream(const PlaintextStream&) = delete;
    PlaintextStream& operator=(const PlaintextStream&) = delete;

    // The read-in block: the next piece of plaintext; an empty piece ends the
    // stream; false is a failure (logged).
    [[nodiscard]] bool readIn(ReadInPiece& piece);
    [[nodiscard]] ReadInBlock readInBlock();

    // A failed check inside readIn() must not unwind through the archive
    // library's C frames: it is kept and raised again here, once the taker has
    // returned.
    void rethrowCapturedException();

    // Once the plaintext has been read to its end: closes the file and checks
    // that the decryption finished; fails as finalizationFailed.
    [[nodiscard]] JobStep finishReading();

    // Progress as bytes read instead of percentages, for a source whose size
    // is unknown.
    void reportBytesReadTo(const BytesReadBlock& bytesReadBlock);

    // The job's cancel flag, which ends the test-only reading hold (see
    // ReadingHoldForTests.h) as promptly as it ends the job.
    void setCancelFlag(const std::atomic<bool>* cancel);

    // Closes the file and abandons the decryption.
    void releaseStages();

    // A failure of the taker before it read anything, found at `where`:
    // releases the stages.
    [[nodiscard]] Unexpected<JobFailure> failPreparation(
        std::string_view description, const SourceLocation& where = SourceLocation::current());

private:
    PlaintextStream() = default;
    [[nodiscard]] JobStep readHead(std::int32_t fileVersion, const SourceLocation& where);
    [[nodiscard]] JobStep readOldFormatHead(const SourceLocation& where);

    std::unique_ptr<FileReader> _fileReader;
    std::unique_ptr<Crypter> _crypter;
    std::unique_ptr<Base64Decoder> _decoder; // Old format only
    PercentageBlock _percentageBlock;
    std::unique_ptr<detail::FormatReaderRun> _run;
};

} // namespace ufw

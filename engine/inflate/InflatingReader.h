#pragma once

#include "Inflater.h"
#include "ReadInBlock.h"
#include "ReadInPiece.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace ufw {

// The gzip stage of an extraction: pulls compressed pieces through a ReadInBlock
// and hands out decompressed bytes from one fixed buffer. It holds one piece at a
// time (freed as soon as it is used up) and reads the stream to its very end, so
// the gzip trailers are checked and the read-in block sees the end of its data.
class InflatingReader {
public:
    enum class Outcome {
        data, // `bytes` holds the next decompressed bytes
        end, // the stream ended cleanly after its last member
        readInFailed, // the read-in block reported a failure
        corrupt, // not a gzip stream, damaged, or cut short: see errorText()
    };

    struct Result {
        Outcome outcome = Outcome::end;
        std::span<const std::uint8_t> bytes; // valid until the next call
    };

    static constexpr std::size_t kDefaultOutputSize = 128 * 1024;

    InflatingReader(const ReadInBlock& readInBlock, std::unique_ptr<Inflater> inflater,
        std::size_t outputSize = kDefaultOutputSize);
    ~InflatingReader();
    InflatingReader(const InflatingReader&) = delete;
    InflatingReader& operator=(const InflatingReader&) = delete;

    // The next decompressed bytes. After `end`, `readInFailed` or `corrupt` every
    // further call gives the same outcome.
    [[nodiscard]] Result read();

    // Decodes and discards the rest of the stream, down to the read-in block's end.
    // True when the stream then ended cleanly.
    [[nodiscard]] bool drainToEnd();

    [[nodiscard]] const std::string& errorText() const { return _errorText; }

    // Bytes handed out by read() so far.
    [[nodiscard]] std::uint64_t bytesProduced() const { return _bytesProduced; }

private:
    [[nodiscard]] Result finishWith(Outcome outcome, std::string errorText = {});
    [[nodiscard]] bool fetchPiece();

    const ReadInBlock& _readInBlock;
    std::unique_ptr<Inflater> _inflater;
    ReadInPiece _piece;
    std::span<const std::uint8_t> _unread;
    std::unique_ptr<std::uint8_t[]> _output;
    std::size_t _outputSize;
    bool _inputEnded = false;
    bool _finished = false;
    Outcome _finalOutcome = Outcome::end;
    std::string _errorText;
    std::uint64_t _bytesProduced = 0;
};

} // namespace ufw

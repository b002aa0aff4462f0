#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace ufw {

// Incremental decoder of a gzip stream: one member or several concatenated
// members (RFC 1952), each checked against its CRC-32 and length trailer.
// Implementations differ only in the library that does the work.
class Inflater {
public:
    struct Progress {
        std::size_t consumed = 0; // input bytes taken
        std::size_t produced = 0; // output bytes written
    };

    virtual ~Inflater() = default;

    // Decodes from `input` into `output` until the input is used up or the output
    // is full. An empty input still flushes what the decoder holds back. False
    // when the data is not a valid gzip stream (a bad header, damaged deflate
    // data, a CRC-32 or length mismatch, garbage after the last member);
    // errorText() says why.
    [[nodiscard]] virtual bool inflate(
        std::span<const std::uint8_t> input, std::span<std::uint8_t> output, Progress& progress)
        = 0;

    // True when everything seen so far forms whole members, at least one of them,
    // optionally followed by zero bytes (as gzip itself accepts): the stream may
    // end here.
    [[nodiscard]] virtual bool isAtEndOfStream() const = 0;

    [[nodiscard]] virtual const std::string& errorText() const = 0;
};

// The zlib implementation. Null when zlib cannot set up a stream (out of memory).
[[nodiscard]] std::unique_ptr<Inflater> makeZlibInflater();

} // namespace ufw

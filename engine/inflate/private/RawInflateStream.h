#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace ufw::detail {

// A zlib decoder of raw deflate data that can start at any bit of a stream,
// with a window given up front, and stops at every block boundary, so that the
// caller always knows the exact bit it has reached.
class RawInflateStream {
public:
    struct Step {
        enum class Outcome {
            progressed, // stopped inside a block: more input or room needed
            blockEnded, // stopped right after a block (not the last one)
            streamEnded, // the last block ended
            failed, // damaged data; message() says why
        };
        Outcome outcome = Outcome::progressed;
        std::size_t consumed = 0;
        std::size_t produced = 0;
        // Bits taken from the input but not decoded yet: the position reached is
        // (bytes fed) * 8 - heldBits.
        unsigned heldBits = 0;
    };

    RawInflateStream();
    ~RawInflateStream();
    RawInflateStream(const RawInflateStream&) = delete;
    RawInflateStream& operator=(const RawInflateStream&) = delete;

    // False when zlib could not set up a stream (out of memory).
    [[nodiscard]] bool isReady() const;

    // Gets ready to decode from bit `bitInByte` (0-7) of `firstByte` on; when
    // that bit is not 0 the caller feeds the input from the byte after it, else
    // from `firstByte` itself. `window` (at most 32 KiB) is what came before.
    [[nodiscard]] bool restart(unsigned bitInByte, std::uint8_t firstByte, std::span<const std::uint8_t> window);

    // Stops at the next block boundary unless `throughBlocks`: then it reports
    // no boundary, only the end of the last block (and costs less per block).
    [[nodiscard]] Step step(
        std::span<const std::uint8_t> input, std::span<std::uint8_t> output, bool throughBlocks = false);

    [[nodiscard]] std::string message() const;

private:
    struct State;
    std::unique_ptr<State> _state;
};

} // namespace ufw::detail

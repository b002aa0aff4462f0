#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ufw::detail {

// ISA-L's decoder of raw deflate data, started at any bit of a stream with a
// window given up front and run to the end of the last block. Faster than
// zlib, but it cannot stop at block boundaries. Not ready when the build has
// no ISA-L.
class IsalRawInflateStream {
public:
    struct Step {
        bool failed = false;
        bool ended = false; // the last block ended; everything before it was handed out
        std::size_t consumed = 0;
        std::size_t produced = 0;
        // Bits taken from the input but not decoded: the position reached is
        // (bytes fed) * 8 - heldBits.
        unsigned heldBits = 0;
    };

    IsalRawInflateStream();
    ~IsalRawInflateStream();
    IsalRawInflateStream(const IsalRawInflateStream&) = delete;
    IsalRawInflateStream& operator=(const IsalRawInflateStream&) = delete;

    [[nodiscard]] bool isReady() const;
    // Whether the build has ISA-L at all.
    [[nodiscard]] static bool isAvailable();

    // As RawInflateStream::restart.
    [[nodiscard]] bool restart(unsigned bitInByte, std::uint8_t firstByte, std::span<const std::uint8_t> window);

    [[nodiscard]] Step step(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

    // After a step that used up its input: when the stream stands between two
    // blocks (the one before ended, all its output handed out, the header
    // after it not decoded), how many bits of the input fed it still holds; the
    // boundary lies that many bits before the end of that input. Nothing while
    // it is inside a block (or a header it has decoded in part).
    [[nodiscard]] std::optional<unsigned> bitsHeldAtBoundary() const;

private:
    void* _state = nullptr;
};

} // namespace ufw::detail

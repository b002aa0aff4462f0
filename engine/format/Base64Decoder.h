#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ufw {

// Streaming Base64 decoder: keeps the unfinished 4-character group between calls
// and skips every byte outside the standard alphabet ("=" included).
class Base64Decoder {
public:
    struct State {
        std::int32_t step = 0; // characters of the current group consumed (0-3)
        std::uint8_t result = 0; // bits of the output byte being assembled
    };

    // Decodes `input`, going on from the group left open by earlier calls.
    [[nodiscard]] std::vector<std::uint8_t> decode(std::span<const std::uint8_t> input);

    // The most bytes that `inLength` characters can complete.
    [[nodiscard]] static std::size_t decodedCapacity(std::size_t inLength) { return (3 * inLength + 3) / 4; }
    // Decodes into `output`, which has room for decodedCapacity(inLength) bytes
    // (it may be `input` itself: the output never overtakes the characters
    // still to be read); returns the bytes written.
    [[nodiscard]] std::size_t decodeInto(const std::uint8_t* input, std::size_t inLength, std::uint8_t* output);

    [[nodiscard]] const State& state() const { return _state; }

private:
    State _state;
};

} // namespace ufw

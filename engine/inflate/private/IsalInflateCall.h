#pragma once

// Internal to the ISA-L-based decoders: what they do with igzip alike.

#include <cstddef>
#include <cstdint>
#include <span>

struct inflate_state;

namespace ufw::detail {

struct IsalInflateCall {
    int status = 0; // what isal_inflate() returned
    // Rejecting some damaged streams, igzip leaves avail_in wrapped below zero:
    // the call then took more than it was given, and the counts mean nothing.
    bool overran = false;
    std::size_t consumed = 0;
    std::size_t produced = 0;
};

// Calls isal_inflate() from the start of `input` into `output`, as much of
// each as igzip's 32-bit counts take. Only where ISA-L is built in.
[[nodiscard]] IsalInflateCall callIsalInflate(
    inflate_state& state, std::span<const std::uint8_t> input, std::span<std::uint8_t> output);

// Sets `state` up to decode raw deflate data that starts `bitInByte` bits into
// `firstByte`, with `window` (possibly empty) as the data before it. False when
// igzip refuses the window.
[[nodiscard]] bool restartIsalRawInflate(
    inflate_state& state, unsigned bitInByte, std::uint8_t firstByte, std::span<const std::uint8_t> window);

} // namespace ufw::detail

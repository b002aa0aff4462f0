#pragma once

// Internal to the ISA-L-based decoders: one call of igzip's isal_inflate().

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

} // namespace ufw::detail

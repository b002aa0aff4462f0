#pragma once

// Internal to the Base64 decoder: the wide path for runs of whole groups.

#include <cstddef>
#include <cstdint>

namespace ufw::detail {

struct WideDecoding {
    std::size_t consumed = 0; // characters read, skipped ones included
    std::size_t produced = 0; // bytes written
    bool anyGroup = false;
    std::uint8_t lastGroupThirdCharacter = 0; // of the last group decoded
};

// Decodes `input` from a group boundary, 32 characters at a time, as the
// byte-wise group machine would: whole groups of the standard alphabet ("="
// is not of it) give 3 bytes each, and a byte of no group at a group boundary
// is skipped. Stops with fewer than 32 characters left, or before a group
// that another byte breaks, at a group boundary. Does nothing when the
// processor lacks the instructions for it. The output may be the input itself,
// or lie anywhere before it.
[[nodiscard]] WideDecoding decodeWholeGroups(const std::uint8_t* input, std::size_t length, std::uint8_t* output);

} // namespace ufw::detail

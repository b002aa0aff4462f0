#pragma once

#include <cstddef>
#include <cstdint>

namespace ufw::detail {

// Writes each of `count` bytes to `out` with its mark filled in (marks as
// SpeculativeChunk keeps them: 0 keeps the byte, m > 0 takes window byte
// (m - 1) << 8 | byte). `out` may be `bytes`. Every mark must name a byte of
// the 32 KiB `window`.
void fillInMarks(const std::uint8_t* bytes, const std::uint8_t* marks, std::size_t count, const std::uint8_t* window,
    std::uint8_t* out);

} // namespace ufw::detail

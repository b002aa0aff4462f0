#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace ufw::detail {

// Where a deflate block may start inside compressed data whose earlier part is
// unknown: a dynamic block header that zlib would accept (code counts in
// range, complete codes, an end-of-block code), or a stored block (zero
// header bits and padding, then LEN and its complement). A stored block's
// header may start at any of the zero bits before its LEN, so a start is a
// range of bits; every bit of it decodes the same way.
struct BlockStartCandidate {
    std::uint64_t firstBit = 0;
    std::uint64_t lastBit = 0;
    bool stored = false;
};

// The candidate whose first bit is `bit`, checked in full (the reference for
// the search below, which filters most bits out with a few operations first).
[[nodiscard]] std::optional<BlockStartCandidate> blockStartAt(std::span<const std::uint8_t> bytes, std::uint64_t bit);

// The first candidate whose first bit lies in [fromBit, untilBit), bits
// counted from the start of `bytes`. Headers that would run past the end of
// `bytes` are not candidates.
[[nodiscard]] std::optional<BlockStartCandidate> findBlockStart(
    std::span<const std::uint8_t> bytes, std::uint64_t fromBit, std::uint64_t untilBit);

} // namespace ufw::detail

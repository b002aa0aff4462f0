#pragma once

#include <cstdint>
#include <span>

namespace ufw::detail {

// The gzip CRC-32 of `bytes`, continuing from `crc` (0 to begin with).
[[nodiscard]] std::uint32_t updateCrc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// The CRC-32 of two stretches one after the other, from the CRC-32 of each.
[[nodiscard]] std::uint32_t combineCrc32(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength);

} // namespace ufw::detail

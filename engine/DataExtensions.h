#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ufw {

// 40 lowercase hexadecimal characters of the SHA-1 digest of `data`.
[[nodiscard]] std::string generateSha1Hash(std::span<const std::uint8_t> data);

// A new buffer in which every byte is complemented.
[[nodiscard]] std::vector<std::uint8_t> dataByInvertingBits(std::span<const std::uint8_t> data);

}  // namespace ufw

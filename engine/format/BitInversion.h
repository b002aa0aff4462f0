#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ufw {

// A new buffer in which every byte is complemented: how the Fogwinder0000001
// format stores its tag.
[[nodiscard]] std::vector<std::uint8_t> dataByInvertingBits(std::span<const std::uint8_t> data);

} // namespace ufw

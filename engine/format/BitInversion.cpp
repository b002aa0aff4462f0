#include "BitInversion.h"

namespace ufw {

std::vector<std::uint8_t> dataByInvertingBits(std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> inverted(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        inverted[i] = static_cast<std::uint8_t>(~data[i]);
    }
    return inverted;
}

} // namespace ufw

#include "Crc32.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#ifdef UFW_HAVE_ISAL
#include <isa-l/crc.h>
#endif

namespace ufw::detail {

std::uint32_t updateCrc32(std::uint32_t crc, std::span<const std::uint8_t> bytes)
{
#ifdef UFW_HAVE_ISAL
    // Carry-less multiplication: several times zlib's speed.
    while (!bytes.empty()) {
        const std::size_t length = std::min<std::size_t>(bytes.size(), UINT32_MAX);
        crc = crc32_gzip_refl(crc, bytes.data(), length);
        bytes = bytes.subspan(length);
    }
    return crc;
#else
    uLong value = crc;
    while (!bytes.empty()) {
        const std::size_t length = std::min<std::size_t>(bytes.size(), UINT_MAX);
        value = crc32(value, bytes.data(), static_cast<uInt>(length));
        bytes = bytes.subspan(length);
    }
    return static_cast<std::uint32_t>(value);
#endif
}

std::uint32_t combineCrc32(std::uint32_t first, std::uint32_t second, std::uint64_t secondLength)
{
    return static_cast<std::uint32_t>(crc32_combine64(first, second, static_cast<z_off64_t>(secondLength)));
}

} // namespace ufw::detail

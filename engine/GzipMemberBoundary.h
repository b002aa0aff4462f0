#pragma once

// Internal to the Inflater implementations: what may follow a whole gzip
// member. Both decoders share this so that they accept the same streams.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ufw::detail {

enum class AfterMember {
    needInput, // nothing to look at yet
    nextMember, // `rest` starts another member
    zeroPadding, // `rest` was only zero bytes, now taken: only more zeros may follow
    garbage, // `rest` holds something that is neither a member nor zero padding
};

// Looks at the input that follows a whole member. Once zero padding has begun
// (`paddingBegun`) no further member may start, as gzip itself has it. Zero
// bytes taken are added to `consumed`.
[[nodiscard]] inline AfterMember classifyAfterMember(
    std::span<const std::uint8_t> rest, bool paddingBegun, std::size_t& consumed)
{
    constexpr std::uint8_t kGzipFirstMagicByte = 0x1f;
    if (rest.empty()) {
        return AfterMember::needInput;
    }
    if (!paddingBegun && rest.front() == kGzipFirstMagicByte) {
        return AfterMember::nextMember;
    }
    const auto zeros = static_cast<std::size_t>(
        std::find_if(rest.begin(), rest.end(), [](std::uint8_t b) { return b != 0; }) - rest.begin());
    consumed += zeros;
    return zeros < rest.size() ? AfterMember::garbage : AfterMember::zeroPadding;
}

} // namespace ufw::detail

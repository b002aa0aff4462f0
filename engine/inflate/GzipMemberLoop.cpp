#include "GzipMemberLoop.h"

#include <algorithm>

namespace ufw::detail {

GzipMemberLoop::Boundary GzipMemberLoop::passBoundary(std::span<const std::uint8_t> rest, Inflater::Progress& progress)
{
    constexpr std::uint8_t kGzipFirstMagicByte = 0x1f;
    if (rest.empty()) {
        return Boundary::needInput;
    }
    if (_position == Position::betweenMembers && rest.front() == kGzipFirstMagicByte) {
        return Boundary::nextMember;
    }
    const auto zeros = static_cast<std::size_t>(
        std::find_if(rest.begin(), rest.end(), [](std::uint8_t b) { return b != 0; }) - rest.begin());
    progress.consumed += zeros;
    if (zeros < rest.size()) {
        fail("trailing garbage after the gzip stream");
    } else {
        _position = Position::trailingZeros;
    }
    return Boundary::done;
}

bool GzipMemberLoop::fail(std::string text)
{
    _failed = true;
    _errorText = std::move(text);
    return false;
}

} // namespace ufw::detail

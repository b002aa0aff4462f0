#include "GzipMemberInflater.h"

#include <algorithm>

namespace ufw::detail {

namespace {

enum class AfterMember {
    needInput, // nothing to look at yet
    nextMember, // `rest` starts another member
    zeroPadding, // `rest` was only zero bytes, now taken: only more zeros may follow
    garbage, // `rest` holds something that is neither a member nor zero padding
};

// Looks at the input that follows a whole member. Once zero padding has begun
// (`paddingBegun`) no further member may start. Zero bytes taken are added to
// `consumed`.
AfterMember classifyAfterMember(std::span<const std::uint8_t> rest, bool paddingBegun, std::size_t& consumed)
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

} // namespace

bool GzipMemberInflater::inflate(
    std::span<const std::uint8_t> input, std::span<std::uint8_t> output, Progress& progress)
{
    progress = {};
    if (_failed) {
        return false;
    }
    for (;;) {
        const std::span<const std::uint8_t> rest = input.subspan(progress.consumed);
        if (_position != Position::insideMember) {
            switch (classifyAfterMember(rest, _position == Position::trailingZeros, progress.consumed)) {
            case AfterMember::needInput:
                return true;
            case AfterMember::garbage:
                return fail("trailing garbage after the gzip stream");
            case AfterMember::zeroPadding:
                _position = Position::trailingZeros;
                return true;
            case AfterMember::nextMember:
                break;
            }
            std::string startFailure;
            if (!startMember(startFailure)) {
                return fail(std::move(startFailure));
            }
            _position = Position::insideMember;
        }
        const std::span<std::uint8_t> room = output.subspan(progress.produced);
        if (room.empty()) {
            return true;
        }
        Step step = decodeInMember(rest, room);
        progress.consumed += step.consumed;
        progress.produced += step.produced;
        switch (step.outcome) {
        case Step::Outcome::progressed:
            break;
        case Step::Outcome::memberEnded:
            _position = Position::betweenMembers;
            break;
        case Step::Outcome::stalled:
            return true;
        case Step::Outcome::failed:
            return fail(std::move(step.errorText));
        }
    }
}

bool GzipMemberInflater::fail(std::string text)
{
    _failed = true;
    _errorText = std::move(text);
    return false;
}

} // namespace ufw::detail

#pragma once

#include "Inflater.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ufw::detail {

// Internal to the Inflater implementations: the decoding loop they share, so
// that they accept the same streams. It finds the member boundaries, takes the
// zero padding after the last member (after which no further member may start,
// as gzip itself has it), refuses anything else after a member, and keeps the
// failure. The implementations only decode inside one member.
class GzipMemberLoop {
public:
    // What one call of the library did inside the current member.
    struct Step {
        enum class Outcome {
            progressed, // call again
            memberEnded, // the member's trailer checked out
            stalled, // no progress possible without more input or room
            failed, // errorText says why
        };
        Outcome outcome = Outcome::stalled;
        std::size_t consumed = 0;
        std::size_t produced = 0;
        std::string errorText;
    };

    // Inflater::inflate over `decoder`, which offers
    //   bool startMember(std::string& errorText): gets ready for a member that
    //     starts with the next input (not called for the first member); false,
    //     with the text, when the library cannot;
    //   Step decodeInMember(input, room): decodes from the start of `input` into
    //     `room` (never empty).
    template <typename Decoder>
    [[nodiscard]] bool inflate(Decoder& decoder, std::span<const std::uint8_t> input, std::span<std::uint8_t> output,
        Inflater::Progress& progress);

    [[nodiscard]] bool isAtEndOfStream() const { return !_failed && _position != Position::insideMember; }
    [[nodiscard]] const std::string& errorText() const { return _errorText; }

private:
    enum class Position { insideMember, betweenMembers, trailingZeros };
    enum class Boundary { needInput, nextMember, done };

    // Between members: takes zero padding or finds the next member.
    [[nodiscard]] Boundary passBoundary(std::span<const std::uint8_t> rest, Inflater::Progress& progress);
    bool fail(std::string text);

    bool _failed = false;
    // The very first bytes must start a member: nothing counts as a stream yet.
    Position _position = Position::insideMember;
    std::string _errorText;
};

template <typename Decoder>
bool GzipMemberLoop::inflate(
    Decoder& decoder, std::span<const std::uint8_t> input, std::span<std::uint8_t> output, Inflater::Progress& progress)
{
    progress = {};
    if (_failed) {
        return false;
    }
    for (;;) {
        const std::span<const std::uint8_t> rest = input.subspan(progress.consumed);
        if (_position != Position::insideMember) {
            if (passBoundary(rest, progress) != Boundary::nextMember) {
                return !_failed;
            }
            std::string startFailure;
            if (!decoder.startMember(startFailure)) {
                return fail(std::move(startFailure));
            }
            _position = Position::insideMember;
        }
        const std::span<std::uint8_t> room = output.subspan(progress.produced);
        if (room.empty()) {
            return true;
        }
        Step step = decoder.decodeInMember(rest, room);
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

// An Inflater whose stream rules are the shared loop's and whose decoding of
// one member is `Decoder`'s (startMember and decodeInMember, as above): the
// implementations derive from it with themselves as `Decoder`.
template <typename Decoder> class GzipMemberInflater : public Inflater {
public:
    bool inflate(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, Progress& progress) final
    {
        return _loop.inflate(static_cast<Decoder&>(*this), input, output, progress);
    }
    bool isAtEndOfStream() const final { return _loop.isAtEndOfStream(); }
    const std::string& errorText() const final { return _loop.errorText(); }

private:
    GzipMemberLoop _loop;
};

} // namespace ufw::detail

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
class GzipMemberInflater : public Inflater {
public:
    bool inflate(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, Progress& progress) final;
    bool isAtEndOfStream() const final { return !_failed && _position != Position::insideMember; }
    const std::string& errorText() const final { return _errorText; }

protected:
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

    // Gets ready for a member that starts with the next input (not called for
    // the first member). False, with `errorText`, when the library cannot.
    [[nodiscard]] virtual bool startMember(std::string& errorText) = 0;
    // Decodes from the start of `input` into `room` (neither empty for `room`).
    [[nodiscard]] virtual Step decodeInMember(std::span<const std::uint8_t> input, std::span<std::uint8_t> room) = 0;

private:
    enum class Position { insideMember, betweenMembers, trailingZeros };

    bool fail(std::string text);

    bool _failed = false;
    // The very first bytes must start a member: nothing counts as a stream yet.
    Position _position = Position::insideMember;
    std::string _errorText;
};

} // namespace ufw::detail

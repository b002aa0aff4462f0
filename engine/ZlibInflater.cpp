/*
 * Inflates a gzip stream that may hold several members back to back, using zlib. Each call loops
 * over the given input and output, adding to the progress counts, until one side runs out or an
 * error occurs. A small state machine decides whether the next bytes belong to a member or follow
 * one; between members they are classified before zlib sees them. An error is final: later calls
 * fail at once and the first error text stays. The object must be initialised before its first
 * use, which the factory at the end does.
 */
#include "Inflater.h"

#include "GzipMemberBoundary.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <climits>

namespace ufw {
namespace {

// 16 + window bits: decode gzip wrappers only (no raw deflate, no zlib wrapper).
constexpr int kGzipOnlyWindowBits = 16 + MAX_WBITS;

class ZlibInflater final : public Inflater {
public:
    ZlibInflater() = default;
    ~ZlibInflater() override
    {
        if (_initialised) {
            inflateEnd(&_stream);
        }
    }
    // zlib's internal state points back to the z_stream it was set up with, so the object must
    // stay where it is.
    ZlibInflater(const ZlibInflater&) = delete;
    ZlibInflater& operator=(const ZlibInflater&) = delete;

    [[nodiscard]] bool initialise()
    {
        _initialised = inflateInit2(&_stream, kGzipOnlyWindowBits) == Z_OK;
        return _initialised;
    }

    bool inflate(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, Progress& progress) override
    {
        progress = {};
        if (_failed) {
            return false;
        }
        for (;;) {
            std::span<const std::uint8_t> rest = input.subspan(progress.consumed);
            if (_state != State::insideMember) {
                switch (detail::classifyAfterMember(rest, _state == State::trailingZeros, progress.consumed)) {
                case detail::AfterMember::needInput:
                    return true;
                case detail::AfterMember::garbage:
                    return fail("trailing garbage after the gzip stream");
                case detail::AfterMember::zeroPadding:
                    _state = State::trailingZeros;
                    return true;
                case detail::AfterMember::nextMember:
                    break;
                }
                // The first member skips this, since it starts on the state that initialise() set
                // up.
                if (inflateReset(&_stream) != Z_OK) {
                    return fail("inflateReset failed");
                }
                _state = State::insideMember;
            }
            const std::span<std::uint8_t> room = output.subspan(progress.produced);
            // A full output returns before zlib runs, even if only the member's trailer is left;
            // the end is then seen on a later call that offers room.
            if (room.empty()) {
                return true;
            }
            // zlib counts in 32 bits, so a larger span goes in rounds: of 5368709120 input bytes
            // the first round offers 4294967295 and the loop offers the rest.
            const auto inLength = static_cast<uInt>(std::min<std::size_t>(rest.size(), UINT_MAX));
            const auto outLength = static_cast<uInt>(std::min<std::size_t>(room.size(), UINT_MAX));
            _stream.next_in = const_cast<Bytef*>(rest.data()); // zlib's API is not const-correct
            _stream.avail_in = inLength;
            _stream.next_out = room.data();
            _stream.avail_out = outLength;
            const int status = ::inflate(&_stream, Z_NO_FLUSH);
            const std::size_t consumed = inLength - _stream.avail_in;
            const std::size_t produced = outLength - _stream.avail_out;
            progress.consumed += consumed;
            progress.produced += produced;
            if (status == Z_STREAM_END) {
                _state = State::betweenMembers;
                continue;
            }
            if (status == Z_OK) {
                // Without this exit a call that moves nothing would repeat forever.
                if (consumed == 0 && produced == 0) {
                    return true;
                }
                continue;
            }
            if (status == Z_BUF_ERROR) {
                return true; // no progress possible without more input or room
            }
            return fail(_stream.msg != nullptr ? _stream.msg : fmt::format("zlib status {}", status));
        }
    }

    bool isAtEndOfStream() const override { return !_failed && _state != State::insideMember; }

    const std::string& errorText() const override { return _errorText; }

private:
    enum class State { insideMember, betweenMembers, trailingZeros };

    bool fail(std::string text)
    {
        _failed = true;
        _errorText = std::move(text);
        return false;
    }

    // Zeroed, because inflateInit2 reads the allocator fields and null selects zlib's own
    // allocator.
    z_stream _stream {};
    bool _initialised = false;
    bool _failed = false;
    // The very first bytes must start a member: nothing counts as a stream yet.
    State _state = State::insideMember;
    std::string _errorText;
};

} // namespace

std::unique_ptr<Inflater> makeZlibInflater()
{
    auto inflater = std::make_unique<ZlibInflater>();
    if (!inflater->initialise()) {
        return nullptr;
    }
    return inflater;
}

} // namespace ufw

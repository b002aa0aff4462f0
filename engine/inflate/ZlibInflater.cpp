#include "Inflater.h"

#include "GzipMemberLoop.h"
#include "ZlibInflateCall.h"

#include <fmt/format.h>
#include <zlib.h>

namespace ufw {
namespace {

// 16 + window bits: decode gzip wrappers only (no raw deflate, no zlib wrapper).
constexpr int kGzipOnlyWindowBits = 16 + MAX_WBITS;

class ZlibInflater final : public detail::GzipMemberInflater<ZlibInflater> {
public:
    ZlibInflater() = default;
    ~ZlibInflater() override
    {
        if (_initialised) {
            inflateEnd(&_stream);
        }
    }
    ZlibInflater(const ZlibInflater&) = delete;
    ZlibInflater& operator=(const ZlibInflater&) = delete;

    [[nodiscard]] bool initialise()
    {
        _initialised = inflateInit2(&_stream, kGzipOnlyWindowBits) == Z_OK;
        return _initialised;
    }

private:
    friend class detail::GzipMemberLoop;
    using Step = detail::GzipMemberLoop::Step;

    bool startMember(std::string& errorText)
    {
        if (inflateReset(&_stream) != Z_OK) {
            errorText = "inflateReset failed";
            return false;
        }
        return true;
    }

    Step decodeInMember(std::span<const std::uint8_t> input, std::span<std::uint8_t> room)
    {
        const detail::ZlibInflateCall call = detail::callZlibInflate(_stream, input, room, Z_NO_FLUSH);
        const int status = call.status;
        Step step;
        step.consumed = call.consumed;
        step.produced = call.produced;
        if (status == Z_STREAM_END) {
            step.outcome = Step::Outcome::memberEnded;
        } else if (status == Z_OK) {
            const bool moved = step.consumed != 0 || step.produced != 0;
            step.outcome = moved ? Step::Outcome::progressed : Step::Outcome::stalled;
        } else if (status == Z_BUF_ERROR) {
            step.outcome = Step::Outcome::stalled;
        } else {
            step.outcome = Step::Outcome::failed;
            step.errorText = _stream.msg != nullptr ? _stream.msg : fmt::format("zlib status {}", status);
        }
        return step;
    }

    z_stream _stream {};
    bool _initialised = false;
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

#include "Inflater.h"

#include "GzipMemberLoop.h"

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
    ZlibInflater(const ZlibInflater&) = delete;
    ZlibInflater& operator=(const ZlibInflater&) = delete;

    [[nodiscard]] bool initialise()
    {
        _initialised = inflateInit2(&_stream, kGzipOnlyWindowBits) == Z_OK;
        return _initialised;
    }

    bool inflate(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, Progress& progress) override
    {
        return _loop.inflate(*this, input, output, progress);
    }
    bool isAtEndOfStream() const override { return _loop.isAtEndOfStream(); }
    const std::string& errorText() const override { return _loop.errorText(); }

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
        const auto inLength = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT_MAX));
        const auto outLength = static_cast<uInt>(std::min<std::size_t>(room.size(), UINT_MAX));
        _stream.next_in = const_cast<Bytef*>(input.data()); // zlib's API is not const-correct
        _stream.avail_in = inLength;
        _stream.next_out = room.data();
        _stream.avail_out = outLength;
        const int status = ::inflate(&_stream, Z_NO_FLUSH);
        Step step;
        step.consumed = inLength - _stream.avail_in;
        step.produced = outLength - _stream.avail_out;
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

    detail::GzipMemberLoop _loop;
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

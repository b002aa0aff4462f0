#include "RawInflateStream.h"

#include "ZlibInflateCall.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace ufw::detail {
namespace {

// Negative window bits: raw deflate, no wrapper.
constexpr int kRawWindowBits = -MAX_WBITS;
constexpr int kBlockBoundaryFlag = 128;
constexpr int kLastBlockFlag = 64;
constexpr int kHeldBitsMask = 63;
constexpr unsigned kBitsPerByte = 8;

} // namespace

struct RawInflateStream::State {
    z_stream stream {};
    bool initialised = false;
    int lastStatus = Z_OK;
};

RawInflateStream::RawInflateStream()
    : _state(std::make_unique<State>())
{
    _state->initialised = inflateInit2(&_state->stream, kRawWindowBits) == Z_OK;
}

RawInflateStream::~RawInflateStream()
{
    if (_state->initialised) {
        inflateEnd(&_state->stream);
    }
}

bool RawInflateStream::isReady() const
{
    return _state->initialised;
}

bool RawInflateStream::restart(unsigned bitInByte, std::uint8_t firstByte, std::span<const std::uint8_t> window)
{
    z_stream& stream = _state->stream;
    if (!_state->initialised || inflateReset(&stream) != Z_OK) {
        return false;
    }
    if (bitInByte != 0) {
        const int bits = static_cast<int>(kBitsPerByte - bitInByte);
        if (inflatePrime(&stream, bits, firstByte >> bitInByte) != Z_OK) {
            return false;
        }
    }
    if (!window.empty() && inflateSetDictionary(&stream, window.data(), static_cast<uInt>(window.size())) != Z_OK) {
        return false;
    }
    _state->lastStatus = Z_OK;
    return true;
}

RawInflateStream::Step RawInflateStream::step(
    std::span<const std::uint8_t> input, std::span<std::uint8_t> output, bool throughBlocks)
{
    z_stream& stream = _state->stream;
    const ZlibInflateCall call = callZlibInflate(stream, input, output, throughBlocks ? Z_NO_FLUSH : Z_BLOCK);
    const int status = call.status;
    _state->lastStatus = status;
    Step step;
    step.consumed = call.consumed;
    step.produced = call.produced;
    step.heldBits = static_cast<unsigned>(stream.data_type & kHeldBitsMask);
    if (status == Z_STREAM_END) {
        step.outcome = Step::Outcome::streamEnded;
    } else if (status == Z_OK || status == Z_BUF_ERROR) {
        if (throughBlocks || (stream.data_type & kBlockBoundaryFlag) == 0) {
            step.outcome = Step::Outcome::progressed;
        } else if ((stream.data_type & kLastBlockFlag) != 0) {
            // zlib stops after the last block too, before it reports the end.
            step.outcome = Step::Outcome::streamEnded;
        } else {
            step.outcome = Step::Outcome::blockEnded;
        }
    } else {
        step.outcome = Step::Outcome::failed;
    }
    return step;
}

std::string RawInflateStream::message() const
{
    if (_state->stream.msg != nullptr) {
        return _state->stream.msg;
    }
    return "zlib status " + std::to_string(_state->lastStatus);
}

} // namespace ufw::detail

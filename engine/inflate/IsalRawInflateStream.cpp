#include "IsalRawInflateStream.h"

#include <algorithm>
#include <cstdlib>

#ifdef UFW_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace ufw::detail {

#ifdef UFW_HAVE_ISAL
namespace {

constexpr unsigned kBitsPerByte = 8;

inflate_state* stateOf(void* state)
{
    return static_cast<inflate_state*>(state);
}

} // namespace

IsalRawInflateStream::IsalRawInflateStream()
    : _state(std::aligned_alloc(64, (sizeof(inflate_state) + 63) / 64 * 64))
{ }

IsalRawInflateStream::~IsalRawInflateStream()
{
    std::free(_state);
}

bool IsalRawInflateStream::isReady() const
{
    return _state != nullptr;
}

bool IsalRawInflateStream::restart(unsigned bitInByte, std::uint8_t firstByte, std::span<const std::uint8_t> window)
{
    inflate_state* state = stateOf(_state);
    if (state == nullptr) {
        return false;
    }
    isal_inflate_init(state);
    state->crc_flag = ISAL_DEFLATE;
    if (!window.empty()
        && isal_inflate_set_dict(state, const_cast<std::uint8_t*>(window.data()), // not const-correct
               static_cast<std::uint32_t>(window.size()))
            != ISAL_DECOMP_OK) {
        return false;
    }
    if (bitInByte != 0) {
        state->read_in = firstByte >> bitInByte;
        state->read_in_length = static_cast<std::int32_t>(kBitsPerByte - bitInByte);
    }
    return true;
}

IsalRawInflateStream::Step IsalRawInflateStream::step(
    std::span<const std::uint8_t> input, std::span<std::uint8_t> output)
{
    inflate_state* state = stateOf(_state);
    const auto inLength = static_cast<std::uint32_t>(std::min<std::size_t>(input.size(), UINT32_MAX));
    const auto outLength = static_cast<std::uint32_t>(std::min<std::size_t>(output.size(), UINT32_MAX));
    state->next_in = const_cast<std::uint8_t*>(input.data()); // igzip's API is not const-correct
    state->avail_in = inLength;
    state->next_out = output.data();
    state->avail_out = outLength;
    const int status = isal_inflate(state);
    Step step;
    if (status < 0 || status == ISAL_NEED_DICT || state->avail_in > inLength || state->read_in_length < 0) {
        step.failed = true;
        return step;
    }
    step.consumed = inLength - state->avail_in;
    step.produced = outLength - state->avail_out;
    step.heldBits = static_cast<unsigned>(state->read_in_length);
    step.ended = state->block_state == ISAL_BLOCK_FINISH;
    return step;
}
#else
IsalRawInflateStream::IsalRawInflateStream() = default;
IsalRawInflateStream::~IsalRawInflateStream() = default;

bool IsalRawInflateStream::isReady() const
{
    return false;
}

bool IsalRawInflateStream::restart(unsigned, std::uint8_t, std::span<const std::uint8_t>)
{
    return false;
}

IsalRawInflateStream::Step IsalRawInflateStream::step(std::span<const std::uint8_t>, std::span<std::uint8_t>)
{
    Step step;
    step.failed = true;
    return step;
}
#endif

} // namespace ufw::detail

#include "IsalRawInflateStream.h"

#include "IsalInflateCall.h"

#include <algorithm>
#include <cstdlib>

#ifdef UFW_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace ufw::detail {

#ifdef UFW_HAVE_ISAL
namespace {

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

bool IsalRawInflateStream::isAvailable()
{
    return true;
}

bool IsalRawInflateStream::restart(unsigned bitInByte, std::uint8_t firstByte, std::span<const std::uint8_t> window)
{
    inflate_state* state = stateOf(_state);
    if (state == nullptr) {
        return false;
    }
    return restartIsalRawInflate(*state, bitInByte, firstByte, window);
}

IsalRawInflateStream::Step IsalRawInflateStream::step(
    std::span<const std::uint8_t> input, std::span<std::uint8_t> output)
{
    inflate_state* state = stateOf(_state);
    const IsalInflateCall call = callIsalInflate(*state, input, output);
    const int status = call.status;
    Step step;
    if (status < 0 || status == ISAL_NEED_DICT || call.overran || state->read_in_length < 0) {
        step.failed = true;
        return step;
    }
    step.consumed = call.consumed;
    step.produced = call.produced;
    step.heldBits = static_cast<unsigned>(state->read_in_length);
    step.ended = state->block_state == ISAL_BLOCK_FINISH;
    return step;
}

std::optional<unsigned> IsalRawInflateStream::bitsHeldAtBoundary() const
{
    const inflate_state* state = stateOf(_state);
    // A header igzip could not finish for want of input sends it back to
    // ISAL_BLOCK_HDR with the bits it held before the header in read_in and the
    // bytes after them in tmp_in_buffer; right after a block it is at
    // ISAL_BLOCK_NEW_HDR. Output still owed means the block has not ended.
    const bool betweenBlocks = state->block_state == ISAL_BLOCK_NEW_HDR || state->block_state == ISAL_BLOCK_HDR;
    if (!betweenBlocks || state->read_in_length < 0 || state->tmp_in_size < 0
        || state->tmp_out_processed != state->tmp_out_valid || state->copy_overflow_length != 0
        || state->write_overflow_len != 0) {
        return std::nullopt;
    }
    constexpr unsigned kBitsPerByte = 8;
    return static_cast<unsigned>(state->read_in_length) + static_cast<unsigned>(state->tmp_in_size) * kBitsPerByte;
}
#else
IsalRawInflateStream::IsalRawInflateStream() = default;
IsalRawInflateStream::~IsalRawInflateStream() = default;

bool IsalRawInflateStream::isReady() const
{
    return false;
}

bool IsalRawInflateStream::isAvailable()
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

std::optional<unsigned> IsalRawInflateStream::bitsHeldAtBoundary() const
{
    return std::nullopt;
}
#endif

} // namespace ufw::detail

#include "IsalInflateCall.h"

#ifdef UFW_HAVE_ISAL
#include <isa-l/igzip_lib.h>

#include <algorithm>

namespace ufw::detail {

IsalInflateCall callIsalInflate(
    inflate_state& state, std::span<const std::uint8_t> input, std::span<std::uint8_t> output)
{
    const auto inLength = static_cast<std::uint32_t>(std::min<std::size_t>(input.size(), UINT32_MAX));
    const auto outLength = static_cast<std::uint32_t>(std::min<std::size_t>(output.size(), UINT32_MAX));
    state.next_in = const_cast<std::uint8_t*>(input.data()); // igzip's API is not const-correct
    state.avail_in = inLength;
    state.next_out = output.data();
    state.avail_out = outLength;
    IsalInflateCall call;
    call.status = isal_inflate(&state);
    call.overran = state.avail_in > inLength;
    if (!call.overran) {
        call.consumed = inLength - state.avail_in;
        call.produced = outLength - state.avail_out;
    }
    return call;
}

bool restartIsalRawInflate(
    inflate_state& state, unsigned bitInByte, std::uint8_t firstByte, std::span<const std::uint8_t> window)
{
    constexpr unsigned kBitsPerByte = 8;
    isal_inflate_init(&state);
    state.crc_flag = ISAL_DEFLATE;
    if (!window.empty()
        && isal_inflate_set_dict(&state, const_cast<std::uint8_t*>(window.data()), // not const-correct
               static_cast<std::uint32_t>(window.size()))
            != ISAL_DECOMP_OK) {
        return false;
    }
    if (bitInByte != 0) {
        state.read_in = firstByte >> bitInByte;
        state.read_in_length = static_cast<std::int32_t>(kBitsPerByte - bitInByte);
    }
    return true;
}

} // namespace ufw::detail
#endif

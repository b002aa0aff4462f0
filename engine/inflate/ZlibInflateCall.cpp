#include "ZlibInflateCall.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace ufw::detail {

ZlibInflateCall callZlibInflate(
    z_stream_s& stream, std::span<const std::uint8_t> input, std::span<std::uint8_t> output, int flush)
{
    const auto inLength = static_cast<uInt>(std::min<std::size_t>(input.size(), UINT_MAX));
    const auto outLength = static_cast<uInt>(std::min<std::size_t>(output.size(), UINT_MAX));
    stream.next_in = const_cast<Bytef*>(input.data()); // zlib's API is not const-correct
    stream.avail_in = inLength;
    stream.next_out = output.data();
    stream.avail_out = outLength;
    ZlibInflateCall call;
    call.status = ::inflate(&stream, flush);
    call.consumed = inLength - stream.avail_in;
    call.produced = outLength - stream.avail_out;
    return call;
}

} // namespace ufw::detail

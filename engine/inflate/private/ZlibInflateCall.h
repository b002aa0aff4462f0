#pragma once

// Internal to the zlib-based decoders: one call of zlib's inflate().

#include <cstddef>
#include <cstdint>
#include <span>

struct z_stream_s;

namespace ufw::detail {

struct ZlibInflateCall {
    int status = 0; // what inflate() returned
    std::size_t consumed = 0;
    std::size_t produced = 0;
};

// Calls inflate() with `flush` from the start of `input` into `output`, as
// much of each as zlib's 32-bit counts take.
[[nodiscard]] ZlibInflateCall callZlibInflate(
    z_stream_s& stream, std::span<const std::uint8_t> input, std::span<std::uint8_t> output, int flush);

} // namespace ufw::detail

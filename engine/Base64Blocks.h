#pragma once

// Internal to the Base64 decoder: the wide path for runs of whole groups.

#include <cstddef>
#include <cstdint>

namespace ufw::detail {

// Decodes `input`'s 32-character blocks, up to `blocks` of them, as long as
// every character of a block is of the standard alphabet ("=" is not); 24 bytes
// out per block. Stops before the first block with any other byte and returns
// the blocks decoded: 0 when the processor lacks the instructions for it. The
// output may be the input itself, or lie anywhere before it.
[[nodiscard]] std::size_t decodeAlphabetBlocks(const std::uint8_t* input, std::size_t blocks, std::uint8_t* output);

} // namespace ufw::detail

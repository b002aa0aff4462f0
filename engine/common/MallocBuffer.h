#pragma once

// Internal to the engine: a buffer from the calloc/malloc family, as the
// stream stages (file reader, decoder, decrypter) hand them over.

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace ufw::detail {

struct FreeDeleter {
    void operator()(void* data) const noexcept { std::free(data); }
};
using MallocBuffer = std::unique_ptr<std::uint8_t, FreeDeleter>;

} // namespace ufw::detail

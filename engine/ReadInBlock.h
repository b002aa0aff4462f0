#pragma once

#include <cstdint>
#include <functional>

namespace ufw {

// Hands over the next piece of the decrypted stream: true with length > 0 gives a
// malloc-family buffer that the callee then owns; true with length 0 ends the
// data (the buffer may be null); false is a failure.
using ReadInBlock = std::function<bool(std::uint8_t** buffer, std::int64_t* length)>;

} // namespace ufw

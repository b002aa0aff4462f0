#pragma once

// Internal to the gzip stages: a piece handed over by a read-in block, held
// until its bytes are used up.

#include "MallocBuffer.h"

#include <cstdint>
#include <span>

namespace ufw::detail {

using ReadInPiece = MallocBuffer;

// Keeps in `held` what a successful read-in call handed over and returns its
// bytes; none when `length` is 0, the end of the input (the piece, if any, is
// then freed at once).
[[nodiscard]] std::span<const std::uint8_t> holdPiece(ReadInPiece& held, ReadInPiece piece, std::int64_t length);

} // namespace ufw::detail

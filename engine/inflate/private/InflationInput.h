#pragma once

// Internal to the gzip stages: how they take the next compressed piece.

#include "ReadInPiece.h"

#include <cstdint>
#include <span>
#include <utility>

namespace ufw::detail {

// Makes `next` the piece being inflated (`piece`), all of it unread; an empty
// piece ends the input.
inline void takeInflationInput(
    ReadInPiece&& next, ReadInPiece& piece, std::span<const std::uint8_t>& unread, bool& inputEnded)
{
    piece = std::move(next);
    unread = piece.bytes();
    if (unread.empty()) {
        inputEnded = true;
    }
}

} // namespace ufw::detail

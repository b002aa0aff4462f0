/*
 * Takes ownership of a handed-over piece before checking its length, so the buffer already has an
 * owner if a check fails.
 */
#include "ReadInPiece.h"

#include "InternalInconsistency.h"

#include <utility>

namespace ufw::detail {

std::span<const std::uint8_t> holdPiece(ReadInPiece& held, ReadInPiece piece, std::int64_t length)
{
    held = std::move(piece);
    UFW_CHECK(length >= 0, "nonnegative length expected");
    if (length == 0) {
        held.reset();
        return {};
    }
    UFW_CHECK(held != nullptr, "buffer expected");
    return { held.get(), static_cast<std::size_t>(length) };
}

} // namespace ufw::detail

#pragma once

#include "ReadInPiece.h"

#include <functional>

namespace ufw {

// Hands over the next piece of the decrypted stream into `piece`: true with a
// non-empty piece gives its bytes, held by the caller until it lets the piece
// go; true with an empty piece ends the data; false is a failure (nothing is
// handed over).
using ReadInBlock = std::function<bool(ReadInPiece& piece)>;

} // namespace ufw

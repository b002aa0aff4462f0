#pragma once

#include "FixtureWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ufw::test {

// Text of words drawn from a vocabulary of `vocabularySize` made-up words:
// dynamic blocks with varied code lengths, and copies far back.
[[nodiscard]] Bytes wordsOf(std::size_t length, std::uint32_t seed, int vocabularySize = 200);

// What an outside compressor writes for `data` (`command` is run as
// "command -c FILE"; e.g. "gzip -9", "pigz -n"), an independent encoder to
// decode; empty when the program is missing or fails.
[[nodiscard]] Bytes compressedByProgram(const std::string& command, const Bytes& data);

} // namespace ufw::test

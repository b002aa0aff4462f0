#pragma once

#include "SecureBytes.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace ufw {

// Tells the two file generations apart by the beginning of a fogwound file and
// derives the key and IV the password gives with that generation's salt.
class FormatRecognition {
public:
    FormatRecognition() = delete;

    // How much of the beginning of the file the recognition reads.
    static constexpr std::size_t kRecognitionBytes = 32;

    enum class Outcome {
        oldFormat, // file version 0
        fogwinder0000001, // file version 1
        oldFormatSaltMissing, // Old format magic, but fewer than 16 bytes after decoding
        keyDerivationFailed,
        unknownFormat, // neither generation: a newer version of the app may read it
    };

    // `key` and `iv` are set only for the two recognised outcomes.
    [[nodiscard]] static Outcome recogniseAndDeriveKey(std::span<const std::uint8_t, kRecognitionBytes> beginning,
        const SecureBytes& password, SecureBytes& key, SecureBytes& iv);
};

} // namespace ufw

#pragma once

#include "SecureBytes.h"

#include <cstdint>
#include <vector>

namespace ufw {

// The two key/IV derivations of the file generations. Stateless.
class KeyDerivation {
public:
    KeyDerivation() = delete;

    // Old format: EVP_BytesToKey(MD5, count 1) over the lowercase hex SHA-1 of the
    // password and the 8-byte salt. Out-parameters untouched on failure.
    [[nodiscard]] static bool deriveOld32ByteKey(
        SecureBytes& key, SecureBytes& iv, const SecureBytes& password, const std::vector<std::uint8_t>& salt);

    // Version 1: PBKDF2-HMAC-SHA-512, 50000 iterations, 48 bytes (key 0-31, IV 32-47).
    [[nodiscard]] static bool deriveFogwinder000000132ByteKey(
        SecureBytes& key, SecureBytes& iv, const SecureBytes& password, const std::vector<std::uint8_t>& salt);
};

} // namespace ufw

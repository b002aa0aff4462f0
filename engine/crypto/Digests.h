#pragma once

#include "SecureBytes.h"

#include <cstdint>
#include <span>
#include <string>

namespace ufw {

// 40 lowercase hexadecimal characters of the SHA-1 digest of `data`.
[[nodiscard]] std::string generateSha1Hash(std::span<const std::uint8_t> data);

// The same 40 characters as ASCII bytes in storage that is wiped when freed: the
// hex digest of a password is as good as the password for the Old format.
[[nodiscard]] SecureBytes generateSecureSha1Hash(std::span<const std::uint8_t> data);

} // namespace ufw

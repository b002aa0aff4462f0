#pragma once

#include "SecureBytes.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace ufw {

class FileReader;

// Whether a key and IV open a .fogwound file, told from its first cipher blocks
// alone, before anything is written: the plaintext of every file begins with a
// gzip member header.
enum class PasswordVerdict {
    Matches,
    Wrong,
    // The file is too short, or could not be read: the run itself will tell.
    Undecided,
};

// The start of a gzip member (RFC 1952): ID1 0x1f, ID2 0x8b, CM 8 (deflate), and
// no reserved FLG bit set. At least three bytes are needed; FLG is checked when
// given.
[[nodiscard]] bool isGzipMemberHeader(std::span<const std::uint8_t> plaintext);

// Decrypts the first 16 plaintext bytes of the file with `key` and `iv`: from
// byte 32 on for version 1 (after tag and salt), and, for the Old format, from
// byte 16 of the Base64-decoded text (after "Salted__" and the salt).
[[nodiscard]] PasswordVerdict verifyFirstCipherBlocks(const std::string& fogwoundFilePath,
    std::int32_t fogwoundFileVersion, const SecureBytes& key, const SecureBytes& iv);

// The same, reading from `reader` at the file's first byte (a stream's reader
// made with fromStart()); the reader is finalized. Undecided without a reader.
[[nodiscard]] PasswordVerdict verifyFirstCipherBlocks(std::unique_ptr<FileReader> reader,
    std::int32_t fogwoundFileVersion, const SecureBytes& key, const SecureBytes& iv);

} // namespace ufw

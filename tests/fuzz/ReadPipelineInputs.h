#pragma once

// What the read pipeline target and its seed corpus share: the fixed password
// and salts of the files the target writes, and the layout of its input.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ufw::fuzz {

inline constexpr std::string_view kPipelinePassword = "fuzzing password";
inline constexpr std::string_view kPipelineSalt16Hex = "00112233445566778899aabbccddeeff";
inline constexpr std::string_view kPipelineSalt8Hex = "0123456789abcdef";

// Bits of the input's first byte.
inline constexpr std::uint8_t kOldFormatBit = 1; // else version 1
inline constexpr std::uint8_t kCipherTextBit = 2; // else plaintext, encrypted by the target
inline constexpr std::uint8_t kGzipHereBit = 4; // plaintext: gzip it first
inline constexpr int kOldLayoutShift = 3; // Old plaintext: two bits of line layout

// Old cipher text: the first two bytes of the rest are the first two cipher text
// bytes, which share the head's last Base64 group with the salt; what follows is
// the Base64 text after the head, taken as it is.
inline constexpr std::size_t kOldHeadCipherBytes = 2;

} // namespace ufw::fuzz

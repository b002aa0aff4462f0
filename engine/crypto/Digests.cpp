/*
 * Hashes the data with SHA-1 and spells the digest as hex text; the string variant converts the
 * result of the secure one, so both give the same characters.
 */
#include "Digests.h"

#include "InternalInconsistency.h"

#include <openssl/evp.h>

#include <array>

namespace ufw {

SecureBytes generateSecureSha1Hash(std::span<const std::uint8_t> data)
{
    static constexpr char digits[] = "0123456789abcdef";
    // Room for the largest digest OpenSSL supports; SHA-1 fills the first 20 bytes.
    SecureBytes digest(EVP_MAX_MD_SIZE);
    unsigned int digestLength = 0;
    const int status = EVP_Digest(data.data(), data.size(), digest.data(), &digestLength, EVP_sha1(), nullptr);
    UFW_CHECK(status == 1 && digestLength == 20, "fail");
    SecureBytes hex;
    hex.reserve(2 * digestLength);
    for (unsigned int i = 0; i < digestLength; ++i) {
        // High half first: byte 0x3f gives '3', then 'f'.
        hex.push_back(static_cast<std::uint8_t>(digits[digest[i] >> 4]));
        hex.push_back(static_cast<std::uint8_t>(digits[digest[i] & 0x0f]));
    }
    return hex;
}

std::string generateSha1Hash(std::span<const std::uint8_t> data)
{
    const SecureBytes hex = generateSecureSha1Hash(data);
    return std::string(hex.begin(), hex.end());
}

} // namespace ufw

/*
 * Turns a password and a salt into a 32-byte key and a 16-byte IV, in one of two ways. The old way
 * chains MD5 over the hex SHA-1 text of the password. The newer way runs PBKDF2 with HMAC-SHA512
 * over the password bytes. Both refuse an empty password or a salt of the wrong length, log the
 * reason, and write the caller's key and iv only after every digest step has succeeded.
 */
#include "KeyDerivation.h"

#include "DataExtensions.h"
#include "Log.h"

#include <openssl/evp.h>

#include <cerrno>
#include <climits>

namespace ufw {
namespace {

constexpr std::size_t keyLength = 32;
constexpr std::size_t ivLength = 16;
constexpr int pbkdf2Iterations = 50000;

// MD5 of `prefix` followed by `data`, written into `digest` (16 bytes).
bool md5(const SecureBytes& prefix, const SecureBytes& data, SecureBytes& digest)
{
    SecureBytes input;
    // Room for both parts is taken at once, so the inserts do not reallocate and move secret bytes
    // around.
    input.reserve(prefix.size() + data.size());
    input.insert(input.end(), prefix.begin(), prefix.end());
    input.insert(input.end(), data.begin(), data.end());
    // EVP_Digest may write up to EVP_MAX_MD_SIZE bytes, so the buffer starts that large and is cut
    // to the reported 16 afterwards.
    digest.assign(EVP_MAX_MD_SIZE, 0);
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 || length != 16) {
        return false;
    }
    digest.resize(length);
    return true;
}

}  // namespace

bool KeyDerivation::deriveOld32ByteKey(SecureBytes& key, SecureBytes& iv, const SecureBytes& password,
                                       const std::vector<std::uint8_t>& salt)
{
    if (password.empty()) {
        nsLog("password required in deriveOld32ByteKey:");
        return false;
    }
    if (salt.size() != 8) {
        nsLog("salt length of {} is invalid in deriveOld32ByteKey:", salt.size());
        return false;
    }
    // The pass phrase is the hex SHA-1 text of the password; the password itself goes no further.
    SecureBytes data = generateSecureSha1Hash(password);
    data.insert(data.end(), salt.begin(), salt.end());

    // EVP_BytesToKey with MD5 and one iteration: H1 = MD5(D), Hn = MD5(Hn-1 || D).
    SecureBytes h1, h2, h3;
    if (!md5({}, data, h1) || !md5(h1, data, h2) || !md5(h2, data, h3)) {
        nsLog("MD5 digest failed in deriveOld32ByteKey:");
        return false;
    }
    SecureBytes derivedKey;
    // H1 and H2 give 16 + 16 = 32 key bytes; H3 becomes the IV.
    derivedKey.reserve(keyLength);
    derivedKey.insert(derivedKey.end(), h1.begin(), h1.end());
    derivedKey.insert(derivedKey.end(), h2.begin(), h2.end());
    key = std::move(derivedKey);
    iv = std::move(h3);
    return true;
}

bool KeyDerivation::deriveFogwinder000000132ByteKey(SecureBytes& key, SecureBytes& iv, const SecureBytes& password,
                                                    const std::vector<std::uint8_t>& salt)
{
    if (password.empty()) {
        nsLog("password required in deriveFogwinder000000132ByteKey:");
        return false;
    }
    if (salt.size() != 16) {
        nsLog("salt length of {} is invalid in deriveFogwinder000000132ByteKey:", salt.size());
        return false;
    }
    // Key and IV come out of one run of 32 + 16 = 48 bytes.
    SecureBytes derived(keyLength + ivLength);
    errno = 0;
    // The length is compared first: OpenSSL takes it as an int, and a larger size would not
    // survive the cast.
    const bool derivedOk = password.size() <= static_cast<std::size_t>(INT_MAX)
        && PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(password.size()),
                             salt.data(), static_cast<int>(salt.size()), pbkdf2Iterations, EVP_sha512(),
                             static_cast<int>(derived.size()), derived.data())
            == 1;
    if (!derivedOk) {
        nsLog("error deriving key in deriveFogwinder000000132ByteKey:. Error: {}", errno);
        return false;
    }
    key.assign(derived.begin(), derived.begin() + keyLength);
    iv.assign(derived.begin() + keyLength, derived.end());
    return true;
}

}  // namespace ufw

/*
 * Turns a password and a salt into a 32-byte key and a 16-byte IV, in one of two ways. Both check
 * their input first, derive into local buffers and fill the caller's buffers after the derivation
 * has succeeded, so a false result leaves those as they were.
 */
#include "KeyDerivation.h"

#include "Digests.h"
#include "Log.h"

#include <openssl/evp.h>

#include <cerrno>
#include <climits>

namespace ufw {
namespace {

constexpr std::size_t keyLength = 32;
constexpr std::size_t ivLength = 16;
constexpr int pbkdf2Iterations = 50000;

} // namespace

bool KeyDerivation::deriveOld32ByteKey(
    SecureBytes& key, SecureBytes& iv, const SecureBytes& password, const std::vector<std::uint8_t>& salt)
{
    if (password.empty()) {
        nsLog("password required in deriveOld32ByteKey:");
        return false;
    }
    // EVP_BytesToKey takes the salt without a length and reads 8 bytes from it, so a shorter one
    // would be read past its end.
    if (salt.size() != 8) {
        nsLog("salt length of {} is invalid in deriveOld32ByteKey:", salt.size());
        return false;
    }
    // The pass phrase is the hex SHA-1 text of the password; the password itself goes no further.
    const SecureBytes passPhrase = generateSecureSha1Hash(password);

    // As openssl enc -md md5 derives them: MD5, one iteration.
    SecureBytes derivedKey(keyLength);
    SecureBytes derivedIv(ivLength);
    // The return value is the cipher's key length, 32 here, or 0 on failure. MD5 gives 16 bytes a
    // round, so the 48 bytes of key and IV take three chained rounds.
    if (EVP_BytesToKey(EVP_aes_256_cbc(), EVP_md5(), salt.data(), passPhrase.data(),
            static_cast<int>(passPhrase.size()), 1, derivedKey.data(), derivedIv.data())
        != static_cast<int>(keyLength)) {
        nsLog("MD5 digest failed in deriveOld32ByteKey:");
        return false;
    }
    key = std::move(derivedKey);
    iv = std::move(derivedIv);
    return true;
}

bool KeyDerivation::deriveFogwinder000000132ByteKey(
    SecureBytes& key, SecureBytes& iv, const SecureBytes& password, const std::vector<std::uint8_t>& salt)
{
    if (password.empty()) {
        nsLog("password required in deriveFogwinder000000132ByteKey:");
        return false;
    }
    if (salt.size() != 16) {
        nsLog("salt length of {} is invalid in deriveFogwinder000000132ByteKey:", salt.size());
        return false;
    }
    SecureBytes derived(keyLength + ivLength);
    // Cleared so that the number logged below is not left over from an earlier call.
    errno = 0;
    // The size is tested before the cast, as OpenSSL takes an int length and a larger value would
    // not fit.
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

} // namespace ufw

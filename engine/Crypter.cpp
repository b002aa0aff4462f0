/*
 * Encrypts or decrypts a stream piece by piece through an OpenSSL cipher context. create() sets up
 * the context, processBuffer() may then run any number of times, and finalize() delivers the last
 * block and releases the context. A failed cipher call or allocation, or a call to abort(),
 * releases it as well, and from then on processBuffer() and finalize() return false.
 */
#include "Crypter.h"

#include "InternalInconsistency.h"
#include "Log.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace ufw {

struct Crypter::Context {
    EVP_CIPHER_CTX* cipher = nullptr;
};

// The cipher has to be freed before the Context that holds its pointer. It may still be null if
// its allocation failed, which EVP_CIPHER_CTX_free() accepts.
void Crypter::ContextDeleter::operator()(Context* context) const
{
    if (context != nullptr) {
        EVP_CIPHER_CTX_free(context->cipher); // also wipes the expanded key
        delete context;
    }
}

namespace {

// EVP takes int lengths; longer inputs are fed in pieces of this size.
constexpr std::int64_t maximumUpdateLength = std::int64_t { 1 } << 30;

// The error OpenSSL queued for the failed call; never 0, so a failure always
// shows as a non-zero status.
long failureStatus()
{
    // This takes the oldest queued error and drops the rest, so that they are not blamed on a
    // later call.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    return code == 0 ? -1L : static_cast<long>(code);
}

} // namespace

std::unique_ptr<Crypter> Crypter::create(std::int32_t mode, const SecureBytes& key, const SecureBytes& iv)
{
    std::unique_ptr<Crypter> crypter(new Crypter());
    crypter->_hasBeenFinalized = false;
    // OpenSSL takes only pointers to key and IV and reads the lengths the cipher dictates, so
    // shorter buffers would be read past their end.
    if (key.size() != 32) {
        nsLog("key data of length 32 required!");
        return nullptr;
    }
    if (iv.size() != 16) {
        nsLog("initialization vector data of length 16 required!");
        return nullptr;
    }
    crypter->_cryptor.reset();
    // An invalid mode fails this check, unlike a wrong key or IV length, which returns nullptr.
    UFW_CHECK(mode == CrypterModeEncrypt || mode == CrypterModeDecrypt, "invalid mode");

    ERR_clear_error();
    // The Context is owned before its cipher is allocated, so the failure branch below can release
    // both in whatever state they are.
    crypter->_cryptor.reset(new Context());
    crypter->_cryptor->cipher = EVP_CIPHER_CTX_new();
    const int encrypt = mode == CrypterModeEncrypt ? 1 : 0;
    if (crypter->_cryptor->cipher == nullptr
        || EVP_CipherInit_ex(crypter->_cryptor->cipher, EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt) != 1
        || EVP_CIPHER_CTX_set_padding(crypter->_cryptor->cipher, 1) != 1) {
        nsLog("CCCryptorCreate() failed. Error: {}", failureStatus());
        crypter->releaseCryptorAndSetToNullPossiblyLoggingError();
        return nullptr;
    }
    return crypter;
}

// Releases the cipher context through ContextDeleter if neither finalize() nor a failure has done
// so.
Crypter::~Crypter() = default;

bool Crypter::processBuffer(
    const std::uint8_t* input, std::int64_t inLength, std::uint8_t** outbuf, std::uint64_t* outlen)
{
    UFW_CHECK(outbuf != nullptr && outlen != nullptr && inLength >= 0 && (input != nullptr || inLength == 0), "fail");
    if (!_cryptor) {
        nsLog("no cryptor in processBuffer");
        return false;
    }
    // One call can return more than it was given, because decryption holds back a full block until
    // more input shows it is not the last. A single byte fed after such a block releases 16 bytes,
    // which fit the 17 allocated. The extra 16 also keep the allocation above zero for empty
    // input.
    const auto capacity = static_cast<std::size_t>(inLength) + 16;
    *outbuf = static_cast<std::uint8_t*>(std::calloc(capacity, 1));
    if (*outbuf == nullptr) {
        nsLog("calloc() failed in processBuffer. Error: {}", errno);
        releaseCryptorAndSetToNullPossiblyLoggingError();
        return false;
    }
    ERR_clear_error();
    std::uint64_t written = 0;
    for (std::int64_t offset = 0; offset < inLength;) {
        // An input of 2^30 + 5 bytes goes through in two pieces, of 2^30 and 5 bytes.
        const int pieceLength = static_cast<int>(std::min(inLength - offset, maximumUpdateLength));
        int pieceWritten = 0;
        // Output is placed by the bytes written, not by the input offset, since the two can
        // differ: the first 32 bytes of cipher text yield only 16 bytes.
        if (EVP_CipherUpdate(_cryptor->cipher, *outbuf + written, &pieceWritten, input + offset, pieceLength) != 1) {
            nsLog("CCCryptorUpdate() failed. Error: {}", failureStatus());
            std::free(*outbuf);
            *outbuf = nullptr;
            releaseCryptorAndSetToNullPossiblyLoggingError();
            return false;
        }
        written += static_cast<std::uint64_t>(pieceWritten);
        offset += pieceLength;
    }
    UFW_CHECK(written <= capacity, "invalid number of bytes");
    *outlen = written;
    return true;
}

bool Crypter::finalize(std::uint8_t** outbuf, std::uint64_t* outlen)
{
    UFW_CHECK(outbuf != nullptr && outlen != nullptr, "fail");
    if (!_cryptor) {
        nsLog("no cryptor in finalize");
        return false;
    }
    // The last step yields at most one block: 16 bytes when encrypting, and 0 to 15 when
    // decrypting, once the padding is removed.
    constexpr std::size_t capacity = 16;
    *outbuf = static_cast<std::uint8_t*>(std::calloc(capacity, 1));
    if (*outbuf == nullptr) {
        nsLog("calloc() failed in finalize. Error: {}", errno);
        releaseCryptorAndSetToNullPossiblyLoggingError();
        return false;
    }
    ERR_clear_error();
    int written = 0;
    // When decrypting, this fails if the cipher text is not a whole number of blocks or its
    // padding is invalid, as is likely with a wrong key.
    if (EVP_CipherFinal_ex(_cryptor->cipher, *outbuf, &written) != 1) {
        nsLog("CCCryptorFinal() failed. Error: {}", failureStatus());
        std::free(*outbuf);
        *outbuf = nullptr;
        releaseCryptorAndSetToNullPossiblyLoggingError();
        return false;
    }
    UFW_CHECK(written >= 0 && static_cast<std::size_t>(written) <= capacity, "invalid number of bytes");
    if (!releaseCryptorAndSetToNullPossiblyLoggingError()) {
        nsLog("releaseCryptorPossiblyLoggingError failed");
        std::free(*outbuf);
        *outbuf = nullptr;
        return false;
    }
    // Set only after full success, so hasBeenFinalized() tells a completed stream from one that
    // failed or was aborted.
    _hasBeenFinalized = true;
    *outlen = static_cast<std::uint64_t>(written);
    return true;
}

// May be called repeatedly, since resetting an empty pointer does nothing. The finalized flag
// keeps its value.
void Crypter::abort()
{
    (void)releaseCryptorAndSetToNullPossiblyLoggingError();
}

bool Crypter::releaseCryptorAndSetToNullPossiblyLoggingError()
{
    // Freeing an OpenSSL cipher context cannot fail, so there is no status to log here.
    _cryptor.reset();
    return true;
}

} // namespace ufw

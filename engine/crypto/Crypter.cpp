#include "Crypter.h"

#include "InternalInconsistency.h"
#include "Log.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/proverr.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

namespace ufw {
namespace {

constexpr std::size_t kBlockSize = 16;

// EVP takes int lengths; longer inputs are fed in pieces of this size (whole blocks).
constexpr std::int64_t maximumUpdateLength = std::int64_t { 1 } << 30;

// The error OpenSSL queued for the failed call; never 0, so a failure always
// shows as a non-zero status.
long failureStatus()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    return code == 0 ? -1L : static_cast<long>(code);
}

} // namespace

// Decryption runs the cipher without OpenSSL's padding, so that it can work in
// place (EVP allows output and input to be the same buffer, not shifted ones);
// the held-back block and the padding check are done here as OpenSSL does them.
struct Crypter::Context {
    EVP_CIPHER_CTX* cipher = nullptr;
    bool decrypting = false;
    std::array<std::uint8_t, kBlockSize> partial {}; // cipher text short of a block
    std::size_t partialLength = 0;
    std::array<std::uint8_t, kBlockSize> held {}; // plaintext of the last whole block
    bool holding = false;
};

void Crypter::ContextDeleter::operator()(Context* context) const
{
    if (context != nullptr) {
        EVP_CIPHER_CTX_free(context->cipher); // also wipes the expanded key
        OPENSSL_cleanse(context->held.data(), context->held.size());
        OPENSSL_cleanse(context->partial.data(), context->partial.size());
        delete context;
    }
}

std::unique_ptr<Crypter> Crypter::create(std::int32_t mode, const SecureBytes& key, const SecureBytes& iv)
{
    std::unique_ptr<Crypter> crypter(new Crypter());
    crypter->_hasBeenFinalized = false;
    if (key.size() != 32) {
        nsLog("key data of length 32 required!");
        return nullptr;
    }
    if (iv.size() != 16) {
        nsLog("initialization vector data of length 16 required!");
        return nullptr;
    }
    crypter->_cryptor.reset();
    UFW_CHECK(mode == CrypterModeEncrypt || mode == CrypterModeDecrypt, "invalid mode");

    ERR_clear_error();
    crypter->_cryptor.reset(new Context());
    crypter->_cryptor->cipher = EVP_CIPHER_CTX_new();
    crypter->_cryptor->decrypting = mode == CrypterModeDecrypt;
    const int encrypt = mode == CrypterModeEncrypt ? 1 : 0;
    if (crypter->_cryptor->cipher == nullptr
        || EVP_CipherInit_ex(crypter->_cryptor->cipher, EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt) != 1
        || EVP_CIPHER_CTX_set_padding(crypter->_cryptor->cipher, encrypt) != 1) {
        nsLog("CCCryptorCreate() failed. Error: {}", failureStatus());
        crypter->releaseCipher();
        return nullptr;
    }
    return crypter;
}

Crypter::~Crypter() = default;

Expected<SecureBytes, CrypterFailure> Crypter::process(std::span<const std::uint8_t> input)
{
    if (!_cryptor) {
        nsLog("no cryptor in processBuffer");
        return Unexpected(CrypterFailure::released);
    }
    if (_cryptor->decrypting) {
        // The cipher text goes behind the headroom of the buffer and is decrypted there.
        SecureBytes buffer(kInPlaceHeadroom + input.size());
        std::copy(input.begin(), input.end(), buffer.begin() + kInPlaceHeadroom);
        std::span<std::uint8_t> plain;
        if (!decryptInPlace(buffer.data(), input.size(), &plain)) {
            return Unexpected(CrypterFailure::cipherFailed);
        }
        return SecureBytes(plain.begin(), plain.end());
    }

    SecureBytes output(input.size() + kBlockSize);
    ERR_clear_error();
    std::size_t written = 0;
    for (std::size_t offset = 0; offset < input.size();) {
        const int pieceLength = static_cast<int>(
            std::min<std::size_t>(input.size() - offset, static_cast<std::size_t>(maximumUpdateLength)));
        int pieceWritten = 0;
        if (EVP_CipherUpdate(
                _cryptor->cipher, output.data() + written, &pieceWritten, input.data() + offset, pieceLength)
            != 1) {
            nsLog("CCCryptorUpdate() failed. Error: {}", failureStatus());
            releaseCipher();
            return Unexpected(CrypterFailure::cipherFailed);
        }
        written += static_cast<std::size_t>(pieceWritten);
        offset += static_cast<std::size_t>(pieceLength);
    }
    UFW_CHECK(written <= output.size(), "invalid number of bytes");
    output.resize(written);
    return output;
}

bool Crypter::decryptInPlace(std::uint8_t* buffer, std::size_t length, std::span<std::uint8_t>* plain)
{
    UFW_CHECK(buffer != nullptr && plain != nullptr, "fail");
    *plain = {};
    if (!_cryptor) {
        nsLog("no cryptor in decryptInPlace");
        return false;
    }
    Context& context = *_cryptor;
    UFW_CHECK(context.decrypting, "decryption expected");

    // The bytes left short of a block go right in front of the new ones.
    std::uint8_t* const cipherText = buffer + kInPlaceHeadroom - context.partialLength;
    std::memcpy(cipherText, context.partial.data(), context.partialLength);
    const std::size_t total = context.partialLength + length;
    const std::size_t whole = total / kBlockSize * kBlockSize;
    context.partialLength = total - whole;
    std::memcpy(context.partial.data(), cipherText + whole, context.partialLength);
    if (whole == 0) {
        return true;
    }

    ERR_clear_error();
    for (std::size_t offset = 0; offset < whole;) {
        const auto pieceLength
            = static_cast<int>(std::min<std::size_t>(whole - offset, static_cast<std::size_t>(maximumUpdateLength)));
        int pieceWritten = 0;
        std::uint8_t* const piece = cipherText + offset;
        if (EVP_DecryptUpdate(context.cipher, piece, &pieceWritten, piece, pieceLength) != 1) {
            nsLog("CCCryptorUpdate() failed. Error: {}", failureStatus());
            releaseCipher();
            return false;
        }
        UFW_CHECK(pieceWritten == pieceLength, "invalid number of bytes");
        offset += static_cast<std::size_t>(pieceLength);
    }

    // Hand over the block held before and all new ones but the last, which is held now.
    std::uint8_t* start = cipherText;
    if (context.holding) {
        start -= kBlockSize;
        std::memcpy(start, context.held.data(), kBlockSize);
    }
    std::uint8_t* const end = cipherText + whole - kBlockSize;
    std::memcpy(context.held.data(), end, kBlockSize);
    context.holding = true;
    *plain = { start, static_cast<std::size_t>(end - start) };
    return true;
}

Expected<SecureBytes, CrypterFailure> Crypter::finish()
{
    if (!_cryptor) {
        nsLog("no cryptor in finalize");
        return Unexpected(CrypterFailure::released);
    }
    std::array<std::uint8_t, kBlockSize> last {};
    ERR_clear_error();
    int written = 0;
    bool finished = false;
    if (_cryptor->decrypting) {
        const Context& context = *_cryptor;
        if (context.partialLength != 0 || !context.holding) {
            ERR_raise(ERR_LIB_PROV, PROV_R_WRONG_FINAL_BLOCK_LENGTH);
        } else {
            // PKCS#7: the last byte tells how many bytes of padding, each of that value.
            const std::uint8_t padding = context.held[kBlockSize - 1];
            const bool sound = padding >= 1 && padding <= kBlockSize
                && std::all_of(context.held.end() - padding, context.held.end(),
                    [padding](std::uint8_t byte) { return byte == padding; });
            if (sound) {
                written = static_cast<int>(kBlockSize - padding);
                std::memcpy(last.data(), context.held.data(), static_cast<std::size_t>(written));
                finished = true;
            } else {
                ERR_raise(ERR_LIB_PROV, PROV_R_BAD_DECRYPT);
            }
        }
    } else {
        finished = EVP_CipherFinal_ex(_cryptor->cipher, last.data(), &written) == 1;
    }
    if (!finished) {
        nsLog("CCCryptorFinal() failed. Error: {}", failureStatus());
        releaseCipher();
        return Unexpected(CrypterFailure::cipherFailed);
    }
    UFW_CHECK(written >= 0 && static_cast<std::size_t>(written) <= last.size(), "invalid number of bytes");
    SecureBytes lastBytes(last.begin(), last.begin() + written);
    OPENSSL_cleanse(last.data(), last.size());
    if (!releaseCipher()) {
        nsLog("releaseCryptorPossiblyLoggingError failed");
        return Unexpected(CrypterFailure::cipherFailed);
    }
    _hasBeenFinalized = true;
    return lastBytes;
}

void Crypter::abort()
{
    (void)releaseCipher();
}

bool Crypter::releaseCipher()
{
    // Freeing an OpenSSL cipher context cannot fail, so there is no status to log here.
    _cryptor.reset();
    return true;
}

} // namespace ufw

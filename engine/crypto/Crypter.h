#pragma once

#include "Expected.h"
#include "SecureBytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace ufw {

enum CrypterMode : std::int32_t { CrypterModeEncrypt = 0, CrypterModeDecrypt = 1 };

// Why a step of the cipher gave nothing: the stream was already released (by a
// failure, abort() or the final step), or the cipher itself failed. Either is
// logged where it happens; the stream is released after it.
enum class CrypterFailure { released, cipherFailed };

// AES-256-CBC with PKCS#7 padding over a stream handed over in buffers of any
// length. Output comes in buffers of its own (process, finish); decryption can
// also work in the caller's buffer (decryptInPlace). Both ways
// hold the last whole block back until more cipher text or the final step
// shows whether it carries the padding.
class Crypter {
public:
    // Bytes that decryptInPlace needs in front of the cipher text.
    static constexpr std::size_t kInPlaceHeadroom = 32;

    // nullptr unless the key is 32 bytes and the IV 16 bytes.
    [[nodiscard]] static std::unique_ptr<Crypter> create(
        std::int32_t mode, const SecureBytes& key, const SecureBytes& iv);
    ~Crypter();
    Crypter(const Crypter&) = delete;
    Crypter& operator=(const Crypter&) = delete;

    // The output that `input` completes now (possibly none), in storage wiped
    // when freed.
    [[nodiscard]] Expected<SecureBytes, CrypterFailure> process(std::span<const std::uint8_t> input);
    // Decryption only. Decrypts the `length` bytes of cipher text at
    // buffer + kInPlaceHeadroom where they lie, taking in the bytes short of a
    // block left from earlier calls; the headroom in front takes those and the
    // block held back before. `plain` is set to the plaintext ready now, a part
    // of the buffer (possibly empty). The same stream may mix it with process().
    [[nodiscard]] bool decryptInPlace(std::uint8_t* buffer, std::size_t length, std::span<std::uint8_t>* plain);
    // The final step: the last plaintext (or cipher text) bytes, possibly none;
    // decryption checks the padding here.
    [[nodiscard]] Expected<SecureBytes, CrypterFailure> finish();
    [[nodiscard]] bool hasBeenFinalized() const { return _hasBeenFinalized; }
    void abort();
    // Frees the cipher context (wiping the key schedule) unless it is gone
    // already; the stream can do nothing after it.
    bool releaseCipher();

private:
    Crypter() = default;
    struct Context;
    struct ContextDeleter {
        void operator()(Context* context) const;
    };
    std::unique_ptr<Context, ContextDeleter> _cryptor;
    bool _hasBeenFinalized = false;
};

} // namespace ufw

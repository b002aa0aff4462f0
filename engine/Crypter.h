#pragma once

#include "SecureBytes.h"

#include <cstdint>
#include <memory>

namespace ufw {

enum CrypterMode : std::int32_t { CrypterModeEncrypt = 0, CrypterModeDecrypt = 1 };

// AES-256-CBC with PKCS#7 padding over a stream handed over in buffers of any
// length. Output buffers are calloc'ed here and owned (freed) by the caller.
class Crypter {
public:
    // nullptr unless the key is 32 bytes and the IV 16 bytes.
    [[nodiscard]] static std::unique_ptr<Crypter> create(
        std::int32_t mode, const SecureBytes& key, const SecureBytes& iv);
    ~Crypter();
    Crypter(const Crypter&) = delete;
    Crypter& operator=(const Crypter&) = delete;

    [[nodiscard]] bool processBuffer(
        const std::uint8_t* input, std::int64_t inLength, std::uint8_t** outbuf, std::uint64_t* outlen);
    [[nodiscard]] bool finalize(std::uint8_t** outbuf, std::uint64_t* outlen);
    [[nodiscard]] bool hasBeenFinalized() const { return _hasBeenFinalized; }
    void abort();
    bool releaseCryptorAndSetToNullPossiblyLoggingError();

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

/*
 * Wipes memory through OpenSSL's cleanse, which the compiler does not optimise away.
 */
#include "SecureBytes.h"

#include <openssl/crypto.h>

namespace ufw {

void cleanseMemory(void* data, std::size_t length)
{
    if (data != nullptr && length > 0) {
        OPENSSL_cleanse(data, length);
    }
}

} // namespace ufw

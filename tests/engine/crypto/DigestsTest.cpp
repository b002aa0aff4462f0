/*
 * Checks the SHA-1 functions against known digests, running the plain and the secure variant over
 * one table so that both have to give the same lowercase hex text.
 */
#include "Digests.h"

#include "FixtureWriter.h"

#include <gtest/gtest.h>

namespace ufw {
namespace {

TEST(generate_sha1_hash, gives_forty_lowercase_hex_characters_of_the_digest)
{
    struct Case {
        test::Bytes input;
        std::string expected;
    };
    // Digests of the FIPS 180 examples and of the empty message.
    const Case cases[] = {
        { {}, "da39a3ee5e6b4b0d3255bfef95601890afd80709" },
        { test::bytesOf("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d" },
        { test::bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1" },
        { test::bytesOf("secret"), "e53e230f35ee1f058832fec639bce320e95a6ebf" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(generateSha1Hash(c.input), c.expected);
        const SecureBytes secure = generateSecureSha1Hash(c.input);
        // SecureBytes is another type than std::string, so its characters are copied into one
        // before the comparison with the expected text.
        EXPECT_EQ(std::string(secure.begin(), secure.end()), c.expected);
    }
}

} // namespace
} // namespace ufw

#include "KeyDerivation.h"

#include "FixtureWriter.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace ufw {
namespace {

std::string lowerHex(std::string text)
{
    std::string out;
    for (char c : text) {
        if (c != ':') {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

SecureBytes secureFromHex(const std::string& hex)
{
    const test::Bytes bytes = test::fromHex(hex);
    return SecureBytes(bytes.begin(), bytes.end());
}

std::string hexOf(const SecureBytes& bytes)
{
    return test::toHex(std::span(bytes.data(), bytes.size()));
}

// Known answers made once with the OpenSSL 3.0 command line; each command is shown
// above its expected output (48 bytes: key, then IV).
struct Pbkdf2Vector {
    const char* passwordHex;
    const char* saltHex;
    const char* derived;
};
const Pbkdf2Vector pbkdf2Vectors[] = {
    // openssl kdf -keylen 48 -kdfopt digest:SHA512 -kdfopt hexpass:70617373776f7264
    //   -kdfopt hexsalt:000102030405060708090a0b0c0d0e0f -kdfopt iter:50000 PBKDF2
    { "70617373776f7264", "000102030405060708090a0b0c0d0e0f",
        "73:03:4B:95:6D:5A:E6:58:32:5A:A9:B6:D7:67:7C:08:B3:3A:E7:23:D2:8A:B5:44:7B:67:AE:BB:85:5E:BC:46:"
        "5D:3A:E6:C6:4D:C7:2C:62:4A:1F:1F:67:2B:B3:F6:0F" },
    // "pässwörd" in UTF-8:
    // openssl kdf -keylen 48 -kdfopt digest:SHA512 -kdfopt hexpass:70c3a4737377c3b67264
    //   -kdfopt hexsalt:00112233445566778899aabbccddeeff -kdfopt iter:50000 PBKDF2
    { "70c3a4737377c3b67264", "00112233445566778899aabbccddeeff",
        "CF:06:54:ED:E2:F7:E0:9E:B0:C4:E0:94:D7:AF:2E:CD:C9:A5:B0:E6:7C:2B:20:CE:A4:7E:49:AD:72:91:AE:B4:"
        "49:E9:CD:B8:2F:73:B4:48:A3:26:37:42:9A:0F:39:FC" },
    // openssl kdf -keylen 48 -kdfopt digest:SHA512 -kdfopt hexpass:61
    //   -kdfopt hexsalt:ffffffffffffffffffffffffffffffff -kdfopt iter:50000 PBKDF2
    { "61", "ffffffffffffffffffffffffffffffff",
        "95:E7:AF:7B:F6:1C:54:22:0C:B5:BB:85:B8:1A:9D:D1:1E:49:05:A5:3C:7A:CA:82:FF:41:90:87:57:E5:27:9F:"
        "0D:FB:A5:3D:57:D7:EE:AC:36:73:EF:1F:42:F2:70:48" },
    // A NUL inside the password counts like any other byte:
    // openssl kdf -keylen 48 -kdfopt digest:SHA512 -kdfopt hexpass:610062
    //   -kdfopt hexsalt:0102030405060708090a0b0c0d0e0f10 -kdfopt iter:50000 PBKDF2
    { "610062", "0102030405060708090a0b0c0d0e0f10",
        "72:3E:C5:58:7E:EB:7B:83:A9:60:64:41:53:46:84:27:25:78:08:29:1C:73:17:DB:1F:E4:EB:72:BC:4E:A3:95:"
        "DC:A9:9F:64:83:C7:FA:03:69:B1:63:CD:47:86:AC:D0" },
};

TEST(key_derivation, version_one_matches_openssl_pbkdf2_hmac_sha512_known_answers)
{
    for (const auto& vector : pbkdf2Vectors) {
        SecureBytes key, iv;
        ASSERT_TRUE(KeyDerivation::deriveFogwinder000000132ByteKey(
            key, iv, secureFromHex(vector.passwordHex), test::fromHex(vector.saltHex)));
        const std::string derived = lowerHex(vector.derived);
        EXPECT_EQ(hexOf(key), derived.substr(0, 64)) << vector.passwordHex;
        EXPECT_EQ(hexOf(iv), derived.substr(64)) << vector.passwordHex;
    }
}

struct OldVector {
    const char* passwordHex;
    const char* saltHex;
    const char* key;
    const char* iv;
};
// The pass phrase is the lowercase SHA-1 hex of the password (`openssl dgst -sha1 -r`), then:
const OldVector oldVectors[] = {
    // "secret": openssl enc -aes-256-cbc -md md5 -S 0102030405060708
    //   -pass pass:e5e9fa1ba31ecd1ae84f75caaa474f3a663f05f4 -P
    { "736563726574", "0102030405060708", "999F5FC46C7F761D03C000043B533121B206C36958B703C21E5CDD886F98B92B",
        "C85DE2792E0908393D3C91EC1BC44C35" },
    // "pässwörd": openssl enc -aes-256-cbc -md md5 -S ffeeddccbbaa9988
    //   -pass pass:f517ddf1d32a112ff1ad55c66d1b12cb38e7e8f7 -P
    { "70c3a4737377c3b67264", "ffeeddccbbaa9988", "42E72E0D8ADC0E49758B84E3C6D302677A3E3591E377EF581E7AFD88A7F8C6B7",
        "6AC1F073197409002783EF5F88CFB4E7" },
    // "x": openssl enc -aes-256-cbc -md md5 -S 0000000000000000
    //   -pass pass:11f6ad8ec52a2984abaafd7c3b516503785c2072 -P
    { "78", "0000000000000000", "C27637D69062D9153350F826B748CB5E103734A3E297B0959BD2C62B2C6117ED",
        "DB7B78DA3198492CE517157219CAB8A9" },
    // "a\0b": openssl enc -aes-256-cbc -md md5 -S 0102030405060708
    //   -pass pass:4a3dec2d1f8245280855c42db0ee4239f917fdb8 -P
    { "610062", "0102030405060708", "CE337403E83F342F0DD24EF8EC8F04AFB0E0E4CFF1D5A1514541A90C1D6C1E85",
        "7A438B6E4CD4AEADCCB495D45A01B3BA" },
};

TEST(key_derivation, old_matches_openssl_enc_md5_over_the_lowercase_sha1_hex)
{
    for (const auto& vector : oldVectors) {
        SecureBytes key, iv;
        ASSERT_TRUE(KeyDerivation::deriveOld32ByteKey(
            key, iv, secureFromHex(vector.passwordHex), test::fromHex(vector.saltHex)));
        EXPECT_EQ(hexOf(key), lowerHex(vector.key)) << vector.passwordHex;
        EXPECT_EQ(hexOf(iv), lowerHex(vector.iv)) << vector.passwordHex;
    }
}

TEST(key_derivation, old_differs_from_the_uppercase_hex_pass_phrase)
{
    // openssl enc -aes-256-cbc -md md5 -S 0102030405060708
    //   -pass pass:E5E9FA1BA31ECD1AE84F75CAAA474F3A663F05F4 -P
    const std::string uppercaseKey = "b8e5537a21aeb974877f93931dca1a7e27db7a409867223c44a34754547cd3ea";
    const std::string uppercaseIv = "89f41808ef1a810d4415e9a026620fd6";
    SecureBytes key, iv;
    ASSERT_TRUE(
        KeyDerivation::deriveOld32ByteKey(key, iv, secureBytesFrom("secret"), test::fromHex("0102030405060708")));
    EXPECT_NE(hexOf(key), uppercaseKey);
    EXPECT_NE(hexOf(iv), uppercaseIv);
}

TEST(key_derivation, fixture_writer_derives_the_same_keys)
{
    // Keeps the fixtures in step with the product. For version 1 the fixture writer
    // takes another OpenSSL entry point (EVP_KDF); for the Old format both call
    // EVP_BytesToKey, so there the openssl enc known answers above are the real check.
    const test::Bytes salt16 = test::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    const test::Bytes salt8 = test::fromHex("a0a1a2a3a4a5a6a7");
    for (const std::string password : { "p", "longer password with spaces", "\xe2\x82\xac" }) {
        SecureBytes key, iv;
        ASSERT_TRUE(KeyDerivation::deriveFogwinder000000132ByteKey(key, iv, secureBytesFrom(password), salt16));
        const auto expected = test::fogwinder0000001KeyAndIv(password, salt16);
        EXPECT_EQ(hexOf(key), test::toHex(expected.key));
        EXPECT_EQ(hexOf(iv), test::toHex(expected.iv));
        ASSERT_TRUE(KeyDerivation::deriveOld32ByteKey(key, iv, secureBytesFrom(password), salt8));
        const auto expectedOld = test::oldFormatKeyAndIv(password, salt8);
        EXPECT_EQ(hexOf(key), test::toHex(expectedOld.key));
        EXPECT_EQ(hexOf(iv), test::toHex(expectedOld.iv));
    }
}

TEST(key_derivation, refuses_bad_arguments_with_one_line_and_leaves_outputs_untouched)
{
    enum class Derivation { old, version1 };
    struct Case {
        Derivation derivation;
        std::string password;
        std::size_t saltLength;
        std::string line;
    };
    const Case cases[] = {
        { Derivation::old, "", 8, "password required in deriveOld32ByteKey:" },
        { Derivation::old, "pw", 7, "salt length of 7 is invalid in deriveOld32ByteKey:" },
        { Derivation::old, "pw", 16, "salt length of 16 is invalid in deriveOld32ByteKey:" },
        { Derivation::old, "pw", 0, "salt length of 0 is invalid in deriveOld32ByteKey:" },
        { Derivation::old, "", 7, "password required in deriveOld32ByteKey:" },
        { Derivation::version1, "", 16, "password required in deriveFogwinder000000132ByteKey:" },
        { Derivation::version1, "pw", 15, "salt length of 15 is invalid in deriveFogwinder000000132ByteKey:" },
        { Derivation::version1, "pw", 17, "salt length of 17 is invalid in deriveFogwinder000000132ByteKey:" },
        { Derivation::version1, "pw", 8, "salt length of 8 is invalid in deriveFogwinder000000132ByteKey:" },
        { Derivation::version1, "pw", 0, "salt length of 0 is invalid in deriveFogwinder000000132ByteKey:" },
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        SecureBytes key(5, 0xaa);
        SecureBytes iv(3, 0xbb);
        const std::vector<std::uint8_t> salt(c.saltLength, 0x11);
        const bool derived = c.derivation == Derivation::old
            ? KeyDerivation::deriveOld32ByteKey(key, iv, secureBytesFrom(c.password), salt)
            : KeyDerivation::deriveFogwinder000000132ByteKey(key, iv, secureBytesFrom(c.password), salt);
        EXPECT_FALSE(derived) << c.line;
        EXPECT_EQ(log.lines(), std::vector<std::string> { c.line });
        EXPECT_EQ(key, SecureBytes(5, 0xaa)) << c.line;
        EXPECT_EQ(iv, SecureBytes(3, 0xbb)) << c.line;
    }
}

TEST(key_derivation, success_logs_nothing)
{
    test::LogCapture log;
    SecureBytes key, iv;
    ASSERT_TRUE(KeyDerivation::deriveOld32ByteKey(key, iv, secureBytesFrom("pw"), std::vector<std::uint8_t>(8)));
    ASSERT_TRUE(
        KeyDerivation::deriveFogwinder000000132ByteKey(key, iv, secureBytesFrom("pw"), std::vector<std::uint8_t>(16)));
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(iv.size(), 16u);
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
} // namespace ufw

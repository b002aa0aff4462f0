// The fixture writer is checked against the openssl and tar command-line tools,
// so that engine tests built on its output rest on something independent.

#include "FixtureWriter.h"
#include "CommandLine.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <string>

namespace ufw {
namespace {

using test::Bytes;
using test::CommandResult;
using test::runCommandLine;
using test::shellQuoted;

std::string stripColons(std::string text)
{
    std::string out;
    for (char c : text) {
        if (c != ':' && c != '\n') {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

const Bytes salt16 = test::fromHex("00112233445566778899aabbccddeeff");
const Bytes salt8 = test::fromHex("0123456789abcdef");

TEST(fixture_writer, version_one_file_starts_with_the_complemented_tag_and_the_salt)
{
    const Bytes file = test::makeFogwinder0000001File("pw", salt16, test::bytesOf("x"));
    ASSERT_EQ(file.size(), 48u);
    EXPECT_EQ(test::toHex(std::span(file).first(16)), "b990988896919b9a8dcfcfcfcfcfcfce");
    EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 32), salt16);
}

TEST(fixture_writer, version_one_body_decrypts_with_openssl_under_the_openssl_kdf_key)
{
    test::TemporaryDirectory folder;
    struct Case {
        std::string password;
        std::size_t plaintextLength;
    };
    const Case cases[] = { { "correct horse", 0 }, { "pässwörd", 15 }, { "p", 16 }, { "a longer password", 100003 } };
    for (const auto& c : cases) {
        const Bytes plaintext = test::deterministicBytes(c.plaintextLength, 7);
        const Bytes file = test::makeFogwinder0000001File(c.password, salt16, plaintext);
        test::writeFile(folder / "body", std::span(file).subspan(32));

        const CommandResult kdf = runCommandLine("openssl kdf -keylen 48 -kdfopt digest:SHA512 -kdfopt pass:"
            + shellQuoted(c.password) + " -kdfopt hexsalt:" + test::toHex(salt16) + " -kdfopt iter:50000 PBKDF2");
        ASSERT_EQ(kdf.exitStatus, 0) << c.password;
        const std::string derived = stripColons(kdf.output);
        ASSERT_EQ(derived.size(), 96u);
        const CommandResult decrypted = runCommandLine("openssl enc -d -aes-256-cbc -K " + derived.substr(0, 64)
            + " -iv " + derived.substr(64) + " -in " + shellQuoted((folder / "body").string()));
        ASSERT_EQ(decrypted.exitStatus, 0) << c.password;
        EXPECT_EQ(test::bytesOf(decrypted.output), plaintext) << c.password;
    }
}

TEST(fixture_writer, old_format_text_decrypts_with_openssl_enc_base64_md5)
{
    test::TemporaryDirectory folder;
    struct Case {
        std::string password;
        std::size_t plaintextLength;
        test::OldFormatLayout layout;
    };
    const Case cases[] = {
        { "secret", 1, {} },
        { "secret", 48, { 64, true, true } },
        { "ünïcode", 5000, { 64, false, false } },
        { "x", 77, { 0, false, true } },
    };
    for (const auto& c : cases) {
        const Bytes plaintext = test::deterministicBytes(c.plaintextLength, 3);
        const std::string text = test::makeOldFormatText(c.password, salt8, plaintext, c.layout);
        ASSERT_EQ(text.substr(0, 8), "U2FsdGVk");
        test::writeFile(folder / "old.fogwound", text);
        // -A: one line of any length; otherwise openssl reads lines of at most 64 characters.
        const std::string oneLine = c.layout.lineLength == 0 ? " -A" : "";
        const CommandResult decrypted = runCommandLine("openssl enc -d -a" + oneLine
            + " -aes-256-cbc -md md5 -pass pass:" + test::sha1Hex(c.password) + " -in "
            + shellQuoted((folder / "old.fogwound").string()) + " 2>/dev/null");
        ASSERT_EQ(decrypted.exitStatus, 0) << c.password << " " << c.plaintextLength;
        EXPECT_EQ(test::bytesOf(decrypted.output), plaintext) << c.password << " " << c.plaintextLength;
    }
}

TEST(fixture_writer, old_format_lines_have_the_requested_length_and_endings)
{
    const std::string text = test::base64Lines(test::deterministicBytes(100, 1), { 64, true, true });
    // 100 bytes -> 136 characters -> lines of 64, 64 and 8.
    EXPECT_EQ(text.size(), 136u + 3 * 2);
    EXPECT_EQ(text.find("\r\n"), 64u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(test::base64Lines(test::bytesOf("Ma"), { 0, false, false }), "TWE=");
}

TEST(fixture_writer, sha1_hex_matches_openssl_dgst)
{
    const CommandResult dgst = runCommandLine("printf %s 'secret' | openssl dgst -sha1 -r");
    ASSERT_EQ(dgst.exitStatus, 0);
    EXPECT_EQ(dgst.output.substr(0, 40), test::sha1Hex("secret"));
}

TEST(fixture_writer, tar_gz_lists_and_extracts_with_gnu_tar)
{
    test::TemporaryDirectory folder;
    const Bytes tar = test::TarBuilder()
                          .addDirectory("top")
                          .addFile("top/a.txt", "alpha\n", 0600)
                          .addFile("top/blob", test::deterministicBytes(70000, 9))
                          .addSymlink("top/link", "a.txt")
                          .addHardlink("top/hard", "top/a.txt")
                          .addFile(std::string(150, 'n'), "long name")
                          .finish();
    EXPECT_EQ(tar.size() % 10240, 0u);
    test::writeFile(folder / "a.tar.gz", test::gzip(tar));

    const CommandResult list = runCommandLine("tar -tzf " + shellQuoted((folder / "a.tar.gz").string()));
    ASSERT_EQ(list.exitStatus, 0);
    EXPECT_EQ(list.output, "top/\ntop/a.txt\ntop/blob\ntop/link\ntop/hard\n" + std::string(150, 'n') + "\n");

    const CommandResult content
        = runCommandLine("tar -xOzf " + shellQuoted((folder / "a.tar.gz").string()) + " top/a.txt");
    ASSERT_EQ(content.exitStatus, 0);
    EXPECT_EQ(content.output, "alpha\n");

    const CommandResult verbose
        = runCommandLine("tar -tvzf " + shellQuoted((folder / "a.tar.gz").string()) + " top/a.txt top/link");
    ASSERT_EQ(verbose.exitStatus, 0);
    EXPECT_EQ(verbose.output.substr(0, 10), "-rw-------");
    EXPECT_NE(verbose.output.find("top/link -> a.txt"), std::string::npos);
}

TEST(fixture_writer, gzip_stream_passes_gzip_integrity_test)
{
    test::TemporaryDirectory folder;
    test::writeFile(folder / "x.gz", test::gzip(test::deterministicBytes(123457, 2)));
    EXPECT_EQ(runCommandLine("gzip -t " + shellQuoted((folder / "x.gz").string())).exitStatus, 0);
    const CommandResult unpacked = runCommandLine("gzip -dc " + shellQuoted((folder / "x.gz").string()));
    EXPECT_EQ(test::bytesOf(unpacked.output), test::deterministicBytes(123457, 2));
}

TEST(fixture_writer, extended_attributes_and_hand_made_pax_records_reach_bsdtar)
{
    test::TemporaryDirectory folder;
    test::TarEntry withXattr;
    withXattr.path = "x.txt";
    withXattr.content = test::bytesOf("x");
    withXattr.xattrs = { { "user.comment", test::bytesOf("hi") } };
    withXattr.acl = "user::rw-,group::r--,other::r--,user:1000:rwx,mask::rwx";
    test::TarEntry handMade;
    handMade.path = "short";
    handMade.content = test::bytesOf("payload");
    const Bytes tar
        = test::TarBuilder(test::TarFormat::pax)
              .add(withXattr)
              .addWithPaxRecords(handMade, { { "path", std::string(120, 'p') }, { "mtime", "1234567890.5" } })
              .finish();
    test::writeFile(folder / "p.tar", tar);

    const CommandResult list = runCommandLine("bsdtar -tf " + shellQuoted((folder / "p.tar").string()));
    ASSERT_EQ(list.exitStatus, 0);
    EXPECT_EQ(list.output, "x.txt\n" + std::string(120, 'p') + "\n");
    const CommandResult payload = runCommandLine(
        "tar -xOf " + shellQuoted((folder / "p.tar").string()) + " " + std::string(120, 'p') + " 2>/dev/null");
    EXPECT_EQ(payload.output, "payload");
    const CommandResult verbose
        = runCommandLine("TZ=UTC tar -tvf " + shellQuoted((folder / "p.tar").string()) + " 2>/dev/null");
    EXPECT_NE(verbose.output.find("2009-02-13 23:31 " + std::string(120, 'p')), std::string::npos) << verbose.output;
    EXPECT_NE(test::textOf(tar).find("SCHILY.xattr.user.comment=hi\n"), std::string::npos);
    EXPECT_NE(test::textOf(tar).find("SCHILY.acl.access="), std::string::npos);
}

} // namespace
} // namespace ufw

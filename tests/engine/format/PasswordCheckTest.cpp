// The early password check, on files made by the openssl and gzip command-line
// tools (not by our fixture writer), in both generations.

#include "PasswordCheck.h"
#include "CommandLine.h"
#include "DecryptionTopLevelProcessor.h"
#include "FixtureWriter.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

namespace ufw {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::runCommandLine;
using test::shellQuoted;

SecureBytes secure(const std::string& text)
{
    return { text.begin(), text.end() };
}

class PasswordCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::writeFile(folder / "notes.txt", std::string(3000, 'n'));
        ASSERT_EQ(runCommandLine("tar -C " + shellQuoted(folder.string()) + " -czf " + shellQuoted(archive().string())
                      + " notes.txt")
                      .exitStatus,
            0);
    }

    [[nodiscard]] fs::path archive() const { return folder / "archive.tar.gz"; }

    // Old format: openssl enc with Base64 (wrapped at 64 characters unless
    // `oneLine`) over the pass phrase "SHA-1 hex of the password".
    fs::path oldFile(const std::string& password, const fs::path& plaintext, bool oneLine, const std::string& name)
    {
        const fs::path file = folder / name;
        const std::string lineOption = oneLine ? " -A" : "";
        const auto made = runCommandLine("UFW_TEST_PASS=" + test::sha1Hex(password)
            + " openssl enc -aes-256-cbc -md md5 -salt -a" + lineOption + " -pass env:UFW_TEST_PASS -in "
            + shellQuoted(plaintext.string()) + " -out " + shellQuoted(file.string()) + " 2>/dev/null");
        EXPECT_EQ(made.exitStatus, 0);
        return file;
    }

    // Version 1: the complemented tag, a 16-byte salt, then openssl enc under the
    // key and IV from openssl kdf (PBKDF2-HMAC-SHA-512, 50000 iterations).
    fs::path version1File(const std::string& password, const fs::path& plaintext, const std::string& name)
    {
        const std::string salt = "00112233445566778899aabbccddeeff";
        const auto kdf = runCommandLine("openssl kdf -keylen 48 -kdfopt digest:SHA512 -kdfopt pass:"
            + shellQuoted(password) + " -kdfopt hexsalt:" + salt + " -kdfopt iter:50000 PBKDF2");
        EXPECT_EQ(kdf.exitStatus, 0);
        std::string derived;
        for (char c : kdf.output) {
            if (c != ':' && c != '\n') {
                derived += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
        EXPECT_EQ(derived.size(), 96U);
        const fs::path body = folder / (name + ".body");
        EXPECT_EQ(runCommandLine("openssl enc -aes-256-cbc -K " + derived.substr(0, 64) + " -iv " + derived.substr(64)
                      + " -in " + shellQuoted(plaintext.string()) + " -out " + shellQuoted(body.string()))
                      .exitStatus,
            0);
        Bytes file = test::fromHex("b990988896919b9a8dcfcfcfcfcfcfce" + salt);
        const Bytes cipher = test::readFile(body);
        file.insert(file.end(), cipher.begin(), cipher.end());
        const fs::path path = folder / name;
        test::writeFile(path, file);
        return path;
    }

    [[nodiscard]] PasswordVerdict verdict(const fs::path& file, const std::string& password) const
    {
        auto job = DecryptionTopLevelProcessor::create({ file.string(), folder.string(), AfterSuccess::keep },
            static_cast<std::int64_t>(fs::file_size(file)), secure(password));
        EXPECT_TRUE(job.has_value());
        return job ? job.value()->checkPassword() : PasswordVerdict::Undecided;
    }

    test::TemporaryDirectory folder;
};

TEST(GzipMemberHeader, acceptsOnlyDeflateMembersWithSaneFlags)
{
    struct Case {
        const char* hex;
        bool accepted;
    };
    const Case cases[] = {
        { "1f8b0800", true },
        { "1f8b08", true },
        { "1f8b081f", true }, // FTEXT, FHCRC, FEXTRA, FNAME, FCOMMENT
        { "1f8b0820", false }, // a reserved flag
        { "1f8b08e0", false },
        { "1f8b0700", false }, // not deflate
        { "1f8c0800", false },
        { "2f8b0800", false },
        { "1f8b", false },
        { "", false },
    };
    for (const Case& c : cases) {
        const Bytes bytes = test::fromHex(c.hex);
        EXPECT_EQ(isGzipMemberHeader(bytes), c.accepted) << c.hex;
    }
}

TEST_F(PasswordCheck, bothGenerationsTellTheRightPasswordFromAWrongOne)
{
    struct Case {
        std::string name;
        fs::path file;
    };
    const Case cases[] = {
        { "old, wrapped", oldFile("pässwörd", archive(), false, "wrapped.fogwound") },
        { "old, one line", oldFile("pässwörd", archive(), true, "line.fogwound") },
        { "version 1", version1File("pässwörd", archive(), "v1.fogwound") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verdict(c.file, "pässwörd"), PasswordVerdict::Matches);
        EXPECT_EQ(verdict(c.file, "passwörd"), PasswordVerdict::Wrong);
        EXPECT_EQ(verdict(c.file, "p"), PasswordVerdict::Wrong);
    }
}

TEST_F(PasswordCheck, theRightKeyOverSomethingOtherThanGzipIsRefused)
{
    // Encrypted correctly, but not a gzip-compressed archive: the job could not
    // unpack it either.
    EXPECT_EQ(verdict(oldFile("pw", folder / "notes.txt", false, "plain-old.fogwound"), "pw"), PasswordVerdict::Wrong);
    EXPECT_EQ(verdict(version1File("pw", folder / "notes.txt", "plain-v1.fogwound"), "pw"), PasswordVerdict::Wrong);
}

TEST_F(PasswordCheck, filesWithoutTwoCipherBlocksAreLeftToTheRun)
{
    // A version-1 file of tag, salt and one block: too short to tell.
    const fs::path full = version1File("pw", archive(), "full.fogwound");
    Bytes bytes = test::readFile(full);
    bytes.resize(48);
    test::writeFile(folder / "short.fogwound", bytes);
    EXPECT_EQ(verdict(folder / "short.fogwound", "pw"), PasswordVerdict::Undecided);
    EXPECT_EQ(verifyFirstCipherBlocks((folder / "gone.fogwound").string(), 1, SecureBytes(32, 1), SecureBytes(16, 2)),
        PasswordVerdict::Undecided);
}

TEST_F(PasswordCheck, aWrongPasswordFailsTheRunBeforeAnythingIsCreated)
{
    const fs::path file = version1File("pw", archive(), "job.fogwound");
    const fs::path destination = folder / "out";
    fs::create_directories(destination);
    auto job = DecryptionTopLevelProcessor::create({ file.string(), destination.string(), AfterSuccess::keep },
        static_cast<std::int64_t>(fs::file_size(file)), secure("nope"));
    ASSERT_TRUE(job.has_value());
    const JobResult result = job.value()->performProcessing([](std::int32_t) {}, CancelToken());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().error, JobError::decryptionFailed);
    EXPECT_EQ(result.error().text(), "Decryption failed");
    EXPECT_TRUE(fs::is_empty(destination));
}

} // namespace
} // namespace ufw

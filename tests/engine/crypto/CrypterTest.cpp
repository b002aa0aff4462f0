/*
 * Checks the AES-256-CBC stream of Crypter against what the openssl command line produces. A
 * stream is created with a mode, key and IV, fed through process() or decryptInPlace() in pieces
 * of any length, and closed once by finish() or abort(). Helpers run a whole input through either
 * route and gather the output, so the tests can vary the cuts and compare the result. The rest
 * covers wrong lengths and modes, bad padding, and calls made after the stream has ended, where
 * the exact log lines are part of what is expected.
 */
#include "Crypter.h"

#include "FixtureWriter.h"
#include "InternalInconsistency.h"
#include "LogCapture.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace ufw {
namespace {

using test::Bytes;

// Decodes to 32 key bytes, and the IV below to 16. The cipher texts written out in this file
// depend on both, while those made by openssl during a test follow any change.
const std::string keyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const std::string ivHex = "0f0e0d0c0b0a09080706050403020100";

SecureBytes secureFromHex(const std::string& hex)
{
    const Bytes bytes = test::fromHex(hex);
    return SecureBytes(bytes.begin(), bytes.end());
}

// Creation gives null when a length is wrong. These two are right, so many tests use the result
// without checking it.
std::unique_ptr<Crypter> makeCrypter(std::int32_t mode = CrypterModeDecrypt)
{
    return Crypter::create(mode, secureFromHex(keyHex), secureFromHex(ivHex));
}

// Appends what a step of the stream gave to `out`; false when the step failed.
bool take(const Expected<SecureBytes, CrypterFailure>& step, Bytes& out)
{
    // On failure `out` keeps what it already had, so a caller sees the output up to the failing
    // step.
    if (!step) {
        return false;
    }
    out.insert(out.end(), step->begin(), step->end());
    return true;
}

// The span only refers to `bytes`, which must outlive it, and `length` must not exceed its size.
std::span<const std::uint8_t> first(const Bytes& bytes, std::size_t length)
{
    return std::span(bytes).first(length);
}

// Runs the whole stream through a Crypter in pieces of `pieceLength` bytes.
bool runInPieces(Crypter& crypter, const Bytes& input, std::size_t pieceLength, Bytes& out)
{
    // Empty input skips the loop, so only the final step runs. A piece length of zero would never
    // advance and is not allowed.
    for (std::size_t offset = 0; offset < input.size(); offset += pieceLength) {
        const std::size_t length = std::min(pieceLength, input.size() - offset);
        const auto step = crypter.process(std::span(input).subspan(offset, length));
        if (!step) {
            return false;
        }
        // A call may release a block held back from earlier on top of its own input. A single
        // byte, for example, can bring out 16 bytes.
        EXPECT_LE(step->size(), length + 16);
        take(step, out);
    }
    const auto last = crypter.finish();
    if (!last) {
        return false;
    }
    // Only the last block is left by now: up to 16 bytes of padded cipher text when encrypting, or
    // what remains of it without the padding when decrypting.
    EXPECT_LE(last->size(), 16u);
    return take(last, out);
}

// Cipher texts made with:
//   printf %s '<plaintext>' | openssl enc -aes-256-cbc -K <keyHex> -iv <ivHex> | xxd -p
struct Vector {
    std::string plaintext;
    std::string cipherTextHex;
};
// Tests pick these by index, so the order matters. Padding adds 1 to 16 bytes, so plaintexts of 0,
// 16 and 43 bytes become 16, 32 and 48 bytes of cipher text.
const Vector vectors[] = {
    { "", "daf015b15d25544a9510b84fb6d94efd" },
    { "0123456789abcdef", "7862a071da19f3286dcd4ca7ca9c6e3eefc10d3fa3d646e6872b69bda7350a19" },
    { "The quick brown fox jumps over the lazy dog",
        "925c81ee81fae7d66040fade898963245afeab7af7697a0762fe3f72ebfe8a357f559f086177f447d1b11bd60d670c35" },
};

TEST(crypter, decrypts_and_encrypts_openssl_known_answers)
{
    for (const auto& vector : vectors) {
        const Bytes cipherText = test::fromHex(vector.cipherTextHex);
        // Single bytes, exact blocks and everything at once have to give the same result in both
        // directions.
        for (std::size_t piece : { std::size_t { 1 }, std::size_t { 16 }, cipherText.size() }) {
            Bytes plaintext;
            auto decrypter = makeCrypter(CrypterModeDecrypt);
            ASSERT_TRUE(decrypter);
            ASSERT_TRUE(runInPieces(*decrypter, cipherText, piece, plaintext));
            EXPECT_EQ(test::textOf(plaintext), vector.plaintext);
            EXPECT_TRUE(decrypter->hasBeenFinalized());

            Bytes encrypted;
            auto encrypter = makeCrypter(CrypterModeEncrypt);
            ASSERT_TRUE(encrypter);
            ASSERT_TRUE(
                runInPieces(*encrypter, test::bytesOf(vector.plaintext), std::max<std::size_t>(piece, 1), encrypted));
            EXPECT_EQ(test::toHex(encrypted), vector.cipherTextHex);
        }
    }
}

TEST(crypter, pieces_of_any_length_give_the_plaintext_of_openssl_enc)
{
    // A cipher text made at test time by the openssl command line from known bytes.
    test::TemporaryDirectory folder;
    // The length is 249859 bytes, 3 more than a multiple of 16, so the last block is partly
    // padding.
    const Bytes plaintext = test::deterministicBytes(3 * 81920 + 4099, 11);
    test::writeFile(folder / "plain", plaintext);
    const std::string command = "openssl enc -aes-256-cbc -K " + keyHex + " -iv " + ivHex + " -in '"
        + (folder / "plain").string() + "' -out '" + (folder / "cipher").string() + "'";
    // Needs the openssl program to be found by the shell. Any non-zero status ends the test before
    // the missing output is read.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes cipherText = test::readFile(folder / "cipher");
    // Whole blocks plus one: 249859 / 16 + 1 = 15617 blocks, or 249872 bytes, of which 13 are
    // padding.
    ASSERT_EQ(cipherText.size(), (plaintext.size() / 16 + 1) * 16);

    // The lengths lie on and right beside the block size of 16 and the larger size of 81920, where
    // mistakes in carrying bytes over would show.
    for (std::size_t piece : { 1, 2, 15, 16, 17, 4096, 81920, 81921 }) {
        Bytes decrypted;
        auto crypter = makeCrypter();
        ASSERT_TRUE(runInPieces(*crypter, cipherText, piece, decrypted)) << piece;
        // Comparing inside EXPECT_TRUE keeps the bytes themselves out of the failure message.
        EXPECT_TRUE(decrypted == plaintext) << "piece length " << piece;
    }
    Bytes whole;
    auto crypter = makeCrypter();
    ASSERT_TRUE(runInPieces(*crypter, cipherText, cipherText.size(), whole));
    EXPECT_TRUE(whole == plaintext);
}

// Runs the whole stream through decryptInPlace in pieces whose lengths cycle
// through `pieceLengths`, each behind the headroom of a buffer of its own.
bool runInPlace(Crypter& crypter, const Bytes& input, const std::vector<std::size_t>& pieceLengths, Bytes& out)
{
    std::size_t turn = 0;
    // The offset moves on only by the length used, so a piece of zero length just goes on to the
    // next entry of the cycle. At least one entry must be non-zero or the loop never ends.
    for (std::size_t offset = 0; offset < input.size();) {
        const std::size_t length = std::min(pieceLengths[turn++ % pieceLengths.size()], input.size() - offset);
        // The cipher text sits behind the headroom, which gives the output space when bytes
        // carried over from earlier pieces come out together with this one. The 0xee filling makes
        // it visible if untouched bytes are returned as plaintext.
        Bytes buffer(Crypter::kInPlaceHeadroom + length, 0xee);
        std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(offset), length,
            buffer.begin() + static_cast<std::ptrdiff_t>(Crypter::kInPlaceHeadroom));
        std::span<std::uint8_t> plain;
        // The call gets the start of the headroom, not of the cipher text, while the length counts
        // the cipher text only.
        if (!crypter.decryptInPlace(buffer.data(), length, &plain)) {
            return false;
        }
        // The plaintext may begin anywhere in the buffer, headroom included, but must not reach
        // outside it. An empty result may have any address.
        EXPECT_TRUE(plain.empty()
            || (plain.data() >= buffer.data() && plain.data() + plain.size() <= buffer.data() + buffer.size()));
        EXPECT_EQ(plain.size() % 16, 0u);
        // The plaintext lies in this round's buffer, so it has to be copied out before the buffer
        // is gone.
        out.insert(out.end(), plain.begin(), plain.end());
        offset += length;
    }
    return take(crypter.finish(), out);
}

TEST(crypter, decrypting_in_place_gives_the_plaintext_of_openssl_enc)
{
    test::TemporaryDirectory folder;
    const Bytes plaintext = test::deterministicBytes(3 * 81920 + 4099, 12);
    test::writeFile(folder / "plain", plaintext);
    const std::string command = "openssl enc -aes-256-cbc -K " + keyHex + " -iv " + ivHex + " -in '"
        + (folder / "plain").string() + "' -out '" + (folder / "cipher").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes cipherText = test::readFile(folder / "cipher");

    // The cycles cover pieces that never line up with blocks, an empty piece, and 5 + 11 meeting a
    // block boundary again. The 327680 is longer than the input and is cut to a single piece. With
    // 245760, 3, 1 a remainder of 4112 bytes is left, split into 3, 1 and 4108.
    const std::vector<std::size_t> cycles[] = {
        { 1 },
        { 15 },
        { 16 },
        { 17, 31 },
        { 0, 16, 5, 11, 48 },
        { 327680 },
        { 245760, 3, 1 },
        { cipherText.size() },
    };
    for (const auto& lengths : cycles) {
        Bytes decrypted;
        auto crypter = makeCrypter();
        ASSERT_TRUE(runInPlace(*crypter, cipherText, lengths, decrypted)) << lengths.front();
        EXPECT_TRUE(decrypted == plaintext) << "first piece length " << lengths.front();
        EXPECT_TRUE(crypter->hasBeenFinalized());
    }
}

TEST(crypter, in_place_and_copying_calls_continue_one_stream)
{
    // As the Old format's reader does: a few bytes through process(), the rest in place.
    const Bytes cipherText = test::fromHex(vectors[2].cipherTextHex);
    // The switch comes at the very start, inside the first block, right after it, and inside the
    // second and third. After 16 bytes a complete block is still held back, so the in-place call
    // has to continue with that as well.
    for (std::size_t first : { 0, 2, 16, 18, 33 }) {
        auto crypter = makeCrypter();
        Bytes decrypted;
        // The loop variable hides the helper of the same name, hence the qualified call.
        ASSERT_TRUE(take(crypter->process(ufw::first(cipherText, first)), decrypted));
        const Bytes rest(cipherText.begin() + static_cast<std::ptrdiff_t>(first), cipherText.end());
        ASSERT_TRUE(runInPlace(*crypter, rest, { 7 }, decrypted)) << first;
        EXPECT_EQ(test::textOf(decrypted), vectors[2].plaintext) << first;
    }
}

TEST(crypter, in_place_decryption_fails_the_final_step_on_bad_padding_or_length)
{
    const std::string cases[] = {
        "55bc6940640891e0981c1e3cc21c6161", // plaintext ends in 0x00
        "01e35fecc2903f2b70331f530987ed71", // ends in 0x11
        "", // no block at all
        "7862a071da19f3286dcd4ca7ca9c6e3eefc10d3fa3", // a cut-off last block
    };
    for (const auto& hex : cases) {
        auto crypter = makeCrypter();
        test::LogCapture log;
        Bytes plaintext;
        // Every piece is accepted and only the final step fails, which the single log line below
        // confirms.
        EXPECT_FALSE(runInPlace(*crypter, test::fromHex(hex), { 5 }, plaintext)) << hex;
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << hex;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The error number after it is left open.
        EXPECT_EQ(lines[0].rfind("CCCryptorFinal() failed. Error: ", 0), 0u) << lines[0];
        EXPECT_FALSE(crypter->hasBeenFinalized());
        std::uint8_t room[Crypter::kInPlaceHeadroom + 16] = {};
        std::span<std::uint8_t> plain;
        log.clear();
        // The failed final step has ended the stream. A complete block in a buffer of the right
        // size is refused all the same, with a line naming the in-place call.
        EXPECT_FALSE(crypter->decryptInPlace(room, 16, &plain));
        EXPECT_EQ(log.lines(), std::vector<std::string> { "no cryptor in decryptInPlace" });
    }
}

TEST(crypter, input_shorter_than_a_block_yields_no_bytes_yet)
{
    const Bytes cipherText = test::fromHex(vectors[2].cipherTextHex);
    auto crypter = makeCrypter();
    for (std::size_t length : { 0, 2, 15 }) {
        const auto step = crypter->process(first(cipherText, length));
        ASSERT_TRUE(step);
        EXPECT_TRUE(step->empty());
        // A new stream for each length, as the lengths would otherwise add up: 2 + 15 is already
        // more than one block.
        crypter = makeCrypter();
    }
    // A whole block is held back until the next call or the final step.
    const auto step = crypter->process(first(cipherText, 16));
    ASSERT_TRUE(step);
    EXPECT_TRUE(step->empty());
    crypter->abort();
}

TEST(crypter, refuses_keys_and_ivs_of_the_wrong_length)
{
    struct Case {
        std::size_t keyLength;
        std::size_t ivLength;
        std::string line;
    };
    // With both lengths wrong, as in 16 and 15, only the key is reported, so the key is checked
    // first.
    const Case cases[] = {
        { 31, 16, "key data of length 32 required!" },
        { 33, 16, "key data of length 32 required!" },
        { 0, 16, "key data of length 32 required!" },
        { 16, 15, "key data of length 32 required!" },
        { 32, 15, "initialization vector data of length 16 required!" },
        { 32, 17, "initialization vector data of length 16 required!" },
        { 32, 0, "initialization vector data of length 16 required!" },
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        // Wrong lengths give null and one log line, not an exception.
        EXPECT_EQ(
            Crypter::create(CrypterModeDecrypt, SecureBytes(c.keyLength, 1), SecureBytes(c.ivLength, 2)), nullptr);
        EXPECT_EQ(log.lines(), std::vector<std::string> { c.line }) << c.keyLength << "/" << c.ivLength;
    }
}

TEST(crypter, an_unknown_mode_is_an_internal_inconsistency)
{
    test::LogCapture log;
    // Key and IV have valid lengths, so the mode alone causes the failure. Unlike a wrong length
    // it throws, since the mode is chosen by the calling code.
    EXPECT_THROW((void)Crypter::create(2, SecureBytes(32, 1), SecureBytes(16, 2)), InternalInconsistency);
    EXPECT_TRUE(log.contains("invalid mode"));
}

TEST(crypter, a_finalised_stream_refuses_more_work)
{
    auto crypter = makeCrypter();
    Bytes plaintext;
    ASSERT_TRUE(runInPieces(*crypter, test::fromHex(vectors[1].cipherTextHex), 32, plaintext));
    ASSERT_TRUE(crypter->hasBeenFinalized());

    test::LogCapture log;
    const std::uint8_t input[16] = {};
    EXPECT_FALSE(crypter->process(input));
    EXPECT_FALSE(crypter->finish());
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "no cryptor in processBuffer", "no cryptor in finalize" }));
    // Refused calls do not undo the successful end of the stream.
    EXPECT_TRUE(crypter->hasBeenFinalized());
}

TEST(crypter, bad_padding_or_length_fails_the_final_step_and_kills_the_stream)
{
    // The 16-byte blocks were encrypted without padding (openssl enc -nopad), so
    // their plaintext ends in bytes that are no PKCS#7 padding:
    //   printf '0123456789abcde\x00' | openssl enc -aes-256-cbc -nopad -K <keyHex> -iv <ivHex> | xxd -p
    //   printf '0123456789abcd\x01\x02' | ...
    //   printf '0123456789abcde\x11' | ...
    const std::string cases[] = {
        "55bc6940640891e0981c1e3cc21c6161", "7b5732cc8931ff5ab21a9f5dd7f7db6f", "01e35fecc2903f2b70331f530987ed71",
        "", // no block at all
        "daf015b15d25544a9510b84fb6d94efd00", // one byte past a block
        "7862a071da19f3286dcd4ca7ca9c6e3eefc10d3fa3", // a cut-off last block
    };
    // Padding makes even an empty plaintext one block long, so input without any block is as
    // invalid as a length that is no multiple of 16. In all these cases the pieces pass and the
    // final step has to notice.
    for (const auto& hex : cases) {
        auto crypter = makeCrypter();
        const Bytes cipherText = test::fromHex(hex);
        test::LogCapture log;
        Bytes plaintext;
        EXPECT_FALSE(runInPieces(*crypter, cipherText, 16, plaintext)) << hex;
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << hex;
        const std::string prefix = "CCCryptorFinal() failed. Error: ";
        ASSERT_EQ(lines[0].substr(0, prefix.size()), prefix);
        // std::stol throws when no number follows the prefix, so this also checks that a status
        // was logged.
        const long status = std::stol(lines[0].substr(prefix.size()));
        EXPECT_NE(status, 0) << hex;
        EXPECT_FALSE(crypter->hasBeenFinalized());

        log.clear();
        // Even an empty piece is refused, so the state of the stream decides and not the input.
        EXPECT_FALSE(crypter->process(first(cipherText, 0)));
        EXPECT_FALSE(crypter->finish());
        EXPECT_EQ(log.lines(), (std::vector<std::string> { "no cryptor in processBuffer", "no cryptor in finalize" }));
    }
}

TEST(crypter, a_wrong_key_is_only_noticed_by_the_padding)
{
    const Bytes cipherText = test::fromHex(vectors[2].cipherTextHex);
    SecureBytes wrongKey = secureFromHex(keyHex);
    // A single flipped bit in the key is enough to turn the output into noise.
    wrongKey[0] ^= 1;
    auto crypter = Crypter::create(CrypterModeDecrypt, wrongKey, secureFromHex(ivHex));
    ASSERT_TRUE(crypter);
    test::LogCapture log;
    const auto step = crypter->process(cipherText);
    ASSERT_TRUE(step);
    // CBC carries no check of its own, so decrypting with the wrong key succeeds here. Of 48
    // bytes, 32 come out and the last block is held back for the final step.
    EXPECT_EQ(step->size(), 32u);
    EXPECT_NE(test::textOf(std::span(step->data(), step->size())), vectors[2].plaintext.substr(0, 32));
    EXPECT_TRUE(log.lines().empty());
    // The final step is not part of this test, so the stream is given up without a padding error
    // in the log.
    crypter->abort();
}

TEST(crypter, abort_is_silent_and_harmless_when_repeated_or_after_finalising)
{
    test::LogCapture log;
    auto aborted = makeCrypter();
    aborted->abort();
    aborted->abort();
    EXPECT_FALSE(aborted->hasBeenFinalized());
    // With nothing left to release, the call still reports success.
    EXPECT_TRUE(aborted->releaseCipher());

    auto finished = makeCrypter();
    Bytes plaintext;
    ASSERT_TRUE(runInPieces(*finished, test::fromHex(vectors[0].cipherTextHex), 16, plaintext));
    // Aborting after a successful end must not take the finalised state back.
    finished->abort();
    EXPECT_TRUE(finished->hasBeenFinalized());
    EXPECT_TRUE(log.lines().empty());
}

TEST(crypter, a_discarded_open_stream_releases_its_context)
{
    // Checked by the sanitizer build: nothing may leak when the owner forgets abort.
    auto crypter = makeCrypter();
    const Bytes cipherText = test::fromHex(vectors[2].cipherTextHex);
    // One block and 4 bytes, so the stream is dropped while it still has input waiting.
    ASSERT_TRUE(crypter->process(first(cipherText, 20)));
    crypter.reset();
}

} // namespace
} // namespace ufw

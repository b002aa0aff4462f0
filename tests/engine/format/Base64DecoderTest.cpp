/*
 * Tests a streaming base64 decoder that carries an unfinished group of four characters from one
 * call to the next, as a step and the bits left over. Texts go through the decode helper whole or
 * in pieces, and the joined output is compared with known bytes, with a second, plain
 * implementation, with a decode done in place, or with the data that the base64 and openssl tools
 * encoded. One decoder takes the pieces of a stream in order and a fresh one starts each stream,
 * because the state outlives a call. Bytes outside the alphabet, padding included, are expected to
 * be skipped, so "=" does not close a group.
 */
#include "Base64Decoder.h"

#include "FixtureWriter.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace ufw {
namespace {

using test::Bytes;

// Decodes one piece.
struct Piece {
    std::string bytes;
};
// Runs one call on a decoder the caller keeps, so an open group carries over to the next piece.
// The bytes come back as a string to compare directly with literals.
Piece decode(Base64Decoder& decoder, std::string_view text)
{
    const std::vector<std::uint8_t> decoded
        = decoder.decode({ reinterpret_cast<const std::uint8_t*>(text.data()), text.size() });
    // Checked on every call, because the bound must also hold when a group is already open: after
    // "T", the pieces "W", "F" and "u" give one byte for each character, more than the usual three
    // for four.
    EXPECT_LE(decoded.size(), Base64Decoder::decodedCapacity(text.size()));
    return { std::string(decoded.begin(), decoded.end()) };
}

TEST(base64_decoder, decodes_pieces_keeping_the_open_group_between_calls)
{
    // outputs needs one entry for each piece, since both are read with the same index. finalStep
    // is how many characters of the last group have been taken, 0 when it is complete.
    struct Case {
        std::vector<std::string> pieces;
        std::vector<std::string> outputs; // per call
        std::int32_t finalStep;
    };
    // "TWE=" traced: T is 19 and W is 22, so the first byte is 19 << 2 | 22 >> 4 = 77, "M"; E is
    // 4, so the second is 96 | 4 >> 2 = 97, "a". The "=" is skipped, which leaves the step at 3
    // and not 0.
    const Case cases[] = {
        { { "TWFu" }, { "Man" }, 0 },
        { { "TW\nFu" }, { "Man" }, 0 },
        { { "TW", "Fu" }, { "M", "an" }, 0 },
        { { "T", "W", "F", "u" }, { "", "M", "a", "n" }, 0 },
        { { "TWE=" }, { "Ma" }, 3 },
        { { "QQ==" }, { "A" }, 2 },
        { { "T" }, { "" }, 1 },
        { { "TWFu", "TWE" }, { "Man", "Ma" }, 3 },
        { { "T\r\nW F\tu" }, { "Man" }, 0 },
        { { "==", "TW", "=", "Fu" }, { "", "M", "", "an" }, 0 },
        { { "TWFuTWFu" }, { "ManMan" }, 0 },
        { { "TQ", "", "==" }, { "M", "", "" }, 2 },
    };
    for (const auto& c : cases) {
        Base64Decoder decoder;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(decode(decoder, c.pieces[i]).bytes, c.outputs[i]) << "piece " << i << " of " << c.pieces[0];
        }
        EXPECT_EQ(decoder.state().step, c.finalStep) << c.pieces[0];
    }
}

TEST(base64_decoder, empty_input_gives_nothing_and_keeps_the_state)
{
    // Three characters leave a group open at step 3, so an empty call that reset the state would
    // show.
    Base64Decoder decoder;
    (void)decode(decoder, "TWE");
    // A copy, as auto drops any reference; the next call cannot change it.
    const auto before = decoder.state();
    const Piece piece = decode(decoder, "");
    EXPECT_TRUE(piece.bytes.empty());
    EXPECT_EQ(decoder.state().step, before.step);
    EXPECT_EQ(decoder.state().result, before.result);
}

// One character carries six bits, too few for a byte; they wait in the state at step 1.
TEST(base64_decoder, a_single_character_gives_nothing_yet)
{
    Base64Decoder decoder;
    const Piece piece = decode(decoder, "Q");
    EXPECT_TRUE(piece.bytes.empty());
    EXPECT_EQ(decoder.state().step, 1);
}

TEST(base64_decoder, skips_every_byte_outside_the_alphabet)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string noise;
    for (int c = 0; c < 256; ++c) {
        if (alphabet.find(static_cast<char>(c)) == std::string::npos) {
            noise += static_cast<char>(c);
        }
    }
    ASSERT_EQ(noise.size(), 192u);
    Base64Decoder decoder;
    // The noise holds every skipped byte value, "=" among them, and stands before, inside and
    // after the group.
    EXPECT_EQ(decode(decoder, noise + "T" + noise + "WFu" + noise).bytes, "Man");
    EXPECT_EQ(decoder.state().step, 0);
}

// 5002 is 3 * 1667 + 1, so the last group holds a single byte. The small pieces cut groups at
// varying places, and 100000 exceeds the 6672 characters and their line breaks, so it decodes in
// one call.
TEST(base64_decoder, decodes_openssl_base64_in_pieces_of_any_length)
{
    // Encoded by OpenSSL (EVP_EncodeBlock) and laid out like `openssl enc -a` output.
    const Bytes data = test::deterministicBytes(5000 + 2, 6);
    const std::string text = test::base64Lines(data, { 64, true, true });
    for (std::size_t piece : { 1, 2, 3, 4, 5, 7, 64, 66, 4096, 100000 }) {
        Base64Decoder decoder;
        std::string decoded;
        for (std::size_t offset = 0; offset < text.size(); offset += piece) {
            decoded += decode(decoder, std::string_view(text).substr(offset, piece)).bytes;
        }
        EXPECT_EQ(test::bytesOf(decoded), data) << "piece length " << piece;
    }
}

TEST(base64_decoder, noise_anywhere_and_pieces_anywhere_give_the_same_bytes)
{
    // Whole groups and groups broken by skipped bytes or by the end of a piece
    // must decode alike.
    const Bytes data = test::deterministicBytes(3000, 21);
    // 3000 bytes make 1000 whole groups, so the clean text is 4000 characters with no padding, and
    // the noise below is the only thing to skip.
    const std::string clean = test::base64Lines(data, { 0, false, false });
    const Bytes noisePositions = test::deterministicBytes(clean.size(), 22);
    const Bytes pieceLengths = test::deterministicBytes(clean.size(), 23);
    const char noise[] = { '\r', '\n', ' ', '=', '\x80' };
    std::string noisy;
    for (std::size_t i = 0; i < clean.size(); ++i) {
        if (noisePositions[i] % 5 == 0) {
            // A multiple of 5 puts noise before this character, and the quotient picks which: 35
            // gives 35 / 5 % 5 = 2, the space.
            noisy += noise[noisePositions[i] / 5 % 5];
        }
        noisy += clean[i];
    }
    Base64Decoder decoder;
    std::string decoded;
    std::size_t next = 0;
    for (std::size_t offset = 0; offset < noisy.size(); offset += next) {
        // Lengths run from 1 to 11. The index wraps because the noisy text is longer than the
        // clean one the lengths were made for.
        next = 1 + pieceLengths[offset % pieceLengths.size()] % 11;
        decoded += decode(decoder, std::string_view(noisy).substr(offset, next)).bytes;
    }
    EXPECT_EQ(test::bytesOf(decoded), data);
}

TEST(base64_decoder, line_breaks_and_padding_do_not_change_the_stream)
{
    const Bytes data = test::deterministicBytes(1000, 12);
    const test::OldFormatLayout layouts[]
        = { { 0, false, false }, { 64, false, true }, { 64, true, true }, { 76, true, false }, { 1, false, false } };
    for (const auto& layout : layouts) {
        Base64Decoder decoder;
        EXPECT_EQ(test::bytesOf(decode(decoder, test::base64Lines(data, layout)).bytes), data)
            << layout.lineLength << (layout.crlf ? " crlf" : "");
    }
}

// The group machine one byte at a time, as plainly as it can be written.
struct PlainDecoder {
    std::int32_t step = 0;
    std::uint8_t result = 0;

    std::string decode(std::string_view text)
    {
        static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (const char c : text) {
            // The index in the alphabet is the character's six-bit value. A zero byte is not found
            // either, as the string's terminator is not part of its contents.
            const auto found = alphabet.find(c);
            if (found == std::string::npos) {
                continue;
            }
            const auto v = static_cast<std::uint8_t>(found);
            switch (step) {
            case 0:
                result = static_cast<std::uint8_t>(v << 2);
                step = 1;
                break;
            case 1:
                // From the second character on, each one completes a byte at once, without waiting
                // for the whole group.
                out += static_cast<char>(result | ((v >> 4) & 0x03));
                // The cast drops the two high bits already written: for W, 22 << 4 = 352 becomes
                // 96.
                result = static_cast<std::uint8_t>(v << 4);
                step = 2;
                break;
            case 2:
                out += static_cast<char>(result | ((v >> 2) & 0x0f));
                result = static_cast<std::uint8_t>(v << 6);
                step = 3;
                break;
            default:
                out += static_cast<char>(result | (v & 0x3f));
                // result is left as it was, so after "TWFu" it still holds 5 << 6 cut to 64. The
                // comparisons expect the decoder to leave the same value.
                step = 0;
                break;
            }
        }
        return out;
    }
};

TEST(base64_decoder, gives_what_the_plain_byte_loop_gives_for_any_text_and_pieces)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr char kNoise[] = "\n\r =\t-\x80\xff\0";
    // The length is given because a string built from the pointer alone would end at the embedded
    // zero.
    const std::string noise(kNoise, sizeof kNoise - 1); // the zero byte included
    const struct {
        const char* name;
        int noisePercent; // chance that a byte is one the decoder skips
        std::size_t lineLength; // 0: no line breaks
    } layouts[] = {
        { "clean, one line", 0, 0 },
        { "64-character lines", 0, 64 },
        { "76-character lines", 0, 76 },
        { "sparse noise", 1, 64 },
        { "dense noise", 30, 0 },
        { "mostly noise", 90, 0 },
    };
    for (const auto& layout : layouts) {
        for (std::uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(::testing::Message() << layout.name << ", seed " << seed);
            const Bytes randomness = test::deterministicBytes(40000, seed * 7 + layout.lineLength);
            std::string text;
            // Random bytes are used in pairs: the first decides whether this is noise, the second
            // picks the character. Each pass adds exactly one character, so every text is 20000
            // long.
            for (std::size_t i = 0; i + 1 < randomness.size(); i += 2) {
                // With lines of 64 a period is 65 characters, so the breaks fall at offsets 64,
                // 129 and so on.
                if (layout.lineLength > 0 && text.size() % (layout.lineLength + 1) == layout.lineLength) {
                    text += '\n';
                } else if (static_cast<int>(randomness[i] % 100) < layout.noisePercent) {
                    text += noise[randomness[i + 1] % noise.size()];
                } else {
                    text += alphabet[randomness[i + 1] % 64];
                }
            }
            Base64Decoder decoder;
            PlainDecoder plain;
            std::size_t offset = 0;
            // Every third call takes only 1 to 7 characters, which tends to leave a group open for
            // the long pieces that follow, up to 1 + 255 * 37 = 9436.
            for (std::size_t call = 0; offset < text.size(); ++call) {
                // Pieces from 1 to about 9000 characters, starting anywhere in a group.
                const std::size_t wanted = call % 3 == 0 ? 1 + randomness[call % randomness.size()] % 7
                                                         : 1 + randomness[call % randomness.size()] * 37;
                const std::string_view piece = std::string_view(text).substr(offset, wanted);
                // Advances by the real size, as substr cuts the last piece short.
                offset += piece.size();
                // Stops at the first difference, since both decoders carry their state on and
                // later calls would differ because of it.
                ASSERT_EQ(decode(decoder, piece).bytes, plain.decode(piece)) << "call " << call;
                ASSERT_EQ(decoder.state().step, plain.step);
                ASSERT_EQ(decoder.state().result, plain.result);
            }
        }
    }
}

TEST(base64_decoder, any_byte_anywhere_in_a_run_of_whole_groups_decodes_as_the_plain_loop)
{
    // Runs long enough for the wide path, each with one byte replaced: every
    // byte value at every position of two 32-character blocks.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string clean;
    for (std::size_t i = 0; i < 96; ++i) {
        // 29 is odd, so the first 64 characters hold each one of the alphabet once.
        clean += alphabet[(i * 29 + 3) % 64];
    }
    for (int value = 0; value < 256; ++value) {
        // The last 32 characters stay untouched, so clean text always follows the replaced byte. A
        // skipped value leaves 95 characters, which is 71 bytes and step 3.
        for (std::size_t position = 0; position < 64; ++position) {
            std::string text = clean;
            text[position] = static_cast<char>(value);
            Base64Decoder decoder;
            PlainDecoder plain;
            ASSERT_EQ(decode(decoder, text).bytes, plain.decode(text)) << value << " at " << position;
            ASSERT_EQ(decoder.state().step, plain.step) << value << " at " << position;
            ASSERT_EQ(decoder.state().result, plain.result) << value << " at " << position;
        }
    }
    // Each character of the alphabet in each position of a block.
    for (std::size_t shift = 0; shift < 64; ++shift) {
        std::string text;
        for (std::size_t i = 0; i < 128; ++i) {
            text += alphabet[(i + shift) % 64];
        }
        Base64Decoder decoder;
        PlainDecoder plain;
        ASSERT_EQ(decode(decoder, text).bytes, plain.decode(text)) << shift;
    }
}

// Input and output share a buffer, so the decoder must not write over characters it has yet to
// read. Each character yields at most one byte, so the output can keep up with the input but not
// pass it.
TEST(base64_decoder, decoding_into_the_text_itself_gives_the_same_bytes)
{
    const Bytes data = test::deterministicBytes(70000, 31);
    // The two prefixes hold 4 and 48 alphabet characters, whole groups, so the data after them
    // still starts on a group boundary.
    const std::string layouts[] = {
        test::base64Lines(data, { 64, false, true }),
        test::base64Lines(data, { 76, true, false }),
        test::base64Lines(data, { 0, false, false }),
        test::base64Lines(data, { 5, false, true }),
        "TWFu\n" + test::base64Lines(data, { 0, false, false }), // a group, then a skipped byte, at the very start
        "TWFuTWFu=" + std::string(40, 'A') + "\r\n\x80" + test::base64Lines(data, { 64, true, true }),
    };
    for (const auto& text : layouts) {
        for (const std::size_t piece : { std::size_t { 3 }, std::size_t { 81920 }, text.size() }) {
            Base64Decoder copying;
            Base64Decoder inPlace;
            std::string copied;
            std::string decodedInPlace;
            for (std::size_t offset = 0; offset < text.size(); offset += piece) {
                const std::string_view part = std::string_view(text).substr(offset, piece);
                copied += decode(copying, part).bytes;
                // A private copy, as decoding overwrites it while text is needed again for the
                // other piece lengths.
                std::string room(part);
                auto* bytes = reinterpret_cast<std::uint8_t*>(room.data());
                const std::size_t length = inPlace.decodeInto(bytes, room.size(), bytes);
                decodedInPlace.append(room.data(), length);
                ASSERT_EQ(inPlace.state().step, copying.state().step);
                ASSERT_EQ(inPlace.state().result, copying.state().result);
            }
            EXPECT_EQ(decodedInPlace, copied) << "piece " << piece;
            // The prefixed texts begin with "T" and decode to more than data, so they are checked
            // only against the copying decoder.
            if (text.front() != 'T') {
                EXPECT_EQ(test::bytesOf(decodedInPlace), data) << "piece " << piece;
            }
        }
    }
}

TEST(base64_decoder, decodes_what_base64_and_openssl_encode_as_they_decode_it)
{
    test::TemporaryDirectory folder;
    const Bytes data = test::deterministicBytes(400000 + 1, 41);
    test::writeFile(folder / "data", data);
    const std::string dataPath = "'" + (folder / "data").string() + "'";
    const std::string textPath = "'" + (folder / "text").string() + "'";
    const struct {
        // openssl reads base64 without line breaks only with -A, so the flags must match how the
        // text was laid out.
        std::string encode;
        std::string opensslDecodeFlags;
    } cases[] = {
        { "base64 " + dataPath + " > " + textPath, "-a" }, // lines of 76
        { "openssl enc -a -in " + dataPath + " -out " + textPath, "-a" }, // lines of 64
        { "base64 -w 0 " + dataPath + " > " + textPath, "-a -A" }, // one line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encode);
        ASSERT_EQ(std::system(c.encode.c_str()), 0);
        // A pipeline's status is that of its last command, here cmp, and && needs both to succeed.
        // The tools must thus restore the data themselves before the decoder is held to the same
        // result.
        const std::string toolsDecode = "base64 -d " + textPath + " | cmp -s - " + dataPath + " && openssl enc -d "
            + c.opensslDecodeFlags + " -in " + textPath + " | cmp -s - " + dataPath;
        ASSERT_EQ(std::system(toolsDecode.c_str()), 0);
        const Bytes text = test::readFile(folder / "text");
        // 4099 leaves 3 when divided by 4, so in the one-line text the cuts move through every
        // place in a group.
        for (const std::size_t piece : { std::size_t { 81920 }, std::size_t { 4099 } }) {
            Base64Decoder decoder;
            std::string decoded;
            for (std::size_t offset = 0; offset < text.size(); offset += piece) {
                const std::string_view part(
                    reinterpret_cast<const char*>(text.data()) + offset, std::min(piece, text.size() - offset));
                decoded += decode(decoder, part).bytes;
            }
            EXPECT_EQ(test::bytesOf(decoded), data) << "piece " << piece;
        }
    }
}

} // namespace
} // namespace ufw

// zlib and ISA-L side by side: every stream must give the same bytes and the
// same verdict through either implementation.

#include "Inflater.h"
#include "IsalInflater.h"

#include "CompressedSamples.h"
#include "FixtureWriter.h"
#include "HostileArchives.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ufw {
namespace {

using test::Bytes;

struct Verdict {
    bool valid = false; // every call succeeded and the stream may end where the input did
    Bytes output;
};

// Feeds the stream in pieces of random length into output room of random
// length, as the gzip stage does, and judges it at the end of the input.
Verdict inflateAll(Inflater& inflater, const Bytes& stream, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pieceLength(1, 9000);
    std::uniform_int_distribution<std::size_t> roomLength(1, 70000);
    Verdict verdict;
    Bytes room(70000);
    std::size_t offset = 0;
    for (int guard = 0; guard < 10'000'000; ++guard) {
        const std::size_t inLength = std::min(pieceLength(random), stream.size() - offset);
        std::span<const std::uint8_t> input(stream.data() + offset, inLength);
        for (;;) {
            Inflater::Progress progress;
            const std::span<std::uint8_t> output(room.data(), roomLength(random));
            if (!inflater.inflate(input, output, progress)) {
                EXPECT_FALSE(inflater.errorText().empty());
                EXPECT_FALSE(inflater.isAtEndOfStream());
                return verdict;
            }
            verdict.output.insert(
                verdict.output.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(progress.produced));
            input = input.subspan(progress.consumed);
            offset += progress.consumed;
            if (progress.consumed == 0 && progress.produced == 0) {
                if (!input.empty()) {
                    return verdict; // stuck: the gzip stage calls this damage
                }
                break;
            }
        }
        if (offset == stream.size()) {
            verdict.valid = inflater.isAtEndOfStream();
            return verdict;
        }
    }
    ADD_FAILURE() << "no end";
    return verdict;
}

void expectSameVerdict(
    const Bytes& stream, const std::string& name, std::uint32_t seed = 1, bool expectSameText = false)
{
    SCOPED_TRACE(name);
    auto zlib = makeZlibInflater();
    auto isal = makeIsalInflater();
    ASSERT_TRUE(zlib && isal);
    const Verdict byZlib = inflateAll(*zlib, stream, seed);
    const Verdict byIsal = inflateAll(*isal, stream, seed + 1);
    EXPECT_EQ(byZlib.valid, byIsal.valid) << "zlib: " << zlib->errorText() << "; ISA-L: " << isal->errorText();
    if (expectSameText) {
        EXPECT_EQ(isal->errorText(), zlib->errorText());
    }
    if (byZlib.valid && byIsal.valid) {
        EXPECT_TRUE(byZlib.output == byIsal.output);
    }
}

Bytes textOf(std::size_t length, std::uint32_t seed)
{
    static const char* const words[] = { "alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta, " };
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < length) {
        text += words[random() % 6];
    }
    text.resize(length);
    return test::bytesOf(text);
}

// A member with every optional header field (name, comment, extra field,
// header CRC), made by hand around raw deflate data.
Bytes memberWithAllHeaderFields(const Bytes& data)
{
    z_stream stream {};
    deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes raw(deflateBound(&stream, static_cast<uLong>(data.size())) + 16);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = raw.data();
    stream.avail_out = static_cast<uInt>(raw.size());
    deflate(&stream, Z_FINISH);
    raw.resize(stream.total_out);
    deflateEnd(&stream);

    Bytes member { 0x1f, 0x8b, 8, 0x02 | 0x04 | 0x08 | 0x10, 0, 0, 0, 0, 0, 3 };
    for (const int byte : { 4, 0, 0x61, 0x62, 2, 0 }) { // extra: one 2-byte subfield
        member.push_back(static_cast<std::uint8_t>(byte));
    }
    for (const char c : std::string("name.tar")) {
        member.push_back(static_cast<std::uint8_t>(c));
    }
    member.push_back(0);
    for (const char c : std::string("a comment")) {
        member.push_back(static_cast<std::uint8_t>(c));
    }
    member.push_back(0);
    const uLong headerCrc = crc32(0, member.data(), static_cast<uInt>(member.size()));
    member.push_back(static_cast<std::uint8_t>(headerCrc));
    member.push_back(static_cast<std::uint8_t>(headerCrc >> 8));
    member.insert(member.end(), raw.begin(), raw.end());
    const uLong crc = crc32(0, data.data(), static_cast<uInt>(data.size()));
    for (const uLong word : { crc, static_cast<uLong>(data.size()) }) {
        for (int shift = 0; shift < 32; shift += 8) {
            member.push_back(static_cast<std::uint8_t>(word >> shift));
        }
    }
    return member;
}

Bytes withFlags(Bytes member, std::uint8_t flags)
{
    member[3] = flags;
    return member;
}

Bytes withMethod(Bytes member, std::uint8_t method)
{
    member[2] = method;
    return member;
}

TEST(inflater_differential, whole_streams_give_the_same_bytes)
{
    if (!makeIsalInflater()) {
        GTEST_SKIP() << "built without ISA-L";
    }
    const Bytes text = textOf(300000, 1);
    const Bytes noise = test::deterministicBytes(200000, 2);
    const struct {
        const char* name;
        Bytes stream;
        bool valid;
    } cases[] = {
        { "text, level 6", test::gzip(text), true },
        { "text, level 9", test::gzip(text, 9), true },
        { "noise, level 1", test::gzip(noise, 1), true },
        { "stored blocks", test::gzip(noise, 0), true },
        { "an empty member", test::gzip(Bytes {}), true },
        { "three members", test::concatenated({ test::gzip(text), test::gzip(Bytes {}), test::gzip(noise, 1) }), true },
        { "zero padding after the end", test::concatenated({ test::gzip(text), Bytes(1000, 0) }), true },
        { "every header field", memberWithAllHeaderFields(text), true },
        { "GNU gzip output", test::compressedByProgram("gzip -9", text), true },
        { "a reserved header flag", withFlags(test::gzip(text), 0x20), false },
        { "a method other than deflate", withMethod(test::gzip(text), 7), false },
        { "garbage after the end", test::concatenated({ test::gzip(text), test::bytesOf("x") }), false },
        { "a member after zero padding", test::concatenated({ test::gzip(text), Bytes(4, 0), test::gzip(text) }),
            false },
        { "nothing", Bytes {}, false },
        { "zero bytes only", Bytes(16, 0), false },
        { "not gzip", test::bytesOf("plain text"), false },
        { "zlib wrapper", { 0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01 }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& make : { makeZlibInflater, makeIsalInflater }) {
            auto inflater = make();
            const Verdict verdict = inflateAll(*inflater, c.stream, 7);
            EXPECT_EQ(verdict.valid, c.valid) << inflater->errorText();
        }
        expectSameVerdict(c.stream, c.name);
    }
    // The decoded bytes are the original ones, not merely equal to each other.
    auto isal = makeIsalInflater();
    EXPECT_TRUE(inflateAll(*isal, test::compressedByProgram("gzip -9", text), 3).output == text);
}

TEST(inflater_differential, trailer_and_header_checks_fail_with_zlib_s_texts)
{
    if (!makeIsalInflater()) {
        GTEST_SKIP() << "built without ISA-L";
    }
    const Bytes member = test::gzip(textOf(100000, 3));
    const Bytes headed = memberWithAllHeaderFields(textOf(1000, 3));
    const struct {
        const char* name;
        Bytes stream;
        std::size_t at; // byte damaged
        const char* text;
    } cases[] = {
        { "the CRC-32", member, member.size() - 8, "incorrect data check" },
        { "the length", member, member.size() - 1, "incorrect length check" },
        { "the header CRC", headed, 35, "header crc mismatch" },
        { "the method", member, 2, "unknown compression method" },
    };
    for (const auto& c : cases) {
        Bytes damaged = c.stream;
        damaged[c.at] ^= 0x01;
        for (const std::uint32_t seed : { 1U, 2U, 3U }) {
            expectSameVerdict(damaged, c.name, seed, true);
        }
        auto isal = makeIsalInflater();
        (void)inflateAll(*isal, damaged, 5);
        EXPECT_EQ(isal->errorText(), c.text) << c.name;
    }
}

TEST(inflater_differential, a_stream_cut_anywhere_is_refused_by_both)
{
    if (!makeIsalInflater()) {
        GTEST_SKIP() << "built without ISA-L";
    }
    const Bytes stream = test::concatenated({ test::gzip(textOf(3000, 4)), memberWithAllHeaderFields(textOf(500, 5)) });
    for (std::size_t length = 0; length < stream.size(); ++length) {
        const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
        // A cut right after the first member leaves a valid stream.
        expectSameVerdict(cut, "cut at " + std::to_string(length), static_cast<std::uint32_t>(length));
    }
}

TEST(inflater_differential, damaged_streams_get_the_same_verdict)
{
    if (!makeIsalInflater()) {
        GTEST_SKIP() << "built without ISA-L";
    }
    const Bytes originals[] = {
        test::gzip(textOf(20000, 6)),
        test::gzip(textOf(5000, 7), 1),
        test::gzip(test::deterministicBytes(3000, 8), 0),
        memberWithAllHeaderFields(textOf(2000, 9)),
    };
    std::mt19937 random(20240611);
    int index = 0;
    for (const Bytes& original : originals) {
        // Every single byte flipped in the header, the trailer and a stretch of data.
        for (std::size_t at = 0; at < original.size(); ++at) {
            if (at >= 64 && at + 64 < original.size() && at % 37 != 0) {
                continue;
            }
            // In the fixed header every bit, elsewhere one.
            for (unsigned bit = 0; bit < 8; ++bit) {
                if (at >= 10 && bit != at % 8) {
                    continue;
                }
                Bytes damaged = original;
                damaged[at] ^= static_cast<std::uint8_t>(1U << bit);
                expectSameVerdict(damaged,
                    "original " + std::to_string(index) + ", bit " + std::to_string(bit) + " flipped at "
                        + std::to_string(at),
                    static_cast<std::uint32_t>(at));
            }
        }
        // Random mutations: bytes overwritten, inserted and removed.
        for (int round = 0; round < 300; ++round) {
            Bytes mutated = original;
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits && !mutated.empty(); ++e) {
                const std::size_t at = random() % mutated.size();
                switch (random() % 3) {
                case 0:
                    mutated[at] = static_cast<std::uint8_t>(random());
                    break;
                case 1:
                    mutated.insert(
                        mutated.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random()));
                    break;
                default:
                    mutated.erase(mutated.begin() + static_cast<std::ptrdiff_t>(at));
                    break;
                }
            }
            expectSameVerdict(mutated, "original " + std::to_string(index) + ", mutation " + std::to_string(round),
                static_cast<std::uint32_t>(round));
        }
        ++index;
    }
    // Random bytes behind a valid gzip magic.
    for (int round = 0; round < 300; ++round) {
        Bytes noise
            = test::deterministicBytes(100 + static_cast<std::size_t>(round) * 7, static_cast<std::uint32_t>(round));
        noise[0] = 0x1f;
        noise[1] = 0x8b;
        noise[2] = 8;
        noise[3] = static_cast<std::uint8_t>(round % 2 == 0 ? 0 : noise[3]);
        expectSameVerdict(noise, "noise " + std::to_string(round), static_cast<std::uint32_t>(round));
    }
}

} // namespace
} // namespace ufw

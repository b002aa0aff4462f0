// The parallel gzip decoder against zlib's sequential one: every stream must
// give the same bytes and the same verdict, whatever the layout and however
// the input and the output room are cut.

#include "ParallelInflater.h"
#include "Inflater.h"

#include "CompressedSamples.h"
#include "FixtureWriter.h"
#include "HostileArchives.h"
#include "ThreadBudget.h"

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
    std::string errorText;
};

// How the decoder is fed.
enum class Feeding {
    asTheGzipStage, // pieces as they come; empty input only once the input has ended
    flushingEachPiece, // after each piece, calls with empty input until nothing moves
    inOnePiece,
    bytewise,
};

// Feeds `stream` into `inflater` and judges it at the end of the input.
Verdict inflateAll(Inflater& inflater, const Bytes& stream, Feeding feeding, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pieceLength(1, 70000);
    std::uniform_int_distribution<std::size_t> roomLength(1, 300000);
    Verdict verdict;
    Bytes room(300000);
    std::size_t offset = 0;
    const auto call = [&](std::span<const std::uint8_t> input, Inflater::Progress& progress) {
        const std::span<std::uint8_t> output(room.data(), feeding == Feeding::bytewise ? 1 : roomLength(random));
        if (!inflater.inflate(input, output, progress)) {
            verdict.errorText = inflater.errorText();
            EXPECT_FALSE(verdict.errorText.empty());
            EXPECT_FALSE(inflater.isAtEndOfStream());
            return false;
        }
        EXPECT_LE(progress.consumed, input.size());
        EXPECT_LE(progress.produced, output.size());
        verdict.output.insert(
            verdict.output.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(progress.produced));
        return true;
    };
    while (offset < stream.size()) {
        std::size_t length = stream.size() - offset;
        if (feeding == Feeding::bytewise) {
            length = 1;
        } else if (feeding != Feeding::inOnePiece) {
            length = std::min(length, pieceLength(random));
        }
        std::span<const std::uint8_t> input(stream.data() + offset, length);
        while (!input.empty()) {
            Inflater::Progress progress;
            if (!call(input, progress)) {
                return verdict;
            }
            if (progress.consumed == 0 && progress.produced == 0) {
                verdict.errorText = "no progress";
                return verdict; // the gzip stage calls this damage
            }
            input = input.subspan(progress.consumed);
            offset += progress.consumed;
        }
        if (feeding == Feeding::flushingEachPiece) {
            for (;;) {
                Inflater::Progress progress;
                if (!call({}, progress)) {
                    return verdict;
                }
                if (progress.produced == 0) {
                    break;
                }
            }
        }
    }
    for (;;) {
        Inflater::Progress progress;
        if (!call({}, progress)) {
            return verdict;
        }
        if (progress.produced == 0) {
            break;
        }
    }
    verdict.valid = inflater.isAtEndOfStream();
    return verdict;
}

// Lines of words from a small vocabulary: copies of copies, far back.
Bytes textOf(std::size_t length, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i) {
        std::string line;
        const int words = 4 + static_cast<int>(random() % 10);
        for (int w = 0; w < words; ++w) {
            const int letters = 2 + static_cast<int>(random() % 8);
            for (int l = 0; l < letters; ++l) {
                line += static_cast<char>('a' + random() % 26);
            }
            line += ' ';
        }
        line += ".\n";
        lines.push_back(line);
    }
    std::string text;
    while (text.size() < length) {
        text += lines[random() % lines.size()];
    }
    text.resize(length);
    return test::bytesOf(text);
}

// Text, noise and zeros in stretches, as in an archive of mixed files.
Bytes mixedOf(std::size_t length, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes all;
    while (all.size() < length) {
        const std::size_t stretch = 1000 + random() % 200000;
        switch (random() % 3) {
        case 0: {
            const Bytes text = textOf(stretch, static_cast<std::uint32_t>(random()));
            all.insert(all.end(), text.begin(), text.end());
            break;
        }
        case 1: {
            const Bytes noise = test::deterministicBytes(stretch, static_cast<std::uint32_t>(random()));
            all.insert(all.end(), noise.begin(), noise.end());
            break;
        }
        default:
            all.insert(all.end(), stretch, 0);
            break;
        }
    }
    all.resize(length);
    return all;
}

// A short pattern repeated: long matches everywhere, across every chunk boundary.
Bytes repeatsOf(std::size_t length)
{
    const Bytes pattern = test::deterministicBytes(300, 99);
    Bytes all;
    while (all.size() < length) {
        all.insert(all.end(), pattern.begin(), pattern.end());
    }
    all.resize(length);
    return all;
}

// Fresh letters and copies of what came about 30 KB before (with a few
// changes), in turns: long copies from near the far end of the window,
// across every chunk boundary, and copies of copies of bytes the decoder of a
// chunk does not know.
Bytes farCopiesOf(std::size_t length, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes all;
    while (all.size() < length) {
        if (all.size() < 32768 || random() % 2 == 0) {
            const std::size_t stretch = 500 + random() % 3000;
            for (std::size_t i = 0; i < stretch; ++i) {
                all.push_back(random() % 6 == 0 ? ' ' : static_cast<std::uint8_t>('a' + random() % 26));
            }
            continue;
        }
        const std::size_t from = all.size() - 32000 + random() % 3000;
        const std::size_t stretch = 200 + random() % 4000;
        for (std::size_t i = 0; i < stretch; ++i) {
            all.push_back(random() % 500 == 0 ? static_cast<std::uint8_t>('A' + random() % 26) : all[from + i]);
        }
    }
    all.resize(length);
    return all;
}

Bytes gzipMember(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY)
{
    z_stream stream {};
    deflateInit2(&stream, level, Z_DEFLATED, 16 + 15, 8, strategy);
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// One member whose blocks change between stored and compressed every `stretch` bytes.
Bytes gzipMemberOfStoredAndCompressedBlocks(const Bytes& data, std::size_t stretch)
{
    z_stream stream {};
    deflateInit2(&stream, 6, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + data.size() / 8 + 1024);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int level = 0;
    for (std::size_t at = 0; at < data.size(); at += stretch) {
        deflateParams(&stream, level, Z_DEFAULT_STRATEGY);
        level = level == 0 ? 6 : 0;
        const std::size_t n = std::min(stretch, data.size() - at);
        stream.next_in = const_cast<Bytef*>(data.data() + at);
        stream.avail_in = static_cast<uInt>(n);
        deflate(&stream, Z_NO_FLUSH);
    }
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Workers as many as a case asks for, whatever the machine.
ThreadBudget& threads()
{
    static ThreadBudget budget(8);
    return budget;
}

ParallelInflaterLayout smallLayout(
    unsigned workers, std::size_t chunkSize, std::size_t maximumOutput, std::size_t sequentialLead = 0)
{
    return { workers, chunkSize, maximumOutput, sequentialLead, &threads() };
}

void expectAsZlib(const Bytes& stream, const std::string& name, const ParallelInflaterLayout& layout, Feeding feeding,
    std::uint32_t seed, const Bytes* original = nullptr)
{
    SCOPED_TRACE(name + ", workers " + std::to_string(layout.workerCount) + ", chunk "
        + std::to_string(layout.chunkSize) + ", feeding " + std::to_string(static_cast<int>(feeding)));
    auto zlib = makeZlibInflater();
    auto parallel = makeParallelInflater(layout);
    ASSERT_TRUE(zlib && parallel);
    const Verdict byZlib = inflateAll(*zlib, stream, Feeding::asTheGzipStage, seed);
    const Verdict byParallel = inflateAll(*parallel, stream, feeding, seed + 1);
    ASSERT_EQ(byParallel.valid, byZlib.valid) << "zlib: " << byZlib.errorText << "; parallel: " << byParallel.errorText;
    if (byZlib.valid) {
        ASSERT_EQ(byParallel.output.size(), byZlib.output.size());
        EXPECT_TRUE(byParallel.output == byZlib.output);
        if (original != nullptr) {
            EXPECT_TRUE(byParallel.output == *original);
        }
    }
}

struct Sample {
    std::string name;
    Bytes original; // what the stream decodes to (several members: all of them)
    Bytes stream;
};

std::vector<Sample> samples()
{
    const Bytes text = textOf(1500000, 1);
    const Bytes noise = test::deterministicBytes(600000, 2);
    const Bytes mixed = mixedOf(2000000, 3);
    const Bytes repeats = repeatsOf(700000);
    const Bytes zeros(3000000, 0);
    const Bytes farCopies = farCopiesOf(1200000, 5);
    std::vector<Sample> all = {
        { "far copies across chunk boundaries, level 6", farCopies, gzipMember(farCopies, 6) },
        { "far copies across chunk boundaries, level 9", farCopies, gzipMember(farCopies, 9) },
        { "stored and compressed blocks in one member", mixed, gzipMemberOfStoredAndCompressedBlocks(mixed, 90000) },
        { "text, level 1", text, gzipMember(text, 1) },
        { "text, level 6", text, gzipMember(text, 6) },
        { "text, level 9", text, gzipMember(text, 9) },
        { "noise, stored blocks", noise, gzipMember(noise, 0) },
        { "noise, level 6", noise, gzipMember(noise, 6) },
        { "mixed, level 6", mixed, gzipMember(mixed, 6) },
        { "mixed, fixed codes only", mixed, gzipMember(mixed, 6, Z_FIXED) },
        { "long matches", repeats, gzipMember(repeats, 9) },
        { "zeros", zeros, gzipMember(zeros, 9) },
        { "an empty member", {}, gzipMember({}, 6) },
    };
    all.push_back({ "several members", test::concatenated({ text, noise, {}, mixed }),
        test::concatenated({ gzipMember(text, 6), gzipMember(noise, 1), gzipMember({}, 6), gzipMember(mixed, 9) }) });
    Bytes tinyMembers;
    Bytes tinyOriginal;
    for (int i = 0; i < 300; ++i) {
        const Bytes piece = textOf(static_cast<std::size_t>(i % 7) * 50, static_cast<std::uint32_t>(i));
        const Bytes member = gzipMember(piece, 6);
        tinyMembers.insert(tinyMembers.end(), member.begin(), member.end());
        tinyOriginal.insert(tinyOriginal.end(), piece.begin(), piece.end());
    }
    all.push_back({ "tiny members", tinyOriginal, tinyMembers });
    Bytes manyMembers;
    Bytes manyOriginal;
    for (int i = 0; i < 12; ++i) {
        const Bytes piece = i % 3 == 2
            ? farCopiesOf(90000, static_cast<std::uint32_t>(i))
            : textOf(40000 + static_cast<std::size_t>(i) * 7000, static_cast<std::uint32_t>(i));
        const Bytes member = gzipMember(piece, 1 + i % 9);
        manyMembers.insert(manyMembers.end(), member.begin(), member.end());
        manyOriginal.insert(manyOriginal.end(), piece.begin(), piece.end());
    }
    all.push_back({ "many members, each over several chunks", manyOriginal, manyMembers });
    all.push_back({ "zero padding after the end", text, test::concatenated({ gzipMember(text, 6), Bytes(5000, 0) }) });
    for (const char* command : { "gzip -6", "gzip -9", "pigz -6", "pigz -1 -b 64" }) {
        Bytes out = test::compressedByProgram(command, mixed);
        if (!out.empty()) {
            all.push_back({ std::string("by ") + command, mixed, std::move(out) });
        }
    }
    return all;
}

TEST(parallel_inflater, decodes_every_stream_as_zlib_does)
{
    const ParallelInflaterLayout layouts[] = {
        smallLayout(3, 16 * 1024, 256 * 1024),
        smallLayout(8, 4 * 1024, 64 * 1024), // many chunks per block, small output caps
        smallLayout(1, 64 * 1024, 4 * 1024 * 1024),
        smallLayout(4, 32 * 1024, 1024 * 1024, 300000), // in order at first
        defaultParallelInflaterLayout().workerCount > 0 ? defaultParallelInflaterLayout()
                                                        : smallLayout(2, 1024 * 1024, 8 * 1024 * 1024),
    };
    std::uint32_t seed = 1;
    for (const Sample& sample : samples()) {
        for (const ParallelInflaterLayout& layout : layouts) {
            for (const Feeding feeding : { Feeding::asTheGzipStage, Feeding::flushingEachPiece }) {
                expectAsZlib(sample.stream, sample.name, layout, feeding, ++seed, &sample.original);
            }
        }
        expectAsZlib(sample.stream, sample.name, layouts[0], Feeding::inOnePiece, ++seed, &sample.original);
    }
}

TEST(parallel_inflater, decodes_as_zlib_with_what_threads_its_budget_gives)
{
    const Bytes text = textOf(1500000, 21);
    const Bytes stream = gzipMember(text, 6);
    for (const unsigned capacity : { 0U, 1U, 3U }) {
        SCOPED_TRACE(capacity);
        ThreadBudget budget(capacity);
        ParallelInflaterLayout layout = smallLayout(4, 32 * 1024, 1024 * 1024);
        layout.threadBudget = &budget;
        expectAsZlib(stream, "text", layout, Feeding::asTheGzipStage, 7, &text);
        EXPECT_EQ(budget.peak(), capacity) << "as many workers as the budget gives, up to the layout's";
        EXPECT_EQ(budget.available(), capacity);
    }
}

TEST(parallel_inflater, decodes_in_order_when_the_budget_gives_fewer_than_the_fewest_workers)
{
    const Bytes text = textOf(1500000, 22);
    const Bytes stream = gzipMember(text, 6);
    constexpr unsigned kFewest = 3;
    for (const unsigned capacity : { 1U, 2U, 3U, 4U }) {
        SCOPED_TRACE(capacity);
        ThreadBudget budget(capacity);
        ParallelInflaterLayout layout = smallLayout(4, 32 * 1024, 1024 * 1024);
        layout.threadBudget = &budget;
        layout.fewestWorkers = kFewest;
        expectAsZlib(stream, "text", layout, Feeding::asTheGzipStage, 8, &text);

        // While the decoder lives: workers kept only when there were enough of them.
        auto parallel = makeParallelInflater(layout);
        ASSERT_NE(parallel, nullptr);
        Bytes out(text.size() + 1);
        Inflater::Progress progress;
        ASSERT_TRUE(parallel->inflate(stream, out, progress)); // takes a few pieces per worker ahead
        EXPECT_GT(progress.consumed, 4 * layout.chunkSize);
        const unsigned kept = capacity >= kFewest ? std::min(capacity, layout.workerCount) : 0U;
        EXPECT_EQ(budget.available(), capacity - kept);
        parallel.reset();
        EXPECT_EQ(budget.available(), capacity);
    }
}

TEST(parallel_inflater, takes_the_input_a_byte_at_a_time)
{
    const Bytes data = textOf(600000, 11);
    const Bytes stream = test::concatenated({ gzipMember(data, 6), gzipMember(data, 1) });
    expectAsZlib(stream, "two members, bytewise", smallLayout(3, 65536, 1 << 20), Feeding::bytewise, 5);
}

TEST(parallel_inflater, refuses_what_zlib_refuses)
{
    const Bytes text = textOf(200000, 4);
    const Bytes member = gzipMember(text, 6);
    Bytes badCrc = member;
    badCrc[badCrc.size() - 8] ^= 1;
    Bytes badLength = member;
    badLength[badLength.size() - 1] ^= 1;
    Bytes reservedFlag = member;
    reservedFlag[3] = 0x20;
    const struct {
        const char* name;
        Bytes stream;
        const char* text;
    } cases[] = {
        { "the CRC-32", badCrc, "incorrect data check" },
        { "the length", badLength, "incorrect length check" },
        { "a reserved header flag", reservedFlag, "unknown header flags set" },
        { "garbage after the end", test::concatenated({ member, test::bytesOf("x") }),
            "trailing garbage after the gzip stream" },
        { "a member after zero padding", test::concatenated({ member, Bytes(4, 0), member }),
            "trailing garbage after the gzip stream" },
        { "not gzip", test::bytesOf("plain text, not compressed"), nullptr },
        { "nothing", {}, nullptr },
        { "zero bytes only", Bytes(16, 0), nullptr },
        { "cut in the data", Bytes(member.begin(), member.begin() + 50000), nullptr },
        { "cut in the trailer", Bytes(member.begin(), member.end() - 3), nullptr },
    };
    for (const auto& c : cases) {
        for (const Feeding feeding : { Feeding::asTheGzipStage, Feeding::flushingEachPiece }) {
            expectAsZlib(c.stream, c.name, smallLayout(4, 8192, 65536), feeding, 3);
        }
        if (c.text != nullptr) {
            auto parallel = makeParallelInflater(smallLayout(4, 8192, 65536));
            const Verdict verdict = inflateAll(*parallel, c.stream, Feeding::asTheGzipStage, 9);
            EXPECT_FALSE(verdict.valid) << c.name;
            EXPECT_EQ(verdict.errorText, c.text) << c.name;
        }
    }
}

TEST(parallel_inflater, a_stream_that_is_no_gzip_fails_on_its_first_bytes)
{
    // A wrong password gives noise: nothing of it is held back for later.
    auto parallel = makeParallelInflater(smallLayout(4, 8192, 65536));
    const Bytes noise = test::deterministicBytes(4096, 17);
    Bytes room(1024);
    Inflater::Progress progress;
    EXPECT_FALSE(parallel->inflate(noise, room, progress));
    EXPECT_FALSE(parallel->errorText().empty());
}

TEST(parallel_inflater, damaged_streams_get_zlib_s_verdict)
{
    const Bytes originals[] = {
        gzipMember(mixedOf(300000, 21), 6),
        gzipMember(textOf(200000, 22), 9),
        gzipMember(test::deterministicBytes(100000, 23), 0),
    };
    std::mt19937 random(20261230);
    int index = 0;
    for (const Bytes& original : originals) {
        for (int round = 0; round < 60; ++round) {
            Bytes damaged = original;
            switch (round % 4) {
            case 0: // one bit flipped anywhere
            case 1: {
                const std::size_t at = random() % damaged.size();
                damaged[at] ^= static_cast<std::uint8_t>(1U << (random() % 8));
                break;
            }
            case 2: // a stretch overwritten
            {
                const std::size_t at = random() % damaged.size();
                for (std::size_t i = at; i < std::min(damaged.size(), at + 1 + random() % 64); ++i) {
                    damaged[i] = static_cast<std::uint8_t>(random());
                }
                break;
            }
            default: // cut anywhere
                damaged.resize(random() % damaged.size());
                break;
            }
            expectAsZlib(damaged, "original " + std::to_string(index) + ", damage " + std::to_string(round),
                smallLayout(1 + static_cast<unsigned>(round % 5), 4096U << (round % 3), 65536),
                round % 2 == 0 ? Feeding::asTheGzipStage : Feeding::flushingEachPiece,
                static_cast<std::uint32_t>(round));
        }
        ++index;
    }
}

TEST(parallel_inflater, damage_inside_a_later_chunk_gets_zlib_s_verdict)
{
    // The damage lies in a piece whose window only its predecessors give:
    // the marks are filled in by the workers before it is reached.
    const Bytes text = farCopiesOf(900000, 41);
    const Bytes originals[] = { gzipMember(text, 6), gzipMember(mixedOf(900000, 42), 6) };
    std::mt19937 random(20270102);
    int index = 0;
    for (const Bytes& original : originals) {
        for (int round = 0; round < 24; ++round) {
            Bytes damaged = original;
            const std::size_t at = damaged.size() / 2 + random() % (damaged.size() / 2 - 16);
            if (round % 3 == 2) {
                for (std::size_t i = at; i < at + 8; ++i) {
                    damaged[i] = static_cast<std::uint8_t>(random());
                }
            } else {
                damaged[at] ^= static_cast<std::uint8_t>(1U << (random() % 8));
            }
            expectAsZlib(damaged, "original " + std::to_string(index) + ", damage at " + std::to_string(at),
                smallLayout(2 + static_cast<unsigned>(round % 4), 16384U << (round % 2), 1 << 20),
                round % 2 == 0 ? Feeding::asTheGzipStage : Feeding::flushingEachPiece,
                static_cast<std::uint32_t>(round));
        }
        ++index;
    }
}

TEST(parallel_inflater, damage_in_the_tail_of_a_piece_gets_zlib_s_verdict)
{
    // Noise longer than the window between stretches of text: a piece's
    // window is soon all known, and the rest of it up to the next piece's
    // start is decoded with ISA-L. The damage lies there, late in a chunk, or
    // just at its end, where the next piece starts.
    Bytes data;
    std::mt19937 noise(44);
    for (std::uint32_t i = 0; data.size() < 4000000; ++i) {
        const Bytes text = textOf(6000, 43 + i);
        data.insert(data.end(), text.begin(), text.end());
        for (int n = 0; n < 40000; ++n) {
            data.push_back(static_cast<std::uint8_t>(noise()));
        }
    }
    const Bytes original = gzipMember(data, 6);
    constexpr std::size_t kChunk = 256 * 1024;
    std::mt19937 random(20270103);
    for (int round = 0; round < 24; ++round) {
        Bytes damaged = original;
        ASSERT_GT(original.size(), 8 * kChunk);
        const std::size_t chunk = 2 + random() % (original.size() / kChunk - 3);
        const std::size_t at = round % 3 == 0 ? (chunk + 1) * kChunk - 1 - random() % 64
                                              : chunk * kChunk + kChunk / 2 + random() % (kChunk / 2 - 16);
        if (round % 4 == 3) {
            for (std::size_t i = at; i < at + 12; ++i) {
                damaged[i] = static_cast<std::uint8_t>(random());
            }
        } else {
            damaged[at] ^= static_cast<std::uint8_t>(1U << (random() % 8));
        }
        expectAsZlib(damaged, "damage at " + std::to_string(at), smallLayout(3 + round % 3, kChunk, 4 << 20),
            round % 2 == 0 ? Feeding::asTheGzipStage : Feeding::flushingEachPiece, static_cast<std::uint32_t>(round));
    }
}

TEST(parallel_inflater, members_that_end_inside_a_piece_s_tail_decode_as_zlib_does)
{
    // Members of about a chunk and a half: each one's last block ends inside
    // the tail of some piece, and the next member's first block is a piece's
    // known start.
    Bytes stream;
    Bytes original;
    for (int i = 0; i < 10; ++i) {
        const Bytes data = mixedOf(90000 + static_cast<std::size_t>(i) * 23000, static_cast<std::uint32_t>(60 + i));
        const Bytes member = gzipMember(data, 1 + i % 9, i % 4 == 3 ? Z_FIXED : Z_DEFAULT_STRATEGY);
        stream.insert(stream.end(), member.begin(), member.end());
        original.insert(original.end(), data.begin(), data.end());
    }
    for (const std::size_t chunk : { std::size_t { 16384 }, std::size_t { 40000 } }) {
        for (const Feeding feeding : { Feeding::asTheGzipStage, Feeding::flushingEachPiece }) {
            expectAsZlib(stream, "members, chunk " + std::to_string(chunk), smallLayout(4, chunk, 1 << 20), feeding,
                static_cast<std::uint32_t>(chunk), &original);
        }
    }
}

TEST(parallel_inflater, decodes_as_zlib_when_pieces_run_out_of_budget)
{
    // Pieces cut short at their last block: zlib goes on to the next piece,
    // and after a few the rest of the member goes in order.
    const Bytes text = farCopiesOf(800000, 51);
    const Bytes stream = test::concatenated({ gzipMember(text, 6), gzipMember(text, 1) });
    for (const std::size_t budget : { std::size_t { 20000 }, std::size_t { 70000 }, std::size_t { 200000 } }) {
        SCOPED_TRACE(budget);
        ParallelInflaterLayout layout = smallLayout(4, 16384, 65536);
        layout.outputBudget = budget;
        expectAsZlib(stream, "text, tight budget", layout, Feeding::asTheGzipStage, 13);
    }
}

TEST(parallel_inflater, stops_its_workers_when_dropped_half_way)
{
    const Bytes stream = gzipMember(mixedOf(3000000, 31), 6);
    for (std::size_t stopAt : { std::size_t { 10 }, std::size_t { 100000 }, stream.size() / 2 }) {
        auto parallel = makeParallelInflater(smallLayout(8, 16384, 1 << 20));
        Bytes room(65536);
        std::size_t offset = 0;
        while (offset < stopAt) {
            Inflater::Progress progress;
            const std::size_t length = std::min<std::size_t>(30000, stream.size() - offset);
            ASSERT_TRUE(parallel->inflate({ stream.data() + offset, length }, room, progress));
            offset += progress.consumed;
        }
        parallel.reset(); // joins the workers at once, whatever they were doing
    }
}

TEST(parallel_inflater, is_not_made_without_workers)
{
    EXPECT_EQ(makeParallelInflater(smallLayout(0, 65536, 1 << 20)), nullptr);
}

} // namespace
} // namespace ufw

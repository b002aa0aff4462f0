// Decoding on from a block boundary whose window is known: ISA-L given the
// input up to a block start says so exactly when it stopped at a boundary
// there, and a piece's tail decoded on ends where the next piece starts (or at
// its member's end, or before damage) with the bytes zlib gives.

#include "KnownWindowDecoding.h"

#include "CompressedChunk.h"
#include "Crc32.h"
#include "DeflateBlockFinder.h"
#include "IsalRawInflateStream.h"
#include "SpeculativeChunkDecoder.h"

#include "CompressedSamples.h"
#include "FixtureWriter.h"
#include "HostileArchives.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ufw::detail {
namespace {

using test::Bytes;

constexpr int kRawWindowBits = -15;
constexpr std::size_t kWindowSize = SpeculativeChunk::kWindowSize;

// How a stretch of the data is compressed.
struct Stretch {
    int level = 6;
    int strategy = Z_DEFAULT_STRATEGY;
    int flush = Z_NO_FLUSH; // after the stretch: Z_FULL_FLUSH, Z_PARTIAL_FLUSH... add (empty) blocks
};

// Raw deflate data of `data`, the stretches taking turns every `length` bytes.
Bytes deflateRaw(const Bytes& data, const std::vector<Stretch>& stretches, std::size_t length)
{
    z_stream stream {};
    deflateInit2(&stream, 6, Z_DEFLATED, kRawWindowBits, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + data.size() / 4 + 65536);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    std::size_t turn = 0;
    for (std::size_t at = 0; at < data.size(); at += length) {
        const Stretch& stretch = stretches[turn++ % stretches.size()];
        deflateParams(&stream, stretch.level, stretch.strategy);
        const std::size_t n = std::min(length, data.size() - at);
        stream.next_in = const_cast<Bytef*>(data.data() + at);
        stream.avail_in = static_cast<uInt>(n);
        deflate(&stream, stretch.flush);
    }
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct Boundary {
    std::uint64_t bit = 0; // where the next block's header starts
    std::size_t output = 0; // bytes decoded before it
};

// Every block boundary zlib reaches in `raw` (the start, and the end of the
// last block too); `original` gets what zlib decodes (up to damage, when
// `damaged`).
std::vector<Boundary> boundariesOf(const Bytes& raw, Bytes& original, bool damaged = false)
{
    z_stream stream {};
    inflateInit2(&stream, kRawWindowBits);
    original.assign(64 << 20, 0);
    std::vector<Boundary> boundaries { { 0, 0 } };
    stream.next_in = const_cast<Bytef*>(raw.data());
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = original.data();
    stream.avail_out = static_cast<uInt>(original.size());
    for (;;) {
        const int status = inflate(&stream, Z_BLOCK);
        const std::uint64_t bit = stream.total_in * 8 - static_cast<unsigned>(stream.data_type & 7);
        if (status == Z_STREAM_END) {
            break; // it stopped right after the last block before (its bits rounded up to the byte here)
        }
        if (!damaged) {
            EXPECT_EQ(status, Z_OK);
        }
        if (status != Z_OK) {
            break;
        }
        // After an end-of-block code (with 64: of the last block).
        if ((stream.data_type & 128) != 0 && bit != boundaries.back().bit) {
            boundaries.push_back({ bit, stream.total_out });
        }
    }
    original.resize(stream.total_out);
    inflateEnd(&stream);
    return boundaries;
}

std::span<const std::uint8_t> windowBefore(const Bytes& original, std::size_t output)
{
    const std::size_t length = std::min(output, kWindowSize);
    return { original.data() + output - length, length };
}

struct IsalStop {
    std::optional<std::uint64_t> boundary;
    std::optional<std::uint64_t> end; // where it says the last block ended
    Bytes output;
};

// ISA-L from the boundary `from` with the input up to the byte holding `untilBit`.
IsalStop isalUpTo(const Bytes& raw, const Bytes& original, const Boundary& from, std::uint64_t untilBit)
{
    IsalRawInflateStream isal;
    EXPECT_TRUE(isal.restart(from.bit % 8, raw[from.bit / 8], windowBefore(original, from.output)));
    const std::uint64_t endByte = (untilBit + 7) / 8;
    std::uint64_t cursor = from.bit / 8 + (from.bit % 8 != 0 ? 1 : 0);
    IsalStop stop;
    Bytes room(1 << 20);
    bool filled = false;
    for (;;) {
        const std::span<const std::uint8_t> in(raw.data() + cursor, endByte - cursor);
        if (in.empty() && !filled) {
            break;
        }
        const IsalRawInflateStream::Step step = isal.step(in, room);
        EXPECT_FALSE(step.failed);
        if (step.failed) {
            return stop;
        }
        cursor += step.consumed;
        stop.output.insert(stop.output.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(step.produced));
        if (step.ended) {
            stop.end = cursor * 8 - step.heldBits;
            return stop;
        }
        filled = step.produced == room.size();
        if (step.consumed == 0 && step.produced == 0) {
            break;
        }
    }
    if (const std::optional<unsigned> held = isal.bitsHeldAtBoundary()) {
        stop.boundary = endByte * 8 - *held;
    }
    return stop;
}

unsigned typeAt(const Bytes& raw, std::uint64_t bit)
{
    unsigned value = 0;
    for (unsigned i = 1; i < 3; ++i) {
        value |= ((raw[(bit + i) / 8] >> ((bit + i) % 8)) & 1U) << (i - 1);
    }
    return value;
}

struct Sample {
    std::string name;
    Bytes raw;
};

std::vector<Sample> samples()
{
    const Bytes words = test::wordsOf(600000, 1, 300);
    Bytes mixed = test::wordsOf(200000, 2, 300);
    const Bytes noise = test::deterministicBytes(120000, 3);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    mixed.insert(mixed.end(), 40000, 0);
    mixed.insert(mixed.end(), words.begin(), words.begin() + 200000);
    return {
        { "dynamic blocks", deflateRaw(words, { { 6 } }, words.size()) },
        { "stored, fixed and dynamic blocks in turns",
            deflateRaw(mixed, { { 0 }, { 6, Z_FIXED }, { 1 }, { 9, Z_FIXED }, { 6 } }, 7000) },
        { "empty stored and fixed blocks of flushes",
            deflateRaw(mixed,
                { { 6, Z_DEFAULT_STRATEGY, Z_FULL_FLUSH }, { 6, Z_DEFAULT_STRATEGY, Z_PARTIAL_FLUSH },
                    { 1, Z_DEFAULT_STRATEGY, Z_SYNC_FLUSH }, { 0, Z_DEFAULT_STRATEGY, Z_BLOCK } },
                5000) },
        { "long stored stretches", deflateRaw(noise, { { 0 } }, noise.size()) },
    };
}

TEST(known_window_decoding, isal_tells_a_block_boundary_exactly_where_one_is)
{
    if (!IsalRawInflateStream::isAvailable()) {
        GTEST_SKIP() << "built without ISA-L";
    }
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        Bytes original;
        const std::vector<Boundary> boundaries = boundariesOf(sample.raw, original);
        ASSERT_GE(boundaries.size(), 4U);
        unsigned found = 0;
        for (std::size_t i = 1; i + 1 < boundaries.size(); ++i) {
            const Boundary& from = boundaries[i - 1];
            const Boundary& at = boundaries[i];
            SCOPED_TRACE("boundary at bit " + std::to_string(at.bit));
            const IsalStop stop = isalUpTo(sample.raw, original, from, at.bit);
            // Before a block the search finds (dynamic, stored, not the last) it
            // must say so; before a fixed one it may have decoded into its header.
            if (typeAt(sample.raw, at.bit) != 1 && i + 2 < boundaries.size()) {
                ASSERT_TRUE(stop.boundary.has_value());
            }
            if (stop.boundary) {
                EXPECT_EQ(*stop.boundary, at.bit);
                ++found;
            }
            // Whatever it says, what it gave is what the data holds.
            ASSERT_LE(from.output + stop.output.size(), original.size());
            EXPECT_TRUE(std::equal(
                stop.output.begin(), stop.output.end(), original.begin() + static_cast<std::ptrdiff_t>(from.output)));
            if (stop.boundary) {
                EXPECT_EQ(from.output + stop.output.size(), at.output);
            }
        }
        EXPECT_GE(found, 2U);
    }
}

TEST(known_window_decoding, isal_ends_the_data_only_with_the_whole_last_block)
{
    if (!IsalRawInflateStream::isAvailable()) {
        GTEST_SKIP() << "built without ISA-L";
    }
    // The last block stored: its header, and its LEN, given a bit at a time.
    const Bytes noise = test::deterministicBytes(70000, 4);
    const Bytes raw = deflateRaw(noise, { { 0 } }, noise.size());
    Bytes original;
    const std::vector<Boundary> boundaries = boundariesOf(raw, original);
    ASSERT_EQ(typeAt(raw, boundaries[boundaries.size() - 2].bit), 0U);
    const Boundary& from = boundaries[boundaries.size() - 3];
    const std::uint64_t lastStart = boundaries[boundaries.size() - 2].bit;
    for (std::uint64_t until = lastStart; until < lastStart + 64; ++until) {
        SCOPED_TRACE("until " + std::to_string(until));
        EXPECT_FALSE(isalUpTo(raw, original, from, until).end.has_value());
    }
    const IsalStop whole = isalUpTo(raw, original, from, boundaries.back().bit);
    ASSERT_TRUE(whole.end.has_value());
    EXPECT_EQ(*whole.end, boundaries.back().bit);
    EXPECT_EQ(from.output + whole.output.size(), original.size());
}

TEST(known_window_decoding, isal_inside_a_block_claims_no_boundary)
{
    if (!IsalRawInflateStream::isAvailable()) {
        GTEST_SKIP() << "built without ISA-L";
    }
    std::mt19937 random(7);
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        Bytes original;
        const std::vector<Boundary> boundaries = boundariesOf(sample.raw, original);
        for (int round = 0; round < 200; ++round) {
            const std::size_t i = 1 + random() % (boundaries.size() - 2);
            const Boundary& from = boundaries[i - 1];
            const Boundary& next = boundaries[i];
            if (next.bit - from.bit < 2) {
                continue;
            }
            // Every end inside the block, at any bit of a byte.
            const std::uint64_t until = from.bit + 1 + random() % (next.bit - from.bit - 1);
            SCOPED_TRACE("from " + std::to_string(from.bit) + " until " + std::to_string(until));
            const IsalStop stop = isalUpTo(sample.raw, original, from, until);
            if (stop.boundary) {
                // Only where a block really ends.
                EXPECT_TRUE(std::any_of(
                    boundaries.begin(), boundaries.end(), [&](const Boundary& b) { return b.bit == *stop.boundary; }));
                // Short of a header it has not read whole, it tells the boundary
                // before that header; a tiny block may end in the last byte fed.
                EXPECT_LE(*stop.boundary, (until + 7) / 8 * 8);
            }
        }
    }
}

// Two chunks of `raw` meeting at `seam`, as a piece's input.
struct PieceInput {
    PieceInput(const Bytes& raw, std::size_t seam, std::size_t end)
        : pool(std::make_shared<BufferPool>(std::max(seam, end - seam)))
    {
        auto first = std::make_shared<CompressedChunk>(0, pool);
        std::memcpy(first->bytes.get(), raw.data(), seam);
        first->size = seam;
        auto second = std::make_shared<CompressedChunk>(seam, pool);
        std::memcpy(second->bytes.get(), raw.data() + seam, end - seam);
        second->size = end - seam;
        input = ChunkSequence({ first, second });
    }
    std::shared_ptr<BufferPool> pool;
    ChunkSequence input;
};

struct Tail {
    SpeculativeChunk result;
    BufferPool outputs { 8 << 20 };
    OutputBudget budget;
    bool decoded = false;

    explicit Tail(std::size_t budgetBytes)
        : budget(budgetBytes)
    { }
    ~Tail() { budget.release(result.size); }
};

// Decodes on from `from` (its output known from `original`) with the input
// cut into chunks at `seam`.
void decodeTail(Tail& tail, const PieceInput& piece, const Bytes& original, const Boundary& from, std::uint64_t stopBit,
    std::size_t maximumOutput = 8 << 20)
{
    SpeculativeChunk& result = tail.result;
    result.bytes = tail.outputs.take();
    const std::size_t kept = std::min(from.output, std::size_t { 100000 });
    std::memcpy(result.bytes.get(), original.data() + from.output - kept, kept);
    ASSERT_TRUE(tail.budget.reserve(kept));
    result.size = kept;
    result.touched = kept;
    result.plainCrc = updateCrc32(0, { result.bytes.get(), kept });
    result.endBit = from.bit;
    result.usable = true;
    const std::atomic<bool> cancelled { false };
    tail.decoded
        = decodeOnWithKnownWindow(piece.input, stopBit, result, { maximumOutput, true }, tail.budget, cancelled);
    // Whatever was kept is what the data holds, and its CRC-32 is counted.
    ASSERT_LE(from.output - kept + result.size, original.size());
    EXPECT_EQ(std::memcmp(result.bytes.get(), original.data() + from.output - kept, result.size), 0);
    EXPECT_EQ(result.plainCrc, updateCrc32(0, { result.bytes.get(), result.size }));
}

// The first boundary from `bit` on.
const Boundary& boundaryFrom(const std::vector<Boundary>& boundaries, std::uint64_t bit)
{
    return *std::find_if(boundaries.begin(), boundaries.end(), [bit](const Boundary& b) { return b.bit >= bit; });
}

TEST(known_window_decoding, a_tail_ends_where_the_next_piece_starts)
{
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        Bytes original;
        const std::vector<Boundary> boundaries = boundariesOf(sample.raw, original);
        for (const std::size_t seam : { sample.raw.size() / 3, sample.raw.size() / 2 + 777 }) {
            SCOPED_TRACE("seam at byte " + std::to_string(seam));
            const PieceInput piece(sample.raw, seam, std::min(sample.raw.size(), seam + 300000));
            const std::uint64_t stopBit = seam * std::uint64_t { 8 };
            // The last boundary before the seam: where a piece's speculation may have ended.
            const Boundary& from = *(std::find_if(boundaries.begin(), boundaries.end(), [stopBit](const Boundary& b) {
                return b.bit >= stopBit;
            }) - 1);
            Tail tail(64 << 20);
            decodeTail(tail, piece, original, from, stopBit);
            ASSERT_TRUE(tail.decoded);
            EXPECT_FALSE(tail.result.memberEnded);
            // The first block the search finds from the seam on, as the next piece does.
            const std::optional<BlockStartCandidate> next
                = findBlockStart({ sample.raw.data() + seam, 300000 }, 0, 300000 * std::uint64_t { 8 });
            ASSERT_TRUE(next.has_value());
            const Boundary& afterNext = boundaryFrom(boundaries, next->firstBit + stopBit);
            if (afterNext.bit <= next->lastBit + stopBit) {
                EXPECT_EQ(tail.result.endBit, afterNext.bit);
            } else {
                // No block starts there (noise that looks like a header): zlib went to the next boundary.
                EXPECT_EQ(tail.result.endBit, boundaryFrom(boundaries, stopBit).bit);
            }
        }
    }
}

TEST(known_window_decoding, a_false_start_after_the_seam_leaves_it_to_zlib)
{
    // A stored block whose bytes hold a dynamic header copied from other data:
    // the search takes it for the next piece's start, ISA-L decodes on through
    // it, and zlib ends the tail at the first real boundary instead.
    const Bytes words = test::wordsOf(100000, 9, 300);
    const Bytes header = deflateRaw(words, { { 6 } }, words.size());
    Bytes data = test::wordsOf(120000, 10, 300);
    const Bytes filler = test::deterministicBytes(60000, 11);
    data.insert(data.end(), filler.begin(), filler.end());
    const std::size_t planted = 120000 + 20000;
    for (std::size_t i = 0; i < 600; ++i) {
        data[planted + i] = header[i];
    }
    data[planted] &= 0xfe; // not the last block
    const Bytes raw = deflateRaw(data, { { 6 }, { 0 } }, 120000);
    Bytes original;
    const std::vector<Boundary> boundaries = boundariesOf(raw, original);
    ASSERT_TRUE(original == data);
    // Where the planted header landed in the stored block.
    const auto at = std::search(raw.begin(), raw.end(), data.begin() + planted, data.begin() + planted + 600);
    ASSERT_NE(at, raw.end());
    const auto seam = static_cast<std::size_t>(at - raw.begin()) - 10;
    const std::optional<BlockStartCandidate> fake
        = findBlockStart({ raw.data() + seam, raw.size() - seam }, 0, 200 * std::uint64_t { 8 });
    ASSERT_TRUE(fake.has_value()) << "the planted header is a candidate";
    const PieceInput piece(raw, seam, raw.size());
    const Boundary& from = boundaryFrom(boundaries, 1000);
    Tail tail(64 << 20);
    decodeTail(tail, piece, original, from, seam * std::uint64_t { 8 });
    ASSERT_TRUE(tail.decoded);
    const Boundary& end = boundaryFrom(boundaries, seam * std::uint64_t { 8 });
    EXPECT_EQ(tail.result.endBit, end.bit);
    EXPECT_EQ(tail.result.memberEnded, end.bit == boundaries.back().bit);
}

TEST(known_window_decoding, a_last_block_inside_the_tail_ends_the_member)
{
    const Bytes next = deflateRaw(test::wordsOf(50000, 13, 300), { { 6 } }, 50000);
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        Bytes original;
        const std::vector<Boundary> boundaries = boundariesOf(sample.raw, original);
        // A trailer and the next member's data after the last block.
        const Bytes input = test::concatenated({ sample.raw, Bytes(8, 0x55), next });
        const Boundary& last = boundaries[boundaries.size() - 2];
        // The seam inside the last block, or in the block before it.
        for (const std::uint64_t seamByte : { last.bit / 8 + 1, last.bit / 8 - 3 }) {
            SCOPED_TRACE("seam at byte " + std::to_string(seamByte));
            const auto seam = static_cast<std::size_t>(seamByte);
            const PieceInput piece(input, seam, input.size());
            const Boundary& from = boundaries[boundaries.size() - 4];
            ASSERT_LT(from.bit, seam * std::uint64_t { 8 });
            Tail tail(64 << 20);
            decodeTail(tail, piece, original, from, seam * std::uint64_t { 8 });
            ASSERT_TRUE(tail.decoded);
            // Before the last block, only ISA-L (going on to the next member's start) gets to the end.
            if (seamByte * 8 < last.bit && !tail.result.memberEnded) {
                EXPECT_EQ(tail.result.endBit, last.bit);
                continue;
            }
            EXPECT_TRUE(tail.result.memberEnded);
            EXPECT_EQ(tail.result.endBit, boundaries.back().bit);
            EXPECT_EQ(tail.result.size, std::min<std::size_t>(from.output, 100000) + original.size() - from.output);
        }
    }
}

TEST(known_window_decoding, damage_in_the_tail_ends_it_at_a_boundary_zlib_reaches)
{
    std::mt19937 random(12);
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        Bytes original;
        const std::vector<Boundary> boundaries = boundariesOf(sample.raw, original);
        for (int round = 0; round < 30; ++round) {
            Bytes damaged = sample.raw;
            const std::size_t seam = damaged.size() / 2;
            const Boundary& from = boundaryFrom(boundaries, seam * std::uint64_t { 8 } / 2);
            const std::size_t at = from.bit / 8 + 8 + random() % (seam * 2 / 3);
            if (round % 2 == 0) {
                damaged[at] ^= static_cast<std::uint8_t>(1U << (random() % 8));
            } else {
                for (std::size_t i = at; i < at + 20; ++i) {
                    damaged[i] = static_cast<std::uint8_t>(random());
                }
            }
            SCOPED_TRACE("damage at byte " + std::to_string(at));
            // What zlib makes of the damaged data, and where its blocks end.
            Bytes byZlib;
            const std::vector<Boundary> reached = boundariesOf(damaged, byZlib, true);
            const PieceInput piece(damaged, seam, damaged.size());
            Tail tail(64 << 20);
            decodeTail(tail, piece, byZlib, from, seam * std::uint64_t { 8 });
            EXPECT_TRUE(std::any_of(
                reached.begin(), reached.end(), [&](const Boundary& b) { return b.bit == tail.result.endBit; }));
        }
    }
}

TEST(known_window_decoding, keeps_to_its_limits)
{
    const Sample sample = samples()[0];
    Bytes original;
    const std::vector<Boundary> boundaries = boundariesOf(sample.raw, original);
    const std::size_t seam = sample.raw.size() / 2;
    const PieceInput piece(sample.raw, seam, sample.raw.size());
    const Boundary& from = boundaryFrom(boundaries, seam * std::uint64_t { 8 } / 2);
    for (const std::size_t budget : { std::size_t { 100000 }, std::size_t { 150000 }, std::size_t { 400000 } }) {
        SCOPED_TRACE(budget);
        Tail tail(budget);
        decodeTail(tail, piece, original, from, seam * std::uint64_t { 8 });
        EXPECT_LE(tail.result.size, budget);
        EXPECT_TRUE(std::any_of(
            boundaries.begin(), boundaries.end(), [&](const Boundary& b) { return b.bit == tail.result.endBit; }));
    }
    Tail capped(64 << 20);
    decodeTail(capped, piece, original, from, seam * std::uint64_t { 8 }, 150000);
    EXPECT_LE(capped.result.size, 150000U);
}

} // namespace
} // namespace ufw::detail

// The search for deflate block starts: every block zlib starts in a stream is
// found, and the filtered search finds exactly the candidates the full check
// of each bit accepts, in order, wherever the search range begins and ends.

#include "DeflateBlockFinder.h"

#include "CompressedSamples.h"
#include "FixtureWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace ufw::detail {
namespace {

using test::Bytes;

constexpr int kRawWindowBits = -15;

// Raw deflate data of `data`; every `stretch` bytes the level changes to the next of `levels`.
Bytes deflateRaw(const Bytes& data, std::vector<int> levels, std::size_t stretch, int strategy = Z_DEFAULT_STRATEGY)
{
    z_stream stream {};
    deflateInit2(&stream, levels.front(), Z_DEFLATED, kRawWindowBits, 8, strategy);
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + data.size() / 4 + 4096);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    std::size_t turn = 0;
    for (std::size_t at = 0; at < data.size(); at += stretch) {
        deflateParams(&stream, levels[turn++ % levels.size()], strategy);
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

struct Block {
    std::uint64_t bit = 0;
    unsigned type = 0; // BTYPE
    bool last = false;
};

// The blocks zlib decodes in `raw`, with where each header starts.
std::vector<Block> blocksOf(const Bytes& raw)
{
    z_stream stream {};
    inflateInit2(&stream, kRawWindowBits);
    Bytes out(1 << 20);
    std::vector<Block> blocks;
    stream.next_in = const_cast<Bytef*>(raw.data());
    stream.avail_in = static_cast<uInt>(raw.size());
    const auto bitsAt = [&](std::uint64_t bit, unsigned count) {
        unsigned value = 0;
        for (unsigned i = 0; i < count; ++i) {
            value |= ((raw[(bit + i) / 8] >> ((bit + i) % 8)) & 1U) << i;
        }
        return value;
    };
    blocks.push_back({ 0, bitsAt(1, 2), bitsAt(0, 1) != 0 });
    for (;;) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int status = inflate(&stream, Z_BLOCK);
        if (status == Z_STREAM_END || (status != Z_OK && status != Z_BUF_ERROR)) {
            EXPECT_EQ(status, Z_STREAM_END);
            break;
        }
        // Stopped at the end of a block (bit 7), not of the last one (bit 6):
        // the next header starts where the unused bits begin.
        if ((stream.data_type & 128) != 0 && (stream.data_type & 64) == 0) {
            const std::uint64_t bit = stream.total_in * 8 - static_cast<unsigned>(stream.data_type & 7);
            if (bit != blocks.back().bit) {
                blocks.push_back({ bit, bitsAt(bit + 1, 2), bitsAt(bit, 1) != 0 });
            }
        }
    }
    inflateEnd(&stream);
    return blocks;
}

struct Stream {
    std::string name;
    Bytes raw;
};

std::vector<Stream> streams()
{
    const Bytes words = test::wordsOf(400000, 1);
    const Bytes noise = test::deterministicBytes(150000, 2);
    Bytes mixed = words;
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    mixed.insert(mixed.end(), 50000, 0);
    mixed.insert(mixed.end(), words.begin(), words.begin() + 100000);
    return {
        { "words, level 1", deflateRaw(words, { 1 }, words.size()) },
        { "words, level 6", deflateRaw(words, { 6 }, words.size()) },
        { "words, level 9", deflateRaw(words, { 9 }, words.size()) },
        { "stored and dynamic blocks in turns", deflateRaw(mixed, { 0, 6, 0, 1 }, 17000) },
        { "fixed codes", deflateRaw(mixed, { 6 }, mixed.size(), Z_FIXED) },
        { "noise, stored", deflateRaw(noise, { 0 }, noise.size()) },
        { "not deflate at all", test::deterministicBytes(200000, 3) },
    };
}

TEST(deflate_block_finder, finds_every_block_zlib_starts)
{
    for (const Stream& stream : streams()) {
        if (stream.name == "not deflate at all") {
            continue;
        }
        SCOPED_TRACE(stream.name);
        const std::vector<Block> blocks = blocksOf(stream.raw);
        unsigned searched = 0;
        for (const Block& block : blocks) {
            // A last block ends the data: never searched for; fixed codes have no header to find.
            if (block.last || block.type == 1) {
                continue;
            }
            ++searched;
            SCOPED_TRACE("block at bit " + std::to_string(block.bit));
            const auto found = findBlockStart(stream.raw, block.bit, block.bit + 1);
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(found->firstBit, block.bit);
            EXPECT_EQ(found->stored, block.type == 0);
            // A stored block's start is a range of bits, ending 3 bits before LEN.
            if (block.type == 0) {
                EXPECT_EQ(found->lastBit % 8, 5U);
                EXPECT_GE(found->lastBit, block.bit);
            } else {
                EXPECT_EQ(found->lastBit, block.bit);
            }
        }
        if (stream.name != "fixed codes") {
            EXPECT_GE(searched, 2U);
        }
    }
}

TEST(deflate_block_finder, the_filtered_search_finds_what_the_full_check_accepts)
{
    for (const Stream& stream : streams()) {
        SCOPED_TRACE(stream.name);
        const std::uint64_t end = stream.raw.size() * std::uint64_t { 8 };
        std::uint64_t from = 0;
        unsigned found = 0;
        for (std::uint64_t bit = 0; bit < end; ++bit) {
            const auto expected = blockStartAt(stream.raw, bit);
            if (!expected) {
                continue;
            }
            const auto candidate = findBlockStart(stream.raw, from, end);
            ASSERT_TRUE(candidate.has_value()) << "bit " << bit;
            ASSERT_EQ(candidate->firstBit, bit);
            EXPECT_EQ(candidate->lastBit, expected->lastBit);
            EXPECT_EQ(candidate->stored, expected->stored);
            from = bit + 1;
            ++found;
        }
        EXPECT_FALSE(findBlockStart(stream.raw, from, end).has_value());
        EXPECT_GT(found, 0U);
    }
}

TEST(deflate_block_finder, keeps_to_its_range_and_to_the_bytes_it_is_given)
{
    const Bytes raw = deflateRaw(test::wordsOf(200000, 4), { 0, 6 }, 9000);
    const std::vector<Block> blocks = blocksOf(raw);
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        const Block& block = blocks[1 + random() % (blocks.size() - 2)];
        SCOPED_TRACE("block at bit " + std::to_string(block.bit));
        // Cut the bytes short a little after the header: near the end the search goes bit by bit.
        const std::size_t cut = std::min<std::size_t>(raw.size(), block.bit / 8 + random() % 400);
        const std::span<const std::uint8_t> bytes(raw.data(), cut);
        const std::uint64_t from = block.bit > 5000 ? block.bit - random() % 5000 : 0;
        const std::uint64_t until = block.bit + random() % 3;
        const auto found = findBlockStart(bytes, from, until);
        std::optional<BlockStartCandidate> expected;
        for (std::uint64_t bit = from; bit < std::min<std::uint64_t>(until, cut * 8) && !expected; ++bit) {
            expected = blockStartAt(bytes, bit);
        }
        ASSERT_EQ(found.has_value(), expected.has_value());
        if (found) {
            EXPECT_EQ(found->firstBit, expected->firstBit);
            EXPECT_EQ(found->lastBit, expected->lastBit);
            EXPECT_LT(found->firstBit, until);
            EXPECT_GE(found->firstBit, from);
        }
    }
    EXPECT_FALSE(findBlockStart({}, 0, 100).has_value());
    EXPECT_FALSE(findBlockStart(raw, 800, 800).has_value());
}

TEST(deflate_block_finder, a_header_cut_off_by_the_end_of_the_bytes_is_no_candidate)
{
    const Bytes raw = deflateRaw(test::wordsOf(400000, 6), { 6 }, 400000);
    // The first block's header is dynamic; without the bytes its code lengths need it is not found.
    ASSERT_TRUE(findBlockStart(raw, 0, 1).has_value());
    for (const std::size_t kept : { 1, 2, 5, 10, 16, 17, 30 }) {
        SCOPED_TRACE(kept);
        const std::span<const std::uint8_t> bytes(raw.data(), kept);
        EXPECT_FALSE(findBlockStart(bytes, 0, 1).has_value());
    }
    // A stored header needs LEN and NLEN whole.
    const Bytes stored = deflateRaw(test::deterministicBytes(1000, 7), { 0 }, 1000);
    EXPECT_FALSE(findBlockStart(stored, 0, 1).has_value()); // its only block is the last one
    Bytes notLast = stored;
    notLast[0] &= 0xfe;
    ASSERT_TRUE(findBlockStart(notLast, 0, 1).has_value());
    EXPECT_FALSE(findBlockStart(std::span<const std::uint8_t>(notLast.data(), 4), 0, 1).has_value());
    EXPECT_TRUE(findBlockStart(std::span<const std::uint8_t>(notLast.data(), 5), 0, 1).has_value());
}

} // namespace
} // namespace ufw::detail

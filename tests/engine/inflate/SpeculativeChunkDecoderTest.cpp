// Decoding one piece of a deflate stream without its window: where it stops,
// what it holds in the budget, and that its bytes are zlib's once the marks
// are filled in.

#include "SpeculativeChunkDecoder.h"

#include "FixtureWriter.h"
#include "HostileArchives.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ufw::detail {
namespace {

using test::Bytes;
constexpr std::size_t kWindow = SpeculativeChunk::kWindowSize;

Bytes proseOf(std::size_t length, std::uint32_t seed)
{
    static const char* const words[] = { "river ", "stone ", "lantern ", "harbour\n", "meadow ", "copper, " };
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < length) {
        text += words[random() % 6];
        if (random() % 4 == 0) {
            text += std::to_string(random() % 100000);
        }
    }
    text.resize(length);
    return test::bytesOf(text);
}

struct Stream {
    Bytes deflated;
    Bytes data;
    std::vector<std::pair<std::uint64_t, std::size_t>> boundaries; // bit, output before it
};

// Raw deflate with many small blocks, and where each block ends.
Stream makeStream(const Bytes& data)
{
    Stream made { {}, data, {} };
    z_stream deflater {};
    EXPECT_EQ(deflateInit2(&deflater, 6, Z_DEFLATED, -15, 2, Z_DEFAULT_STRATEGY), Z_OK);
    made.deflated.resize(deflateBound(&deflater, static_cast<uLong>(data.size())) + 1024);
    deflater.next_in = const_cast<Bytef*>(data.data());
    deflater.avail_in = static_cast<uInt>(data.size());
    deflater.next_out = made.deflated.data();
    deflater.avail_out = static_cast<uInt>(made.deflated.size());
    EXPECT_EQ(deflate(&deflater, Z_FINISH), Z_STREAM_END);
    made.deflated.resize(deflater.total_out);
    deflateEnd(&deflater);

    z_stream inflater {};
    EXPECT_EQ(inflateInit2(&inflater, -15), Z_OK);
    Bytes out(data.size() + 1);
    inflater.next_in = made.deflated.data();
    inflater.avail_in = static_cast<uInt>(made.deflated.size());
    inflater.next_out = out.data();
    inflater.avail_out = static_cast<uInt>(out.size());
    for (;;) {
        const int status = inflate(&inflater, Z_BLOCK);
        if (status != Z_OK && status != Z_STREAM_END) {
            break;
        }
        if ((inflater.data_type & 128) != 0 || status == Z_STREAM_END) {
            const std::uint64_t bit = (made.deflated.size() - inflater.avail_in) * std::uint64_t { 8 }
                - static_cast<unsigned>(inflater.data_type & 63);
            if (made.boundaries.empty() || bit > made.boundaries.back().first) {
                made.boundaries.emplace_back(bit, inflater.total_out);
            }
        }
        if (status == Z_STREAM_END) {
            break;
        }
    }
    inflateEnd(&inflater);
    return made;
}

// The stream in chunks of `chunkSize` from `from` on.
ChunkSequence chunksOf(const Bytes& bytes, std::size_t from, std::size_t chunkSize)
{
    auto pool = std::make_shared<BufferPool>(chunkSize);
    std::vector<std::shared_ptr<const CompressedChunk>> chunks;
    for (std::size_t at = from; at < bytes.size(); at += chunkSize) {
        auto chunk = std::make_shared<CompressedChunk>(at, pool);
        chunk->size = std::min(chunkSize, bytes.size() - at);
        std::memcpy(chunk->bytes.get(), bytes.data() + at, chunk->size);
        chunks.push_back(std::move(chunk));
    }
    return ChunkSequence(std::move(chunks));
}

// The result's bytes with its marks filled in from the data before it.
Bytes filled(const SpeculativeChunk& result, const Bytes& data, std::size_t outputBefore)
{
    Bytes window(kWindow, 0);
    const std::size_t known = std::min(kWindow, outputBefore);
    std::memcpy(window.data() + kWindow - known, data.data() + outputBefore - known, known);
    Bytes bytes(result.bytes.get(), result.bytes.get() + result.size);
    for (std::size_t i = 0; i < result.plainFrom; ++i) {
        if (result.marks[i] != 0) {
            bytes[i] = window[static_cast<std::size_t>(result.marks[i] - 1) << 8 | bytes[i]];
        }
    }
    return bytes;
}

struct Piece {
    SpeculativeChunk result;
    std::size_t outputBefore = 0;
    std::size_t startIndex = 0;
};

class SpeculativeChunkDecoderTest : public ::testing::Test {
protected:
    static constexpr std::size_t kChunk = 16 * 1024;
    static constexpr std::size_t kMaximumOutput = 1024 * 1024;

    // Text copies from its window on and on; the noise in the middle breaks that.
    SpeculativeChunkDecoderTest()
        : _stream(makeStream(
            test::concatenated({ proseOf(100000, 5), test::deterministicBytes(50000, 6), proseOf(450000, 7) })))
    { }

    // From a block start well inside the stream (past its first window), to `stopBit`.
    Piece decodeFrom(std::size_t startIndex, std::uint64_t stopBit, bool stopOnceClean)
    {
        const auto& [bit, before] = _stream.boundaries[startIndex];
        const ChunkSequence input = chunksOf(_stream.deflated, bit / 8 / kChunk * kChunk, kChunk);
        SpeculationLimits limits { kMaximumOutput };
        limits.stopOnceClean = stopOnceClean;
        const std::atomic<bool> cancelled { false };
        Piece piece;
        piece.outputBefore = before;
        piece.startIndex = startIndex;
        piece.result = decodeSpeculatively(
            input, 0, 0, BlockStartCandidate { bit, bit, false }, stopBit, limits, _buffers, _budget, cancelled);
        return piece;
    }

    void expectZlibBytes(const Piece& piece) const
    {
        ASSERT_TRUE(piece.result.usable);
        const Bytes expected(_stream.data.begin() + static_cast<std::ptrdiff_t>(piece.outputBefore),
            _stream.data.begin() + static_cast<std::ptrdiff_t>(piece.outputBefore + piece.result.size));
        EXPECT_TRUE(filled(piece.result, _stream.data, piece.outputBefore) == expected);
        const auto end = std::find_if(_stream.boundaries.begin(), _stream.boundaries.end(),
            [&](const auto& boundary) { return boundary.first == piece.result.endBit; });
        ASSERT_NE(end, _stream.boundaries.end()) << "the result ends at a block boundary";
        EXPECT_EQ(end->second, piece.outputBefore + piece.result.size);
    }

    // Everything the result holds goes back.
    void release(Piece& piece)
    {
        _budget.release(piece.result.size + piece.result.marksHeld);
        _buffers.give(std::move(piece.result.bytes), piece.result.touched);
        _buffers.give(std::move(piece.result.marks), piece.result.marksTouched);
    }

    void expectNothingHeld()
    {
        EXPECT_TRUE(_budget.reserve(kBudget)) << "the budget is back to empty";
        _budget.release(kBudget);
    }

    static constexpr std::size_t kBudget = 4 * kMaximumOutput;
    Stream _stream;
    BufferPool _buffers { kMaximumOutput };
    OutputBudget _budget { kBudget };
};

TEST_F(SpeculativeChunkDecoderTest, decodes_to_the_first_boundary_past_the_stop_as_zlib)
{
    ASSERT_GT(_stream.boundaries.size(), 20U);
    const std::size_t start = 10;
    const std::uint64_t stopBit = _stream.boundaries[start].first + 60000 * 8;
    Piece piece = decodeFrom(start, stopBit, false);
    expectZlibBytes(piece);
    EXPECT_GE(piece.result.endBit, stopBit);
    EXPECT_GT(piece.result.plainFrom, 0U) << "the piece copies from the window before it";
    EXPECT_EQ(piece.result.marksHeld, piece.result.plainFrom);
    release(piece);
    expectNothingHeld();
}

TEST_F(SpeculativeChunkDecoderTest, stops_once_clean_at_the_first_boundary_with_a_clean_window)
{
    const std::size_t start = 10;
    const std::uint64_t stopBit = _stream.deflated.size() * 8;
    Piece whole = decodeFrom(start, stopBit, false);
    expectZlibBytes(whole);
    ASSERT_LT(whole.result.plainFrom + kWindow, whole.result.size) << "the text must come clean in the piece";
    Piece clean = decodeFrom(start, stopBit, true);
    expectZlibBytes(clean);
    EXPECT_LT(clean.result.endBit, whole.result.endBit);
    EXPECT_GE(clean.result.size - clean.result.plainFrom, kWindow);
    EXPECT_EQ(clean.result.plainFrom, whole.result.plainFrom) << "no mark after the window came clean";
    // No earlier boundary had a clean window: the one before the end still copies from it.
    const auto end = std::find_if(_stream.boundaries.begin(), _stream.boundaries.end(),
        [&](const auto& boundary) { return boundary.first == clean.result.endBit; });
    ASSERT_NE(end, _stream.boundaries.begin() + static_cast<std::ptrdiff_t>(start));
    EXPECT_LT((end - 1)->second - clean.outputBefore, clean.result.plainFrom + kWindow);
    release(whole);
    release(clean);
    expectNothingHeld();
}

TEST_F(SpeculativeChunkDecoderTest, gives_up_at_a_start_that_is_no_block)
{
    const auto& [bit, before] = _stream.boundaries[10];
    const ChunkSequence input = chunksOf(_stream.deflated, bit / 8 / kChunk * kChunk, kChunk);
    const std::atomic<bool> cancelled { false };
    // A block boundary plus one bit is seldom a block start that decodes to the stop.
    SpeculativeChunk result = decodeSpeculatively(input, 0, 0, BlockStartCandidate { bit + 1, bit + 1, false },
        bit + 200000, SpeculationLimits { kMaximumOutput }, _buffers, _budget, cancelled);
    if (!result.usable) {
        EXPECT_EQ(result.size, 0U);
        EXPECT_EQ(result.marksHeld, 0U);
    }
    Piece piece { std::move(result), before, 10 };
    release(piece);
    expectNothingHeld();
}

} // namespace
} // namespace ufw::detail

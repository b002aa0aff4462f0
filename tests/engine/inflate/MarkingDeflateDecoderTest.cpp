// The marking deflate decoder against zlib: zlib decodes with the window that
// came before, the marking decoder without it; once its marks are filled in
// from that window, the bytes, the block boundaries and the verdict must be
// zlib's.

#include "MarkingDeflateDecoder.h"
#include "RawInflateStream.h"

#include "CompressedSamples.h"
#include "FixtureWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ufw::detail {
namespace {

using test::Bytes;
using Halt = MarkingDeflateDecoder::Halt;
constexpr std::size_t kWindow = MarkingDeflateDecoder::kWindowSize;

enum class Outcome { ended, failed, inputEnded };

const char* nameOf(Outcome outcome)
{
    switch (outcome) {
    case Outcome::ended:
        return "ended";
    case Outcome::failed:
        return "failed";
    case Outcome::inputEnded:
        return "input ended";
    }
    return "?";
}

struct Decoded {
    Outcome outcome = Outcome::inputEnded;
    std::vector<std::uint64_t> boundaries; // every block end, the last one's too
    Bytes bytes; // up to the last boundary
    std::size_t marked = 0; // bytes the marking decoder took from the window
    bool overflowed = false; // more output than the test gives room for
};

// zlib from `startBit` with `window` before it.
Decoded byZlib(const Bytes& stream, std::uint64_t startBit, const Bytes& window)
{
    Decoded decoded;
    RawInflateStream zlib;
    std::size_t cursor = startBit / 8 + (startBit % 8 != 0 ? 1 : 0);
    if (!zlib.restart(static_cast<unsigned>(startBit % 8), stream[startBit / 8], window)) {
        ADD_FAILURE() << "zlib restart";
        return decoded;
    }
    Bytes room(1 << 16);
    Bytes pending;
    for (;;) {
        const std::span<const std::uint8_t> in(stream.data() + cursor, stream.size() - cursor);
        const RawInflateStream::Step step = zlib.step(in, room);
        cursor += step.consumed;
        pending.insert(pending.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(step.produced));
        const std::uint64_t reached = cursor * 8 - step.heldBits;
        switch (step.outcome) {
        case RawInflateStream::Step::Outcome::failed:
            decoded.outcome = Outcome::failed;
            return decoded;
        case RawInflateStream::Step::Outcome::streamEnded:
            decoded.outcome = Outcome::ended;
            decoded.boundaries.push_back(reached);
            decoded.bytes.insert(decoded.bytes.end(), pending.begin(), pending.end());
            return decoded;
        case RawInflateStream::Step::Outcome::blockEnded:
            if (decoded.boundaries.empty() || reached > decoded.boundaries.back()) {
                decoded.boundaries.push_back(reached);
            }
            decoded.bytes.insert(decoded.bytes.end(), pending.begin(), pending.end());
            pending.clear();
            break;
        case RawInflateStream::Step::Outcome::progressed:
            if (step.consumed == 0 && step.produced == 0) {
                decoded.outcome = Outcome::inputEnded;
                return decoded;
            }
            break;
        }
    }
}

struct Cutting {
    std::size_t seam = 0; // the input in two stretches, split at this byte (0: one)
    std::uint32_t roomSeed = 0; // 0: all the room at once; else random steps of room
};

// The marking decoder from `startBit` without a window; its marks filled in
// from `window` afterwards. Checks what holds for the marks on the way.
Decoded byMarkingDecoder(const Bytes& stream, std::uint64_t startBit, const Bytes& window, const Cutting& cutting = {})
{
    Decoded decoded;
    std::vector<InputStretch> stretches;
    const std::span<const std::uint8_t> all(stream);
    if (cutting.seam > 0 && cutting.seam < stream.size()) {
        stretches.push_back({ 0, all.first(cutting.seam) });
        stretches.push_back({ cutting.seam, all.subspan(cutting.seam) });
    } else {
        stretches.push_back({ 0, all });
    }
    const std::size_t capacity = 16 * stream.size() + 400000;
    // Not cleared: the decoder writes every byte it says it did.
    const auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    const auto marks = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    MarkingDeflateDecoder decoder(stretches);
    if (!decoder.restart(startBit, bytes.get(), marks.get())) {
        ADD_FAILURE() << "restart";
        return decoded;
    }
    std::mt19937 random(cutting.roomSeed);
    std::size_t boundarySize = 0;
    std::size_t widestRoom = 0;
    for (;;) {
        std::size_t roomEnd = capacity;
        if (cutting.roomSeed != 0) {
            roomEnd = std::min(capacity, decoder.size() + random() % 700);
        }
        widestRoom = std::max(widestRoom, roomEnd);
        const Halt halt = decoder.decode(roomEnd);
        EXPECT_LE(decoder.size(), roomEnd);
        EXPECT_LE(decoder.bytesWritten(), widestRoom);
        EXPECT_LE(decoder.marksWritten(), widestRoom);
        if (halt == Halt::roomFull) {
            if (roomEnd == capacity) {
                decoded.overflowed = true;
                return decoded;
            }
            continue;
        }
        if (halt == Halt::failed || halt == Halt::inputEnded) {
            decoded.outcome = halt == Halt::failed ? Outcome::failed : Outcome::inputEnded;
            break;
        }
        decoded.boundaries.push_back(decoder.bit());
        boundarySize = decoder.size();
        if (halt == Halt::lastBlockEnded) {
            decoded.outcome = Outcome::ended;
            break;
        }
    }
    // Marks: exact up to plainFrom, none from there to where they stop.
    const std::size_t plainFrom = std::min(decoder.plainFrom(), boundarySize);
    EXPECT_LE(decoder.plainFrom(), decoder.marksEnd());
    if (decoder.plainFrom() > 0) {
        EXPECT_NE(marks[decoder.plainFrom() - 1], 0) << "plainFrom " << decoder.plainFrom() << " is not exact";
    }
    for (std::size_t i = decoder.plainFrom(); i < decoder.marksEnd(); ++i) {
        if (marks[i] != 0) {
            ADD_FAILURE() << "a mark at " << i << " past plainFrom " << decoder.plainFrom();
            break;
        }
    }
    Bytes fullWindow(kWindow - std::min(kWindow, window.size()), 0);
    fullWindow.insert(
        fullWindow.end(), window.end() - static_cast<std::ptrdiff_t>(std::min(kWindow, window.size())), window.end());
    for (std::size_t i = 0; i < plainFrom; ++i) {
        if (marks[i] != 0) {
            ++decoded.marked;
            EXPECT_LE(marks[i], kWindow >> 8);
            bytes[i] = fullWindow[static_cast<std::size_t>(marks[i] - 1) << 8 | bytes[i]];
        }
    }
    decoded.bytes.assign(bytes.get(), bytes.get() + boundarySize);
    return decoded;
}

void expectSame(const Decoded& expected, const Decoded& actual)
{
    ASSERT_FALSE(actual.overflowed);
    EXPECT_EQ(nameOf(expected.outcome), nameOf(actual.outcome));
    EXPECT_EQ(expected.boundaries, actual.boundaries);
    EXPECT_EQ(expected.bytes.size(), actual.bytes.size());
    EXPECT_TRUE(expected.bytes == actual.bytes);
}

// Text that draws its words from the window's, so that copies reach into it.
Bytes wordsText(std::size_t length, std::uint32_t seed)
{
    static const char* const words[]
        = { "alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta, ", "eta ", "theta ", "iota; ", "kappa " };
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < length) {
        text += words[random() % 10];
        if (random() % 3 == 0) {
            text += std::to_string(random() % 5000);
            text += static_cast<char>('A' + random() % 26);
        }
    }
    text.resize(length);
    return test::bytesOf(text);
}

struct Deflated {
    Bytes stream;
    Bytes window; // what came before the stream's data (the preset dictionary)
    Bytes data;
};

// Raw deflate of `data` after `window`, made by zlib; `plan` changes the
// level and strategy every `data.size() / plan.size()` bytes.
// A low memory level makes many small blocks.
Deflated deflateAfter(
    const Bytes& window, const Bytes& data, std::vector<std::pair<int, int>> plan, int memoryLevel = 3)
{
    Deflated made { {}, window, data };
    z_stream stream {};
    if (deflateInit2(&stream, plan[0].first, Z_DEFLATED, -15, memoryLevel, plan[0].second) != Z_OK) {
        ADD_FAILURE() << "deflateInit2";
        return made;
    }
    if (!window.empty()) {
        deflateSetDictionary(&stream, window.data(), static_cast<uInt>(window.size()));
    }
    made.stream.resize(deflateBound(&stream, static_cast<uLong>(data.size())) * 2 + 4096);
    stream.next_out = made.stream.data();
    stream.avail_out = static_cast<uInt>(made.stream.size());
    const std::size_t part = data.size() / plan.size() + 1;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        if (i > 0) {
            deflateParams(&stream, plan[i].first, plan[i].second);
        }
        const std::size_t from = std::min(data.size(), i * part);
        const std::size_t to = std::min(data.size(), from + part);
        stream.next_in = const_cast<Bytef*>(data.data() + from);
        stream.avail_in = static_cast<uInt>(to - from);
        deflate(&stream, i + 1 == plan.size() ? Z_FINISH : (i % 2 == 0 ? Z_SYNC_FLUSH : Z_NO_FLUSH));
    }
    made.stream.resize(stream.total_out);
    deflateEnd(&stream);
    return made;
}

// The raw deflate data of a gzip member written by an outside program.
Bytes deflateByProgram(const std::string& program, const Bytes& data)
{
    const Bytes member = test::compressedByProgram(program, data);
    // -n: a header of 10 bytes with no name; an 8-byte trailer.
    if (member.size() < 18 || member[3] != 0) {
        return {};
    }
    return Bytes(member.begin() + 10, member.end() - 8);
}

// The window before output `offset` of a stream that starts after `window`.
Bytes windowAt(const Deflated& made, std::size_t offset)
{
    Bytes all = made.window;
    all.insert(all.end(), made.data.begin(), made.data.begin() + static_cast<std::ptrdiff_t>(offset));
    if (all.size() > kWindow) {
        all.erase(all.begin(), all.end() - static_cast<std::ptrdiff_t>(kWindow));
    }
    return all;
}

// Every block start of a stream: its bit and the output before it.
std::vector<std::pair<std::uint64_t, std::size_t>> blockStarts(const Deflated& made)
{
    std::vector<std::pair<std::uint64_t, std::size_t>> starts { { 0, 0 } };
    const Decoded whole = byZlib(made.stream, 0, made.window);
    EXPECT_EQ(nameOf(whole.outcome), nameOf(Outcome::ended));
    EXPECT_TRUE(whole.bytes == made.data);
    // The output at each boundary: decode again, boundary by boundary.
    RawInflateStream zlib;
    EXPECT_TRUE(zlib.restart(0, made.stream[0], made.window));
    Bytes room(1 << 16);
    std::size_t cursor = 0;
    std::size_t produced = 0;
    for (;;) {
        const RawInflateStream::Step step = zlib.step(std::span(made.stream).subspan(cursor), room);
        cursor += step.consumed;
        produced += step.produced;
        if (step.outcome == RawInflateStream::Step::Outcome::blockEnded) {
            const std::uint64_t bit = cursor * 8 - step.heldBits;
            if (bit > starts.back().first) {
                starts.emplace_back(bit, produced);
            }
        } else if (step.outcome != RawInflateStream::Step::Outcome::progressed) {
            break;
        }
    }
    return starts;
}

unsigned blockTypeAt(const Bytes& stream, std::uint64_t bit)
{
    unsigned type = 0;
    for (unsigned i = 0; i < 2; ++i) {
        const std::uint64_t at = bit + 1 + i;
        type |= static_cast<unsigned>(stream[at / 8] >> (at % 8) & 1U) << i;
    }
    return type;
}

void expectEveryStartDecodesAsZlib(const Deflated& made, const std::string& name, bool copiesFromWindow = true)
{
    SCOPED_TRACE(name);
    const auto starts = blockStarts(made);
    ASSERT_FALSE(starts.empty());
    EXPECT_GE(starts.size(), 2U);
    std::array<unsigned, 4> kinds {};
    std::size_t marked = 0;
    std::uint32_t seed = 1;
    for (const auto& [bit, offset] : starts) {
        SCOPED_TRACE("from bit " + std::to_string(bit));
        const Bytes window = windowAt(made, offset);
        ++kinds[blockTypeAt(made.stream, bit)];
        const Decoded expected = byZlib(made.stream, bit, window);
        const Decoded actual = byMarkingDecoder(made.stream, bit, window);
        marked += actual.marked;
        expectSame(expected, actual);
        // In two stretches, and with little room at a time.
        const Cutting cutting { static_cast<std::size_t>(bit / 8 + seed * 97 % 5000), seed };
        expectSame(expected, byMarkingDecoder(made.stream, bit, window, cutting));
        ++seed;
    }
    if (copiesFromWindow) {
        EXPECT_GT(marked, 0U) << "nothing came from a window";
    }
    EXPECT_EQ(kinds[3], 0U);
}

TEST(marking_deflate_decoder, decodes_every_kind_of_stream_as_zlib_from_every_block)
{
    const Bytes window = wordsText(kWindow, 7);
    const Bytes text = wordsText(120000, 8);
    const Bytes noise = test::deterministicBytes(150000, 9);
    Bytes runs;
    for (std::size_t i = 0; runs.size() < 200000; ++i) {
        runs.insert(runs.end(), 1 + i % 300, static_cast<std::uint8_t>(i * 7));
    }
    const struct {
        const char* name;
        Deflated made;
        bool copiesFromWindow = true;
    } cases[] = {
        { "level 1", deflateAfter(window, text, { { 1, Z_DEFAULT_STRATEGY } }) },
        { "level 6", deflateAfter(window, text, { { 6, Z_DEFAULT_STRATEGY } }) },
        { "level 9", deflateAfter(window, text, { { 9, Z_DEFAULT_STRATEGY } }) },
        { "level 9, large blocks", deflateAfter(window, text, { { 9, Z_DEFAULT_STRATEGY } }, 8) },
        { "fixed codes", deflateAfter(window, text, { { 6, Z_FIXED } }) },
        { "Huffman only", deflateAfter(window, text, { { 6, Z_HUFFMAN_ONLY } }), false },
        { "run lengths", deflateAfter(window, runs, { { 6, Z_RLE } }), false },
        { "stored", deflateAfter(window, noise, { { 0, Z_DEFAULT_STRATEGY } }), false },
        { "no window", deflateAfter({}, text, { { 6, Z_DEFAULT_STRATEGY } }), false },
        { "every kind in turn, with sync flushes",
            deflateAfter(window, text,
                { { 6, Z_DEFAULT_STRATEGY }, { 0, Z_DEFAULT_STRATEGY }, { 6, Z_FIXED }, { 1, Z_DEFAULT_STRATEGY },
                    { 0, Z_DEFAULT_STRATEGY }, { 9, Z_RLE }, { 6, Z_HUFFMAN_ONLY }, { 6, Z_DEFAULT_STRATEGY } }) },
    };
    for (const auto& c : cases) {
        expectEveryStartDecodesAsZlib(c.made, c.name, c.copiesFromWindow);
    }
}

TEST(marking_deflate_decoder, decodes_what_gzip_and_pigz_write)
{
    const Bytes text = wordsText(400000, 11);
    unsigned programs = 0;
    for (const std::string program : { "gzip -n -6", "gzip -n -9", "gzip -n -1", "pigz -n -6 -b 128", "pigz -n -11" }) {
        const Bytes raw = deflateByProgram(program, text);
        if (raw.empty()) {
            continue; // not installed
        }
        ++programs;
        expectEveryStartDecodesAsZlib({ raw, {}, text }, program, false);
    }
    if (programs == 0) {
        GTEST_SKIP() << "neither gzip nor pigz installed";
    }
}

// Damage anywhere after a start: the verdict, the boundaries before it and the bytes must be zlib's.
TEST(marking_deflate_decoder, damaged_streams_get_zlib_s_verdict)
{
    const Bytes window = wordsText(kWindow, 21);
    const Bytes text = wordsText(120000, 22);
    const Deflated made = deflateAfter(window, text,
        { { 6, Z_DEFAULT_STRATEGY }, { 0, Z_DEFAULT_STRATEGY }, { 6, Z_FIXED }, { 9, Z_DEFAULT_STRATEGY } });
    const auto starts = blockStarts(made);
    std::mt19937 random(23);
    unsigned failures = 0;
    for (int round = 0; round < 600; ++round) {
        const auto& [bit, offset] = starts[random() % starts.size()];
        Bytes damaged = made.stream;
        const std::size_t flips = 1 + random() % 3;
        for (std::size_t i = 0; i < flips; ++i) {
            const std::size_t near = bit / 8 + random() % std::min<std::size_t>(4000, damaged.size() - bit / 8);
            damaged[std::min(near, damaged.size() - 1)] ^= static_cast<std::uint8_t>(1U << (random() % 8));
        }
        if (random() % 4 == 0) {
            damaged.resize(bit / 8 + 1 + random() % (damaged.size() - bit / 8));
        }
        SCOPED_TRACE("round " + std::to_string(round));
        const Bytes windowBefore = windowAt(made, offset);
        const Decoded expected = byZlib(damaged, bit, windowBefore);
        failures += expected.outcome == Outcome::failed ? 1 : 0;
        const Decoded actual
            = byMarkingDecoder(damaged, bit, windowBefore, { damaged.size() / 2, round % 2 == 0 ? 0U : 99U });
        if (!actual.overflowed) { // damage that decodes to very much more: not compared
            expectSame(expected, actual);
        }
    }
    EXPECT_GT(failures, 15U); // and the rest: other bytes, or no end
}

// A stream cut at every bit around a block's end: the input ends, nothing fails.
TEST(marking_deflate_decoder, input_cut_at_any_bit_ends_the_input_and_fails_nothing)
{
    const Bytes window = wordsText(kWindow, 31);
    const Bytes text = wordsText(60000, 32);
    const Deflated made = deflateAfter(window, text,
        { { 6, Z_DEFAULT_STRATEGY }, { 0, Z_DEFAULT_STRATEGY }, { 6, Z_FIXED }, { 6, Z_DEFAULT_STRATEGY } });
    const auto starts = blockStarts(made);
    ASSERT_GE(starts.size(), 4U);
    // Block ends of every kind: some of the first.
    for (std::size_t b = 1; b < starts.size(); b += std::max<std::size_t>(1, starts.size() / 8)) {
        const std::uint64_t end = starts[b].first;
        for (std::uint64_t cut = std::max(starts[b - 1].first + 1, end > 80 ? end - 80 : 0);
             cut < end + 80 && cut / 8 < made.stream.size(); ++cut) {
            Bytes truncated(made.stream.begin(), made.stream.begin() + static_cast<std::ptrdiff_t>(cut / 8 + 1));
            truncated.back() &= static_cast<std::uint8_t>((1U << (cut % 8)) - 1); // bits past the cut are 0
            SCOPED_TRACE("cut at bit " + std::to_string(cut));
            // From the block before: across its end and the next block's header.
            const auto& [from, offset] = starts[b - 1];
            const Decoded expected = byZlib(truncated, from, windowAt(made, offset));
            const Decoded actual = byMarkingDecoder(truncated, from, windowAt(made, offset));
            expectSame(expected, actual);
        }
    }
}

// Bits written as deflate puts them: values from the low bit, Huffman codes from the high one.
class BitWriter {
public:
    BitWriter& put(unsigned value, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i) {
            putBit(i < 32 ? value >> i & 1U : 0U);
        }
        return *this;
    }
    BitWriter& code(unsigned code, unsigned length)
    {
        for (unsigned i = length; i-- > 0;) {
            putBit(code >> i & 1U);
        }
        return *this;
    }
    BitWriter& alignToByte()
    {
        while (_bits % 8 != 0) {
            putBit(0);
        }
        return *this;
    }
    BitWriter& bytes(const Bytes& more)
    {
        alignToByte();
        _bytes.insert(_bytes.end(), more.begin(), more.end());
        _bits += 8 * more.size();
        return *this;
    }
    // A dynamic block header: code length code lengths (in the header's
    // order), then code length symbols as (symbol, extra) pairs, each code
    // given by `codeOf` (canonical codes of the code length code).
    [[nodiscard]] Bytes done() const { return _bytes; }

private:
    void putBit(unsigned bit)
    {
        if (_bits % 8 == 0) {
            _bytes.push_back(0);
        }
        _bytes.back() |= static_cast<std::uint8_t>(bit << (_bits % 8));
        ++_bits;
    }
    Bytes _bytes;
    std::size_t _bits = 0;
};

// A dynamic block whose code length code gives every symbol 0-18 a 5-bit
// code (32 codes for 19 symbols would be incomplete, so 13 of them get 4
// bits): simple to write by hand.
struct DynamicHeader {
    unsigned literals = 257;
    unsigned distances = 1;
    std::vector<std::pair<unsigned, unsigned>> lengthSymbols; // (symbol 0-18, extra value)
    std::vector<std::pair<unsigned, unsigned>> data {}; // Huffman codes after the header: (code, length)
};

// Code length code: symbols 0-12 of 4 bits, 13-18 of 5 bits (13*2 + 6 = 32 halves: complete).
void writeCodeLengthCode(BitWriter& out)
{
    static constexpr std::array<std::uint8_t, 19> order { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1,
        15 };
    for (const std::uint8_t symbol : order) {
        out.put(symbol <= 12 ? 4 : 5, 3);
    }
}

void writeCodeLengthSymbol(BitWriter& out, unsigned symbol, unsigned extra)
{
    // Canonical: the 4-bit codes 0000-1100 for 0-12, then 5-bit codes 11010-11111 for 13-18.
    if (symbol <= 12) {
        out.code(symbol, 4);
    } else {
        out.code(0b11010 + (symbol - 13), 5);
    }
    if (symbol == 16) {
        out.put(extra, 2);
    } else if (symbol == 17) {
        out.put(extra, 3);
    } else if (symbol == 18) {
        out.put(extra, 7);
    }
}

Bytes dynamicBlock(const DynamicHeader& header, bool last = true)
{
    BitWriter out;
    out.put(last ? 1 : 0, 1).put(2, 2);
    out.put(header.literals - 257, 5).put(header.distances - 1, 5).put(19 - 4, 4);
    writeCodeLengthCode(out);
    for (const auto& [symbol, extra] : header.lengthSymbols) {
        writeCodeLengthSymbol(out, symbol, extra);
    }
    for (const auto& [code, length] : header.data) {
        out.code(code, length);
    }
    out.put(0, 64); // whatever the codes read next
    return out.done();
}

// Lengths for 257 literals and one distance: 256 literals of 9 bits... as symbols.
std::vector<std::pair<unsigned, unsigned>> lengthsOf(const std::vector<unsigned>& lengths)
{
    std::vector<std::pair<unsigned, unsigned>> symbols;
    for (const unsigned length : lengths) {
        symbols.emplace_back(length, 0);
    }
    return symbols;
}

TEST(marking_deflate_decoder, refuses_what_zlib_refuses)
{
    // A valid dynamic code: literals 0-255 of 9 bits minus..., built as 8-bit codes for 0-255 is complete
    // without 256; so: 0-253 of 8 bits, 254, 255, 256 and one length of 9 bits... kept simple with
    // every literal 9 bits and 256-257 of ... — the table below says what each case breaks.
    std::vector<unsigned> complete(258, 0);
    // 2^8 codes: 254 of 8 bits and 4 of 9 bits = 254/256 + 4/512 = 1.
    for (unsigned s = 0; s < 254; ++s) {
        complete[s] = 8;
    }
    complete[254] = complete[255] = complete[256] = complete[257] = 9;
    const auto withDistances = [](std::vector<unsigned> lengths, std::vector<unsigned> distances) {
        lengths.insert(lengths.end(), distances.begin(), distances.end());
        return lengths;
    };
    std::vector<unsigned> noEnd = complete;
    noEnd[256] = 0;
    noEnd[253] = 9; // still complete-ish: over by nothing? 253 of 8 bits + 5 of 9 bits...
    std::vector<unsigned> overSubscribed = complete;
    overSubscribed[0] = 7;
    std::vector<unsigned> incomplete = complete;
    incomplete[0] = 9;
    const struct {
        const char* name;
        Bytes stream;
    } cases[] = {
        { "block type 3", BitWriter().put(1, 1).put(3, 2).put(0, 64).done() },
        { "stored length and complement disagree",
            BitWriter().put(1, 1).put(0, 2).alignToByte().put(5, 16).put(0xfffb, 16).bytes(Bytes(5, 'x')).done() },
        { "too many literal codes", dynamicBlock({ 287, 1, {} }) },
        { "too many distance codes", dynamicBlock({ 257, 31, {} }) },
        { "a repeat with nothing before it", dynamicBlock({ 257, 1, { { 16, 0 } } }) },
        { "a repeat past the last length", dynamicBlock({ 257, 1, { { 18, 127 }, { 18, 127 }, { 18, 0 } } }) },
        { "no end-of-block code", dynamicBlock({ 258, 1, lengthsOf(withDistances(noEnd, { 1 })) }) },
        { "literal code over-subscribed", dynamicBlock({ 258, 1, lengthsOf(withDistances(overSubscribed, { 1 })) }) },
        { "literal code incomplete", dynamicBlock({ 258, 1, lengthsOf(withDistances(incomplete, { 1 })) }) },
        { "distance code over-subscribed", dynamicBlock({ 258, 3, lengthsOf(withDistances(complete, { 1, 1, 1 })) }) },
        { "distance code incomplete", dynamicBlock({ 258, 3, lengthsOf(withDistances(complete, { 2, 2, 0 })) }) },
        { "fixed code: literal/length code 286",
            BitWriter().put(1, 1).put(1, 2).code(0b11000110, 8).put(0, 64).done() },
        { "fixed code: distance code 30",
            BitWriter().put(1, 1).put(1, 2).code(0b0000001, 7).code(30, 5).put(0, 64).done() },
        { "no distance code, but a length", // symbol 257: the last 9-bit code
            dynamicBlock({ 258, 1, lengthsOf(withDistances(complete, { 0 })), { { 511, 9 } } }) },
        { "a distance code that is not there", // one distance code of one bit: 0; 1 is none
            dynamicBlock({ 258, 1, lengthsOf(withDistances(complete, { 1 })), { { 511, 9 }, { 1, 1 } } }) },
        { "all code length code lengths 0", BitWriter().put(1, 1).put(2, 2).put(0, 14).put(0, 57).put(0, 600).done() },
    };
    const Bytes zeros(kWindow, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded expected = byZlib(c.stream, 0, zeros);
        EXPECT_EQ(nameOf(expected.outcome), nameOf(Outcome::failed)) << "the case does not break what it says";
        expectSame(expected, byMarkingDecoder(c.stream, 0, zeros));
    }
}

// zlib takes some odd codes; so must the decoder.
TEST(marking_deflate_decoder, accepts_what_zlib_accepts)
{
    std::vector<unsigned> endOnly(258, 0);
    endOnly[256] = 1; // a single code of one bit: incomplete, and taken; no distance code
    std::vector<unsigned> withOneDistance = endOnly;
    withOneDistance.back() = 1;
    const Bytes zeros(kWindow, 0);
    const struct {
        const char* name;
        Bytes stream;
    } cases[] = {
        { "an end-of-block code alone, no distance code", dynamicBlock({ 257, 1, lengthsOf(endOnly) }) },
        { "one distance code of one bit", dynamicBlock({ 257, 1, lengthsOf(withOneDistance) }) },
        { "an empty stored block", BitWriter().put(1, 1).put(0, 2).alignToByte().put(0, 16).put(0xffff, 16).done() },
        { "an empty fixed block", BitWriter().put(1, 1).put(1, 2).code(0, 7).done() },
        { "a fixed block copying from the window's start",
            BitWriter().put(1, 1).put(1, 2).code(0b0000001, 7).code(29, 5).put(8191, 13).code(0, 7).done() },
        { "a repeat across literal and distance lengths", // 0: 1 bit; 256, 257 and 4 distances: 2 bits
            dynamicBlock({ 258, 4, { { 1, 0 }, { 18, 127 }, { 18, 106 }, { 2, 0 }, { 16, 2 } }, { { 2, 2 } } }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded expected = byZlib(c.stream, 0, zeros);
        EXPECT_EQ(nameOf(expected.outcome), nameOf(Outcome::ended));
        expectSame(expected, byMarkingDecoder(c.stream, 0, zeros));
    }
}

} // namespace
} // namespace ufw::detail

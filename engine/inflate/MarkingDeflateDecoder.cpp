#include "MarkingDeflateDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace ufw::detail {
namespace {

constexpr unsigned kBitsPerByte = 8;
constexpr std::size_t kWindowSize = MarkingDeflateDecoder::kWindowSize;
constexpr unsigned kMaximumCodeLength = 15;
constexpr unsigned kLiteralCodes = 288;
constexpr unsigned kDistanceCodes = 32;
constexpr unsigned kEndOfBlock = 256;
constexpr unsigned kLongestMatch = 258;
// Output room the fast loop needs for one more symbol: the longest match and
// the word the last copy step may write past it.
constexpr std::size_t kFastRoom = kLongestMatch + 2 * sizeof(std::uint64_t);
constexpr std::size_t kCopySlop = sizeof(std::uint64_t);

// A table entry: bits to drop (0-7), extra bits or subtable bits (8-11),
// what it is (12-15), and its value (16-31: a literal byte, a length or
// distance base, or where the subtable starts).
constexpr std::uint32_t kLiteralFlag = 0x1000;
constexpr std::uint32_t kEndFlag = 0x2000;
constexpr std::uint32_t kSubtableFlag = 0x4000;
constexpr std::uint32_t kInvalidFlag = 0x8000;
constexpr unsigned kValueShift = 16;
constexpr unsigned kExtraShift = 8;
constexpr std::uint32_t kLengthMask = 0xff;
constexpr std::uint32_t kExtraMask = 0xf;

constexpr std::uint32_t makeEntry(unsigned value, std::uint32_t flags, unsigned extra)
{
    return static_cast<std::uint32_t>(value) << kValueShift | flags | static_cast<std::uint32_t>(extra) << kExtraShift;
}
constexpr unsigned entryLength(std::uint32_t entry)
{
    return entry & kLengthMask;
}
constexpr unsigned entryExtra(std::uint32_t entry)
{
    return entry >> kExtraShift & kExtraMask;
}
constexpr unsigned entryValue(std::uint32_t entry)
{
    return entry >> kValueShift;
}
constexpr std::uint64_t lowBits(std::uint64_t word, unsigned count)
{
    return word & ((std::uint64_t { 1 } << count) - 1);
}

// RFC 1951, 3.2.5.
constexpr std::array<std::uint16_t, 29> kLengthBase { 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43,
    51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258 };
constexpr std::array<std::uint8_t, 29> kLengthExtra { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4,
    4, 4, 5, 5, 5, 5, 0 };
constexpr std::array<std::uint16_t, 30> kDistanceBase { 1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257,
    385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577 };
constexpr std::array<std::uint8_t, 30> kDistanceExtra { 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9,
    9, 10, 10, 11, 11, 12, 12, 13, 13 };
// The order in which a dynamic header gives the code length code's lengths.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1,
    15 };

enum class Alphabet { literals, distances, codeLengths };

// What a symbol of an alphabet means, as a table entry without its length.
std::uint32_t meaningOf(Alphabet alphabet, unsigned symbol)
{
    switch (alphabet) {
    case Alphabet::literals:
        if (symbol < kEndOfBlock) {
            return makeEntry(symbol, kLiteralFlag, 0);
        }
        if (symbol == kEndOfBlock) {
            return makeEntry(0, kEndFlag, 0);
        }
        if (symbol - kEndOfBlock - 1 < kLengthBase.size()) {
            const unsigned at = symbol - kEndOfBlock - 1;
            return makeEntry(kLengthBase[at], 0, kLengthExtra[at]);
        }
        return makeEntry(0, kInvalidFlag, 0);
    case Alphabet::distances:
        if (symbol < kDistanceBase.size()) {
            return makeEntry(kDistanceBase[symbol], 0, kDistanceExtra[symbol]);
        }
        return makeEntry(0, kInvalidFlag, 0);
    case Alphabet::codeLengths:
        return makeEntry(symbol, 0, 0);
    }
    return makeEntry(0, kInvalidFlag, 0);
}

unsigned reversed(unsigned code, unsigned length)
{
    unsigned result = 0;
    for (unsigned i = 0; i < length; ++i) {
        result = result << 1 | (code >> i & 1U);
    }
    return result;
}

// Builds the decoding table of the canonical code with `lengths` (0: the
// symbol has no code): a primary table indexed by the next `rootBits` bits,
// and for longer codes subtables behind it. False where zlib refuses the code:
// over-subscribed, or incomplete unless it is a single code of one bit (or no
// code at all, which decodes nothing). Codes that are not there decode as
// invalid, after one bit, as zlib's do.
bool buildTable(
    std::span<const std::uint8_t> lengths, Alphabet alphabet, unsigned rootBits, std::span<std::uint32_t> table)
{
    std::array<unsigned, kMaximumCodeLength + 2> count {};
    for (const std::uint8_t length : lengths) {
        ++count[length];
    }
    count[0] = 0;
    unsigned longest = kMaximumCodeLength;
    while (longest > 0 && count[longest] == 0) {
        --longest;
    }
    const std::uint32_t invalid = makeEntry(0, kInvalidFlag, 0) | 1U;
    const std::size_t rootSize = std::size_t { 1 } << rootBits;
    if (longest == 0) {
        std::fill_n(table.begin(), rootSize, invalid);
        return alphabet != Alphabet::codeLengths;
    }
    int left = 1;
    for (unsigned length = 1; length <= kMaximumCodeLength; ++length) {
        left = 2 * left - static_cast<int>(count[length]);
        if (left < 0) {
            return false;
        }
    }
    if (left > 0) {
        if (alphabet == Alphabet::codeLengths || longest != 1) {
            return false;
        }
        std::fill_n(table.begin(), rootSize, invalid);
    }
    std::array<unsigned, kMaximumCodeLength + 2> next {};
    for (unsigned length = 1; length <= kMaximumCodeLength; ++length) {
        next[length + 1] = (next[length] + count[length]) << 1;
    }
    // Where codes are longer than the root: each prefix's subtable is as
    // wide as its longest code needs.
    std::array<unsigned, kLiteralCodes> codes {};
    std::array<std::uint8_t, std::size_t { 1 } << MarkingDeflateDecoder::kLiteralRootBits> subtableBits {};
    std::array<std::uint16_t, kLiteralCodes> prefixes {};
    std::size_t prefixCount = 0;
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        const unsigned length = lengths[symbol];
        if (length == 0) {
            continue;
        }
        codes[symbol] = reversed(next[length]++, length);
        if (length > rootBits) {
            const unsigned prefix = codes[symbol] & (rootSize - 1);
            if (subtableBits[prefix] == 0) {
                prefixes[prefixCount++] = static_cast<std::uint16_t>(prefix);
            }
            subtableBits[prefix] = std::max<std::uint8_t>(subtableBits[prefix], length - rootBits);
        }
    }
    std::size_t used = rootSize;
    for (std::size_t i = 0; i < prefixCount; ++i) {
        const unsigned prefix = prefixes[i];
        const std::size_t size = std::size_t { 1 } << subtableBits[prefix];
        if (used + size > table.size()) {
            return false; // cannot happen for a complete code; refused rather than overrun
        }
        table[prefix] = makeEntry(static_cast<unsigned>(used), kSubtableFlag, subtableBits[prefix]) | rootBits;
        used += size;
    }
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        const unsigned length = lengths[symbol];
        if (length == 0) {
            continue;
        }
        const std::uint32_t meaning = meaningOf(alphabet, static_cast<unsigned>(symbol));
        if (length <= rootBits) {
            for (std::size_t at = codes[symbol]; at < rootSize; at += std::size_t { 1 } << length) {
                table[at] = meaning | length;
            }
            continue;
        }
        const std::uint32_t pointer = table[codes[symbol] & (rootSize - 1)];
        const std::size_t start = entryValue(pointer);
        const std::size_t size = std::size_t { 1 } << entryExtra(pointer);
        for (std::size_t at = codes[symbol] >> rootBits; at < size; at += std::size_t { 1 } << (length - rootBits)) {
            table[start + at] = meaning | (length - rootBits);
        }
    }
    return true;
}

struct FixedTables {
    FixedTables()
    {
        std::array<std::uint8_t, kLiteralCodes> literalLengths {};
        std::fill_n(literalLengths.begin(), 144, 8);
        std::fill_n(literalLengths.begin() + 144, 112, 9);
        std::fill_n(literalLengths.begin() + 256, 24, 7);
        std::fill_n(literalLengths.begin() + 280, 8, 8);
        std::array<std::uint8_t, kDistanceCodes> distanceLengths {};
        distanceLengths.fill(5);
        (void)buildTable(literalLengths, Alphabet::literals, MarkingDeflateDecoder::kLiteralRootBits, literals);
        (void)buildTable(distanceLengths, Alphabet::distances, MarkingDeflateDecoder::kDistanceRootBits, distances);
    }
    std::array<std::uint32_t, MarkingDeflateDecoder::kLiteralTableSize> literals {};
    std::array<std::uint32_t, MarkingDeflateDecoder::kDistanceTableSize> distances {};
};

const FixedTables& fixedTables()
{
    static const FixedTables tables;
    return tables;
}

std::uint64_t loadWord(const std::uint8_t* at)
{
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return word;
}

// Copies `length` bytes from `distance` back, in words: may write up to a
// word past the end (the caller leaves room for it).
[[gnu::always_inline]] inline void copyFast(std::uint8_t* to, std::size_t distance, std::size_t length)
{
    const std::uint8_t* from = to - distance;
    std::uint8_t* const end = to + length;
    if (distance >= sizeof(std::uint64_t)) {
        do {
            std::memcpy(to, from, sizeof(std::uint64_t));
            to += sizeof(std::uint64_t);
            from += sizeof(std::uint64_t);
        } while (to < end);
    } else if (distance == 1) {
        const std::uint64_t word = std::uint64_t { *from } * 0x0101010101010101ULL;
        do {
            std::memcpy(to, &word, sizeof word);
            to += sizeof word;
        } while (to < end);
    } else {
        do {
            *to++ = *from++;
        } while (to < end);
    }
}

[[gnu::always_inline]] inline void copyExact(std::uint8_t* to, std::size_t distance, std::size_t length)
{
    const std::uint8_t* from = to - distance;
    for (std::size_t i = 0; i < length; ++i) {
        to[i] = from[i];
    }
}

// One past the last byte of [begin, end) that is not 0, or `begin` for none.
std::size_t lastNonZero(const std::uint8_t* marks, std::size_t begin, std::size_t end)
{
    while (end - begin >= sizeof(std::uint64_t)) {
        std::uint64_t word = 0;
        std::memcpy(&word, marks + end - sizeof word, sizeof word);
        if (word != 0) {
            break;
        }
        end -= sizeof word;
    }
    while (end > begin && marks[end - 1] == 0) {
        --end;
    }
    return end;
}

// Zero bytes read past the input's end that put the position past it for sure
// (the bit buffer holds less than 64 bits).
constexpr std::uint64_t kSurelyPastEnd = 9;

[[gnu::always_inline]] inline void dropFrom(std::uint64_t& buffer, unsigned& count, unsigned bits)
{
    buffer >>= bits;
    count -= bits;
}

// The entry for the next code, its bits dropped.
[[gnu::always_inline]] inline std::uint32_t lookUp(
    const std::uint32_t* table, unsigned rootBits, std::uint64_t& buffer, unsigned& count)
{
    std::uint32_t entry = table[lowBits(buffer, rootBits)];
    if ((entry & kSubtableFlag) != 0) [[unlikely]] {
        dropFrom(buffer, count, rootBits);
        entry = table[entryValue(entry) + lowBits(buffer, entryExtra(entry))];
    }
    dropFrom(buffer, count, entryLength(entry));
    return entry;
}

// A length or distance: the entry's base and its extra bits.
[[gnu::always_inline]] inline unsigned takeExtra(std::uint32_t entry, std::uint64_t& buffer, unsigned& count)
{
    const unsigned extra = entryExtra(entry);
    const auto value = static_cast<unsigned>(lowBits(buffer, extra));
    dropFrom(buffer, count, extra);
    return entryValue(entry) + value;
}

// Copies bytes and their marks from `distance` back; true when a mark copied
// (or, in the fast form, one in the word after) is not 0.
template <bool kExact>
[[gnu::always_inline]] inline bool copyMarked(
    std::uint8_t* to, std::uint8_t* marksTo, std::size_t distance, std::size_t length)
{
    const std::uint8_t* from = to - distance;
    const std::uint8_t* marksFrom = marksTo - distance;
    std::uint64_t any = 0;
    if (!kExact && distance >= sizeof(std::uint64_t)) {
        for (std::size_t i = 0; i < length; i += sizeof(std::uint64_t)) {
            std::memcpy(to + i, from + i, sizeof(std::uint64_t));
            std::uint64_t marks = 0;
            std::memcpy(&marks, marksFrom + i, sizeof marks);
            std::memcpy(marksTo + i, &marks, sizeof marks);
            any |= marks;
        }
        return any != 0;
    }
    for (std::size_t i = 0; i < length; ++i) {
        to[i] = from[i];
        marksTo[i] = marksFrom[i];
        any |= marksTo[i];
    }
    return any != 0;
}

// A copy that reaches before the output: those bytes are marked with their
// window position. One past the last marked byte it wrote.
[[gnu::noinline]] std::size_t copyFromWindow(
    std::uint8_t* bytes, std::uint8_t* marks, std::size_t at, std::size_t distance, std::size_t length)
{
    for (std::size_t i = at; i < at + length; ++i) {
        if (i < distance) {
            const std::size_t position = kWindowSize + i - distance;
            bytes[i] = static_cast<std::uint8_t>(position);
            marks[i] = static_cast<std::uint8_t>(1 + (position >> kBitsPerByte));
        } else {
            bytes[i] = bytes[i - distance];
            marks[i] = marks[i - distance];
        }
    }
    return lastNonZero(marks, at, at + length);
}

} // namespace

enum class MarkingDeflateDecoder::Stop : unsigned char {
    endOfBlock,
    invalid,
    roomFull,
    nearRoomEnd,
    clean,
    inputEnded
};

// The bit buffer's refill on the symbol loop's copies of the state: a word
// at a time, byte by byte near the end of a stretch. False once the data runs
// on past the end of the input.
[[gnu::always_inline]] inline bool MarkingDeflateDecoder::refillBits(
    const std::uint8_t*& in, const std::uint8_t*& inEnd, std::uint64_t& buffer, unsigned& count)
{
    if (inEnd - in >= static_cast<std::ptrdiff_t>(sizeof(std::uint64_t))) [[likely]] {
        buffer |= loadWord(in) << count;
        in += (63 - count) / kBitsPerByte;
        count |= 56;
        return true;
    }
    _in = in;
    _bitBuffer = buffer;
    _bitCount = count;
    refillSlowly();
    in = _in;
    inEnd = _inEnd;
    buffer = _bitBuffer;
    count = _bitCount;
    return _phantomBytes < kSurelyPastEnd;
}

namespace {

// A match: bytes, and while marking their marks, from `distance` back; true
// when `lastMarked` (a bound on the last mark) moved.
template <bool kMarking, bool kCareful>
[[gnu::always_inline]] inline bool copyMatch(std::uint8_t* bytes, std::uint8_t* marks, std::size_t size,
    std::size_t distance, std::size_t length, std::size_t& lastMarked)
{
    if constexpr (kMarking) {
        if (distance > size) [[unlikely]] {
            lastMarked = copyFromWindow(bytes, marks, size, distance, length);
            return true;
        }
        if (copyMarked<kCareful>(bytes + size, marks + size, distance, length)) {
            // A bound: plainFrom() finds the last mark exactly when asked.
            lastMarked = size + length;
            return true;
        }
    } else if constexpr (kCareful) {
        copyExact(bytes + size, distance, length);
    } else {
        copyFast(bytes + size, distance, length);
    }
    return false;
}

} // namespace

// The loop over the symbols of a Huffman block, on local copies of the state
// (the output's stores could alias the members). kMarking: bytes get marks,
// and copies may reach before the output. kCareful: near the end of the room,
// every symbol is checked to fit and written exactly; else the room holds any
// symbol with its copy's slop.
template <bool kMarking, bool kCareful>
MarkingDeflateDecoder::Stop MarkingDeflateDecoder::decodeSymbols(std::size_t roomEnd)
{
    const std::uint8_t* in = _in;
    const std::uint8_t* inEnd = _inEnd;
    std::uint64_t buffer = _bitBuffer;
    unsigned count = _bitCount;
    std::uint8_t* const bytes = _bytes;
    std::uint8_t* const marks = _marks;
    std::size_t size = _size;
    std::size_t lastMarked = _lastMarked;
    const std::uint32_t* const literals = _literalTable;
    const std::uint32_t* const distances = _distanceTable;
    // One test a symbol: the loop leaves at `limit`, the end of the fast
    // room or where the window turns clean, whichever comes first.
    const std::size_t fastEnd = kCareful ? SIZE_MAX : roomEnd - kFastRoom;
    const auto limitFor
        = [fastEnd](std::size_t marked) { return kMarking ? std::min(fastEnd, marked + kWindowSize) : fastEnd; };
    std::size_t limit = limitFor(lastMarked);
    Stop stop {};
    for (;;) {
        if (size >= limit) {
            stop = kMarking && size - lastMarked >= kWindowSize ? Stop::clean : Stop::nearRoomEnd;
            break;
        }
        if (!refillBits(in, inEnd, buffer, count)) [[unlikely]] {
            stop = Stop::inputEnded; // the rest would be made up
            break;
        }
        // A symbol that does not fit is read again from here.
        const std::uint64_t bufferBefore = buffer;
        const unsigned countBefore = count;
        const std::uint32_t entry = lookUp(literals, kLiteralRootBits, buffer, count);
        if ((entry & kLiteralFlag) != 0) [[likely]] {
            if (kCareful && size >= roomEnd) {
                buffer = bufferBefore;
                count = countBefore;
                stop = Stop::roomFull;
                break;
            }
            bytes[size] = static_cast<std::uint8_t>(entryValue(entry));
            if constexpr (kMarking) {
                marks[size] = 0;
            }
            ++size;
            continue;
        }
        if ((entry & (kEndFlag | kInvalidFlag)) != 0) [[unlikely]] {
            stop = (entry & kEndFlag) != 0 ? Stop::endOfBlock : Stop::invalid;
            break;
        }
        const unsigned length = takeExtra(entry, buffer, count);
        const std::uint32_t distanceEntry = lookUp(distances, kDistanceRootBits, buffer, count);
        if ((distanceEntry & kInvalidFlag) != 0) [[unlikely]] {
            stop = Stop::invalid;
            break;
        }
        const unsigned distance = takeExtra(distanceEntry, buffer, count);
        if (kCareful && length > roomEnd - size) {
            buffer = bufferBefore;
            count = countBefore;
            stop = Stop::roomFull;
            break;
        }
        if (copyMatch<kMarking, kCareful>(bytes, marks, size, distance, length, lastMarked)) {
            limit = limitFor(lastMarked);
        }
        size += length;
    }
    _in = in;
    _inEnd = inEnd;
    _bitBuffer = buffer;
    _bitCount = count;
    _size = size;
    _lastMarked = lastMarked;
    const std::size_t written = std::min(roomEnd, size + (kCareful ? 0 : kCopySlop));
    _bytesWritten = std::max(_bytesWritten, written);
    if constexpr (kMarking) {
        _marksWritten = std::max(_marksWritten, written);
    }
    return stop;
}

std::size_t MarkingDeflateDecoder::plainFrom()
{
    _lastMarked = lastNonZero(_marks, 0, _lastMarked);
    return _lastMarked;
}

MarkingDeflateDecoder::MarkingDeflateDecoder(std::vector<InputStretch> stretches)
    : _stretches(std::move(stretches))
{ }

bool MarkingDeflateDecoder::restart(std::uint64_t bit, std::uint8_t* bytes, std::uint8_t* marks)
{
    const std::uint64_t byte = bit / kBitsPerByte;
    _stretch = _stretches.size();
    for (std::size_t i = 0; i < _stretches.size(); ++i) {
        const InputStretch& stretch = _stretches[i];
        if (byte >= stretch.offset && byte - stretch.offset < stretch.bytes.size()) {
            _stretch = i;
            break;
        }
    }
    if (_stretch == _stretches.size()) {
        return false;
    }
    const InputStretch& stretch = _stretches[_stretch];
    _in = stretch.bytes.data() + (byte - stretch.offset);
    _inEnd = stretch.bytes.data() + stretch.bytes.size();
    _bitBuffer = 0;
    _bitCount = 0;
    _phantomBytes = 0;
    refillSlowly();
    dropBits(static_cast<unsigned>(bit % kBitsPerByte));
    _bytes = bytes;
    _marks = marks;
    _size = 0;
    _lastMarked = 0;
    _marksEnd = 0;
    _bytesWritten = 0;
    _marksWritten = 0;
    _marking = true;
    _phase = Phase::header;
    _lastBlock = false;
    _storedLeft = 0;
    return true;
}

bool MarkingDeflateDecoder::nextStretch()
{
    if (_stretch + 1 >= _stretches.size()) {
        return false;
    }
    const InputStretch& current = _stretches[_stretch];
    const InputStretch& next = _stretches[_stretch + 1];
    if (next.offset != current.offset + current.bytes.size()) {
        return false; // a gap: the input ends here
    }
    ++_stretch;
    _in = next.bytes.data();
    _inEnd = next.bytes.data() + next.bytes.size();
    return true;
}

// Byte by byte, across stretches; past the end of the input, zero bytes
// (counted, so that whatever they decode to is known to be past the end).
void MarkingDeflateDecoder::refillSlowly()
{
    while (_bitCount <= 55) {
        while (_in == _inEnd && nextStretch()) { }
        if (_in == _inEnd) {
            ++_phantomBytes;
        } else {
            _bitBuffer |= std::uint64_t { *_in++ } << _bitCount;
        }
        _bitCount += kBitsPerByte;
    }
}

void MarkingDeflateDecoder::refill()
{
    if (_inEnd - _in >= static_cast<std::ptrdiff_t>(sizeof(std::uint64_t))) {
        _bitBuffer |= loadWord(_in) << _bitCount;
        _in += (63 - _bitCount) / kBitsPerByte;
        _bitCount |= 56;
        return;
    }
    refillSlowly();
}

void MarkingDeflateDecoder::dropBits(unsigned count)
{
    _bitBuffer >>= count;
    _bitCount -= count;
}

std::uint32_t MarkingDeflateDecoder::takeBits(unsigned count)
{
    if (_bitCount < count) {
        refill();
    }
    const auto value = static_cast<std::uint32_t>(lowBits(_bitBuffer, count));
    dropBits(count);
    return value;
}

std::uint64_t MarkingDeflateDecoder::position() const
{
    const InputStretch& stretch = _stretches[_stretch];
    const std::uint64_t byte = stretch.offset + static_cast<std::uint64_t>(_in - stretch.bytes.data());
    return (byte + _phantomBytes) * kBitsPerByte - _bitCount;
}

std::uint64_t MarkingDeflateDecoder::bit() const
{
    return position();
}

bool MarkingDeflateDecoder::pastInputEnd() const
{
    if (_phantomBytes == 0) {
        return false;
    }
    const InputStretch& stretch = _stretches[_stretch];
    return position() > (stretch.offset + stretch.bytes.size()) * kBitsPerByte;
}

MarkingDeflateDecoder::Halt MarkingDeflateDecoder::failure() const
{
    return pastInputEnd() ? Halt::inputEnded : Halt::failed;
}

MarkingDeflateDecoder::Halt MarkingDeflateDecoder::decode(std::size_t roomEnd)
{
    for (;;) {
        switch (_phase) {
        case Phase::header:
            if (_lastBlock) {
                return Halt::lastBlockEnded; // nothing follows the last block
            }
            if (const std::optional<Halt> halt = startBlock()) {
                return *halt;
            }
            break;
        case Phase::stored:
            return copyStored(roomEnd);
        case Phase::huffman:
            return decodeHuffman(roomEnd);
        }
    }
}

// Reads a block header and sets up its decoding; nothing means: go on.
std::optional<MarkingDeflateDecoder::Halt> MarkingDeflateDecoder::startBlock()
{
    refill();
    _lastBlock = takeBits(1) != 0;
    switch (takeBits(2)) {
    case 0: {
        dropBits(_bitCount % kBitsPerByte);
        refill();
        const std::uint32_t length = takeBits(16);
        const std::uint32_t complement = takeBits(16);
        if (pastInputEnd()) {
            return Halt::inputEnded;
        }
        if ((length ^ complement) != 0xffff) {
            return Halt::failed;
        }
        _storedLeft = length;
        _phase = Phase::stored;
        return std::nullopt;
    }
    case 1:
        _literalTable = fixedTables().literals.data();
        _distanceTable = fixedTables().distances.data();
        _phase = Phase::huffman;
        return pastInputEnd() ? std::optional(Halt::inputEnded) : std::nullopt;
    case 2:
        return readDynamicHeader();
    default:
        return failure();
    }
}

std::optional<MarkingDeflateDecoder::Halt> MarkingDeflateDecoder::readDynamicHeader()
{
    refill();
    const unsigned literalCount = takeBits(5) + 257;
    const unsigned distanceCount = takeBits(5) + 1;
    const unsigned codeLengthCount = takeBits(4) + 4;
    if (literalCount > 286 || distanceCount > 30) {
        return failure();
    }
    std::array<std::uint8_t, kCodeLengthOrder.size()> codeLengthLengths {};
    for (unsigned i = 0; i < codeLengthCount; ++i) {
        codeLengthLengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(takeBits(3));
    }
    const unsigned total = literalCount + distanceCount;
    std::array<std::uint32_t, 1U << 7> codeLengthTable {};
    if (std::all_of(codeLengthLengths.begin(), codeLengthLengths.end(), [](std::uint8_t l) { return l == 0; })) {
        // zlib reads every length as 0 from one bit each, then misses the end-of-block code.
        for (unsigned i = 0; i < total; ++i) {
            (void)takeBits(1);
        }
        return failure();
    }
    if (!buildTable(codeLengthLengths, Alphabet::codeLengths, 7, codeLengthTable)) {
        return failure();
    }
    std::array<std::uint8_t, kLiteralCodes + kDistanceCodes> lengths {};
    unsigned have = 0;
    while (have < total) {
        if (_bitCount < 16) {
            refill();
        }
        const std::uint32_t entry = codeLengthTable[lowBits(_bitBuffer, 7)];
        dropBits(entryLength(entry));
        const unsigned symbol = entryValue(entry);
        if (symbol < 16) {
            lengths[have++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        unsigned repeat = 0;
        std::uint8_t value = 0;
        if (symbol == 16) {
            repeat = 3 + takeBits(2);
            if (have == 0) {
                return failure();
            }
            value = lengths[have - 1];
        } else {
            repeat = symbol == 17 ? 3 + takeBits(3) : 11 + takeBits(7);
        }
        if (repeat > total - have) {
            return failure();
        }
        std::fill_n(lengths.begin() + have, repeat, value);
        have += repeat;
    }
    if (pastInputEnd()) {
        return Halt::inputEnded;
    }
    if (lengths[kEndOfBlock] == 0
        || !buildTable(std::span(lengths).first(literalCount), Alphabet::literals, kLiteralRootBits, _literals)
        || !buildTable(std::span(lengths).subspan(literalCount, distanceCount), Alphabet::distances, kDistanceRootBits,
            _distances)) {
        return Halt::failed;
    }
    _literalTable = _literals.data();
    _distanceTable = _distances.data();
    _phase = Phase::huffman;
    return std::nullopt;
}

MarkingDeflateDecoder::Halt MarkingDeflateDecoder::copyStored(std::size_t roomEnd)
{
    while (_storedLeft > 0) {
        if (_size >= roomEnd) {
            return pastInputEnd() ? Halt::inputEnded : Halt::roomFull;
        }
        if (_bitCount >= kBitsPerByte) {
            // What the bit buffer holds goes first.
            _bytes[_size] = static_cast<std::uint8_t>(_bitBuffer);
            if (_marking) {
                _marks[_size] = 0;
            }
            dropBits(kBitsPerByte);
            ++_size;
            --_storedLeft;
            continue;
        }
        _bitBuffer = 0;
        _bitCount = 0;
        if (_in == _inEnd && !nextStretch()) {
            return Halt::inputEnded;
        }
        const std::size_t n = std::min({ _storedLeft, static_cast<std::size_t>(_inEnd - _in), roomEnd - _size });
        std::memcpy(_bytes + _size, _in, n);
        if (_marking) {
            std::memset(_marks + _size, 0, n);
        }
        _in += n;
        _size += n;
        _storedLeft -= n;
    }
    _bytesWritten = std::max(_bytesWritten, _size);
    if (_marking) {
        _marksWritten = std::max(_marksWritten, _size);
        if (_size - _lastMarked >= kWindowSize) {
            _marking = false;
            _marksEnd = _size;
        }
    }
    return afterBlock();
}

MarkingDeflateDecoder::Halt MarkingDeflateDecoder::decodeHuffman(std::size_t roomEnd)
{
    for (;;) {
        const bool careful = roomEnd - _size <= kFastRoom;
        Stop stop {};
        if (_marking) {
            stop = careful ? decodeSymbols<true, true>(roomEnd) : decodeSymbols<true, false>(roomEnd);
        } else {
            stop = careful ? decodeSymbols<false, true>(roomEnd) : decodeSymbols<false, false>(roomEnd);
        }
        switch (stop) {
        case Stop::nearRoomEnd:
            break;
        case Stop::clean:
            _marking = false;
            _marksEnd = _size;
            break;
        case Stop::endOfBlock:
            return afterBlock();
        case Stop::invalid:
            return failure();
        case Stop::roomFull:
            return pastInputEnd() ? Halt::inputEnded : Halt::roomFull;
        case Stop::inputEnded:
            return Halt::inputEnded;
        }
    }
}

MarkingDeflateDecoder::Halt MarkingDeflateDecoder::afterBlock()
{
    if (pastInputEnd()) {
        return Halt::inputEnded;
    }
    _phase = Phase::header;
    return _lastBlock ? Halt::lastBlockEnded : Halt::blockEnded;
}

} // namespace ufw::detail

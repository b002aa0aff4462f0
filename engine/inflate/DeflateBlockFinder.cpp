#include "DeflateBlockFinder.h"

#include <array>
#include <bit>
#include <cstring>

namespace ufw::detail {
namespace {

constexpr unsigned kBitsPerByte = 8;
constexpr unsigned kMaximumLiteralLengthCodes = 286;
constexpr unsigned kMaximumDistanceCodes = 30;
constexpr unsigned kCodeLengthCodes = 19;
constexpr unsigned kMaximumCodeLengthBits = 7;
constexpr unsigned kMaximumCodeBits = 15;
constexpr unsigned kEndOfBlock = 256;
constexpr std::array<std::uint8_t, kCodeLengthCodes> kCodeLengthOrder
    = { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };

// Reads bits least significant first; past the end it reports running out.
class BitCursor {
public:
    BitCursor(std::span<const std::uint8_t> bytes, std::uint64_t bit)
        : _bytes(bytes)
        , _bit(bit)
    { }

    // Up to 57 bits.
    [[nodiscard]] std::uint64_t peek(unsigned count)
    {
        const std::uint64_t byte = _bit / kBitsPerByte;
        std::uint64_t word = 0;
        if (byte + sizeof word <= _bytes.size()) {
            std::memcpy(&word, _bytes.data() + byte, sizeof word);
        } else {
            for (std::uint64_t i = byte; i < _bytes.size() && i < byte + sizeof word; ++i) {
                word |= static_cast<std::uint64_t>(_bytes[i]) << ((i - byte) * kBitsPerByte);
            }
        }
        if ((_bit + count + kBitsPerByte - 1) / kBitsPerByte > _bytes.size()) {
            _ranOut = true;
        }
        return (word >> (_bit % kBitsPerByte)) & ((std::uint64_t { 1 } << count) - 1);
    }
    [[nodiscard]] std::uint64_t take(unsigned count)
    {
        const std::uint64_t value = peek(count);
        _bit += count;
        return value;
    }
    void skip(unsigned count) { _bit += count; }
    [[nodiscard]] bool ranOut() const { return _ranOut; }

private:
    std::span<const std::uint8_t> _bytes;
    std::uint64_t _bit;
    bool _ranOut = false;
};

// What zlib's table builder accepts: not over-subscribed, and complete unless
// `incompleteAllowed` and at most one code of length 1 is missing.
enum class CodeShape { complete, incompleteSingle, empty, invalid };

CodeShape shapeOf(const std::uint8_t* lengths, unsigned count, unsigned maximumBits)
{
    std::array<unsigned, kMaximumCodeBits + 1> perLength {};
    unsigned longest = 0;
    for (unsigned i = 0; i < count; ++i) {
        ++perLength[lengths[i]];
        longest = lengths[i] > longest ? lengths[i] : longest;
    }
    if (longest == 0) {
        return CodeShape::empty;
    }
    long left = 1;
    for (unsigned length = 1; length <= maximumBits; ++length) {
        left = left * 2 - static_cast<long>(perLength[length]);
        if (left < 0) {
            return CodeShape::invalid;
        }
    }
    if (left == 0) {
        return CodeShape::complete;
    }
    return longest == 1 ? CodeShape::incompleteSingle : CodeShape::invalid;
}

bool dynamicHeaderFits(std::span<const std::uint8_t> bytes, std::uint64_t bit)
{
    BitCursor cursor(bytes, bit);
    const std::uint64_t fixed = cursor.take(17);
    // BFINAL 0 (a last block ends a member: never searched for), BTYPE 2.
    if ((fixed & 7) != 4) {
        return false;
    }
    const unsigned literalCodes = 257 + static_cast<unsigned>((fixed >> 3) & 31);
    const unsigned distanceCodes = 1 + static_cast<unsigned>((fixed >> 8) & 31);
    const unsigned lengthCodes = 4 + static_cast<unsigned>((fixed >> 13) & 15);
    if (literalCodes > kMaximumLiteralLengthCodes || distanceCodes > kMaximumDistanceCodes) {
        return false;
    }
    std::array<std::uint8_t, kCodeLengthCodes> codeLengthLengths {};
    const std::uint64_t packed = cursor.take(3 * lengthCodes);
    unsigned kraft = 0;
    for (unsigned i = 0; i < lengthCodes; ++i) {
        const auto length = static_cast<std::uint8_t>((packed >> (3 * i)) & 7);
        codeLengthLengths[kCodeLengthOrder[i]] = length;
        if (length != 0) {
            kraft += 1U << (kMaximumCodeLengthBits - length);
        }
    }
    if (kraft != 1U << kMaximumCodeLengthBits || cursor.ranOut()) {
        return false;
    }
    // The code-length code as a table indexed by the next 7 bits (bit-reversed codes).
    std::array<std::uint8_t, 1U << kMaximumCodeLengthBits> symbolOf {};
    std::array<std::uint8_t, 1U << kMaximumCodeLengthBits> lengthOf {};
    {
        unsigned code = 0;
        for (unsigned length = 1; length <= kMaximumCodeLengthBits; ++length) {
            for (unsigned symbol = 0; symbol < kCodeLengthCodes; ++symbol) {
                if (codeLengthLengths[symbol] != length) {
                    continue;
                }
                unsigned reversed = 0;
                for (unsigned b = 0; b < length; ++b) {
                    reversed |= ((code >> b) & 1) << (length - 1 - b);
                }
                for (unsigned fill = reversed; fill < (1U << kMaximumCodeLengthBits); fill += 1U << length) {
                    symbolOf[fill] = static_cast<std::uint8_t>(symbol);
                    lengthOf[fill] = static_cast<std::uint8_t>(length);
                }
                ++code;
            }
            code <<= 1;
        }
    }
    std::array<std::uint8_t, kMaximumLiteralLengthCodes + kMaximumDistanceCodes> lengths {};
    const unsigned total = literalCodes + distanceCodes;
    unsigned filled = 0;
    while (filled < total) {
        const auto index = static_cast<unsigned>(cursor.peek(kMaximumCodeLengthBits));
        cursor.skip(lengthOf[index]);
        const unsigned symbol = symbolOf[index];
        unsigned repeat = 0;
        std::uint8_t value = 0;
        if (symbol < 16) {
            lengths[filled++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        if (symbol == 16) {
            if (filled == 0) {
                return false;
            }
            value = lengths[filled - 1];
            repeat = 3 + static_cast<unsigned>(cursor.take(2));
        } else if (symbol == 17) {
            repeat = 3 + static_cast<unsigned>(cursor.take(3));
        } else {
            repeat = 11 + static_cast<unsigned>(cursor.take(7));
        }
        if (filled + repeat > total) {
            return false;
        }
        for (unsigned i = 0; i < repeat; ++i) {
            lengths[filled++] = value;
        }
    }
    if (cursor.ranOut() || lengths[kEndOfBlock] == 0) {
        return false;
    }
    const CodeShape literals = shapeOf(lengths.data(), literalCodes, kMaximumCodeBits);
    if (literals == CodeShape::invalid || literals == CodeShape::empty) {
        return false;
    }
    return shapeOf(lengths.data() + literalCodes, distanceCodes, kMaximumCodeBits) != CodeShape::invalid;
}

// A stored block header at `bit`: zero header bits and padding, LEN and NLEN.
std::optional<BlockStartCandidate> storedHeaderAt(std::span<const std::uint8_t> bytes, std::uint64_t bit)
{
    const std::uint64_t lenByte = (bit + 3 + kBitsPerByte - 1) / kBitsPerByte;
    if (lenByte + 4 > bytes.size()) {
        return std::nullopt;
    }
    BitCursor cursor(bytes, bit);
    const auto zeroBits = static_cast<unsigned>(lenByte * kBitsPerByte - bit);
    if (cursor.peek(zeroBits) != 0) {
        return std::nullopt;
    }
    const auto length = static_cast<unsigned>(bytes[lenByte] | bytes[lenByte + 1] << 8);
    const auto complement = static_cast<unsigned>(bytes[lenByte + 2] | bytes[lenByte + 3] << 8);
    if ((length ^ complement) != 0xffff) {
        return std::nullopt;
    }
    return BlockStartCandidate { bit, lenByte * kBitsPerByte - 3, true };
}

struct FilterTables {
    FilterTables()
    {
        // The Kraft sums (in units of 2^-7) of four 3-bit code lengths at once.
        for (unsigned four = 0; four < kraftOfFour.size(); ++four) {
            unsigned sum = 0;
            for (unsigned i = 0; i < 4; ++i) {
                const unsigned length = (four >> (3 * i)) & 7;
                sum += length != 0 ? 1U << (kMaximumCodeLengthBits - length) : 0;
            }
            kraftOfFour[four] = static_cast<std::uint16_t>(sum);
        }
    }
    std::array<std::uint16_t, 1U << 12> kraftOfFour {};
};

const FilterTables& filterTables()
{
    static const FilterTables tables;
    return tables;
}

std::uint64_t wordAt(const std::uint8_t* bytes)
{
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Whether the code-length code of the dynamic header at `bit` is complete, as
// zlib insists: HCLEN and its lengths, read with two loads and table lookups.
// Needs 16 bytes from the byte holding `bit`.
bool codeLengthCodeComplete(
    const std::uint8_t* bytes, std::uint64_t bit, std::uint64_t head, const FilterTables& tables)
{
    const unsigned count = 4 + static_cast<unsigned>((head >> 13) & 15);
    const std::uint64_t at = bit + 17;
    std::uint64_t packed = wordAt(bytes + at / kBitsPerByte) >> (at % kBitsPerByte);
    packed &= (std::uint64_t { 1 } << (3 * count)) - 1; // at most 57 bits
    unsigned kraft = 0;
    for (unsigned group = 0; group < 5; ++group) {
        kraft += tables.kraftOfFour[(packed >> (12 * group)) & 0xfff];
    }
    return kraft == 1U << kMaximumCodeLengthBits;
}

// A stored header at `bit` given the 64 bits from it: zero bits up to the byte
// holding LEN, then LEN and NLEN.
bool storedHeaderFits(std::uint64_t bit, std::uint64_t bits)
{
    const auto zeroBits = static_cast<unsigned>((bit + 3 + kBitsPerByte - 1) / kBitsPerByte * kBitsPerByte - bit);
    if ((bits & ((std::uint64_t { 1 } << zeroBits) - 1)) != 0) {
        return false;
    }
    const auto length = static_cast<unsigned>((bits >> zeroBits) & 0xffff);
    const auto complement = static_cast<unsigned>((bits >> (zeroBits + 16)) & 0xffff);
    return (length ^ complement) == 0xffff;
}

} // namespace

std::optional<BlockStartCandidate> blockStartAt(std::span<const std::uint8_t> bytes, std::uint64_t bit)
{
    if (bit >= bytes.size() * std::uint64_t { kBitsPerByte }) {
        return std::nullopt;
    }
    BitCursor cursor(bytes, bit);
    const std::uint64_t head = cursor.peek(13);
    if ((head & 7) == 0) {
        return storedHeaderAt(bytes, bit);
    }
    if ((head & 7) != 4 || ((head >> 3) & 31) > 29 || ((head >> 8) & 31) > 29) {
        return std::nullopt;
    }
    if (dynamicHeaderFits(bytes, bit)) {
        return BlockStartCandidate { bit, bit, false };
    }
    return std::nullopt;
}

namespace {

// Of the 64 bits from `bits` (lo, then hi above it), those at which a
// candidate may start as far as its first 13 bits tell: a non-final dynamic
// header with both code counts in range, all at once with shifts and masks.
std::uint64_t dynamicHeads(std::uint64_t lo, std::uint64_t hi)
{
    const auto from = [lo, hi](unsigned k) { return (lo >> k) | (hi << (64 - k)); };
    // BFINAL 0, BTYPE 2; HLIT and HDIST are at most 29: not 30 or 31, whose four high bits are all set.
    return ~lo & ~from(1) & from(2) & ~(from(4) & from(5) & from(6) & from(7))
        & ~(from(9) & from(10) & from(11) & from(12));
}

// Of the 64 bits from a byte boundary, those at which a stored header may
// start: zeros from there up to the byte that holds LEN (its header bits and
// padding), the next byte too where the header bits reach into it.
std::uint64_t storedHeads(std::uint64_t lo, std::uint64_t hi)
{
    constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
    // Every bit below the highest set bit of its byte is set too: what is left clear is zeros to the byte's end.
    std::uint64_t smeared = lo;
    smeared |= (smeared >> 1) & (kEachByte * 0x7f);
    smeared |= (smeared >> 2) & (kEachByte * 0x3f);
    smeared |= (smeared >> 4) & (kEachByte * 0x0f);
    const std::uint64_t zerosToByteEnd = ~smeared;
    // The low bit of each byte set where the byte after it is all zeros.
    const std::uint64_t nextByteZero = ((zerosToByteEnd >> 8) & kEachByte) | ((hi & 0xff) == 0 ? kEachByte << 56 : 0);
    // Header bits start at 6 or 7 of a byte: they reach into the next one.
    return zerosToByteEnd & ((kEachByte * 0x3f) | ((nextByteZero * 0xff) & (kEachByte * 0xc0)));
}

} // namespace

std::optional<BlockStartCandidate> findBlockStart(
    std::span<const std::uint8_t> bytes, std::uint64_t fromBit, std::uint64_t untilBit)
{
    const std::uint64_t end = std::min<std::uint64_t>(untilBit, bytes.size() * std::uint64_t { kBitsPerByte });
    // 64 bits at a time where every load stays inside `bytes` (two words for
    // the masks, 16 bytes from a candidate for its checks); the last bytes
    // one bit at a time.
    constexpr std::size_t kFilterReach = 24;
    constexpr unsigned kWordBits = 64;
    const std::uint64_t filteredEnd = bytes.size() > kFilterReach
        ? std::min<std::uint64_t>(end, (bytes.size() - kFilterReach) * std::uint64_t { kBitsPerByte })
        : 0;
    const FilterTables& tables = filterTables();
    const std::uint8_t* data = bytes.data();
    for (std::uint64_t base = fromBit / kBitsPerByte * kBitsPerByte; base < filteredEnd; base += kWordBits) {
        const std::uint64_t lo = wordAt(data + base / kBitsPerByte);
        const std::uint64_t hi = wordAt(data + base / kBitsPerByte + sizeof lo);
        const std::uint64_t stored = storedHeads(lo, hi);
        std::uint64_t candidates = dynamicHeads(lo, hi) | stored;
        if (base < fromBit) {
            candidates &= ~std::uint64_t { 0 } << (fromBit - base);
        }
        if (filteredEnd - base < kWordBits) {
            candidates &= (std::uint64_t { 1 } << (filteredEnd - base)) - 1;
        }
        while (candidates != 0) {
            const auto offset = static_cast<unsigned>(std::countr_zero(candidates));
            candidates &= candidates - 1;
            const std::uint64_t bit = base + offset;
            const std::uint64_t bits = wordAt(data + bit / kBitsPerByte) >> (bit % kBitsPerByte);
            if (((stored >> offset) & 1) != 0) {
                if (storedHeaderFits(bit, bits)) {
                    return storedHeaderAt(bytes, bit);
                }
            } else if (codeLengthCodeComplete(data, bit, bits, tables) && dynamicHeaderFits(bytes, bit)) {
                return BlockStartCandidate { bit, bit, false };
            }
        }
    }
    for (std::uint64_t bit = std::max(fromBit, filteredEnd); bit < end; ++bit) {
        if (auto candidate = blockStartAt(bytes, bit)) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace ufw::detail

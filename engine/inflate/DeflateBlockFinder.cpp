#include "DeflateBlockFinder.h"

#include <array>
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

} // namespace

std::optional<BlockStartCandidate> findBlockStart(
    std::span<const std::uint8_t> bytes, std::uint64_t fromBit, std::uint64_t untilBit)
{
    const std::uint64_t end = std::min<std::uint64_t>(untilBit, bytes.size() * std::uint64_t { kBitsPerByte });
    for (std::uint64_t bit = fromBit; bit < end; ++bit) {
        BitCursor cursor(bytes, bit);
        const std::uint64_t head = cursor.peek(13);
        if ((head & 7) == 0) {
            if (auto stored = storedHeaderAt(bytes, bit)) {
                return stored;
            }
            continue;
        }
        if ((head & 7) != 4 || ((head >> 3) & 31) > 29 || ((head >> 8) & 31) > 29) {
            continue;
        }
        if (dynamicHeaderFits(bytes, bit)) {
            return BlockStartCandidate { bit, bit, false };
        }
    }
    return std::nullopt;
}

} // namespace ufw::detail

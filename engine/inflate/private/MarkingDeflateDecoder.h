#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ufw::detail {

// A stretch of compressed input at its offset in the stream.
struct InputStretch {
    std::uint64_t offset = 0;
    std::span<const std::uint8_t> bytes;
};

// A decoder of raw deflate data that starts at any bit without the 32 KiB
// window before it. Each output byte gets a mark as SpeculativeChunk keeps
// them: 0 for a byte known as it is, m > 0 for a copy of window position
// (m - 1) << 8 | byte (the byte 32768 - p before the output's start). Copies
// from the output take the marks with the bytes. Once the last 32 KiB of
// output hold no mark, no later byte can get one: from there on it writes the
// bytes alone. It stops at every block end, so that the caller knows each
// block boundary, and accepts and refuses exactly what zlib does.
class MarkingDeflateDecoder {
public:
    static constexpr std::size_t kWindowSize = 32768;

    enum class Halt {
        blockEnded, // right after a block that was not the last
        lastBlockEnded, // right after the last block
        roomFull, // inside a block: the next symbol does not fit in the room
        inputEnded, // the data runs past the end of the input
        failed, // damaged data
    };

    // `stretches`: consecutive parts of the stream, in order (no gaps).
    explicit MarkingDeflateDecoder(std::vector<InputStretch> stretches);

    // Starts anew at `bit` of the stream (counted from offset 0), writing
    // output from index 0 of `bytes` and `marks` (as large as the room the
    // calls give). False when `bit` lies outside the input.
    [[nodiscard]] bool restart(std::uint64_t bit, std::uint8_t* bytes, std::uint8_t* marks);

    // Decodes on up to the end of the current block, writing no byte at or
    // past `roomEnd` (an index of the output).
    [[nodiscard]] Halt decode(std::size_t roomEnd);

    // Bytes decoded so far.
    [[nodiscard]] std::size_t size() const { return _size; }
    // One past the last byte that holds a mark (0: none).
    [[nodiscard]] std::size_t plainFrom();
    // Marks are written for [0, marksEnd()): bytes from there on have none.
    [[nodiscard]] std::size_t marksEnd() const { return _marking ? _size : _marksEnd; }
    // How far `bytes` and `marks` may have been written (whole words past the size).
    [[nodiscard]] std::size_t bytesWritten() const { return _bytesWritten; }
    [[nodiscard]] std::size_t marksWritten() const { return _marksWritten; }
    // The bit reached: after blockEnded or lastBlockEnded, the block boundary.
    [[nodiscard]] std::uint64_t bit() const;
    // The last 32 KiB of output copy nothing from the unknown window.
    [[nodiscard]] bool isClean() const { return !_marking; }

    // Primary table bits of the two codes, and the most entries a table may need.
    static constexpr unsigned kLiteralRootBits = 11;
    static constexpr unsigned kDistanceRootBits = 9;
    static constexpr std::size_t kLiteralTableSize = (1U << kLiteralRootBits) + 144 * 16;
    static constexpr std::size_t kDistanceTableSize = (1U << kDistanceRootBits) + 15 * 64;

private:
    enum class Phase { header, stored, huffman };
    enum class Stop : unsigned char;
    template <bool kMarking, bool kCareful> [[nodiscard]] Stop decodeSymbols(std::size_t roomEnd);

    [[nodiscard]] std::optional<Halt> startBlock();
    [[nodiscard]] std::optional<Halt> readDynamicHeader();
    [[nodiscard]] Halt copyStored(std::size_t roomEnd);
    [[nodiscard]] Halt decodeHuffman(std::size_t roomEnd);
    [[nodiscard]] Halt afterBlock();
    [[nodiscard]] Halt failure() const;

    void refill();
    void refillSlowly();
    bool refillBits(const std::uint8_t*& in, const std::uint8_t*& inEnd, std::uint64_t& buffer, unsigned& count);
    [[nodiscard]] std::uint64_t position() const;
    [[nodiscard]] bool pastInputEnd() const;
    void dropBits(unsigned count);
    [[nodiscard]] std::uint32_t takeBits(unsigned count);
    [[nodiscard]] bool nextStretch();

    std::vector<InputStretch> _stretches;
    std::size_t _stretch = 0;
    const std::uint8_t* _in = nullptr;
    const std::uint8_t* _inEnd = nullptr;
    std::uint64_t _bitBuffer = 0;
    unsigned _bitCount = 0;
    std::uint64_t _phantomBytes = 0; // zero bytes read past the end of the input

    std::uint8_t* _bytes = nullptr;
    std::uint8_t* _marks = nullptr;
    std::size_t _size = 0;
    std::size_t _lastMarked = 0; // at or past one past the last mark
    std::size_t _marksEnd = 0;
    std::size_t _bytesWritten = 0;
    std::size_t _marksWritten = 0;
    bool _marking = true;

    Phase _phase = Phase::header;
    bool _lastBlock = false;
    std::size_t _storedLeft = 0;
    const std::uint32_t* _literalTable = nullptr;
    const std::uint32_t* _distanceTable = nullptr;
    std::array<std::uint32_t, kLiteralTableSize> _literals {};
    std::array<std::uint32_t, kDistanceTableSize> _distances {};
};

} // namespace ufw::detail

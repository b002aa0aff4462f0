#pragma once

#include "CompressedChunk.h"
#include "DeflateBlockFinder.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace ufw::detail {

// Deflate data decoded from a block start without knowing the 32 KiB that came
// before. Some output bytes may be copies from that unknown window: for each
// byte before `plainFrom`, `marks` says which (0: the byte in `bytes` is what
// it is; m > 0: the byte is window position (m - 1) << 8 | bytes[i], the byte
// 32768 - p before the first byte of this output). From `plainFrom` on, no
// byte owes anything to the window and `marks` holds nothing.
struct SpeculativeChunk {
    static constexpr std::size_t kWindowSize = 32768;

    bool usable = false; // false: no block start found or confirmed
    BlockStartCandidate start; // the bits decoding may have started from
    std::uint64_t endBit = 0; // the block boundary decoding stopped at
    bool memberEnded = false; // the last block ended at endBit
    std::unique_ptr<std::uint8_t[]> bytes;
    std::unique_ptr<std::uint8_t[]> marks; // as large as `bytes`
    std::size_t size = 0;
    std::size_t touched = 0; // how far `bytes` has ever been written (also past `size`)
    std::size_t marksTouched = 0; // the same for `marks`
    std::size_t marksHeld = 0; // bytes of `marks` reserved in the budget
    std::size_t plainFrom = 0;
    std::uint32_t plainCrc = 0; // CRC-32 of bytes [plainFrom, size)
};

// Decoded bytes all workers together may hold at once; shared between threads.
class OutputBudget {
public:
    explicit OutputBudget(std::size_t limit)
        : _limit(limit)
    { }
    [[nodiscard]] bool reserve(std::size_t bytes)
    {
        std::size_t held = _held.load(std::memory_order_relaxed);
        do {
            if (bytes > _limit - held) {
                return false;
            }
        } while (!_held.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
        return true;
    }
    void release(std::size_t bytes) { _held.fetch_sub(bytes, std::memory_order_relaxed); }

private:
    std::size_t _limit;
    std::atomic<std::size_t> _held { 0 };
};

struct SpeculationLimits {
    std::size_t maximumOutput = 0; // bytes: the size of the pool's buffers (output and marks)
    // End the result at the first block boundary reached once the last 32 KiB
    // of output copy nothing from the unknown window (the caller goes on from
    // there with a decoder that knows that window).
    bool stopOnceClean = false;
};

// Decodes from the first confirmed block start in [searchFromBit,
// searchUntilBit) of `input` (or from `knownStart`) to the first block boundary
// at or after `stopBit`, or as far as the input and the limits allow, ending at
// a block boundary. The bytes of the result stay reserved in `budget` (its
// holder releases result.size + result.marksHeld); gives up when the budget
// runs out, or early once `cancelled` is raised.
[[nodiscard]] SpeculativeChunk decodeSpeculatively(const ChunkSequence& input, std::uint64_t searchFromBit,
    std::uint64_t searchUntilBit, std::optional<BlockStartCandidate> knownStart, std::uint64_t stopBit,
    const SpeculationLimits& limits, BufferPool& outputBuffers, OutputBudget& budget,
    const std::atomic<bool>& cancelled);

} // namespace ufw::detail

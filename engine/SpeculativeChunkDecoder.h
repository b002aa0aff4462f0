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
// before. Some output bytes may be copies from that unknown window: their
// places are listed with the window position p each came from (the byte
// 32768 - p before the first byte of this output); their own value in `bytes`
// means nothing. From `plainFrom` on, no byte owes anything to the window.
struct SpeculativeChunk {
    static constexpr std::size_t kWindowSize = 32768;

    bool usable = false; // false: no block start found or confirmed
    BlockStartCandidate start; // the bits decoding may have started from
    std::uint64_t endBit = 0; // the block boundary decoding stopped at
    bool memberEnded = false; // the last block ended at endBit
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    std::vector<std::uint32_t> referenceAt; // ascending
    std::vector<std::uint16_t> referencePosition;
    std::size_t plainFrom = 0;
    std::uint32_t plainCrc = 0; // CRC-32 of bytes [plainFrom, size)
};

struct SpeculationLimits {
    std::size_t maximumOutput = 0; // bytes: the size of the pool's buffers
    std::size_t maximumReferences = 0;
};

// Decodes from the first confirmed block start in [searchFromBit,
// searchUntilBit) of `input` (or from `knownStart`) to the first block boundary
// at or after `stopBit`, or as far as the input and the limits allow, ending at
// a block boundary. Gives up early once `cancelled` is raised.
[[nodiscard]] SpeculativeChunk decodeSpeculatively(const ChunkSequence& input, std::uint64_t searchFromBit,
    std::uint64_t searchUntilBit, std::optional<BlockStartCandidate> knownStart, std::uint64_t stopBit,
    const SpeculationLimits& limits, BufferPool& outputBuffers, const std::atomic<bool>& cancelled);

} // namespace ufw::detail

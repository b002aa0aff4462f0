#pragma once

#include "CompressedChunk.h"
#include "SpeculativeChunkDecoder.h"

#include <atomic>
#include <cstdint>

namespace ufw::detail {

// Decodes a piece on from `result.endBit`, a block boundary after which the
// whole window is known: the last 32 KiB of `result` hold no marks, or (with
// fewer bytes) `result` starts where its member's data does. The bytes are
// appended to `result` (their CRC-32 to plainCrc, their room reserved in
// `budget`), and the result ends:
// - with ISA-L, at the first block start the search finds from `stopBit` on,
//   where the piece after this one starts too, when ISA-L given the input up
//   to that start stops exactly at a block boundary there;
// - otherwise (no such start, ISA-L missing, or it does not stop there), with
//   zlib at the first block boundary at or after `stopBit`, or at the last
//   boundary before damage, the end of the input or the limits;
// - in either case at the end of the member's last block when it comes first.
// False when neither decoder got past `result.endBit`: `result` is as it was.
bool decodeOnWithKnownWindow(const ChunkSequence& input, std::uint64_t stopBit, SpeculativeChunk& result,
    const SpeculationLimits& limits, OutputBudget& budget, const std::atomic<bool>& cancelled);

} // namespace ufw::detail

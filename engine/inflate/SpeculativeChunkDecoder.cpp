#include "SpeculativeChunkDecoder.h"

#include "Crc32.h"
#include "MarkingDeflateDecoder.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <utility>

namespace ufw::detail {
namespace {

constexpr unsigned kBitsPerByte = 8;
// Output room per step: the budget holds what a step may write.
constexpr std::size_t kMarkingRoom = 256 * 1024;
constexpr std::size_t kPlainRoom = 1024 * 1024;
// Lookahead a dynamic block header may need: (286 + 30) code lengths of at most 14 bits each, and more.
constexpr std::size_t kHeaderMargin = 1024;
constexpr std::size_t kWindowSize = SpeculativeChunk::kWindowSize;

struct Boundary {
    std::uint64_t bit = 0;
    std::size_t size = 0;
    std::size_t plainFrom = 0; // one past the last byte that copies from the window
};

std::vector<InputStretch> stretchesOf(const ChunkSequence& input)
{
    std::vector<InputStretch> stretches;
    stretches.reserve(input.chunks().size());
    for (const auto& chunk : input.chunks()) {
        stretches.push_back({ chunk->offset, chunk->view() });
    }
    return stretches;
}

class Speculation {
public:
    Speculation(const ChunkSequence& input, const SpeculationLimits& limits, BufferPool& outputBuffers,
        OutputBudget& budget, const std::atomic<bool>& cancelled)
        : _limits(limits)
        , _outputBuffers(outputBuffers)
        , _budget(budget)
        , _cancelled(cancelled)
        , _decoder(stretchesOf(input))
    { }

    enum class Verdict { confirmed, rejected, outOfBudget };

    // Decodes from `start`; rejected when the data fails before `boundariesToConfirm` block ends.
    Verdict run(
        const BlockStartCandidate& start, std::uint64_t stopBit, unsigned boundariesToConfirm, SpeculativeChunk& result)
    {
        if (!restartAt(start, result)) {
            return Verdict::rejected;
        }
        Walk walk { { start.lastBit, 0, 0 }, 0, boundariesToConfirm, stopBit };
        for (;;) {
            if (_cancelled.load(std::memory_order_relaxed)) {
                return Verdict::rejected;
            }
            if (const std::optional<Verdict> verdict = advance(walk, result)) {
                return *verdict;
            }
        }
    }

private:
    // How far a run has got.
    struct Walk {
        Boundary last; // the last block boundary reached
        unsigned boundaries = 0;
        unsigned boundariesToConfirm = 0;
        std::uint64_t stopBit = 0;
    };

    // Gives `result` its output buffers and sets the decoder at `start`.
    [[nodiscard]] bool restartAt(const BlockStartCandidate& start, SpeculativeChunk& result)
    {
        std::unique_ptr<std::uint8_t[]> bytes = std::move(result.bytes);
        std::unique_ptr<std::uint8_t[]> marks = std::move(result.marks);
        const std::size_t touched = result.touched;
        const std::size_t marksTouched = result.marksTouched;
        _budget.release(result.size + result.marksHeld);
        result = {};
        result.bytes = bytes ? std::move(bytes) : _outputBuffers.take();
        result.marks = marks ? std::move(marks) : _outputBuffers.take();
        result.touched = touched;
        result.marksTouched = marksTouched;
        result.start = start;
        return _decoder.restart(start.lastBit, result.bytes.get(), result.marks.get());
    }

    // What to do when the budget has no room for the next step.
    Verdict outOfBudget(const Walk& walk, SpeculativeChunk& result)
    {
        const Verdict verdict
            = walk.boundaries < walk.boundariesToConfirm ? Verdict::rejected : finishAt(walk.last, result);
        return verdict == Verdict::confirmed ? verdict : Verdict::outOfBudget;
    }

    // One step of the decoder, into room the budget holds; a verdict when the run ends with it.
    [[nodiscard]] std::optional<Verdict> advance(Walk& walk, SpeculativeChunk& result)
    {
        const bool marking = !_decoder.isClean();
        const std::size_t room = std::min(marking ? kMarkingRoom : kPlainRoom, _limits.maximumOutput - result.size);
        if (room == 0) {
            return finishAt(walk.last, result);
        }
        // While marking, every byte may get a mark: the marks need as much room.
        const std::size_t marksRoom = marking ? room : 0;
        if (!_budget.reserve(room + marksRoom)) {
            return outOfBudget(walk, result);
        }
        const MarkingDeflateDecoder::Halt halt = _decoder.decode(result.size + room);
        const std::size_t produced = _decoder.size() - result.size;
        const std::size_t marked = _decoder.marksEnd() - result.marksHeld;
        _budget.release(room - produced + marksRoom - marked);
        result.size = _decoder.size(); // what the budget now holds for this result
        result.marksHeld = _decoder.marksEnd();
        result.touched = std::max(result.touched, _decoder.bytesWritten());
        result.marksTouched = std::max(result.marksTouched, _decoder.marksWritten());
        if (halt == MarkingDeflateDecoder::Halt::roomFull && room == _limits.maximumOutput - (result.size - produced)) {
            return finishAt(walk.last, result); // the next symbol does not fit in what the result may hold
        }
        return afterStep(walk, halt, result);
    }

    [[nodiscard]] std::optional<Verdict> afterStep(
        Walk& walk, MarkingDeflateDecoder::Halt halt, SpeculativeChunk& result)
    {
        using Halt = MarkingDeflateDecoder::Halt;
        switch (halt) {
        case Halt::failed:
        case Halt::inputEnded:
            if (walk.boundaries < walk.boundariesToConfirm) {
                return Verdict::rejected;
            }
            return finishAt(walk.last, result);
        case Halt::lastBlockEnded:
            result.memberEnded = true;
            return finishAt({ _decoder.bit(), result.size, _decoder.plainFrom() }, result);
        case Halt::blockEnded:
            ++walk.boundaries;
            walk.last = { _decoder.bit(), result.size, _decoder.plainFrom() };
            if (walk.last.bit >= walk.stopBit) {
                return finishAt(walk.last, result);
            }
            if (_limits.stopOnceClean && result.size - walk.last.plainFrom >= kWindowSize
                && walk.boundaries >= std::max(1U, walk.boundariesToConfirm)) {
                return finishAt(walk.last, result);
            }
            break;
        case Halt::roomFull:
            break;
        }
        return std::nullopt;
    }

    // Cuts the output back to the block boundary `at`.
    Verdict finishAt(const Boundary& at, SpeculativeChunk& result)
    {
        if (at.bit <= result.start.lastBit && !result.memberEnded) {
            return Verdict::rejected;
        }
        _budget.release(result.size - at.size + result.marksHeld - at.plainFrom);
        // Bytes decoded past the boundary are dropped: their pages with them.
        if (result.touched > at.size) {
            BufferPool::releasePages(result.bytes.get() + at.size, result.touched - at.size);
        }
        if (result.marksTouched > at.plainFrom) {
            BufferPool::releasePages(result.marks.get() + at.plainFrom, result.marksTouched - at.plainFrom);
        }
        result.touched = at.size;
        result.marksTouched = std::min(result.marksTouched, at.plainFrom);
        result.marksHeld = at.plainFrom;
        result.size = at.size;
        result.endBit = at.bit;
        result.plainFrom = at.plainFrom;
        result.plainCrc = updateCrc32(0, { result.bytes.get() + result.plainFrom, result.size - result.plainFrom });
        result.usable = true;
        return Verdict::confirmed;
    }

    const SpeculationLimits& _limits;
    BufferPool& _outputBuffers;
    OutputBudget& _budget;
    const std::atomic<bool>& _cancelled;
    MarkingDeflateDecoder _decoder;
};

// The first candidate in [fromBit, untilBit) of the first chunk, reading on into the next where needed.
std::optional<BlockStartCandidate> nextCandidate(
    const ChunkSequence& input, std::uint64_t fromBit, std::uint64_t untilBit)
{
    if (input.chunks().empty()) {
        return std::nullopt;
    }
    const CompressedChunk& first = *input.chunks().front();
    const std::uint64_t base = first.offset * kBitsPerByte;
    const std::size_t inside = first.size > kHeaderMargin ? first.size - kHeaderMargin : 0;
    const std::uint64_t seamBit = base + inside * std::uint64_t { kBitsPerByte };
    if (fromBit < seamBit) {
        if (auto found = findBlockStart(first.view(), fromBit - base, std::min(untilBit, seamBit) - base)) {
            return BlockStartCandidate { found->firstBit + base, found->lastBit + base, found->stored };
        }
        fromBit = seamBit;
    }
    if (fromBit >= untilBit) {
        return std::nullopt;
    }
    // The last bytes of the chunk and the start of the next, side by side.
    std::vector<std::uint8_t> seam(first.view().begin() + static_cast<std::ptrdiff_t>(inside), first.view().end());
    const std::uint64_t seamEnd = first.end();
    const std::span<const std::uint8_t> next = input.bytesFrom(seamEnd);
    const std::size_t more = std::min(next.size(), 2 * kHeaderMargin);
    seam.insert(seam.end(), next.begin(), next.begin() + static_cast<std::ptrdiff_t>(more));
    if (auto found = findBlockStart(seam, fromBit - seamBit, untilBit - seamBit)) {
        return BlockStartCandidate { found->firstBit + seamBit, found->lastBit + seamBit, found->stored };
    }
    return std::nullopt;
}

} // namespace

SpeculativeChunk decodeSpeculatively(const ChunkSequence& input, std::uint64_t searchFromBit,
    std::uint64_t searchUntilBit, std::optional<BlockStartCandidate> knownStart, std::uint64_t stopBit,
    const SpeculationLimits& limits, BufferPool& outputBuffers, OutputBudget& budget,
    const std::atomic<bool>& cancelled)
{
    SpeculativeChunk result;
    // Whatever is not handed out is no longer held.
    const auto nothing = [&] {
        budget.release(std::exchange(result.size, 0) + std::exchange(result.marksHeld, 0));
        outputBuffers.give(std::move(result.bytes), result.touched);
        outputBuffers.give(std::move(result.marks), result.marksTouched);
        return SpeculativeChunk {};
    };
    try {
        Speculation speculation(input, limits, outputBuffers, budget, cancelled);
        if (knownStart) {
            if (speculation.run(*knownStart, stopBit, 0, result) == Speculation::Verdict::confirmed) {
                return result;
            }
            return nothing();
        }
        std::uint64_t from = searchFromBit;
        while (!cancelled.load(std::memory_order_relaxed)) {
            const std::optional<BlockStartCandidate> candidate = nextCandidate(input, from, searchUntilBit);
            if (!candidate) {
                break;
            }
            // A stored header is easily faked by chance: its block and the next must decode.
            const unsigned toConfirm = candidate->stored ? 2 : 1;
            const Speculation::Verdict verdict = speculation.run(*candidate, stopBit, toConfirm, result);
            if (verdict == Speculation::Verdict::confirmed) {
                return result;
            }
            if (verdict == Speculation::Verdict::outOfBudget) {
                break; // the next candidate would not fare better
            }
            from = candidate->firstBit + 1;
        }
    } catch (const std::bad_alloc&) {
        // No memory for this piece: it is decoded in order, as one whose start was not found.
    }
    return nothing();
}

} // namespace ufw::detail

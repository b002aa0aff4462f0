#include "SpeculativeChunkDecoder.h"

#include "Crc32.h"
#include "IsalInflateCall.h"
#include "RawInflateStream.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#ifdef UFW_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace ufw::detail {
namespace {

constexpr unsigned kBitsPerByte = 8;
constexpr std::size_t kLockstepRoom = 256 * 1024;
constexpr std::size_t kSingleRoom = 1024 * 1024;
// Lookahead a dynamic block header may need: (286 + 30) code lengths of at most 14 bits each, and more.
constexpr std::size_t kHeaderMargin = 1024;
constexpr std::size_t kWindowSize = SpeculativeChunk::kWindowSize;

// Two windows whose bytes name their own position and differ at every
// position: where the outputs of two decoders differ, the byte came from the
// window, and the pair of bytes gives its position.
struct MarkerWindows {
    MarkerWindows()
    {
        for (std::size_t p = 0; p < kWindowSize; ++p) {
            low[p] = static_cast<std::uint8_t>(p & 0xff);
            mixed[p] = static_cast<std::uint8_t>((p & 0xff) ^ (1 + (p >> 8)));
        }
    }
    std::array<std::uint8_t, kWindowSize> low {};
    std::array<std::uint8_t, kWindowSize> mixed {};
};

const MarkerWindows& markerWindows()
{
    static const MarkerWindows windows;
    return windows;
}

struct Boundary {
    std::uint64_t bit = 0;
    std::size_t size = 0;
    std::size_t plainFrom = 0; // one past the last byte that copies from the window
};

// The second decoder of a lockstep: decodes the same data from its own place
// in the input and hands out exactly as many bytes as the first decoder made.
// It never needs to stop at a block boundary, so where the build has ISA-L it
// is ISA-L's (a good deal faster than zlib).
class TwinDecoder {
public:
#ifdef UFW_HAVE_ISAL
    TwinDecoder()
        : _state(static_cast<inflate_state*>(std::aligned_alloc(64, (sizeof(inflate_state) + 63) / 64 * 64)))
    { }
    ~TwinDecoder()
    {
        std::free(_state);
    }
#endif
    TwinDecoder(const TwinDecoder&) = delete;
    TwinDecoder& operator=(const TwinDecoder&) = delete;

    [[nodiscard]] bool isReady() const
    {
#ifdef UFW_HAVE_ISAL
        return _state != nullptr;
#else
        return _stream.isReady();
#endif
    }

    [[nodiscard]] bool restart(std::uint64_t bit, std::uint8_t firstByte, std::span<const std::uint8_t> window)
    {
        _cursor = bit / kBitsPerByte + (bit % kBitsPerByte != 0 ? 1 : 0);
        const auto bitInByte = static_cast<unsigned>(bit % kBitsPerByte);
#ifdef UFW_HAVE_ISAL
        return restartIsalRawInflate(*_state, bitInByte, firstByte, window);
#else
        return _stream.restart(bitInByte, firstByte, window);
#endif
    }

    // Exactly out.size() bytes; false when it cannot (damage, or the input ran out).
    [[nodiscard]] bool produce(const ChunkSequence& input, std::span<std::uint8_t> out)
    {
        std::size_t done = 0;
        while (done < out.size()) {
            const std::span<const std::uint8_t> in = input.bytesFrom(_cursor);
#ifdef UFW_HAVE_ISAL
            const auto inLength = static_cast<std::uint32_t>(std::min<std::size_t>(in.size(), UINT32_MAX));
            const auto outLength = static_cast<std::uint32_t>(out.size() - done);
            _state->next_in = const_cast<std::uint8_t*>(in.data()); // igzip's API is not const-correct
            _state->avail_in = inLength;
            _state->next_out = out.data() + done;
            _state->avail_out = outLength;
            const int status = isal_inflate(_state);
            if (status < 0 || _state->avail_in > inLength) {
                return false;
            }
            const std::size_t consumed = inLength - _state->avail_in;
            const std::size_t produced = outLength - _state->avail_out;
#else
            const RawInflateStream::Step step = _stream.step(in, out.subspan(done));
            if (step.outcome == RawInflateStream::Step::Outcome::failed) {
                return false;
            }
            const std::size_t consumed = step.consumed;
            const std::size_t produced = step.produced;
#endif
            _cursor += consumed;
            done += produced;
            if (consumed == 0 && produced == 0) {
                return false;
            }
        }
        return true;
    }

private:
    std::uint64_t _cursor = 0;
#ifdef UFW_HAVE_ISAL
    inflate_state* _state;
#else
    RawInflateStream _stream;
#endif
};

class Speculation {
public:
    Speculation(const ChunkSequence& input, const SpeculationLimits& limits, BufferPool& outputBuffers,
        OutputBudget& budget, const std::atomic<bool>& cancelled)
        : _input(input)
        , _limits(limits)
        , _outputBuffers(outputBuffers)
        , _budget(budget)
        , _cancelled(cancelled)
    { }

    [[nodiscard]] bool ready() const { return _decoder.isReady() && _twin.isReady(); }

    enum class Verdict { confirmed, rejected, outOfBudget };

    // Decodes from `start`; rejected when the data fails before `boundariesToConfirm` block ends.
    Verdict run(
        const BlockStartCandidate& start, std::uint64_t stopBit, unsigned boundariesToConfirm, SpeculativeChunk& result)
    {
        if (!restartAt(start, result)) {
            return Verdict::rejected;
        }
        const std::uint64_t bit = start.lastBit;
        Walk walk { bit / kBitsPerByte + (bit % kBitsPerByte != 0 ? 1 : 0), { bit, 0, 0 }, 0 };
        for (;;) {
            if (_cancelled.load(std::memory_order_relaxed)) {
                return Verdict::rejected;
            }
            if (const std::optional<Verdict> verdict = advance(walk, stopBit, boundariesToConfirm, result)) {
                return *verdict;
            }
        }
    }

private:
    // How far a run has got.
    struct Walk {
        std::uint64_t cursor = 0; // the next input byte
        Boundary last; // the last block boundary reached
        std::size_t plainFrom = 0; // one past the last byte that copies from the window
        unsigned boundaries = 0;
        bool lockstep = true;
    };
    // The input and the output room of the next step.
    struct Plan {
        std::span<const std::uint8_t> in;
        std::size_t room = 0;
        bool throughBlocks = false;
    };

    // Gives `result` an output buffer and sets both decoders at `start`.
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
        const std::uint64_t bit = start.lastBit;
        const std::span<const std::uint8_t> first = _input.bytesFrom(bit / kBitsPerByte);
        return !first.empty() && _decoder.restart(bit % kBitsPerByte, first[0], markerWindows().low)
            && _twin.restart(bit, first[0], markerWindows().mixed);
    }

    [[nodiscard]] Plan plan(
        const Walk& walk, std::uint64_t stopBit, unsigned boundariesToConfirm, const SpeculativeChunk& result) const
    {
        Plan next { _input.bytesFrom(walk.cursor) };
        // In lockstep every byte may turn out a copy from the window, and gets its mark.
        next.room = std::min(walk.lockstep ? kLockstepRoom : kSingleRoom, _limits.maximumOutput - result.size);
        if (next.in.empty() || next.room == 0) {
            return next;
        }
        // Once the start is confirmed, block boundaries matter again only near
        // the stop: up to its byte, and short of the limits, zlib need not
        // stop at every block.
        const std::uint64_t stopByte = stopBit / kBitsPerByte;
        const std::size_t spare = _limits.maximumOutput - result.size;
        next.throughBlocks = !_limits.stopOnceClean && walk.boundaries >= std::max(1U, boundariesToConfirm)
            && walk.cursor < stopByte && spare > 2 * next.room;
        if (next.throughBlocks) {
            next.in = next.in.first(
                static_cast<std::size_t>(std::min<std::uint64_t>(next.in.size(), stopByte - walk.cursor)));
            next.room = std::min(next.room, spare - next.room);
        }
        return next;
    }

    // One step of the decoders; a verdict when the run ends with it.
    [[nodiscard]] std::optional<Verdict> advance(
        Walk& walk, std::uint64_t stopBit, unsigned boundariesToConfirm, SpeculativeChunk& result)
    {
        const Plan next = plan(walk, stopBit, boundariesToConfirm, result);
        if (next.in.empty() || next.room == 0) {
            return finishAt(walk.last, result);
        }
        if (!_budget.reserve(next.room)) {
            const Verdict verdict
                = walk.boundaries < boundariesToConfirm ? Verdict::rejected : finishAt(walk.last, result);
            return verdict == Verdict::confirmed ? verdict : Verdict::outOfBudget;
        }
        const std::span<std::uint8_t> out(result.bytes.get() + result.size, next.room);
        const RawInflateStream::Step step = _decoder.step(next.in, out, next.throughBlocks);
        _budget.release(next.room - step.produced);
        const std::size_t before = result.size;
        result.size += step.produced; // what the budget now holds for this result
        result.touched = std::max(result.touched, result.size);
        if (walk.lockstep && step.outcome != RawInflateStream::Step::Outcome::failed) {
            if (const std::optional<Verdict> verdict
                = followWithTwin(walk, out.first(step.produced), before, boundariesToConfirm, result)) {
                return verdict;
            }
        }
        walk.cursor += step.consumed;
        return afterStep(walk, step, stopBit, boundariesToConfirm, result);
    }

    // The twin decodes the same bytes into the marks; where the two differ, the bytes are copies from the window.
    [[nodiscard]] std::optional<Verdict> followWithTwin(Walk& walk, std::span<const std::uint8_t> produced,
        std::size_t before, unsigned boundariesToConfirm, SpeculativeChunk& result)
    {
        if (!_budget.reserve(produced.size())) {
            return walk.boundaries < boundariesToConfirm ? Verdict::rejected : finishAt(walk.last, result);
        }
        result.marksHeld += produced.size();
        result.marksTouched = std::max(result.marksTouched, before + produced.size());
        const std::span<std::uint8_t> marks(result.marks.get() + before, produced.size());
        if (!_twin.produce(_input, marks)) {
            // The twin sees damage the first decoder does not (yet): keep what is sure.
            return walk.boundaries < boundariesToConfirm ? Verdict::rejected : finishAt(walk.last, result);
        }
        const std::optional<std::size_t> lastMark = markReferences(produced, marks);
        if (!lastMark) {
            return Verdict::rejected; // the two decoders disagree: refuse rather than guess
        }
        if (*lastMark != 0) {
            walk.plainFrom = before + *lastMark;
        }
        if (result.size - walk.plainFrom >= kWindowSize) {
            walk.lockstep = false; // the window of the first decoder is all real bytes now
        }
        return std::nullopt;
    }

    [[nodiscard]] std::optional<Verdict> afterStep(Walk& walk, const RawInflateStream::Step& step,
        std::uint64_t stopBit, unsigned boundariesToConfirm, SpeculativeChunk& result)
    {
        const std::uint64_t reached = walk.cursor * kBitsPerByte - step.heldBits;
        switch (step.outcome) {
        case RawInflateStream::Step::Outcome::failed:
            if (walk.boundaries < boundariesToConfirm) {
                return Verdict::rejected;
            }
            return finishAt(walk.last, result);
        case RawInflateStream::Step::Outcome::streamEnded:
            result.memberEnded = true;
            return finishAt({ reached, result.size, walk.plainFrom }, result);
        case RawInflateStream::Step::Outcome::blockEnded:
            if (reached > walk.last.bit) {
                ++walk.boundaries;
                walk.last = { reached, result.size, walk.plainFrom };
                const bool clean = _limits.stopOnceClean && !walk.lockstep && walk.boundaries >= boundariesToConfirm;
                if (reached >= stopBit || clean) {
                    return finishAt(walk.last, result);
                }
            }
            break;
        case RawInflateStream::Step::Outcome::progressed:
            if (step.consumed == 0 && step.produced == 0) {
                return finishAt(walk.last, result);
            }
            break;
        }
        return std::nullopt;
    }

    // Turns the twin's bytes in `marks` into the marks of `out`: the XOR of the
    // two outputs, 0 for a byte of its own and 1 + (p >> 8) for a copy of
    // window position p. One past the last mark that is not 0 (0: none);
    // nothing when a pair names no position (a mark above 128).
    static std::optional<std::size_t> markReferences(std::span<const std::uint8_t> out, std::span<std::uint8_t> marks)
    {
        constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
        constexpr std::uint64_t kLowBits = 0x7f7f7f7f7f7f7f7fULL;
        const std::uint8_t* a = out.data();
        std::uint8_t* m = marks.data();
        const std::size_t n = out.size();
        std::uint64_t tooHigh = 0;
        std::size_t i = 0;
        // Eight at a time: a byte is above 128 when its high bit and one of its low bits are set.
        for (; i + 8 <= n; i += 8) {
            std::uint64_t x = 0;
            std::uint64_t y = 0;
            std::memcpy(&x, a + i, 8);
            std::memcpy(&y, m + i, 8);
            const std::uint64_t d = x ^ y;
            std::memcpy(m + i, &d, 8);
            tooHigh |= d & kHighBits & ((d & kLowBits) + kLowBits);
        }
        for (; i < n; ++i) {
            m[i] ^= a[i];
            tooHigh |= m[i] > (kWindowSize >> 8) ? 1U : 0U;
        }
        if (tooHigh != 0) {
            return std::nullopt;
        }
        std::size_t last = n;
        while (last >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, m + last - 8, 8);
            if (word != 0) {
                break;
            }
            last -= 8;
        }
        while (last > 0 && m[last - 1] == 0) {
            --last;
        }
        return last;
    }

    // Cuts the output back to the block boundary `at`.
    Verdict finishAt(const Boundary& at, SpeculativeChunk& result)
    {
        if (at.bit <= result.start.lastBit && !result.memberEnded) {
            return Verdict::rejected;
        }
        _budget.release(result.size - at.size + result.marksHeld - at.plainFrom);
        // Bytes decoded past the boundary are dropped: their pages with them.
        BufferPool::releasePages(result.bytes.get() + at.size, result.touched - at.size);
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

    const ChunkSequence& _input;
    const SpeculationLimits& _limits;
    BufferPool& _outputBuffers;
    OutputBudget& _budget;
    const std::atomic<bool>& _cancelled;
    RawInflateStream _decoder;
    TwinDecoder _twin;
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
        if (!speculation.ready()) {
            return {};
        }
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

#include "KnownWindowDecoding.h"

#include "Crc32.h"
#include "DeflateBlockFinder.h"
#include "IsalRawInflateStream.h"
#include "RawInflateStream.h"

#include <algorithm>
#include <optional>
#include <span>

namespace ufw::detail {
namespace {

constexpr unsigned kBitsPerByte = 8;
constexpr std::size_t kWindowSize = SpeculativeChunk::kWindowSize;
constexpr std::size_t kStepRoom = 1024 * 1024;

// Output appended past result.size, reserved in the budget step by step, and
// either kept up to a block boundary or given back.
class Appender {
public:
    Appender(SpeculativeChunk& result, const SpeculationLimits& limits, OutputBudget& budget)
        : _result(result)
        , _limits(limits)
        , _budget(budget)
    { }
    ~Appender() { rollBack(); }
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;

    [[nodiscard]] std::size_t spare() const { return _limits.maximumOutput - _result.size - _appended; }
    [[nodiscard]] std::size_t appended() const { return _appended; }

    // Room for the next step (empty when the limits or the budget say no).
    [[nodiscard]] std::span<std::uint8_t> reserve(std::size_t most)
    {
        const std::size_t room = std::min(most, spare());
        if (room == 0 || !_budget.reserve(room)) {
            return {};
        }
        _reserved = room;
        return { _result.bytes.get() + _result.size + _appended, room };
    }
    void produced(std::size_t bytes)
    {
        _budget.release(_reserved - bytes);
        _reserved = 0;
        _appended += bytes;
        _result.touched = std::max(_result.touched, _result.size + _appended);
    }

    // Keeps the first `bytes` appended, up to the block boundary `endBit`.
    void keep(std::size_t bytes, std::uint64_t endBit, bool memberEnded)
    {
        _budget.release(_appended - bytes);
        const std::span<const std::uint8_t> kept(_result.bytes.get() + _result.size, bytes);
        _result.plainCrc = updateCrc32(_result.plainCrc, kept);
        _result.size += bytes;
        _result.endBit = endBit;
        _result.memberEnded = memberEnded;
        _appended = 0;
    }
    void rollBack()
    {
        _budget.release(_appended);
        _appended = 0;
    }

private:
    SpeculativeChunk& _result;
    const SpeculationLimits& _limits;
    OutputBudget& _budget;
    std::size_t _appended = 0;
    std::size_t _reserved = 0;
};

std::span<const std::uint8_t> windowOf(const SpeculativeChunk& result)
{
    const std::size_t length = std::min(result.size, kWindowSize);
    return { result.bytes.get() + result.size - length, length };
}

// The first block start from `fromBit` on in the last chunk of `input`, as the
// piece that starts in that chunk finds it (a header running past the chunk's
// end is missed here: then the pieces do not meet and zlib goes on instead).
std::optional<BlockStartCandidate> successorStart(const ChunkSequence& input, std::uint64_t fromBit)
{
    if (input.chunks().empty()) {
        return std::nullopt;
    }
    const CompressedChunk& last = *input.chunks().back();
    const std::uint64_t base = last.offset * kBitsPerByte;
    if (fromBit < base) {
        return std::nullopt;
    }
    const std::optional<BlockStartCandidate> found
        = findBlockStart(last.view(), fromBit - base, last.size * std::uint64_t { kBitsPerByte });
    if (!found) {
        return std::nullopt;
    }
    return BlockStartCandidate { found->firstBit + base, found->lastBit + base, found->stored };
}

// ISA-L from result.endBit with the input up to `until`: kept when it stops at
// a block boundary inside [until.firstBit, until.lastBit], or at its member's end.
bool decodeWithIsalTo(const ChunkSequence& input, const BlockStartCandidate& until, SpeculativeChunk& result,
    const SpeculationLimits& limits, OutputBudget& budget, const std::atomic<bool>& cancelled)
{
    IsalRawInflateStream isal;
    const std::uint64_t from = result.endBit;
    const std::span<const std::uint8_t> first = input.bytesFrom(from / kBitsPerByte);
    if (!isal.isReady() || first.empty() || until.lastBit <= from
        || !isal.restart(from % kBitsPerByte, first[0], windowOf(result))) {
        return false;
    }
    // Every bit before the boundary, and none of the header's bytes that follow the one it starts in.
    const std::uint64_t endByte = (until.lastBit + kBitsPerByte - 1) / kBitsPerByte;
    std::uint64_t cursor = from / kBitsPerByte + (from % kBitsPerByte != 0 ? 1 : 0);
    Appender appender(result, limits, budget);
    bool roomFilled = false;
    for (;;) {
        if (cancelled.load(std::memory_order_relaxed)) {
            return false;
        }
        std::span<const std::uint8_t> in = input.bytesFrom(cursor);
        in = in.first(
            static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), endByte - std::min(endByte, cursor))));
        if (in.empty() && !roomFilled) {
            break;
        }
        const std::span<std::uint8_t> room = appender.reserve(kStepRoom);
        if (room.empty()) {
            return false;
        }
        const IsalRawInflateStream::Step step = isal.step(in, room);
        appender.produced(step.produced);
        if (step.failed) {
            return false;
        }
        cursor += step.consumed;
        roomFilled = step.produced == room.size();
        if (step.ended) {
            appender.keep(appender.appended(), cursor * kBitsPerByte - step.heldBits, true);
            return true;
        }
        if (step.consumed == 0 && step.produced == 0) {
            return false;
        }
    }
    if (cursor != endByte) {
        return false; // the input ended first
    }
    const std::optional<unsigned> held = isal.bitsHeldAtBoundary();
    if (!held) {
        return false;
    }
    const std::uint64_t boundary = endByte * kBitsPerByte - *held;
    if (boundary < until.firstBit || boundary > until.lastBit) {
        return false;
    }
    appender.keep(appender.appended(), boundary, false);
    return true;
}

// zlib from result.endBit to the first block boundary at or after `stopBit`,
// as far as the data, the input and the limits allow.
bool decodeWithZlibTo(const ChunkSequence& input, std::uint64_t stopBit, SpeculativeChunk& result,
    const SpeculationLimits& limits, OutputBudget& budget, const std::atomic<bool>& cancelled)
{
    RawInflateStream zlib;
    const std::uint64_t from = result.endBit;
    const std::span<const std::uint8_t> first = input.bytesFrom(from / kBitsPerByte);
    if (!zlib.isReady() || first.empty() || !zlib.restart(from % kBitsPerByte, first[0], windowOf(result))) {
        return false;
    }
    const std::uint64_t stopByte = stopBit / kBitsPerByte;
    std::uint64_t cursor = from / kBitsPerByte + (from % kBitsPerByte != 0 ? 1 : 0);
    Appender appender(result, limits, budget);
    std::uint64_t lastBit = from;
    std::size_t lastSize = 0;
    const auto keepLast = [&] {
        if (lastBit == from) {
            return false;
        }
        appender.keep(lastSize, lastBit, false);
        return true;
    };
    for (;;) {
        if (cancelled.load(std::memory_order_relaxed)) {
            return false;
        }
        std::span<const std::uint8_t> in = input.bytesFrom(cursor);
        // Short of the stop, and of the limits, zlib need not stop at every block.
        const bool throughBlocks = cursor < stopByte && appender.spare() > 4 * kStepRoom;
        if (throughBlocks) {
            in = in.first(static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), stopByte - cursor)));
        }
        if (in.empty()) {
            return keepLast();
        }
        const std::span<std::uint8_t> room = appender.reserve(kStepRoom);
        if (room.empty()) {
            return keepLast();
        }
        const RawInflateStream::Step step = zlib.step(in, room, throughBlocks);
        appender.produced(step.produced);
        cursor += step.consumed;
        const std::uint64_t reached = cursor * kBitsPerByte - step.heldBits;
        switch (step.outcome) {
        case RawInflateStream::Step::Outcome::failed:
            return keepLast();
        case RawInflateStream::Step::Outcome::streamEnded:
            appender.keep(appender.appended(), reached, true);
            return true;
        case RawInflateStream::Step::Outcome::blockEnded:
            if (reached > lastBit) {
                lastBit = reached;
                lastSize = appender.appended();
                if (reached >= stopBit) {
                    return keepLast();
                }
            }
            break;
        case RawInflateStream::Step::Outcome::progressed:
            if (step.consumed == 0 && step.produced == 0) {
                return keepLast();
            }
            break;
        }
    }
}

} // namespace

bool decodeOnWithKnownWindow(const ChunkSequence& input, std::uint64_t stopBit, SpeculativeChunk& result,
    const SpeculationLimits& limits, OutputBudget& budget, const std::atomic<bool>& cancelled)
{
    if (const std::optional<BlockStartCandidate> next = successorStart(input, std::max(stopBit, result.endBit + 1))) {
        if (decodeWithIsalTo(input, *next, result, limits, budget, cancelled)) {
            return true;
        }
    }
    return decodeWithZlibTo(input, stopBit, result, limits, budget, cancelled);
}

} // namespace ufw::detail

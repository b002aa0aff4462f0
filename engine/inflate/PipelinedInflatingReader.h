#pragma once

#include "ByteRing.h"
#include "Inflater.h"
#include "InflatingReader.h"
#include "ReadInBlock.h"
#include "ReadInPiece.h"
#include "ThreadBudget.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ufw {

// The gzip stage of an extraction on threads of its own. A reading thread
// pulls pieces through the read-in block (which reads, decodes and decrypts
// the file) into a short queue; a producer thread inflates them straight into
// the slots of a bounded ring; the extraction takes the decompressed bytes from
// the slots in place. read(), drainToEnd(), errorText() and bytesProduced()
// behave as InflatingReader's. The read-in block (and so the percentage
// reports it makes) always runs on one thread.
//
// Cancellation: the extraction must stop where it would have stopped had it
// pulled every piece itself. So the extraction does not look at the cancel
// flag directly but at cancelProgress() of this object, which is raised once
// the extraction reaches the bytes made after the flag was seen raised (when
// the flag went up inside a read-in call), or at once (when it went up while
// no read-in call was running). After that the producer only reads on demand.
// A failure or an exception on the producer's side reaches the extraction in
// stream order, after the bytes made before it; when the extraction stops
// early, destroying this object stops and joins both threads.
//
// Reading ahead starts only once the stream has decoded its first bytes, so a
// stream that is not gzip at all (a wrong password) is read no further than
// before; past damage further on, at most `pieceCount` + 1 pieces have been read
// (and reported as progress) when the failure is found, and they are dropped.
//
// Both threads come from the thread budget: with one, the producer calls the
// read-in block itself; with none, the stage runs inside read().
// An inflater that decodes ahead on threads of its own (ParallelInflater, past
// its first few MiB) holds more input than it has turned into output: there,
// damage shows and a cancellation takes effect up to its look-ahead (about
// ten MiB of compressed data) earlier in the output than the pieces read say.
// Either way the run ends as failed or cancelled, and its folder goes.
class PipelinedInflatingReader {
public:
    using Outcome = InflatingReader::Outcome;
    using Result = InflatingReader::Result;

    struct Layout {
        std::size_t slotSize = 0;
        std::size_t slotCount = 0; // 0: no thread, the stage runs inside read()
        std::size_t pieceCount = 0; // pieces read ahead; 0: the producer calls the read-in block itself
    };
    // Chosen by measurement (see bench/README.md).
    static constexpr Layout kDefaultLayout { 1024 * 1024, 8, 8 };
    // kDefaultLayout, unless UFW_ENGINE_RING_SLOTS, UFW_ENGINE_RING_SLOT_KIB or
    // UFW_ENGINE_READ_AHEAD_PIECES in the environment say otherwise (for the
    // benchmark; 0 slots: single thread).
    [[nodiscard]] static Layout layoutFromEnvironment();

    PipelinedInflatingReader(const ReadInBlock& readInBlock, std::unique_ptr<Inflater> inflater,
        const std::atomic<bool>* cancelProgress, Layout layout = layoutFromEnvironment(),
        ThreadBudget& threadBudget = ThreadBudget::shared());
    ~PipelinedInflatingReader();
    PipelinedInflatingReader(const PipelinedInflatingReader&) = delete;
    PipelinedInflatingReader& operator=(const PipelinedInflatingReader&) = delete;

    // The next decompressed bytes, valid until the next call. An exception thrown
    // on the producer's side is thrown again here, once.
    [[nodiscard]] Result read();
    [[nodiscard]] bool drainToEnd();
    [[nodiscard]] const std::string& errorText() const;
    [[nodiscard]] std::uint64_t bytesProduced() const;

    // The cancel flag as the extraction must poll it.
    [[nodiscard]] const std::atomic<bool>* cancelProgress() const { return &_visibleCancel; }

private:
    struct PieceQueue;
    enum class CancelMark { none, beforeCall, insideCall };

    void produce();
    void produceUnguarded();
    void readAhead();
    // False on a failure of the read-in block (or when stopped).
    [[nodiscard]] bool fetchPiece();
    [[nodiscard]] bool fetchQueuedPiece();
    // Runs the read-in block once, noting a cancellation seen before or during the call.
    [[nodiscard]] bool callReadInBlock(ReadInPiece& piece, CancelMark& mark);
    void noteCancellation(CancelMark mark);
    void finishProducing(Outcome outcome, std::string errorText = {});
    [[nodiscard]] Result finishWith(Outcome outcome);
    [[nodiscard]] bool cancelRaised() const;

    const ReadInBlock& _readInBlock;
    const std::atomic<bool>* _cancelProgress;
    std::atomic<bool> _visibleCancel { false };

    // Without a ring: everything happens inside read().
    std::optional<InflatingReader> _inlineReader;

    // Producer side.
    std::unique_ptr<Inflater> _inflater;
    ReadInPiece _piece;
    std::span<const std::uint8_t> _unread;
    std::span<std::uint8_t> _slot;
    std::size_t _slotFilled = 0;
    bool _inputEnded = false;
    bool _cancelSeenOnReadIn = false; // on the thread that calls the read-in block
    bool _streamConfirmed = false;

    // Shared, under _mutex: the producer's final word and the cancellation mark.
    mutable std::mutex _mutex;
    std::uint64_t _bytesCommitted = 0; // written into the ring (or into the slot being filled)
    bool _insideReadInCall = false;
    bool _cancelInFlight = false; // seen inside a read-in call, its piece not yet inflated
    bool _cancelNoted = false;
    std::uint64_t _cancelPosition = 0; // where the extraction starts to see the cancellation
    std::optional<Outcome> _producerOutcome;
    std::string _producerErrorText;
    std::exception_ptr _producerException;

    // Consumer side.
    std::span<const std::uint8_t> _current;
    bool _holdingSlot = false;
    bool _finished = false;
    Outcome _finalOutcome = Outcome::end;
    std::string _errorText;
    std::uint64_t _bytesProduced = 0;

    // Last, so that the producer starts after everything above exists and the
    // ring outlives the producer.
    std::unique_ptr<ByteRing> _ring;
    std::unique_ptr<PieceQueue> _pieces;
    WorkerThreads _threads;
};

} // namespace ufw

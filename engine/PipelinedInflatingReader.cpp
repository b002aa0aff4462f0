/*
 * Inflates a gzip stream on a producer thread and passes the result to the reading thread through
 * a ring of slots, or inflates on the caller's thread when the layout has no slots. The producer
 * fetches compressed pieces and commits a slot when it is full, when the reader waits, or when
 * production ends. The final outcome is stored under _mutex before the ring is closed, so read()
 * finds it after the last slot. A cancellation is recorded with an output position and shown in
 * _visibleCancel only once the reader has got that far.
 */
#include "PipelinedInflatingReader.h"

#include "InternalInconsistency.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace ufw {
namespace {

// The whole text must be a decimal number: "64" gives 64, while "64k", " 64" and a value too large
// for size_t count as not set.
std::optional<std::size_t> environmentNumber(const char* name)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    std::size_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [rest, error] = std::from_chars(text, end, value);
    if (error != std::errc() || rest != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

// Pieces are released with free(), so the read-in block has to hand over memory from malloc().
void PipelinedInflatingReader::PieceFree::operator()(std::uint8_t* piece) const
{
    std::free(piece);
}

PipelinedInflatingReader::Layout PipelinedInflatingReader::layoutFromEnvironment()
{
    Layout layout = kDefaultLayout;
    constexpr std::size_t kMaximumSlots = 4096;
    constexpr std::size_t kMaximumSlotKib = 64 * 1024;
    // Zero is accepted here and selects inline reading. Values out of range leave the default in
    // place.
    if (const auto slots = environmentNumber("UFW_ENGINE_RING_SLOTS"); slots && *slots <= kMaximumSlots) {
        layout.slotCount = *slots;
    }
    // Zero is refused here because the constructor requires a slot size above zero. The upper
    // limit is 64 * 1024 KiB, or 64 MiB for a slot.
    if (const auto kib = environmentNumber("UFW_ENGINE_RING_SLOT_KIB"); kib && *kib > 0 && *kib <= kMaximumSlotKib) {
        layout.slotSize = *kib * 1024;
    }
    return layout;
}

// The cancel flag is kept as a pointer and must outlive the reader.
PipelinedInflatingReader::PipelinedInflatingReader(const ReadInBlock& readInBlock, std::unique_ptr<Inflater> inflater,
                                                   const std::atomic<bool>* cancelProgress, Layout layout)
    : _readInBlock(readInBlock)
    , _cancelProgress(cancelProgress)
{
    UFW_CHECK(inflater != nullptr && cancelProgress != nullptr && layout.slotSize > 0,
              "inflater, cancel flag and slot size expected");
    if (layout.slotCount == 0) {
        _inlineReader.emplace(readInBlock, std::move(inflater), layout.slotSize);
        return;
    }
    _inflater = std::move(inflater);
    _ring = std::make_unique<ByteRing>(layout.slotSize, layout.slotCount);
    // Started last, since the thread uses the inflater and the ring at once.
    _producer = std::thread([this] { produce(); });
}

PipelinedInflatingReader::~PipelinedInflatingReader()
{
    // Stopping the ring releases a producer that waits on it; without this the join could wait
    // forever. A read-in call under way is still waited for.
    if (_ring) {
        _ring->stop();
    }
    if (_producer.joinable()) {
        _producer.join();
    }
}

bool PipelinedInflatingReader::cancelRaised() const
{
    return _cancelProgress->load(std::memory_order_relaxed);
}

// ------------------------------------------------------------------ producer

void PipelinedInflatingReader::produce()
{
    // An exception leaving a thread's function would end the process. It is kept for read(), which
    // throws it on the reading thread.
    try {
        produceUnguarded();
    } catch (...) {
        {
            const std::lock_guard lock(_mutex);
            _insideReadInCall = false;
            _producerException = std::current_exception();
        }
        finishProducing(Outcome::readInFailed);
    }
    _piece.reset();
    _unread = {};
}

// Only the first sighting counts. With 4096 bytes committed and 100 in the open slot, a flag
// raised by the read-in call gets position 4196; one raised from outside gets 0.
void PipelinedInflatingReader::noteCancellation(bool insideReadInCall)
{
    // Called with _mutex held.
    if (!_cancelNoted && cancelRaised()) {
        _cancelNoted = true;
        // Raised by the read-in call just made: the extraction would have seen
        // it right after taking that call's bytes. Raised from outside: at once.
        _cancelPosition = insideReadInCall ? _bytesCommitted + _slotFilled : 0;
    }
}

bool PipelinedInflatingReader::fetchPiece()
{
    _piece.reset();
    _unread = {};
    {
        // Looking at the flag before the call separates the two cases: what is raised earlier gets
        // position 0, and what shows up afterwards is put down to the call. While
        // _insideReadInCall is set, read() leaves the decision to this thread.
        const std::lock_guard lock(_mutex);
        noteCancellation(false);
        _insideReadInCall = true;
    }
    std::uint8_t* buffer = nullptr;
    std::int64_t length = 0;
    const bool obtained = _readInBlock(&buffer, &length);
    {
        const std::lock_guard lock(_mutex);
        _insideReadInCall = false;
        noteCancellation(true);
    }
    if (!obtained) {
        return false;  // nothing is handed over with a failure
    }
    _piece.reset(buffer);
    UFW_CHECK(length >= 0, "nonnegative length expected");
    // A successful call with length zero marks the end of the input.
    if (length == 0) {
        _inputEnded = true;
        _piece.reset();
        return true;
    }
    UFW_CHECK(buffer != nullptr, "buffer expected");
    _unread = std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(length));
    return true;
}

void PipelinedInflatingReader::finishProducing(Outcome outcome, std::string errorText)
{
    // Bytes already inflated still reach the reader before the end or the error does.
    if (_slotFilled > 0 && !_slot.empty()) {
        _ring->commitWrite(_slotFilled);
    }
    _slot = {};
    _slotFilled = 0;
    {
        // Must come before close(): read() looks for the outcome as soon as the ring gives it an
        // empty slot.
        const std::lock_guard lock(_mutex);
        _producerOutcome = outcome;
        _producerErrorText = std::move(errorText);
    }
    _ring->close();
}

void PipelinedInflatingReader::produceUnguarded()
{
    ByteRing& ring = *_ring;
    const auto publish = [&] {
        // A committed slot belongs to the reader, so the view of it is dropped and the next round
        // asks for a new one.
        if (_slotFilled > 0) {
            ring.commitWrite(_slotFilled);
            const std::lock_guard lock(_mutex);
            _bytesCommitted += _slotFilled;
            _slotFilled = 0;
            _slot = {};
        }
    };
    for (;;) {
        if (_slot.empty()) {
            _slot = ring.beginWrite();
            if (_slot.empty()) {
                return;  // stopped by the extraction
            }
        }
        Inflater::Progress progress;
        // Also called with no unread input, because the decoder may still hold output that did not
        // fit into the previous slot.
        if (!_inflater->inflate(_unread, _slot.subspan(_slotFilled), progress)) {
            finishProducing(Outcome::corrupt, _inflater->errorText());
            return;
        }
        _unread = _unread.subspan(progress.consumed);
        {
            const std::lock_guard lock(_mutex);
            _slotFilled += progress.produced;
        }
        if (_slotFilled == _slot.size()) {
            publish();
            continue;
        }
        if (progress.produced > 0) {
            continue;
        }
        if (!_unread.empty()) {
            // With input and room both available but nothing taken or produced, the loop would
            // turn forever.
            if (progress.consumed == 0) {
                finishProducing(Outcome::corrupt, "gzip decoder made no progress");
                return;
            }
            continue;
        }
        // Reached only when the decoder has nothing more to give, so its state now tells a whole
        // stream from one cut short.
        if (_inputEnded) {
            if (_inflater->isAtEndOfStream()) {
                finishProducing(Outcome::end);
            } else {
                finishProducing(Outcome::corrupt, "unexpected end of the gzip stream");
            }
            return;
        }
        bool cancelNoted = false;
        {
            const std::lock_guard lock(_mutex);
            cancelNoted = _cancelNoted;
        }
        // A waiting extraction gets what there is; after a cancellation it is
        // handed over at once, and nothing more is read until asked for.
        if (cancelNoted || ring.readerIsWaiting()) {
            publish();
        }
        // Holds back the next read-in call until the reader wants more; false ends production.
        if (cancelNoted && _slotFilled == 0 && !ring.waitForReader()) {
            return;
        }
        if (ring.isStopped()) {
            return;
        }
        if (!fetchPiece()) {
            finishProducing(Outcome::readInFailed);
            return;
        }
    }
}

// ------------------------------------------------------------------ consumer

PipelinedInflatingReader::Result PipelinedInflatingReader::finishWith(Outcome outcome)
{
    _finished = true;
    _finalOutcome = outcome;
    _current = {};
    if (_holdingSlot) {
        _ring->endRead();
        _holdingSlot = false;
    }
    _ring->stop();
    return {outcome, {}};
}

// The bytes returned stay valid until the next call, which may give their slot back to the
// producer. After the final outcome, further calls repeat it.
PipelinedInflatingReader::Result PipelinedInflatingReader::read()
{
    if (_inlineReader) {
        // Read-in runs on this thread here, so no position is needed: the flag is looked at before
        // and after the read.
        if (cancelRaised()) {
            _visibleCancel.store(true, std::memory_order_relaxed);
        }
        const Result result = _inlineReader->read();
        if (cancelRaised()) {
            _visibleCancel.store(true, std::memory_order_relaxed);
        }
        _bytesProduced = _inlineReader->bytesProduced();
        return result;
    }
    if (_finished) {
        return {_finalOutcome, {}};
    }
    if (_current.empty() && _holdingSlot) {
        _ring->endRead();
        _holdingSlot = false;
    }
    {
        const std::lock_guard lock(_mutex);
        // Catches a flag raised from outside even while the producer is busy or blocked, so full
        // slots ahead do not delay it.
        if (!_cancelNoted && !_insideReadInCall && cancelRaised()) {
            _cancelNoted = true;
            _cancelPosition = 0;
        }
    }
    if (_current.empty()) {
        _current = _ring->beginRead();
        if (_current.empty()) {
            std::exception_ptr exception;
            Outcome outcome = Outcome::readInFailed;
            {
                const std::lock_guard lock(_mutex);
                // Taken out so that it is thrown once; later calls return the stored outcome
                // instead.
                exception = std::exchange(_producerException, nullptr);
                if (_producerOutcome) {
                    outcome = *_producerOutcome;
                    _errorText = _producerErrorText;
                }
            }
            const Result result = finishWith(outcome);
            if (exception) {
                std::rethrow_exception(exception);
            }
            return result;
        }
        _holdingSlot = true;
    }
    std::size_t length = _current.size();
    {
        const std::lock_guard lock(_mutex);
        if (_cancelNoted) {
            // Bytes before the position are handed out first. With position 1000, 600 bytes
            // produced and 1000 in the slot, this call returns 400. The next one finds 1000
            // reached, shows the cancellation and returns the other 600.
            if (_bytesProduced >= _cancelPosition) {
                _visibleCancel.store(true, std::memory_order_relaxed);
            } else {
                length = static_cast<std::size_t>(
                    std::min<std::uint64_t>(length, _cancelPosition - _bytesProduced));
            }
        }
    }
    const std::span<const std::uint8_t> bytes = _current.first(length);
    _current = _current.subspan(length);
    _bytesProduced += length;
    return {Outcome::data, bytes};
}

// Reads and discards what is left. True only when the stream ended properly; an exception from the
// read-in block passes through.
bool PipelinedInflatingReader::drainToEnd()
{
    if (_inlineReader) {
        const bool drained = _inlineReader->drainToEnd();
        _bytesProduced = _inlineReader->bytesProduced();
        return drained;
    }
    for (;;) {
        const Result result = read();
        if (result.outcome != Outcome::data) {
            return result.outcome == Outcome::end;
        }
    }
}

// With the ring, the text is filled in when read() meets the producer's outcome, and is not set
// while data is still coming.
const std::string& PipelinedInflatingReader::errorText() const
{
    return _inlineReader ? _inlineReader->errorText() : _errorText;
}

// Counts the bytes handed to the reader, not those the producer has inflated ahead.
std::uint64_t PipelinedInflatingReader::bytesProduced() const
{
    return _bytesProduced;
}

}  // namespace ufw

/*
 * Decompresses the pieces supplied by a read-in block on background threads, while the caller of
 * read() takes the finished bytes out of a ring of slots. With two threads to spare, one calls the
 * read-in block and queues its pieces and the other inflates them; with one thread, it does both;
 * with none, or with no slots, an inline reader works inside read(). A cancellation is tied to a
 * position in the decoded bytes, so read() shows it only once the bytes before that position are
 * handed out. Queue and ring must both be stopped before the threads are joined.
 */
#include "PipelinedInflatingReader.h"

#include "InflationInput.h"

#include "InternalInconsistency.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <utility>

namespace ufw {
namespace {

std::optional<std::size_t> environmentNumber(const char* name)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    std::size_t value = 0;
    const char* end = text + std::strlen(text);
    const auto [rest, error] = std::from_chars(text, end, value);
    // The whole text has to be a number: "12" gives 12, but "12k" leaves rest at the k, "-1" fails
    // at the sign, and a value too large for size_t reports an error.
    if (error != std::errc() || rest != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// Pieces handed over by the read-in block, in order, with what the call that
// made each of them ended in.
struct PipelinedInflatingReader::PieceQueue {
    struct Item {
        enum class Kind { data, failed, threw };
        Kind kind = Kind::data;
        ReadInPiece piece;
        std::exception_ptr exception;
        // Travels with the piece, because the cancellation is noted only when the producer takes
        // this item and knows how many bytes came before it.
        CancelMark mark = CancelMark::none;
    };

    // The capacity must be above 0, or push() would wait until stop(). The constructor builds a
    // queue only for a positive piece count.
    explicit PieceQueue(std::size_t capacity)
        : _capacity(capacity)
    { }

    // The producer runs: reading may start. Until then (or once stopped) it waits.
    void open()
    {
        {
            const std::lock_guard lock(_mutex);
            _opened = true;
        }
        _roomFreed.notify_all();
    }
    [[nodiscard]] bool waitUntilOpen()
    {
        std::unique_lock lock(_mutex);
        _roomFreed.wait(lock, [this] { return _stopped || _opened; });
        return !_stopped;
    }

    // Waits for room; false once stopped.
    [[nodiscard]] bool push(Item item)
    {
        std::unique_lock lock(_mutex);
        _roomFreed.wait(lock, [this] { return _stopped || _items.size() < _capacity; });
        if (_stopped) {
            return false;
        }
        try {
            _items.push_back(std::move(item));
        } catch (const std::bad_alloc&) {
            // No room even for the queue: the taker fails with that, after the pieces before.
            _noRoom = std::current_exception();
            _itemAdded.notify_one();
            return false;
        }
        _itemAdded.notify_one();
        return true;
    }

    // Waits for the next piece; none once stopped.
    [[nodiscard]] std::optional<Item> pop()
    {
        std::unique_lock lock(_mutex);
        _takerWaiting = true;
        // The read-ahead thread may be sitting in waitForTaker() or waitForConfirmation(), and
        // both can end once the taker is known to wait.
        _roomFreed.notify_one();
        _itemAdded.wait(lock, [this] { return _stopped || !_items.empty() || _noRoom; });
        _takerWaiting = false;
        // Stopping wins over content: pieces still queued are not handed out any more.
        if (_stopped) {
            return std::nullopt;
        }
        // Awake, not stopped and still empty leaves only _noRoom. It is reported after the queued
        // pieces, so their bytes are still decoded first.
        if (_items.empty()) {
            return Item { Item::Kind::threw, {}, _noRoom, CancelMark::none };
        }
        Item item = std::move(_items.front());
        _items.pop_front();
        _roomFreed.notify_one();
        return item;
    }

    // Waits until every piece was taken and the taker asks for more; false once stopped.
    [[nodiscard]] bool waitForTaker()
    {
        std::unique_lock lock(_mutex);
        // Both tests are needed: right after a push _takerWaiting can still be true, because the
        // taker has not woken yet, but the queue is then no longer empty.
        _roomFreed.wait(lock, [this] { return _stopped || (_items.empty() && _takerWaiting); });
        return !_stopped;
    }

    // The taker found the stream sound (it decoded bytes from it): reading ahead may start.
    void confirm()
    {
        {
            const std::lock_guard lock(_mutex);
            _confirmed = true;
        }
        _roomFreed.notify_one();
    }

    // Waits until the stream was confirmed, or the taker asks for more; false once stopped.
    [[nodiscard]] bool waitForConfirmation()
    {
        std::unique_lock lock(_mutex);
        // The taker's request has to count too. A first piece may decode to no bytes at all, and
        // then the producer asks for the next one without ever having confirmed.
        _roomFreed.wait(lock, [this] { return _stopped || _confirmed || (_items.empty() && _takerWaiting); });
        return !_stopped;
    }

    void stop()
    {
        {
            const std::lock_guard lock(_mutex);
            _stopped = true;
        }
        _roomFreed.notify_all();
        _itemAdded.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _roomFreed;
    std::condition_variable _itemAdded;
    std::deque<Item> _items;
    std::size_t _capacity;
    bool _takerWaiting = false;
    bool _confirmed = false;
    bool _opened = false;
    bool _stopped = false;
    std::exception_ptr _noRoom;
};

// A value out of range is ignored, not clamped, so the default stays. Zero is accepted for pieces
// (no reading ahead) and for slots (no threads at all), but not for the slot size, which is given
// in KiB: 256 becomes 262144 bytes.
PipelinedInflatingReader::Layout PipelinedInflatingReader::layoutFromEnvironment()
{
    Layout layout = kDefaultLayout;
    constexpr std::size_t kMaximumSlots = 4096;
    constexpr std::size_t kMaximumSlotKib = 64 * 1024;
    constexpr std::size_t kMaximumPieces = 1024;
    if (const auto pieces = environmentNumber("UFW_ENGINE_READ_AHEAD_PIECES"); pieces && *pieces <= kMaximumPieces) {
        layout.pieceCount = *pieces;
    }
    if (const auto slots = environmentNumber("UFW_ENGINE_RING_SLOTS"); slots && *slots <= kMaximumSlots) {
        layout.slotCount = *slots;
    }
    if (const auto kib = environmentNumber("UFW_ENGINE_RING_SLOT_KIB"); kib && *kib > 0 && *kib <= kMaximumSlotKib) {
        layout.slotSize = *kib * 1024;
    }
    return layout;
}

PipelinedInflatingReader::PipelinedInflatingReader(const ReadInBlock& readInBlock, std::unique_ptr<Inflater> inflater,
    const std::atomic<bool>* cancelProgress, Layout layout, ThreadBudget& threadBudget)
    : _readInBlock(readInBlock)
    , _cancelProgress(cancelProgress)
    , _threads(threadBudget)
{
    UFW_CHECK(inflater != nullptr && cancelProgress != nullptr && layout.slotSize > 0,
        "inflater, cancel flag and slot size expected");
    if (layout.slotCount > 0) {
        _inflater = std::move(inflater);
        _ring = std::make_unique<ByteRing>(layout.slotSize, layout.slotCount);
        // Reading ahead only beside a producer: one thread goes to the producer.
        if (layout.pieceCount > 0 && threadBudget.available() >= 2) {
            // The queue must exist, or be gone again, before the producer starts: the threads test
            // _pieces without a lock to learn who calls the read-in block.
            _pieces = std::make_unique<PieceQueue>(layout.pieceCount);
            if (!_threads.start([this] { readAhead(); })) {
                _pieces.reset(); // the producer calls the read-in block itself
            }
        }
        if (_threads.start([this] { produce(); })) {
            if (_pieces) {
                _pieces->open();
            }
            return;
        }
        // No producer: the stage runs inside read().
        if (_pieces) {
            // The read-ahead thread still waits in waitUntilOpen(), so it leaves without having
            // called the read-in block, and the inline reader starts with the first piece. It must
            // be joined before the queue it uses is destroyed.
            _pieces->stop();
        }
        _threads.joinAll();
        _pieces.reset();
        _ring.reset();
        inflater = std::move(_inflater);
    }
    _inlineReader.emplace(readInBlock, std::move(inflater), layout.slotSize);
}

PipelinedInflatingReader::~PipelinedInflatingReader()
{
    // Either thread may be blocked on the ring or the queue, so both are stopped before joining. A
    // read-in call already running has to return first.
    if (_ring) {
        _ring->stop();
    }
    if (_pieces) {
        _pieces->stop();
    }
    _threads.joinAll();
}

bool PipelinedInflatingReader::cancelRaised() const
{
    return _cancelProgress->load(std::memory_order_relaxed);
}

// ------------------------------------------------------------------ producer

void PipelinedInflatingReader::produce()
{
    std::exception_ptr failure;
    try {
        produceUnguarded();
    } catch (...) {
        failure = std::current_exception();
    }
    // Handed over only once this thread has left the handler: the consumer may
    // rethrow and free the exception as soon as it is published.
    if (failure) {
        {
            const std::lock_guard lock(_mutex);
            _insideReadInCall = false;
            _producerException = std::move(failure);
        }
        finishProducing(Outcome::readInFailed);
    }
    // The producer lets go of its last piece here, on its own thread, whichever way it ended.
    _piece.reset();
    _unread = {};
}

void PipelinedInflatingReader::noteCancellation(CancelMark mark)
{
    // Called on the producer's thread with _mutex held.
    if (_cancelNoted || mark == CancelMark::none) {
        return;
    }
    _cancelNoted = true;
    _cancelInFlight = false;
    // Raised by the read-in call that made the next piece: the extraction would
    // have seen it right after taking that piece's bytes. Raised from outside:
    // at once.
    _cancelPosition = mark == CancelMark::insideCall ? _bytesCommitted + _slotFilled : 0;
}

// Brackets the call with two looks at the cancel flag to tell whether it was raised before or
// during the call. _cancelSeenOnReadIn latches the first sighting, so at most one piece carries a
// mark.
bool PipelinedInflatingReader::callReadInBlock(ReadInPiece& piece, CancelMark& mark)
{
    // Runs on the one thread that calls the read-in block.
    mark = CancelMark::none;
    {
        const std::lock_guard lock(_mutex);
        if (!_cancelSeenOnReadIn && cancelRaised()) {
            _cancelSeenOnReadIn = true;
            mark = CancelMark::beforeCall;
            if (!_pieces) {
                noteCancellation(mark);
            }
        }
        // Set under the same lock as the check above. While it is set, read() leaves a raised flag
        // alone, since it may come from this very call.
        _insideReadInCall = true;
    }
    bool obtained = false;
    try {
        obtained = _readInBlock(piece);
    } catch (...) {
        const std::lock_guard lock(_mutex);
        _insideReadInCall = false;
        throw;
    }
    const std::lock_guard lock(_mutex);
    _insideReadInCall = false;
    if (!_cancelSeenOnReadIn && cancelRaised()) {
        _cancelSeenOnReadIn = true;
        mark = CancelMark::insideCall;
        if (_pieces) {
            // Keeps read() from noting the flag at position 0 while the marked piece is still on
            // its way through the queue.
            _cancelInFlight = true; // noted once the producer reaches the piece
        } else {
            noteCancellation(mark);
        }
    }
    return obtained;
}

void PipelinedInflatingReader::readAhead()
{
    if (!_pieces->waitUntilOpen()) {
        return; // no producer came
    }
    for (bool first = true;; first = false) {
        // Nothing is read ahead of a stream that has not decoded yet (a wrong
        // password ends at its first piece), nor after a cancellation.
        if (!first && !_pieces->waitForConfirmation()) {
            return;
        }
        // After a cancellation the read-in block is called only on demand, once the queue is empty
        // and the producer waits in pop(). _cancelSeenOnReadIn needs no lock here, as this thread
        // is the one that writes it.
        if (_cancelSeenOnReadIn && !_pieces->waitForTaker()) {
            return;
        }
        PieceQueue::Item item;
        try {
            if (!callReadInBlock(item.piece, item.mark)) {
                item.piece.reset();
                item.kind = PieceQueue::Item::Kind::failed; // nothing is handed over with a failure
            }
        } catch (...) {
            item.kind = PieceQueue::Item::Kind::threw;
            item.exception = std::current_exception();
        }
        // A failure, an exception or an empty piece is the last item. It is still pushed, so the
        // producer learns how the input ended after decoding everything before it.
        const bool last = item.kind != PieceQueue::Item::Kind::data || item.piece.empty();
        if (!_pieces->push(std::move(item)) || last) {
            return;
        }
    }
}

bool PipelinedInflatingReader::fetchPiece()
{
    // Callers come here only with _unread used up. Clearing both first means that a failed fetch
    // leaves no old input behind.
    _piece.reset();
    _unread = {};
    if (_pieces) {
        return fetchQueuedPiece();
    }
    ReadInPiece piece;
    CancelMark mark = CancelMark::none;
    if (!callReadInBlock(piece, mark)) {
        return false; // nothing is handed over with a failure
    }
    detail::takeInflationInput(std::move(piece), _piece, _unread, _inputEnded);
    return true;
}

bool PipelinedInflatingReader::fetchQueuedPiece()
{
    std::optional<PieceQueue::Item> item = _pieces->pop();
    if (!item) {
        return false; // stopped: nobody reads on
    }
    {
        // Has to happen before the new piece is decoded: the byte count then covers exactly the
        // output of the earlier pieces, which is the position an insideCall mark needs.
        const std::lock_guard lock(_mutex);
        noteCancellation(item->mark);
    }
    switch (item->kind) {
    case PieceQueue::Item::Kind::threw:
        std::rethrow_exception(item->exception);
    case PieceQueue::Item::Kind::failed:
        return false;
    case PieceQueue::Item::Kind::data:
        break;
    }
    detail::takeInflationInput(std::move(item->piece), _piece, _unread, _inputEnded);
    return true;
}

// The order matters: the partly filled slot is committed first, so bytes decoded before a failure
// still reach the reader, and the outcome is stored before the ring is closed, so a reader that
// finds the ring at its end also finds the reason.
void PipelinedInflatingReader::finishProducing(Outcome outcome, std::string errorText)
{
    if (_pieces) {
        _pieces->stop(); // nothing more is read once the stream has ended or failed
    }
    if (_slotFilled > 0 && !_slot.empty()) {
        _ring->commitWrite(_slotFilled);
    }
    _slot = {};
    _slotFilled = 0;
    {
        const std::lock_guard lock(_mutex);
        _producerOutcome = outcome;
        _producerErrorText = std::move(errorText);
    }
    _ring->close();
}

// Each round inflates into what is left of the slot. A new piece is fetched only when a round
// yields no bytes and no input is left, so output the inflater held back is drained first. The
// very first round has no input and so leads to the first fetch.
void PipelinedInflatingReader::produceUnguarded()
{
    ByteRing& ring = *_ring;
    const auto publish = [&] {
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
                return; // stopped by the extraction
            }
        }
        Inflater::Progress progress;
        // A slot is filled over several rounds: with 5 of 8 bytes filled, the inflater is offered
        // the last 3.
        if (!_inflater->inflate(_unread, _slot.subspan(_slotFilled), progress)) {
            finishProducing(Outcome::corrupt, _inflater->errorText());
            return;
        }
        _unread = _unread.subspan(progress.consumed);
        {
            const std::lock_guard lock(_mutex);
            _slotFilled += progress.produced;
        }
        if (progress.produced > 0 && _pieces && !std::exchange(_streamConfirmed, true)) {
            _pieces->confirm();
        }
        if (_slotFilled == _slot.size()) {
            publish();
            continue;
        }
        if (progress.produced > 0) {
            continue;
        }
        if (!_unread.empty()) {
            // Neither input used nor output made, although both were offered: the same call would
            // repeat forever. If some input was consumed, another round is worthwhile.
            if (progress.consumed == 0) {
                finishProducing(Outcome::corrupt, "gzip decoder made no progress");
                return;
            }
            continue;
        }
        if (_inputEnded) {
            // Input that ends before the inflater has reached the end of its stream is a truncated
            // stream, not a normal end.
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
        if (cancelNoted && _slotFilled == 0 && !ring.waitForReader()) {
            return;
        }
        // Checked right before fetching, so that no further read-in call starts once the reader
        // has given up.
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
    // From here on read() only repeats this outcome. Stopping the ring also releases a producer
    // that is still at work.
    _finished = true;
    _finalOutcome = outcome;
    _current = {};
    if (_holdingSlot) {
        _ring->endRead();
        _holdingSlot = false;
    }
    _ring->stop();
    return { outcome, {} };
}

PipelinedInflatingReader::Result PipelinedInflatingReader::read()
{
    if (_inlineReader) {
        // The read-in block runs inside this call, so the flag is looked at before and after it
        // and needs no position.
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
        return { _finalOutcome, {} };
    }
    // The slot is given back only now, not when its last bytes were returned, so the span from the
    // previous read() stays valid until this call.
    if (_current.empty() && _holdingSlot) {
        _ring->endRead();
        _holdingSlot = false;
    }
    {
        const std::lock_guard lock(_mutex);
        if (!_cancelNoted && !_insideReadInCall && !_cancelInFlight && cancelRaised()) {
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
                // Taken out, so it is thrown once; later calls return the final outcome.
                // finishWith() runs before the rethrow for the same reason.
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
            if (_bytesProduced >= _cancelPosition) {
                _visibleCancel.store(true, std::memory_order_relaxed);
            } else {
                // Cuts the data at the cancel position. With position 120, 90 bytes handed out and
                // 50 available, this call returns 30; the next one starts at 120, raises the
                // visible flag and returns the other 20.
                length = static_cast<std::size_t>(std::min<std::uint64_t>(length, _cancelPosition - _bytesProduced));
            }
        }
    }
    const std::span<const std::uint8_t> bytes = _current.first(length);
    _current = _current.subspan(length);
    _bytesProduced += length;
    return { Outcome::data, bytes };
}

// Reads and discards the rest. Only a proper end of the stream gives true; an exception from the
// read-in block passes through to the caller.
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

const std::string& PipelinedInflatingReader::errorText() const
{
    // _errorText is the consumer's own copy, made under the lock in read(), so a reference to it
    // can be returned without locking.
    return _inlineReader ? _inlineReader->errorText() : _errorText;
}

std::uint64_t PipelinedInflatingReader::bytesProduced() const
{
    return _bytesProduced;
}

} // namespace ufw

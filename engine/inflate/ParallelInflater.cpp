#include "ParallelInflater.h"

#include "CompressedChunk.h"
#include "Crc32.h"
#include "IsalRawInflateStream.h"
#include "KnownWindowDecoding.h"
#include "MarkFilling.h"
#include "RawInflateStream.h"
#include "SpeculativeChunkDecoder.h"
#include "ThreadBudget.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace ufw {
namespace {

using detail::BlockStartCandidate;
using detail::ChunkSequence;
using detail::CompressedChunk;
using detail::RawInflateStream;
using detail::SpeculativeChunk;

constexpr unsigned kBitsPerByte = 8;
constexpr std::size_t kWindowSize = SpeculativeChunk::kWindowSize;
constexpr std::uint8_t kGzipFirstMagicByte = 0x1f;
constexpr std::size_t kTrailerSize = 8;
constexpr std::uint64_t kLeadOutputRatio = 4;
constexpr unsigned kCutShortPiecesBeforeInOrder = 2;
// Pages an idle output buffer keeps: what a piece of text usually needs.
constexpr std::size_t kResidentOutputBytes = 2 * 1024 * 1024;
// 16 + window bits: gzip wrapper only; used to read member headers as zlib does.
constexpr int kGzipOnlyWindowBits = 16 + MAX_WBITS;

// One piece of work: a chunk and the next one, decoded from a block start in the first.
struct ChunkJob {
    std::size_t index = 0;
    ChunkSequence input;
    std::optional<BlockStartCandidate> knownStart;
    std::uint64_t searchFromBit = 0;
    std::uint64_t searchUntilBit = 0;
    std::uint64_t stopBit = 0;
    std::atomic<bool> cancelled { false };
    // Under the pool's mutex.
    bool done = false;
    SpeculativeChunk result;
    // Filling in the marks on a worker once the window before the piece is
    // known: `window` holds it (its last windowKnown bytes real). Set by the
    // calling thread before the filling is handed over.
    std::vector<std::uint8_t> window;
    std::size_t windowKnown = 0;
    bool fillingHandedOver = false;
    // Under the pool's mutex once handed over.
    bool fillingDone = false;
    bool filled = false; // the marks are replaced in result.bytes and prefixCrc is set
    std::uint32_t prefixCrc = 0; // CRC-32 of result.bytes [0, plainFrom) once filled
    std::shared_ptr<detail::BufferPool> outputBuffers;
    std::shared_ptr<detail::OutputBudget> outputBudget;

    ChunkJob() = default;
    ~ChunkJob()
    {
        outputBudget->release(result.size + result.marksHeld);
        outputBuffers->give(std::move(result.bytes), result.touched);
        outputBuffers->give(std::move(result.marks), result.marksTouched);
    }
    ChunkJob(const ChunkJob&) = delete;
    ChunkJob& operator=(const ChunkJob&) = delete;
};

// Replaces each mark of `job`'s result by its byte from the window before it,
// and takes the CRC-32 of what was marked. Leaves the bytes as they were when
// a mark names a byte the window does not hold (damaged data: the caller
// reports it where zlib would).
void fillMarks(ChunkJob& job)
{
    SpeculativeChunk& result = job.result;
    std::uint8_t* bytes = result.bytes.get();
    const std::uint8_t* marks = result.marks.get();
    const std::size_t lowest = kWindowSize - job.windowKnown;
    const auto position = [&](std::size_t i) { return static_cast<std::size_t>(marks[i] - 1) << 8 | bytes[i]; };
    if (lowest != 0) {
        for (std::size_t i = 0; i < result.plainFrom; ++i) {
            if (marks[i] != 0 && position(i) < lowest) {
                return;
            }
        }
    }
    detail::fillInMarks(bytes, marks, result.plainFrom, job.window.data(), bytes);
    job.prefixCrc = detail::updateCrc32(0, { bytes, result.plainFrom });
    job.filled = true;
}

// Threads that run jobs in the order they were handed in; the filling of
// marks goes first, as the output waits for it.
class WorkerPool {
public:
    // The threads start with the first job: a short stream never needs them.
    WorkerPool(unsigned count, unsigned fewest, detail::SpeculationLimits limits, ThreadBudget& budget)
        : _limits(limits)
        , _count(count)
        , _fewest(fewest)
        , _threads(budget)
    { }
    ~WorkerPool() { stopWorkers(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False when no thread could be had: the job is left undone.
    [[nodiscard]] bool submit(std::shared_ptr<ChunkJob> job)
    {
        if (!std::exchange(_started, true)) {
            // As many as the budget and the system give: those do all the work.
            while (_threads.size() < _count && _threads.start([this] { work(); })) { }
            if (_threads.size() < _fewest) {
                stopWorkers(); // too few to beat decoding in order
            }
        }
        if (_threads.empty()) {
            return false;
        }
        {
            const std::lock_guard lock(_mutex);
            _queue.push_back(std::move(job));
        }
        _workAdded.notify_one();
        return true;
    }

    // False when no thread is there to do it: the caller fills the marks itself.
    [[nodiscard]] bool submitFilling(std::shared_ptr<ChunkJob> job)
    {
        if (_threads.empty()) {
            return false;
        }
        {
            const std::lock_guard lock(_mutex);
            job->fillingHandedOver = true;
            _fillings.push_back(std::move(job));
        }
        _workAdded.notify_one();
        return true;
    }

    void waitForFilling(const ChunkJob& job)
    {
        std::unique_lock lock(_mutex);
        _jobDone.wait(lock, [&job] { return job.fillingDone; });
    }

    // Once true, the job's result no longer changes.
    [[nodiscard]] bool isDone(const ChunkJob& job)
    {
        const std::lock_guard lock(_mutex);
        return job.done;
    }

    void waitFor(const ChunkJob& job)
    {
        std::unique_lock lock(_mutex);
        _jobDone.wait(lock, [&job] { return job.done; });
    }

private:
    void stopWorkers()
    {
        {
            const std::lock_guard lock(_mutex);
            _stopping = true;
            for (const auto& job : _queue) {
                job->cancelled = true;
            }
            for (const auto& job : _fillings) {
                job->cancelled = true;
            }
        }
        _workAdded.notify_all();
        _threads.joinAll();
    }

    void work()
    {
        for (;;) {
            std::shared_ptr<ChunkJob> job;
            {
                std::unique_lock lock(_mutex);
                _workAdded.wait(lock, [this] { return _stopping || !_queue.empty() || !_fillings.empty(); });
                if (!_fillings.empty()) {
                    job = std::move(_fillings.front());
                    _fillings.pop_front();
                    lock.unlock();
                    if (!job->cancelled.load(std::memory_order_relaxed)) {
                        fillMarks(*job);
                    }
                    lock.lock();
                    job->fillingDone = true;
                    lock.unlock();
                    _jobDone.notify_all();
                    continue;
                }
                if (_queue.empty()) {
                    return;
                }
                job = std::move(_queue.front());
                _queue.pop_front();
            }
            SpeculativeChunk result;
            if (!job->cancelled.load(std::memory_order_relaxed)) {
                result = decode(*job);
            }
            {
                const std::lock_guard lock(_mutex);
                job->result = std::move(result);
                job->done = true;
            }
            _jobDone.notify_all();
        }
    }

    // A piece the worker cannot decode (no memory for it) is decoded in order
    // on the calling thread, as one whose start was not found.
    [[nodiscard]] SpeculativeChunk decode(ChunkJob& job) const
    {
        if (job.knownStart) {
            return decodeFromMemberStart(job);
        }
        SpeculativeChunk result;
        try {
            result = detail::decodeSpeculatively(job.input, job.searchFromBit, job.searchUntilBit, job.knownStart,
                job.stopBit, _limits, *job.outputBuffers, *job.outputBudget, job.cancelled);
        } catch (const std::exception&) {
            return {};
        }
        // Ended early where its window became all known: ISA-L goes on from there.
        const bool clean = result.size - result.plainFrom >= kWindowSize;
        if (_limits.stopOnceClean && result.usable && !result.memberEnded && result.endBit < job.stopBit && clean) {
            try {
                (void)detail::decodeOnWithKnownWindow(
                    job.input, job.stopBit, result, _limits, *job.outputBudget, job.cancelled);
            } catch (const std::exception&) {
                // The result stays as the speculation left it: cut short, the rest goes in order.
            }
        }
        return result;
    }

    // The piece holding its member's first block: nothing comes before it, so
    // its window is known from the start.
    [[nodiscard]] SpeculativeChunk decodeFromMemberStart(ChunkJob& job) const
    {
        SpeculativeChunk result;
        try {
            result.bytes = job.outputBuffers->take();
            result.start = *job.knownStart;
            result.endBit = job.knownStart->firstBit;
            if (detail::decodeOnWithKnownWindow(
                    job.input, job.stopBit, result, _limits, *job.outputBudget, job.cancelled)) {
                result.usable = true;
                return result;
            }
        } catch (const std::exception&) {
            // No memory for it: decoded in order, as a piece whose start was not found.
        }
        job.outputBuffers->give(std::move(result.bytes), result.touched);
        return {};
    }

    detail::SpeculationLimits _limits;
    unsigned _count;
    unsigned _fewest;
    bool _started = false;
    std::mutex _mutex;
    std::condition_variable _workAdded;
    std::condition_variable _jobDone;
    std::deque<std::shared_ptr<ChunkJob>> _queue;
    std::deque<std::shared_ptr<ChunkJob>> _fillings;
    bool _stopping = false;
    WorkerThreads _threads; // last: the threads stop before anything above goes
};

// The last 32 KiB of a member's output.
class History {
public:
    void clear()
    {
        _filled = 0;
        _at = 0;
    }
    void append(std::span<const std::uint8_t> bytes)
    {
        if (bytes.size() >= kWindowSize) {
            bytes = bytes.last(kWindowSize);
        }
        const std::size_t first = std::min(bytes.size(), kWindowSize - _at);
        std::memcpy(_ring.data() + _at, bytes.data(), first);
        std::memcpy(_ring.data(), bytes.data() + first, bytes.size() - first);
        _at = (_at + bytes.size()) % kWindowSize;
        _filled = std::min(kWindowSize, _filled + bytes.size());
    }
    [[nodiscard]] std::size_t size() const { return _filled; }
    // The bytes in order into the end of `window` (32 KiB); the rest is left as it is.
    void copyInto(std::array<std::uint8_t, kWindowSize>& window) const
    {
        const std::size_t start = (_at + kWindowSize - _filled) % kWindowSize;
        const std::size_t first = std::min(_filled, kWindowSize - start);
        std::memcpy(window.data() + kWindowSize - _filled, _ring.data() + start, first);
        std::memcpy(window.data() + kWindowSize - _filled + first, _ring.data(), _filled - first);
    }

private:
    std::array<std::uint8_t, kWindowSize> _ring {};
    std::size_t _at = 0;
    std::size_t _filled = 0;
};

class ParallelInflater final : public Inflater {
public:
    explicit ParallelInflater(const ParallelInflaterLayout& layout)
        : _layout(layout)
        , _inputBuffers(std::make_shared<detail::BufferPool>(layout.chunkSize))
        , _outputBuffers(std::make_shared<detail::BufferPool>(layout.maximumChunkOutput, kResidentOutputBytes))
        , _outputBudget(std::make_shared<detail::OutputBudget>(layout.outputBudget != 0
                  ? layout.outputBudget
                  : (layout.workerCount + 2) * layout.maximumChunkOutput * 3 / 4))
        , _pool(layout.workerCount, layout.fewestWorkers,
              { layout.maximumChunkOutput, detail::IsalRawInflateStream::isAvailable() },
              layout.threadBudget != nullptr ? *layout.threadBudget : ThreadBudget::shared())
    {
        _headerReady = inflateInit2(&_header, kGzipOnlyWindowBits) == Z_OK;
    }
    ~ParallelInflater() override
    {
        for (auto& job : _jobs) {
            if (job) {
                job->cancelled = true;
            }
        }
        if (_headerReady) {
            inflateEnd(&_header);
        }
    }
    ParallelInflater(const ParallelInflater&) = delete;
    ParallelInflater& operator=(const ParallelInflater&) = delete;

    [[nodiscard]] bool isReady() const { return _headerReady && _sequential.isReady(); }

    bool inflate(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, Progress& progress) override
    {
        progress = {};
        if (_failed) {
            return false;
        }
        if (input.empty()) {
            // Everything held back goes out, as far as the input allows.
            (void)resolve(output, progress);
            return !_failed;
        }
        // At first, output follows the input as closely as with a sequential
        // decoder; then the input runs ahead, to keep the workers busy.
        const bool leading = isLeading();
        if (leading ? bufferedAhead() == 0 : bufferedAhead() < budget()) {
            const std::size_t allowed = leading ? _layout.chunkSize : budget() - bufferedAhead();
            progress.consumed = take(input.first(std::min(input.size(), allowed)));
            if (_stage == Stage::header) {
                Progress none;
                (void)resolve({}, none); // a stream that is no gzip at all fails at once
            }
            return !_failed;
        }
        if (resolve(output, progress) == Halt::needInput && progress.produced == 0 && !_failed) {
            progress.consumed = take(input.first(std::min(input.size(), _layout.chunkSize)));
        }
        return !_failed;
    }

    bool isAtEndOfStream() const override
    {
        return !_failed && (_stage == Stage::betweenMembers || _stage == Stage::trailingZeros)
            && _position == _received;
    }

    const std::string& errorText() const override { return _errorText; }

private:
    enum class Stage { header, deflate, trailer, betweenMembers, trailingZeros };
    enum class Source { none, result, sequential, inOrderToEnd };
    enum class Halt { roomFull, needInput, failed };

    // ------------------------------------------------------------ input

    // The start of the stream goes in order (its first compressed bytes, as
    // long as they do not decode to much more).
    [[nodiscard]] bool isLeading() const
    {
        return _received < _layout.sequentialLead && _totalProduced < kLeadOutputRatio * _layout.sequentialLead;
    }

    [[nodiscard]] std::size_t budget() const { return (_layout.workerCount + 2) * _layout.chunkSize; }

    [[nodiscard]] std::uint64_t resolverByte() const
    {
        if (_stage != Stage::deflate) {
            return _position;
        }
        if (_source == Source::sequential || _source == Source::inOrderToEnd) {
            return _sequentialCursor > 0 ? _sequentialCursor - 1 : 0;
        }
        return _bit / kBitsPerByte;
    }

    [[nodiscard]] std::size_t bufferedAhead() const
    {
        return static_cast<std::size_t>(_received - std::min(_received, resolverByte()));
    }

    [[nodiscard]] std::size_t chunkIndexOf(std::uint64_t byte) const
    {
        return static_cast<std::size_t>(byte / _layout.chunkSize);
    }

    std::size_t take(std::span<const std::uint8_t> input)
    {
        std::size_t taken = 0;
        while (taken < input.size()) {
            if (_chunks.empty() || _chunks.back()->size == _chunks.back()->capacity) {
                _chunks.push_back(std::make_shared<CompressedChunk>(_received, _inputBuffers));
                _jobs.emplace_back();
                dispatchReadyJobs();
            }
            CompressedChunk& chunk = *_chunks.back();
            const std::size_t n = std::min(input.size() - taken, chunk.capacity - chunk.size);
            std::memcpy(chunk.bytes.get() + chunk.size, input.data() + taken, n);
            chunk.size += n;
            taken += n;
            _received += n;
        }
        if (!_chunks.empty() && _chunks.back()->size == _chunks.back()->capacity) {
            dispatchReadyJobs();
        }
        return taken;
    }

    // A chunk goes to the workers once the chunk after it is full too: its last
    // block may end in the next one.
    void dispatchReadyJobs()
    {
        if ((_stage == Stage::header && !_knownStartBit) || isLeading()
            || (_stage == Stage::deflate && _source == Source::inOrderToEnd)) {
            return; // the first block's place is known in a moment, or decoding in order for now
        }
        const std::size_t resolverChunk = chunkIndexOf(resolverByte());
        for (std::size_t i = 0; i + 1 < _chunks.size(); ++i) {
            const std::size_t index = _firstChunkIndex + i;
            if (_jobs[i] || index < resolverChunk || _chunks[i + 1]->size != _chunks[i + 1]->capacity) {
                continue;
            }
            auto job = std::make_shared<ChunkJob>();
            job->outputBuffers = _outputBuffers;
            job->outputBudget = _outputBudget;
            job->index = index;
            job->input = ChunkSequence({ _chunks[i], _chunks[i + 1] });
            job->searchFromBit = _chunks[i]->offset * kBitsPerByte;
            job->searchUntilBit = _chunks[i + 1]->offset * kBitsPerByte;
            job->stopBit = job->searchUntilBit;
            if (_knownStartBit && chunkIndexOf(*_knownStartBit / kBitsPerByte) == index) {
                job->knownStart = BlockStartCandidate { *_knownStartBit, *_knownStartBit, false };
            }
            if (!_pool.submit(job)) {
                job->done = true; // never decoded: its stretch is decoded in order
            }
            _jobs[i] = std::move(job);
        }
    }

    [[nodiscard]] std::span<const std::uint8_t> bytesFrom(std::uint64_t offset) const
    {
        if (_chunks.empty() || offset < _chunks.front()->offset) {
            return {};
        }
        const std::size_t i = chunkIndexOf(offset) - _firstChunkIndex;
        if (i >= _chunks.size()) {
            return {};
        }
        const CompressedChunk& chunk = *_chunks[i];
        if (offset >= chunk.end()) {
            return {};
        }
        return chunk.view().subspan(static_cast<std::size_t>(offset - chunk.offset));
    }

    // Forgets chunks and jobs that lie wholly behind the resolver.
    void dropBehind()
    {
        const std::size_t resolverChunk = chunkIndexOf(resolverByte());
        while (!_chunks.empty() && _firstChunkIndex < resolverChunk) {
            if (_jobs.front()) {
                _jobs.front()->cancelled = true;
            }
            _chunks.pop_front();
            _jobs.pop_front();
            ++_firstChunkIndex;
        }
    }

    // ------------------------------------------------------------ output

    bool fail(std::string text)
    {
        _failed = true;
        _errorText = std::move(text);
        return false;
    }

    void emitted(std::span<const std::uint8_t> bytes, bool counted = true)
    {
        _totalProduced += bytes.size();
        if (counted) {
            _memberCrc = detail::updateCrc32(_memberCrc, bytes);
        }
        _memberLength += bytes.size();
        _history.append(bytes);
    }

    // Decodes what the input allows into `output`.
    Halt resolve(std::span<std::uint8_t> output, Progress& progress)
    {
        for (;;) {
            if (_failed) {
                return Halt::failed;
            }
            dropBehind();
            const std::span<std::uint8_t> room = output.subspan(progress.produced);
            std::optional<Halt> halt;
            switch (_stage) {
            case Stage::header:
                halt = readHeader();
                break;
            case Stage::deflate:
                if (room.empty()) {
                    return Halt::roomFull;
                }
                halt = decode(room, progress);
                break;
            case Stage::trailer:
                halt = checkTrailer();
                break;
            case Stage::betweenMembers:
                halt = passBetweenMembers();
                break;
            case Stage::trailingZeros:
                halt = passZeros();
                break;
            }
            if (halt) {
                return _failed ? Halt::failed : *halt;
            }
        }
    }

    std::optional<Halt> readHeader()
    {
        if (inflateReset(&_header) != Z_OK) {
            fail("inflateReset failed");
            return Halt::failed;
        }
        std::uint64_t at = _position;
        for (;;) {
            const std::span<const std::uint8_t> in = bytesFrom(at);
            if (in.empty()) {
                return Halt::needInput;
            }
            const auto length = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT_MAX));
            std::array<std::uint8_t, 1> none {};
            _header.next_in = const_cast<Bytef*>(in.data()); // zlib's API is not const-correct
            _header.avail_in = length;
            _header.next_out = none.data();
            _header.avail_out = 0;
            const int status = ::inflate(&_header, Z_BLOCK);
            at += length - _header.avail_in;
            if (status != Z_OK && status != Z_BUF_ERROR) {
                fail(_header.msg != nullptr ? _header.msg : "incorrect header check");
                return Halt::failed;
            }
            if ((_header.data_type & 128) != 0) {
                break; // the header is complete; the first block follows
            }
        }
        _stage = Stage::deflate;
        _source = Source::none;
        _bit = at * kBitsPerByte - static_cast<unsigned>(_header.data_type & 63);
        _knownStartBit = _bit;
        _memberCrc = 0;
        _memberLength = 0;
        _history.clear();
        dispatchReadyJobs();
        return std::nullopt;
    }

    std::optional<Halt> checkTrailer()
    {
        std::array<std::uint8_t, kTrailerSize> trailer {};
        for (std::size_t i = 0; i < kTrailerSize; ++i) {
            const std::span<const std::uint8_t> byte = bytesFrom(_position + i);
            if (byte.empty()) {
                return Halt::needInput;
            }
            trailer[i] = byte[0];
        }
        const auto word = [&trailer](std::size_t at) {
            return static_cast<std::uint32_t>(trailer[at]) | static_cast<std::uint32_t>(trailer[at + 1]) << 8
                | static_cast<std::uint32_t>(trailer[at + 2]) << 16 | static_cast<std::uint32_t>(trailer[at + 3]) << 24;
        };
        if (word(0) != _memberCrc) {
            fail("incorrect data check");
            return Halt::failed;
        }
        if (word(4) != static_cast<std::uint32_t>(_memberLength)) {
            fail("incorrect length check");
            return Halt::failed;
        }
        _position += kTrailerSize;
        _stage = Stage::betweenMembers;
        return std::nullopt;
    }

    std::optional<Halt> passBetweenMembers()
    {
        const std::span<const std::uint8_t> next = bytesFrom(_position);
        if (next.empty()) {
            return Halt::needInput;
        }
        if (next[0] == kGzipFirstMagicByte) {
            _stage = Stage::header;
        } else {
            _stage = Stage::trailingZeros; // no further member may start
        }
        return std::nullopt;
    }

    std::optional<Halt> passZeros()
    {
        for (;;) {
            const std::span<const std::uint8_t> rest = bytesFrom(_position);
            if (rest.empty()) {
                return Halt::needInput;
            }
            const auto zeros = static_cast<std::size_t>(
                std::find_if(rest.begin(), rest.end(), [](std::uint8_t b) { return b != 0; }) - rest.begin());
            _position += zeros;
            if (zeros < rest.size()) {
                fail("trailing garbage after the gzip stream");
                return Halt::failed;
            }
        }
    }

    // ------------------------------------------------------------ deflate data

    std::optional<Halt> decode(std::span<std::uint8_t> room, Progress& progress)
    {
        switch (_source) {
        case Source::none:
            return chooseSource();
        case Source::result:
            return copyResult(room, progress);
        case Source::sequential:
            return decodeSequentially(room, progress);
        case Source::inOrderToEnd:
            return decodeToMemberEnd(room, progress);
        }
        return std::nullopt;
    }

    [[nodiscard]] std::shared_ptr<ChunkJob> jobAt(std::uint64_t bit) const
    {
        const std::size_t index = chunkIndexOf(bit / kBitsPerByte);
        if (index < _firstChunkIndex || index - _firstChunkIndex >= _jobs.size()) {
            return nullptr;
        }
        return _jobs[index - _firstChunkIndex];
    }

    // A worker's result that starts exactly at `bit`, once it is done.
    [[nodiscard]] std::shared_ptr<ChunkJob> matchingResult(std::uint64_t bit)
    {
        std::shared_ptr<ChunkJob> job = jobAt(bit);
        if (!job || job->cancelled.load(std::memory_order_relaxed)) {
            return nullptr;
        }
        _pool.waitFor(*job);
        const SpeculativeChunk& result = job->result;
        if (!result.usable || bit < result.start.firstBit || bit > result.start.lastBit) {
            return nullptr;
        }
        return job;
    }

    // Whether some worker decodes (or decoded) a piece after the one holding `bit`.
    [[nodiscard]] bool workersAhead(std::uint64_t bit) const
    {
        const std::size_t index = chunkIndexOf(bit / kBitsPerByte) + 1;
        for (std::size_t i = index > _firstChunkIndex ? index - _firstChunkIndex : 0; i < _jobs.size(); ++i) {
            if (_jobs[i] && !_jobs[i]->cancelled.load(std::memory_order_relaxed)) {
                return true;
            }
        }
        return false;
    }

    // A piece no worker could decode within its limits, or nobody to hand
    // over to: the rest of the member goes in order.
    [[nodiscard]] bool nothingToHandOverTo()
    {
        const std::shared_ptr<ChunkJob> job = jobAt(_bit);
        return (job && _pool.isDone(*job) && !job->result.usable) || (!isLeading() && !workersAhead(_bit));
    }

    std::optional<Halt> chooseSource()
    {
        if (!_tooCompressible) {
            if (std::shared_ptr<ChunkJob> job = matchingResult(_bit)) {
                startResult(std::move(job));
                return std::nullopt;
            }
            _tooCompressible = nothingToHandOverTo();
        }
        const std::span<const std::uint8_t> first = bytesFrom(_bit / kBitsPerByte);
        if (first.empty()) {
            return Halt::needInput;
        }
        const std::size_t known = std::min(_history.size(), kWindowSize);
        _history.copyInto(_window);
        if (_tooCompressible && _toMemberEnd.isReady()) {
            // Pieces decode to more than they may hold: the rest of the member
            // goes in order, at ISA-L's speed, and the workers rest.
            if (!_toMemberEnd.restart(_bit % kBitsPerByte, first[0], { _window.data() + kWindowSize - known, known })) {
                fail("ISA-L could not restart");
                return Halt::failed;
            }
            for (auto& job : _jobs) {
                if (job) {
                    job->cancelled = true;
                }
            }
            _sequentialCursor = _bit / kBitsPerByte + (_bit % kBitsPerByte != 0 ? 1 : 0);
            _source = Source::inOrderToEnd;
            return std::nullopt;
        }
        if (!_sequential.restart(_bit % kBitsPerByte, first[0], { _window.data() + kWindowSize - known, known })) {
            fail("zlib could not restart");
            return Halt::failed;
        }
        _sequentialCursor = _bit / kBitsPerByte + (_bit % kBitsPerByte != 0 ? 1 : 0);
        _source = Source::sequential;
        return std::nullopt;
    }

    void startResult(std::shared_ptr<ChunkJob> job)
    {
        _history.copyInto(_window);
        _windowKnown = _history.size();
        if (!_chain.empty() && _chain.front() == job) {
            _chain.pop_front();
        } else {
            // The chain of pieces whose marks are filled ahead starts afresh here.
            _chain.clear();
            _chainTail = job;
            _chainWindow = _window;
            _chainWindowKnown = _windowKnown;
            _chainWindowValid = advanceWindow(_chainWindow, _chainWindowKnown, job->result);
            if (!job->fillingHandedOver && job->result.plainFrom != 0) {
                // Its window is known only now: the marks are filled in here.
                job->window.assign(_window.begin(), _window.end());
                job->windowKnown = _windowKnown;
                fillMarks(*job);
            }
        }
        _using = std::move(job);
        _done = 0;
        _plainCounted = false;
        _source = Source::result;
        extendChain();
    }

    // The window after `result`, from the window before it: false when a mark
    // names a byte the window before does not hold.
    static bool advanceWindow(
        std::array<std::uint8_t, kWindowSize>& window, std::size_t& known, const SpeculativeChunk& result)
    {
        std::array<std::uint8_t, kWindowSize> next {};
        const std::size_t fromResult = std::min(result.size, kWindowSize);
        const std::size_t kept = kWindowSize - fromResult;
        std::memcpy(next.data(), window.data() + fromResult, kept);
        const std::size_t lowest = kWindowSize - known;
        for (std::size_t j = 0; j < fromResult; ++j) {
            const std::size_t i = result.size - fromResult + j;
            std::uint8_t value = result.bytes[i];
            if (i < result.plainFrom && result.marks[i] != 0) {
                const std::size_t position = static_cast<std::size_t>(result.marks[i] - 1) << 8 | value;
                if (position < lowest) {
                    return false;
                }
                value = window[position];
            }
            next[kept + j] = value;
        }
        window = next;
        known = std::min(kWindowSize, known + result.size);
        return true;
    }

    // Hands the filling of marks to the workers for the pieces that follow
    // the one being handed out, as far as they are decoded: each one's window
    // is known from the piece before it, so they fill in at once.
    void extendChain()
    {
        while (_chainTail && _chainWindowValid && _chain.size() < _layout.workerCount + 2) {
            const ChunkJob& tail = *_chainTail;
            if (tail.result.memberEnded || tail.result.endBit < tail.stopBit) {
                return;
            }
            const std::uint64_t bit = tail.result.endBit;
            std::shared_ptr<ChunkJob> next = jobAt(bit);
            if (!next || next->cancelled.load(std::memory_order_relaxed) || !_pool.isDone(*next)) {
                return;
            }
            const SpeculativeChunk& result = next->result;
            if (!result.usable || bit < result.start.firstBit || bit > result.start.lastBit) {
                return;
            }
            next->window.assign(_chainWindow.begin(), _chainWindow.end());
            next->windowKnown = _chainWindowKnown;
            // Before the filling starts: it changes the bytes this reads.
            _chainWindowValid = advanceWindow(_chainWindow, _chainWindowKnown, result);
            if (result.plainFrom == 0) {
                next->filled = true; // nothing to fill
            } else if (!_pool.submitFilling(next)) {
                fillMarks(*next);
            }
            _chain.push_back(next);
            _chainTail = std::move(next);
        }
    }

    std::optional<Halt> copyResult(std::span<std::uint8_t> room, Progress& progress)
    {
        extendChain();
        const SpeculativeChunk& result = _using->result;
        if (_done == 0 && _using->fillingHandedOver) {
            _pool.waitForFilling(*_using);
        }
        if (_using->filled) {
            return copyFilledResult(room, progress);
        }
        const std::size_t n = std::min(room.size(), result.size - _done);
        std::memcpy(room.data(), result.bytes.get() + _done, n);
        // The copies from the window, filled in from the bytes before this chunk.
        const std::size_t lowest = kWindowSize - _windowKnown;
        const std::size_t markedEnd = std::min(_done + n, result.plainFrom);
        if (lowest == 0) {
            // Every mark names a byte of the window: as fillMarks does.
            if (markedEnd > _done) {
                detail::fillInMarks(result.bytes.get() + _done, result.marks.get() + _done, markedEnd - _done,
                    _window.data(), room.data());
            }
        }
        for (std::size_t i = lowest == 0 ? markedEnd : _done; i < markedEnd; ++i) {
            const unsigned mark = result.marks[i];
            if (mark == 0) {
                continue;
            }
            const std::size_t position = (mark - 1) << 8 | result.bytes[i];
            if (position < lowest) {
                fail("invalid distance too far back");
                return Halt::failed;
            }
            room[i - _done] = _window[position];
        }
        // The plain part's CRC-32 is the worker's.
        const std::size_t unchecked = _done < result.plainFrom ? std::min(n, result.plainFrom - _done) : 0;
        _memberCrc = detail::updateCrc32(_memberCrc, room.first(unchecked));
        if (_done + n >= result.plainFrom && !_plainCounted) {
            _memberCrc = detail::combineCrc32(_memberCrc, result.plainCrc, result.size - result.plainFrom);
            _plainCounted = true;
        }
        emitted(room.first(n), false);
        _done += n;
        progress.produced += n;
        return _done < result.size ? std::nullopt : finishResult();
    }

    // A piece whose marks a worker has filled in: its bytes as they are.
    std::optional<Halt> copyFilledResult(std::span<std::uint8_t> room, Progress& progress)
    {
        const SpeculativeChunk& result = _using->result;
        if (_done == 0) {
            _memberCrc = detail::combineCrc32(_memberCrc, _using->prefixCrc, result.plainFrom);
            _memberCrc = detail::combineCrc32(_memberCrc, result.plainCrc, result.size - result.plainFrom);
        }
        const std::size_t n = std::min(room.size(), result.size - _done);
        std::memcpy(room.data(), result.bytes.get() + _done, n);
        emitted(room.first(n), false);
        _done += n;
        progress.produced += n;
        return _done < result.size ? std::nullopt : finishResult();
    }

    std::optional<Halt> finishResult()
    {
        const SpeculativeChunk& result = _using->result;
        _bit = result.endBit;
        const bool memberEnded = result.memberEnded;
        if (!memberEnded && result.endBit < _using->stopBit) {
            // Cut short by its limits (or its input): zlib goes on to the next
            // piece's start. Where pieces keep decoding to more than they may
            // hold, the rest of the member goes in order instead.
            _tooCompressible = ++_cutShortInARow >= kCutShortPiecesBeforeInOrder;
        } else {
            _cutShortInARow = 0;
        }
        // A piece marked almost to its end took its worker both decoders all
        // the way, several times ISA-L's work: where that keeps on, ISA-L in
        // order is faster than the workers can be (see the layout).
        const bool mostlyMarked = result.plainFrom >= result.size - result.size / 10 && result.size > kWindowSize;
        _markedInARow = mostlyMarked ? _markedInARow + 1 : 0;
        if (_layout.inOrderAfterMarkedPieces != 0 && _markedInARow >= _layout.inOrderAfterMarkedPieces) {
            _tooCompressible = true;
        }
        _using.reset();
        if (memberEnded) {
            endMember();
        } else {
            _source = Source::none;
        }
        return std::nullopt;
    }

    void endMember()
    {
        _tooCompressible = false; // the next member may do better
        _cutShortInARow = 0;
        _markedInARow = 0;
        _stage = Stage::trailer;
        _source = Source::none;
        _position = (_bit + kBitsPerByte - 1) / kBitsPerByte;
        _knownStartBit.reset();
    }

    std::optional<Halt> decodeToMemberEnd(std::span<std::uint8_t> room, Progress& progress)
    {
        const std::span<const std::uint8_t> in = bytesFrom(_sequentialCursor);
        const detail::IsalRawInflateStream::Step step = _toMemberEnd.step(in, room);
        if (step.failed) {
            fail("invalid deflate data");
            return Halt::failed;
        }
        _sequentialCursor += step.consumed;
        emitted(room.first(step.produced));
        progress.produced += step.produced;
        if (step.ended) {
            _bit = _sequentialCursor * kBitsPerByte - step.heldBits;
            endMember();
            return std::nullopt;
        }
        if (step.consumed == 0 && step.produced == 0) {
            return Halt::needInput; // room is never empty here: the input ran out
        }
        return std::nullopt;
    }

    std::optional<Halt> decodeSequentially(std::span<std::uint8_t> room, Progress& progress)
    {
        const std::span<const std::uint8_t> in = bytesFrom(_sequentialCursor);
        if (in.empty()) {
            return Halt::needInput;
        }
        const RawInflateStream::Step step = _sequential.step(in, room);
        _sequentialCursor += step.consumed;
        emitted(room.first(step.produced));
        progress.produced += step.produced;
        const std::uint64_t reached = _sequentialCursor * kBitsPerByte - step.heldBits;
        switch (step.outcome) {
        case RawInflateStream::Step::Outcome::failed:
            fail(_sequential.message());
            return Halt::failed;
        case RawInflateStream::Step::Outcome::streamEnded:
            _bit = reached;
            endMember();
            return std::nullopt;
        case RawInflateStream::Step::Outcome::blockEnded:
            if (reached > _bit) {
                _bit = reached;
                // A worker may have decoded on from here.
                if (std::shared_ptr<ChunkJob> job = matchingResult(_bit)) {
                    startResult(std::move(job));
                } else if (nothingToHandOverTo()) {
                    _tooCompressible = true;
                    _source = Source::none; // on with ISA-L from this boundary
                }
            }
            return std::nullopt;
        case RawInflateStream::Step::Outcome::progressed:
            if (step.consumed == 0 && step.produced == 0) {
                fail("gzip decoder made no progress");
                return Halt::failed;
            }
            return std::nullopt;
        }
        return std::nullopt;
    }

    ParallelInflaterLayout _layout;
    std::shared_ptr<detail::BufferPool> _inputBuffers;
    std::shared_ptr<detail::BufferPool> _outputBuffers;
    std::shared_ptr<detail::OutputBudget> _outputBudget;
    z_stream _header {};
    bool _headerReady = false;
    RawInflateStream _sequential;
    detail::IsalRawInflateStream _toMemberEnd;
    bool _tooCompressible = false; // this member's pieces decode to more than they may hold
    unsigned _cutShortInARow = 0;
    unsigned _markedInARow = 0;
    std::uint64_t _totalProduced = 0;

    // Input: the chunks from _firstChunkIndex on, and the job of each (or none yet).
    std::deque<std::shared_ptr<CompressedChunk>> _chunks;
    std::deque<std::shared_ptr<ChunkJob>> _jobs;
    std::size_t _firstChunkIndex = 0;
    std::uint64_t _received = 0;
    std::optional<std::uint64_t> _knownStartBit; // the current member's first block

    // The decoding, in stream order.
    Stage _stage = Stage::header;
    std::uint64_t _position = 0; // outside deflate data: the next byte to look at
    Source _source = Source::none;
    std::uint64_t _bit = 0; // inside deflate data: the block boundary reached
    std::uint64_t _sequentialCursor = 0; // next byte the sequential decoder takes
    std::shared_ptr<ChunkJob> _using;
    // The pieces after _using whose marks are being filled, the last of them
    // (or _using), and the window after that one.
    std::deque<std::shared_ptr<ChunkJob>> _chain;
    std::shared_ptr<ChunkJob> _chainTail;
    std::array<std::uint8_t, kWindowSize> _chainWindow {};
    std::size_t _chainWindowKnown = 0;
    bool _chainWindowValid = false;
    std::size_t _done = 0; // bytes of the result handed out
    bool _plainCounted = false;
    std::array<std::uint8_t, kWindowSize> _window {};
    std::size_t _windowKnown = 0;
    History _history;
    std::uint32_t _memberCrc = 0;
    std::uint64_t _memberLength = 0;

    bool _failed = false;
    std::string _errorText;

    // Last: its threads stop before anything above goes.
    WorkerPool _pool;
};

} // namespace

ParallelInflaterLayout defaultParallelInflaterLayout()
{
    constexpr unsigned kMostWorkers = 8;
    constexpr unsigned kCoresLeftToOthers = 4;
    const unsigned cores = ThreadBudget::usableCores();
    ParallelInflaterLayout layout;
    layout.workerCount = cores > kCoresLeftToOthers ? std::min(kMostWorkers, cores - kCoresLeftToOthers) : 0;
    layout.chunkSize = 1024 * 1024;
    layout.maximumChunkOutput = 8 * 1024 * 1024;
    layout.sequentialLead = 4 * 1024 * 1024;
    layout.inOrderAfterMarkedPieces = 0;
    layout.fewestWorkers = 4;
    return layout;
}

std::unique_ptr<Inflater> makeParallelInflater(const ParallelInflaterLayout& layout)
{
    if (layout.workerCount == 0 || layout.chunkSize == 0 || layout.maximumChunkOutput == 0) {
        return nullptr;
    }
    auto inflater = std::make_unique<ParallelInflater>(layout);
    if (!inflater->isReady()) {
        return nullptr;
    }
    return inflater;
}

} // namespace ufw

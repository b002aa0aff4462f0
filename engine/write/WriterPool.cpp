#include "WriterPool.h"

#include "ConsoleLoggingHelper.h"
#include "ErrorHelper.h"
#include "ExtractionLocale.h"

#include <fmt/format.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <utility>

namespace ufw {
namespace {

constexpr const char* kClassName = "WriterPool";
constexpr const char* kWriterSelector = "runWriter:";
// How often a wait looks at the cancel flag, which is raised without a notification.
constexpr std::chrono::milliseconds kCancelPoll { 20 };
// Files from this size on are not kept to one writer with the rest of their folder.
constexpr std::uint64_t kKeptToItsFolderBelow = std::uint64_t { 256 } * 1024;

void logError(const std::string& description)
{
    ErrorHelper::logErrorInObject(kClassName, kWriterSelector, description);
}

} // namespace

WriterPool::WriterPool(
    int extractionFolderFd, const std::atomic<bool>* cancelProgress, Limits limits, ThreadBudget& threadBudget)
    : _extractionFolderFd(extractionFolderFd)
    , _cancelProgress(cancelProgress)
    , _limits(limits)
    , _threads(threadBudget)
{ }

WriterPool::~WriterPool()
{
    abandon();
}

bool WriterPool::start(std::vector<std::unique_ptr<PooledFileWriter>> writers)
{
    // Every slot is there before the first thread runs; the slots of threads that do not start stay unused.
    for (std::size_t i = 0; i < writers.size(); ++i) {
        _slots.push_back(std::make_unique<WriterSlot>());
    }
    for (std::size_t slot = 0; slot < writers.size(); ++slot) {
        // Shared only to fit a copyable task; the thread holds the one reference.
        if (!_threads.start(
                [this, slot, shared = std::shared_ptr<PooledFileWriter>(std::move(writers[slot]))]() mutable {
                    runWriter(slot, std::move(shared));
                })) {
            break;
        }
    }
    if (_threads.size() < writers.size()) {
        logRegularUsage("{} of {} writer threads could be started.", _threads.size(), writers.size());
    }
    return !_threads.empty();
}

bool WriterPool::isStopping() const
{
    return _state.load(std::memory_order_acquire) != State::running || _cancelProgress->load(std::memory_order_relaxed);
}

// The paths recorded may include files written since: what they do not touch,
// no file in flight does, and the common answer needs no lock.
bool WriterPool::touchesFilesInFlight(std::string_view normalisedPath)
{
    const std::string key = PathsInFlight::keyOf(normalisedPath);
    if (!_pathsInFlight.touches(key)) {
        return false;
    }
    const std::lock_guard lock(_mutex);
    forgetWrittenPathsLocked();
    return _pathsInFlight.touches(key);
}

void WriterPool::forgetWrittenPathsLocked()
{
    for (const std::shared_ptr<PooledFile>& file : _spentFiles) {
        if (file->_inFlightKey) {
            _pathsInFlight.remove(*file->_inFlightKey);
            file->_inFlightKey.reset();
        }
    }
}

bool WriterPool::waitUntilClearOf(std::string_view normalisedPath)
{
    const std::string key = PathsInFlight::keyOf(normalisedPath);
    std::unique_lock lock(_mutex);
    _loopWaits = true;
    forgetWrittenPathsLocked();
    while (!isStopping() && _pathsInFlight.touches(key)) {
        _roomCame.wait_for(lock, kCancelPoll);
        forgetWrittenPathsLocked();
    }
    _loopWaits = false;
    ++_folderChanges;
    return !isStopping();
}

bool WriterPool::drain()
{
    std::unique_lock lock(_mutex);
    _loopWaits = true;
    while (!isStopping() && _filesInFlight > 0) {
        _roomCame.wait_for(lock, kCancelPoll);
    }
    forgetWrittenPathsLocked();
    _loopWaits = false;
    ++_folderChanges;
    return !isStopping();
}

void WriterPool::foldersMayHaveChanged()
{
    const std::lock_guard lock(_mutex);
    ++_folderChanges;
}

bool WriterPool::hand(const std::shared_ptr<PooledFile>& file, std::string_view normalisedPath, std::size_t headerBytes,
    std::uint64_t dataBytes)
{
    return handOver(file, normalisedPath, headerBytes, dataBytes, nullptr);
}

bool WriterPool::handComplete(const std::shared_ptr<PooledFile>& file, std::string_view normalisedPath,
    std::size_t headerBytes, std::deque<FilePiece> pieces)
{
    std::uint64_t dataBytes = 0;
    for (const FilePiece& piece : pieces) {
        dataBytes += piece.size;
    }
    return handOver(file, normalisedPath, headerBytes, dataBytes, &pieces);
}

bool WriterPool::handOver(const std::shared_ptr<PooledFile>& file, std::string_view normalisedPath,
    std::size_t headerBytes, std::uint64_t dataBytes, std::deque<FilePiece>* completeData)
{
    const std::size_t pieceBytes = completeData != nullptr ? static_cast<std::size_t>(dataBytes) : 0;
    std::string key = PathsInFlight::keyOf(normalisedPath);
    // A large file waits alone, for the first writer free.
    std::string folder = dataBytes >= kKeptToItsFolderBelow ? std::string(1, '\0') + key : PathsInFlight::folderOf(key);
    // Declared before the lock: freed once it is let go.
    std::vector<std::shared_ptr<PooledFile>> spentFiles;
    std::vector<FilePiece> spentPieces;
    std::unique_lock lock(_mutex);
    takeSpentLocked(spentFiles, spentPieces);
    while (!isStopping()
        && (_filesInFlight >= _limits.files || !fits(headerBytes, _headerBytesInFlight, _limits.headerBytes)
            || (pieceBytes > 0 && !fits(pieceBytes, _queuedPieceBytes, _limits.pieceBytes)))) {
        _loopWaits = true;
        _loopWaitsForFiles = _filesInFlight >= _limits.files;
        _roomCame.wait_for(lock, kCancelPoll);
    }
    _loopWaits = false;
    _loopWaitsForFiles = false;
    if (isStopping()) {
        return false;
    }
    _headerBytesInFlight += headerBytes;
    file->_headerBytes = headerBytes;
    if (completeData != nullptr) {
        file->_pieces = std::move(*completeData);
        file->_complete = true;
        _queuedPieceBytes += pieceBytes;
    }
    file->_inFlightKey = key;
    ++_filesInFlight;
    file->_folderChanges = _folderChanges;
    auto queue = _queueOfFolder.find(folder);
    if (queue == _queueOfFolder.end()) {
        _queues.push_back({ folder, {}, kNoWriter });
        queue = _queueOfFolder.emplace(std::move(folder), std::prev(_queues.end())).first;
    }
    queue->second->files.push_back(file);
    ++_filesWaiting;
    wakeWriterFor(*queue->second);
    lock.unlock();
    // Only the loop's thread keeps the paths, so without the lock.
    _pathsInFlight.add(key);
    return true;
}

// The writer that keeps to the queue when it waits; else, for a queue nobody
// keeps to, one that waits for any.
void WriterPool::wakeWriterFor(const FolderQueue& queue)
{
    if (queue.writer != kNoWriter) {
        if (_slots[queue.writer]->waiting) {
            _slots[queue.writer]->fileCame.notify_one();
        }
        return;
    }
    for (const std::unique_ptr<WriterSlot>& slot : _slots) {
        if (slot->waiting) {
            slot->waiting = false; // woken already: the next file goes to another
            slot->fileCame.notify_one();
            return;
        }
    }
}

void WriterPool::wakeAllLocked()
{
    for (const std::unique_ptr<WriterSlot>& slot : _slots) {
        slot->fileCame.notify_one();
    }
    _pieceCame.notify_all();
    _roomCame.notify_all();
}

bool WriterPool::addPiece(PooledFile& file, std::int64_t offset, const void* data, std::size_t size)
{
    std::vector<std::shared_ptr<PooledFile>> spentFiles;
    std::vector<FilePiece> spentPieces;
    {
        std::unique_lock lock(_mutex);
        takeSpentLocked(spentFiles, spentPieces);
        while (!isStopping() && !fits(size, _queuedPieceBytes, _limits.pieceBytes)) {
            _loopWaits = true;
            _roomCame.wait_for(lock, kCancelPoll);
        }
        _loopWaits = false;
        if (isStopping()) {
            return false;
        }
        _queuedPieceBytes += size; // taken before the copy, so that the copies stay within the budget
    }
    FilePiece piece { offset, size, std::make_unique_for_overwrite<std::uint8_t[]>(size) };
    std::memcpy(piece.bytes.get(), data, size);
    const std::lock_guard lock(_mutex);
    file._pieces.push_back(std::move(piece));
    _pieceCame.notify_all();
    return true;
}

void WriterPool::endOfData(PooledFile& file)
{
    const std::lock_guard lock(_mutex);
    file._complete = true;
    _pieceCame.notify_all();
}

void WriterPool::takeSpentLocked(std::vector<std::shared_ptr<PooledFile>>& files, std::vector<FilePiece>& pieces)
{
    forgetWrittenPathsLocked();
    files.swap(_spentFiles);
    pieces.swap(_spentPieces);
}

const FilePiece* WriterPool::nextPieceOf(PooledFile& file)
{
    if (file._takenWhole) {
        // Nobody else touches the pieces of a complete file.
        if (isStopping() || file._nextPiece == file._pieces.size()) {
            return nullptr;
        }
        return &file._pieces[file._nextPiece++];
    }
    std::unique_lock lock(_mutex);
    if (std::exchange(file._frontPieceTaken, false)) {
        _spentPieces.push_back(std::move(file._pieces.front()));
        file._pieces.pop_front();
    }
    while (!isStopping() && file._pieces.empty() && !file._complete) {
        _pieceCame.wait_for(lock, kCancelPoll);
    }
    if (isStopping() || file._pieces.empty()) {
        return nullptr;
    }
    // Elements of a deque stay where they are while others are added at its end.
    const FilePiece& piece = file._pieces.front();
    file._frontPieceTaken = true;
    _queuedPieceBytes -= piece.size;
    _roomCame.notify_one();
    return &piece;
}

// Its own folder while files of it wait; else the first folder nobody keeps to.
std::optional<WriterPool::FolderQueues::iterator> WriterPool::pickFor(std::size_t slot)
{
    const std::optional<FolderQueues::iterator>& mine = _slots[slot]->folder;
    if (mine && !(*mine)->files.empty()) {
        return mine;
    }
    for (auto queue = _queues.begin(); queue != _queues.end(); ++queue) {
        if (queue->writer == kNoWriter && !queue->files.empty()) {
            return queue;
        }
    }
    return std::nullopt;
}

// The folder the writer kept to is free again, and forgotten once no file of it waits.
void WriterPool::leaveFolder(std::size_t slot)
{
    std::optional<FolderQueues::iterator>& mine = _slots[slot]->folder;
    if (!mine) {
        return;
    }
    (*mine)->writer = kNoWriter;
    if ((*mine)->files.empty()) {
        _queueOfFolder.erase((*mine)->folder);
        _queues.erase(*mine);
    } else {
        wakeWriterFor(**mine);
    }
    mine.reset();
}

std::shared_ptr<PooledFile> WriterPool::takeNext(std::size_t slot, std::shared_ptr<PooledFile> written)
{
    std::unique_lock lock(_mutex);
    if (written) {
        doneLocked(std::move(written));
    }
    WriterSlot& self = *_slots[slot];
    std::optional<FolderQueues::iterator> queue;
    while (!isStopping() && !(queue = pickFor(slot)) && !(_closed && _filesWaiting == 0)) {
        self.waiting = true;
        self.fileCame.wait_for(lock, kCancelPoll);
    }
    self.waiting = false;
    if (isStopping() || !queue) {
        leaveFolder(slot);
        return nullptr;
    }
    if (queue != self.folder) {
        leaveFolder(slot);
        (*queue)->writer = slot;
        self.folder = queue;
    }
    std::shared_ptr<PooledFile> file = std::move((*queue)->files.front());
    (*queue)->files.pop_front();
    --_filesWaiting;
    if (file->_complete) {
        std::size_t bytes = 0;
        for (const FilePiece& piece : file->_pieces) {
            bytes += piece.size;
        }
        // Its pieces are taken at once: their memory goes when the file is done, soon.
        if (bytes < kKeptToItsFolderBelow) {
            file->_takenWhole = true;
            _queuedPieceBytes -= bytes;
            if (_loopWaits) {
                _roomCame.notify_one();
            }
        }
    }
    return file;
}

void WriterPool::doneLocked(std::shared_ptr<PooledFile> shared)
{
    PooledFile& file = *shared;
    if (!file._takenWhole) {
        for (std::size_t i = std::exchange(file._frontPieceTaken, false) ? 1 : 0; i < file._pieces.size(); ++i) {
            _queuedPieceBytes -= file._pieces[i].size;
        }
    }
    _spentFiles.push_back(std::move(shared)); // its pieces with it
    _headerBytesInFlight -= std::exchange(file._headerBytes, 0);
    --_filesInFlight;
    // Waiting for room for more files, the loop is woken once a few have gone, not at every one.
    if (_loopWaits && (!_loopWaitsForFiles || _filesInFlight + _limits.files / 16 < _limits.files)) {
        _roomCame.notify_one();
    }
}

bool WriterPool::finish()
{
    {
        const std::lock_guard lock(_mutex);
        _closed = true;
        wakeAllLocked();
    }
    joinThreads();
    return !failed();
}

void WriterPool::cancel()
{
    stop(State::cancelled);
    joinThreads();
}

void WriterPool::abandon()
{
    stop(State::failed);
    joinThreads();
}

std::optional<std::string> WriterPool::refusedEntry() const
{
    const std::lock_guard lock(_mutex);
    return _refusedEntry;
}

std::size_t WriterPool::queuedPieceBytes() const
{
    const std::lock_guard lock(_mutex);
    return _queuedPieceBytes;
}

bool WriterPool::claimFailure()
{
    const std::lock_guard lock(_mutex);
    if (_state.load(std::memory_order_acquire) != State::running) {
        return false;
    }
    _state.store(State::failed, std::memory_order_release);
    wakeAllLocked();
    return true;
}

void WriterPool::noteRefusal(std::string printableName)
{
    const std::lock_guard lock(_mutex);
    if (!_refusedEntry) {
        _refusedEntry = std::move(printableName);
    }
}

void WriterPool::noteWriteError(int error, std::string_view path)
{
    std::optional<ItemWriteFailure> failure = destinationRefusalOf(error, path);
    const std::lock_guard lock(_mutex);
    if (!_writeFailure) {
        _writeFailure = std::move(failure);
    }
}

std::optional<ItemWriteFailure> WriterPool::writeFailure() const
{
    const std::lock_guard lock(_mutex);
    return _writeFailure;
}

void WriterPool::stop(State reason)
{
    const std::lock_guard lock(_mutex);
    if (_state.load(std::memory_order_acquire) == State::running) {
        _state.store(reason, std::memory_order_release);
    }
    wakeAllLocked();
}

void WriterPool::joinThreads()
{
    _threads.joinAll();
}

// The disk writer takes paths relative to the working directory (and changes
// it itself on the way down long paths), and reads the umask by setting it to 0
// for a moment at every header: each thread needs both of its own, or another
// thread could create items with the umask of 0, or keep it. The working
// directory is entered through the folder's handle (a new thread shares the one
// of its creator); the umask is the creator's.
bool WriterPool::enterWriterThread()
{
    (void)::pthread_setname_np(::pthread_self(), "ufw-writer");
    if (::unshare(CLONE_FS) != 0) {
        if (claimFailure()) {
            logError(fmt::format("A writer thread cannot have a working directory of its own: unshare() failed: {}",
                std::strerror(errno)));
        }
        return false;
    }
    if (::fchdir(_extractionFolderFd) != 0) {
        if (claimFailure()) {
            logError(fmt::format("A writer thread cannot enter the extraction folder: {}", std::strerror(errno)));
        }
        return false;
    }
    return true;
}

void WriterPool::writeFilesWith(std::size_t slot, PooledFileWriter& writer)
{
    std::uint64_t folderChangesSeen = 0;
    std::shared_ptr<PooledFile> file = takeNext(slot, nullptr);
    while (file) {
        // A file handed over before a change of folders goes where nothing changed.
        if (file->_folderChanges > folderChangesSeen) {
            writer.foldersMayHaveChanged();
            folderChangesSeen = file->_folderChanges;
        }
        if (writer.write(*file, *this) != PooledFileWriter::Outcome::written) {
            const std::lock_guard lock(_mutex);
            doneLocked(std::move(file));
            return;
        }
        file = takeNext(slot, std::move(file));
    }
}

void WriterPool::runWriter(std::size_t slot, std::shared_ptr<PooledFileWriter> writer)
{
    try {
        if (!enterWriterThread()) {
            return;
        }
        // Entry names are converted in the thread's locale.
        const ExtractionLocale locale;
        if (!locale.isActive()) {
            if (claimFailure()) {
                logError("setlocale() failed to set locale in a writer thread.");
            }
            return;
        }
        writeFilesWith(slot, *writer);
        if (!writer->close(*this)) {
            (void)claimFailure();
        }
        writer.reset();
    } catch (...) {
        if (claimFailure()) {
            const std::lock_guard lock(_mutex);
            _exception = std::current_exception();
        }
    }
}

std::exception_ptr WriterPool::exception() const
{
    const std::lock_guard lock(_mutex);
    return _exception;
}

} // namespace ufw

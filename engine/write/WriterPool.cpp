#include "WriterPool.h"

#include "ConsoleLoggingHelper.h"
#include "ErrorHelper.h"
#include "ExtractionLocale.h"
#include "PathExtensions.h"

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
// Files from this size on are not kept to one writer with the rest of their folder.
constexpr std::uint64_t kKeptToItsFolderBelow = 256 * 1024;
// How often a wait looks at the cancel flag, which is raised without a notification.
constexpr std::chrono::milliseconds kCancelPoll { 20 };

void logError(const std::string& description)
{
    ErrorHelper::logErrorInObject(kClassName, kWriterSelector, description);
}

// Case-folding file systems (FAT, NTFS, ext4's casefold folders) take "Notes"
// and "notes", and "Été" and "été" written composed or decomposed, for one
// name: two files in flight under such names would be written at once into one.
// Paths are compared as the widest of them folds, so that those wait for each
// other; on other file systems that only makes the loop wait where it need not.
std::string keyOf(std::string_view normalisedPath)
{
    const bool ascii = std::all_of(
        normalisedPath.begin(), normalisedPath.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        return path::foldedForCaseInsensitiveComparison(std::string(normalisedPath));
    }
    std::string key(normalisedPath);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

// The folders above a path, closest to the top first ("a/b/c" gives "a", "a/b").
std::vector<std::string> foldersAbove(const std::string& key)
{
    std::vector<std::string> folders;
    for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
        folders.push_back(key.substr(0, slash));
    }
    return folders;
}

void countIn(std::unordered_map<std::string, std::size_t>& counts, const std::string& key)
{
    ++counts[key];
}

void countOut(std::unordered_map<std::string, std::size_t>& counts, const std::string& key)
{
    const auto found = counts.find(key);
    if (found != counts.end() && --found->second == 0) {
        counts.erase(found);
    }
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
    for (std::unique_ptr<PooledFileWriter>& writer : writers) {
        // Shared only to fit a copyable task; the thread holds the one reference.
        if (!_threads.start([this, shared = std::shared_ptr<PooledFileWriter>(std::move(writer))]() mutable {
                runWriter(std::move(shared));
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

bool WriterPool::touchesFilesInFlight(std::string_view normalisedPath) const
{
    const std::string key = keyOf(normalisedPath);
    const std::lock_guard lock(_mutex);
    if (_filesInFlight == 0) {
        return false;
    }
    if (_pathsInFlight.contains(key) || _foldersInFlight.contains(key)) {
        return true;
    }
    for (const std::string& folder : foldersAbove(key)) {
        if (_pathsInFlight.contains(folder)) {
            return true;
        }
    }
    return false;
}

bool WriterPool::drain()
{
    std::unique_lock lock(_mutex);
    while (!isStopping() && _filesInFlight > 0) {
        _roomCame.wait_for(lock, kCancelPoll);
    }
    ++_drains;
    return !isStopping();
}

bool WriterPool::hand(const std::shared_ptr<PooledFile>& file, std::string_view normalisedPath, std::size_t headerBytes,
    std::uint64_t dataBytes)
{
    std::string key = keyOf(normalisedPath);
    std::vector<std::string> folders = foldersAbove(key);
    std::unique_lock lock(_mutex);
    while (!isStopping()
        && (_filesInFlight >= _limits.files || !fits(headerBytes, _headerBytesInFlight, _limits.headerBytes))) {
        _roomCame.wait_for(lock, kCancelPoll);
    }
    if (isStopping()) {
        return false;
    }
    _headerBytesInFlight += headerBytes;
    file->_headerBytes = headerBytes;
    countIn(_pathsInFlight, key);
    for (const std::string& folder : folders) {
        countIn(_foldersInFlight, folder);
    }
    file->_inFlightKeys = std::move(folders);
    file->_inFlightKeys.push_back(std::move(key)); // the path itself last
    ++_filesInFlight;
    ++_filesWaiting;
    // A large file is written as fast by any writer: it waits alone, for the first one free.
    std::string folder = dataBytes >= kKeptToItsFolderBelow ? std::string(1, '\0') + file->_inFlightKeys.back()
        : file->_inFlightKeys.size() > 1                    ? file->_inFlightKeys[file->_inFlightKeys.size() - 2]
                                                            : std::string();
    auto queue = _queueOfFolder.find(folder);
    if (queue == _queueOfFolder.end()) {
        _queue.push_back({ folder, {}, std::nullopt });
        queue = _queueOfFolder.emplace(folder, std::prev(_queue.end())).first;
    }
    queue->second->files.push_back(file);
    _fileCame.notify_all(); // the writer that keeps to its folder may not be the one woken

    return true;
}

bool WriterPool::addPiece(PooledFile& file, std::int64_t offset, const void* data, std::size_t size)
{
    {
        std::unique_lock lock(_mutex);
        while (!isStopping() && !fits(size, _queuedPieceBytes, _limits.pieceBytes)) {
            _roomCame.wait_for(lock, kCancelPoll);
        }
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

std::optional<FilePiece> WriterPool::nextPieceOf(PooledFile& file)
{
    std::unique_lock lock(_mutex);
    while (!isStopping() && file._pieces.empty() && !file._complete) {
        _pieceCame.wait_for(lock, kCancelPoll);
    }
    if (isStopping() || file._pieces.empty()) {
        return std::nullopt;
    }
    FilePiece piece = std::move(file._pieces.front());
    file._pieces.pop_front();
    _queuedPieceBytes -= piece.size;
    _roomCame.notify_one();
    return piece;
}

std::shared_ptr<PooledFile> WriterPool::takeNext(unsigned writer, std::uint64_t& drains)
{
    std::unique_lock lock(_mutex);
    if (_folderOfWriter.size() <= writer) {
        _folderOfWriter.resize(writer + 1);
    }
    // Its own folder while files of it wait; else the first folder nobody keeps to.
    const auto pick = [&]() -> std::optional<std::list<FolderQueue>::iterator> {
        const std::optional<std::list<FolderQueue>::iterator>& mine = _folderOfWriter[writer];
        if (mine && !(*mine)->files.empty()) {
            return mine;
        }
        for (auto queue = _queue.begin(); queue != _queue.end(); ++queue) {
            if (!queue->writer && !queue->files.empty()) {
                return queue;
            }
        }
        return std::nullopt;
    };
    std::optional<std::list<FolderQueue>::iterator> queue;
    while (!isStopping() && !(queue = pick()) && !(_closed && _filesWaiting == 0)) {
        _fileCame.wait_for(lock, kCancelPoll);
    }
    if (isStopping() || !queue) {
        return nullptr;
    }
    std::optional<std::list<FolderQueue>::iterator>& mine = _folderOfWriter[writer]; // no wait from here on
    if (queue != mine) {
        if (mine) {
            // Left for the next folder: its own is free again, and forgotten once empty.
            (*mine)->writer.reset();
            if ((*mine)->files.empty()) {
                _queueOfFolder.erase((*mine)->folder);
                _queue.erase(*mine);
            } else {
                _fileCame.notify_one();
            }
        }
        (*queue)->writer = writer;
        mine = queue;
    }
    std::shared_ptr<PooledFile> file = std::move((*queue)->files.front());
    (*queue)->files.pop_front();
    --_filesWaiting;
    drains = _drains;
    return file;
}

void WriterPool::done(PooledFile& file)
{
    const std::lock_guard lock(_mutex);
    if (!file._inFlightKeys.empty()) {
        countOut(_pathsInFlight, file._inFlightKeys.back());
        file._inFlightKeys.pop_back();
        for (const std::string& folder : file._inFlightKeys) {
            countOut(_foldersInFlight, folder);
        }
        file._inFlightKeys.clear();
    }
    for (const FilePiece& piece : file._pieces) {
        _queuedPieceBytes -= piece.size;
    }
    file._pieces.clear();
    _headerBytesInFlight -= std::exchange(file._headerBytes, 0);
    --_filesInFlight;
    _roomCame.notify_one();
}

bool WriterPool::finish()
{
    {
        const std::lock_guard lock(_mutex);
        _closed = true;
        _fileCame.notify_all();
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
    _fileCame.notify_all();
    _pieceCame.notify_all();
    _roomCame.notify_all();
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
    _fileCame.notify_all();
    _pieceCame.notify_all();
    _roomCame.notify_all();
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

void WriterPool::writeFilesWith(PooledFileWriter& writer)
{
    std::uint64_t drainsSeen = 0;
    std::uint64_t drains = 0;
    unsigned self = 0;
    {
        const std::lock_guard lock(_mutex);
        self = _writersSeen++;
    }
    while (const std::shared_ptr<PooledFile> file = takeNext(self, drains)) {
        if (drains != drainsSeen) {
            writer.foldersMayHaveChanged();
            drainsSeen = drains;
        }
        const PooledFileWriter::Outcome outcome = writer.write(*file, *this);
        done(*file);
        if (outcome != PooledFileWriter::Outcome::written) {
            return;
        }
    }
}

void WriterPool::runWriter(std::shared_ptr<PooledFileWriter> writer)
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
        writeFilesWith(*writer);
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

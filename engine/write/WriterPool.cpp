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

bool WriterPool::hand(const std::shared_ptr<PooledFile>& file, std::string_view normalisedPath, std::size_t headerBytes)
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
    _queue.push_back(file);
    _fileCame.notify_one();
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

std::shared_ptr<PooledFile> WriterPool::takeNext(std::uint64_t& drains)
{
    std::unique_lock lock(_mutex);
    while (!isStopping() && _queue.empty() && !_closed) {
        _fileCame.wait_for(lock, kCancelPoll);
    }
    if (isStopping() || _queue.empty()) {
        return nullptr;
    }
    std::shared_ptr<PooledFile> file = std::move(_queue.front());
    _queue.pop_front();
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
    while (const std::shared_ptr<PooledFile> file = takeNext(drains)) {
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

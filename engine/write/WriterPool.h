#pragma once

#include "ItemWriteFailure.h"
#include "PathsInFlight.h"
#include "PooledFile.h"
#include "PooledFileWriter.h"
#include "ThreadBudget.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ufw {

// Threads that write plain regular files while the entry loop reads on. The
// loop hands over whole files in archive order and streams their data in
// pieces; each thread takes a file and writes it with its own writer, in a
// working directory of its own that is the extraction folder.
//
// Files wait by folder, and a thread keeps to one folder while files of it
// wait, leaving the folders other threads keep to alone: the file system
// creates the names of one folder one at a time (ext4 holds the folder's lock),
// so threads in different folders do not wait for each other. An archive keeps
// a folder's files together, so the pool looks far ahead (`Limits::files`) for
// several folders to be in flight at once. Large files wait alone and go to
// the first thread free, as any writes them as fast.
//
// Memory stays bounded whatever the archive: at most `Limits::files` files are
// in flight (handed over and not yet written), their headers (which may carry
// large attributes) hold at most `Limits::headerBytes` and their queued pieces
// at most `Limits::pieceBytes` (one larger header or piece is let through
// alone), so the loop waits while any is used up. Pieces and headers count
// apart: a file's own header never keeps its pieces from coming. Only the file the loop streams can lack data, so
// the threads always progress on the others: no wait can close into a cycle.
//
// The loop keeps the order of what the archive says: touchesFilesInFlight()
// tells it when an item could meet a file still in flight (the same path, or
// one inside the other), waitUntilClearOf() waits until none could, and
// drain() waits until every file is written. After the loop has written an
// item of its own, foldersMayHaveChanged() has each writer forget the folders
// it keeps open before its next file handed over from then on.
//
// The first failure (of a thread, or the loop's abandon()) stops every thread;
// only the thread that claimFailure() lets through reports its failure, so the
// cause is logged once. An exception a writer's task lets out is such a failure,
// and is kept for the job to fail with (exception()). A cancellation stops the threads at their next piece.
// Every thread ends by closing its writer, on its own thread.
class WriterPool {
public:
    struct Limits {
        std::size_t pieceBytes = std::size_t { 16 } * 1024 * 1024;
        std::size_t headerBytes = std::size_t { 16 } * 1024 * 1024;
        std::size_t files = 4096;
    };

    // `extractionFolderFd` and `cancelProgress` stay valid while the pool lives;
    // the threads come from `threadBudget`.
    WriterPool(int extractionFolderFd, const std::atomic<bool>* cancelProgress, Limits limits,
        ThreadBudget& threadBudget = ThreadBudget::shared());
    // Stops the threads as after a failure of the loop, and waits for them.
    ~WriterPool();
    WriterPool(const WriterPool&) = delete;
    WriterPool& operator=(const WriterPool&) = delete;

    // One thread per writer, as many as the budget and the system give (the
    // writers left over go unused). False (and nothing runs) when not even one
    // thread could start.
    [[nodiscard]] bool start(std::vector<std::unique_ptr<PooledFileWriter>> writers);
    [[nodiscard]] std::size_t threadCount() const { return _threads.size(); }

    // The entry loop's side.
    [[nodiscard]] bool touchesFilesInFlight(std::string_view normalisedPath);
    // Both false when the pool stops instead (failure or cancellation). Either
    // counts as foldersMayHaveChanged().
    [[nodiscard]] bool waitUntilClearOf(std::string_view normalisedPath);
    [[nodiscard]] bool drain();
    void foldersMayHaveChanged();
    // `headerBytes`: what the file's header holds in memory, about; `dataBytes`:
    // the size of its data.
    [[nodiscard]] bool hand(const std::shared_ptr<PooledFile>& file, std::string_view normalisedPath,
        std::size_t headerBytes, std::uint64_t dataBytes = 0);
    // A small file whose data is read already (`pieces`, in order): handed over
    // complete, in one go; the pieces count against the budget as added ones.
    [[nodiscard]] bool handComplete(const std::shared_ptr<PooledFile>& file, std::string_view normalisedPath,
        std::size_t headerBytes, std::deque<FilePiece> pieces);
    [[nodiscard]] bool addPiece(PooledFile& file, std::int64_t offset, const void* data, std::size_t size);
    void endOfData(PooledFile& file);
    // After the last file: waits for every file, and for the threads to close
    // their writers. False when any part failed.
    [[nodiscard]] bool finish();
    // Stops the threads (each file keeps the data written of it) and waits for them.
    void cancel();
    void abandon();
    [[nodiscard]] bool failed() const { return _state.load(std::memory_order_acquire) == State::failed; }
    // What a writer's task threw (no memory, say), for the job to fail with; none when nothing did.
    [[nodiscard]] std::exception_ptr exception() const;
    // A file the writers' own path checks refused, its name made printable.
    [[nodiscard]] std::optional<std::string> refusedEntry() const;
    // A file the destination's file system refused.
    [[nodiscard]] std::optional<ItemWriteFailure> writeFailure() const;
    // Bytes of pieces handed over and not yet taken by a writer.
    [[nodiscard]] std::size_t queuedPieceBytes() const;

    // The writers' side.
    // The next piece of `file`; none once its data is all written or the pool stops.
    // The piece stays valid until the next call for the same file, or until the file is done.
    [[nodiscard]] const FilePiece* nextPieceOf(PooledFile& file);
    [[nodiscard]] bool isStopping() const;
    // Whether `size` more bytes fit a budget of which `used` are taken (or are let through alone).
    [[nodiscard]] static bool fits(std::size_t size, std::size_t used, std::size_t budget)
    {
        return used == 0 || used + size <= budget;
    }
    // Stops the pool as failed. True for the first failure only: that caller logs its cause.
    [[nodiscard]] bool claimFailure();
    void noteRefusal(std::string printableName);
    // After a claimed failure of a system call (errno `error`) on the file at
    // `path`: kept when it is the destination's refusal.
    void noteWriteError(int error, std::string_view path);
    [[nodiscard]] int extractionFolderFd() const { return _extractionFolderFd; }

private:
    enum class State { running, cancelled, failed };

    // Files waiting to be taken, of one folder (or one large file), in the order they came.
    struct FolderQueue {
        std::string folder;
        std::deque<std::shared_ptr<PooledFile>> files;
        std::size_t writer = kNoWriter; // the thread that keeps to it
    };
    using FolderQueues = std::list<FolderQueue>;
    static constexpr std::size_t kNoWriter = static_cast<std::size_t>(-1);
    // One for each writer thread; the queue it keeps to, and its own wake-up.
    struct WriterSlot {
        std::condition_variable fileCame;
        std::optional<FolderQueues::iterator> folder;
        bool waiting = false;
    };

    void runWriter(std::size_t slot, std::shared_ptr<PooledFileWriter> writer);
    void writeFilesWith(std::size_t slot, PooledFileWriter& writer);
    [[nodiscard]] bool enterWriterThread();
    // The paths of written files go from _pathsInFlight (on the loop's side only).
    void forgetWrittenPathsLocked();
    [[nodiscard]] std::optional<FolderQueues::iterator> pickFor(std::size_t slot);
    void leaveFolder(std::size_t slot);
    void wakeWriterFor(const FolderQueue& queue);
    void wakeAllLocked();
    [[nodiscard]] bool handOver(const std::shared_ptr<PooledFile>& file, std::string_view normalisedPath,
        std::size_t headerBytes, std::uint64_t dataBytes, std::deque<FilePiece>* completeData);
    // The next file for the thread in `slot`, after `written` (if any) is done;
    // none once the pool stops or every file is taken.
    [[nodiscard]] std::shared_ptr<PooledFile> takeNext(std::size_t slot, std::shared_ptr<PooledFile> written);
    void doneLocked(std::shared_ptr<PooledFile> file);
    // Frees, on the loop's thread, what the writers are done with.
    void takeSpentLocked(std::vector<std::shared_ptr<PooledFile>>& files, std::vector<FilePiece>& pieces);
    void stop(State reason);
    void joinThreads();

    const int _extractionFolderFd;
    const std::atomic<bool>* _cancelProgress;
    const Limits _limits;

    mutable std::mutex _mutex;
    std::condition_variable _pieceCame; // for a thread waiting for the next piece of its file
    std::condition_variable _roomCame; // for the loop: a file written, a piece taken
    std::atomic<State> _state { State::running };
    // Handed over, not taken yet: by folder, the folders in the order their first waiting file came.
    FolderQueues _queues;
    std::unordered_map<std::string, FolderQueues::iterator> _queueOfFolder;
    std::vector<std::unique_ptr<WriterSlot>> _slots;
    std::size_t _filesWaiting = 0;
    // The loop waits: for fewer files in flight (woken once a few have gone), or for anything.
    bool _loopWaitsForFiles = false;
    bool _loopWaits = false;
    std::size_t _filesInFlight = 0;
    std::size_t _queuedPieceBytes = 0;
    std::size_t _headerBytesInFlight = 0;
    bool _closed = false; // no more files will come
    // How many times the loop may have changed folders under the writers.
    std::uint64_t _folderChanges = 0;
    // Touched by the loop's thread only: a file written stays in it until the
    // loop next looks at what was written.
    PathsInFlight _pathsInFlight;
    // Written files and pieces, freed by the loop: memory goes back to the
    // allocator's arena of the thread that took it, without the writers
    // contending with the loop for its lock.
    std::vector<std::shared_ptr<PooledFile>> _spentFiles;
    std::vector<FilePiece> _spentPieces;
    std::optional<std::string> _refusedEntry;
    std::exception_ptr _exception;
    std::optional<ItemWriteFailure> _writeFailure;
    WorkerThreads _threads;
};

} // namespace ufw

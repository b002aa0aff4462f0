#include "Extracter.h"

#include "ArchiveEntryKind.h"
#include "ArchiveReadStream.h"
#include "ConsoleLoggingHelper.h"
#include "DescriptorLimit.h"
#include "DiskFileWriter.h"
#include "DiskWriting.h"
#include "EntryPolicy.h"
#include "ErrorHelper.h"
#include "ExtractionLocale.h"
#include "InflatingReader.h"
#include "InternalInconsistency.h"
#include "IsalInflater.h"
#include "ItemWriteFailure.h"
#include "Log.h"
#include "LongPathFolders.h"
#include "PathsInFlight.h"
#include "PipelinedInflatingReader.h"
#include "PlainRegularFile.h"
#include "RegularFileWriter.h"
#include "RoutingFileWriter.h"
#include "TerminalEscaping.h"
#include "UniqueFd.h"
#include "WriterPool.h"
#include "WriterRoute.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ufw {
namespace {

constexpr const char* kClassName = "Extracter";
constexpr const char* kExtractSelector = "extractArchiveWithReadInBlock:cancelProgress:";
constexpr const char* kExtractOpenSelector = "extractOpenArchive:cancelProgress:";
constexpr const char* kCloseDiskSelector = "closeDiskArchive:";
constexpr const char* kRestoreSelector = "restoreWorkingDirectory";

struct ReaderFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct DiskWriterFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;
using DiskWriter = std::unique_ptr<archive, DiskWriterFree>;

void logError(const char* selector, const std::string& description)
{
    ErrorHelper::logErrorInObject(kClassName, selector, description);
}

std::string errorTextOf(archive* a)
{
    const char* text = a != nullptr ? archive_error_string(a) : nullptr;
    // The text often quotes an entry's name.
    return text != nullptr ? escapedForTerminal(text) : "(null)";
}

std::string errnoText(int error)
{
    return std::strerror(error);
}

bool isRaised(const std::atomic<bool>* cancelProgress)
{
    return cancelProgress->load(std::memory_order_relaxed);
}

bool isFolder(const std::string& path)
{
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The gzip stage between the read-in block and libarchive, and the client data
// of the reader that takes its bytes.
struct ReadCallbackContext {
    ReadCallbackContext(const ReadInBlock& readInBlock, std::unique_ptr<Inflater> inflater,
        const std::atomic<bool>* cancelProgress, ThreadBudget& threadBudget)
        : reader(readInBlock, std::move(inflater), cancelProgress, PipelinedInflatingReader::layoutFromEnvironment(),
            threadBudget)
        , stream { [this] { return reader.read(); }, [this] { return reader.errorText(); }, kClassName,
            kExtractSelector, nullptr }
    { }
    ReadCallbackContext(const ReadCallbackContext&) = delete;
    ReadCallbackContext& operator=(const ReadCallbackContext&) = delete;

    PipelinedInflatingReader reader;
    ArchiveReadStream stream;
};

void logStreamFailure(const PipelinedInflatingReader& reader, InflatingReader::Outcome outcome)
{
    if (outcome == InflatingReader::Outcome::readInFailed) {
        logError(kExtractSelector, "Failed to obtain buffer in read callback.");
    } else {
        logError(kExtractSelector, fmt::format("Damaged or not gzip-compressed data: {}.", reader.errorText()));
    }
}

int openCallback(archive*, void*)
{
    return ARCHIVE_OK;
}

int closeCallback(archive*, void*)
{
    // The context belongs to the extraction, which frees it (and the piece it
    // holds) after the reader.
    return ARCHIVE_OK;
}

// The disk writer takes paths relative to the working directory (and changes
// it itself on the way down paths longer than PATH_MAX). Giving this thread a
// working directory of its own keeps those changes away from the rest of the
// process, such as the tray's main thread. Where a system-call filter forbids it,
// the extraction goes on with the process's working directory, as it must.
// True when the thread now has a working directory of its own.
bool keepWorkingDirectoryToThisThread()
{
    if (::unshare(CLONE_FS) != 0) {
        logRegularUsage("The working directory stays shared with the process: unshare() failed: {}", errnoText(errno));
        return false;
    }
    return true;
}

// The working directory from before the extraction, saved as a handle. The
// handle is a path handle: the user may enter a folder without being allowed to
// list it (a home folder of mode 0711), and a handle for reading would be
// refused there. Where even that fails (a folder the user may no longer enter),
// its path is kept instead. A thread with a working directory of its own need
// not get back to it (every path the job uses is absolute): going back is then
// tried, and a failure only logged.
class SavedWorkingDirectory {
public:
    SavedWorkingDirectory() = default;
    ~SavedWorkingDirectory() { (void)restore(); }
    SavedWorkingDirectory(const SavedWorkingDirectory&) = delete;
    SavedWorkingDirectory& operator=(const SavedWorkingDirectory&) = delete;

    [[nodiscard]] bool save(bool threadHasItsOwn)
    {
        _mayStayAway = threadHasItsOwn;
        _fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (_fd >= 0) {
            return true;
        }
        const int openError = errno;
        std::error_code error;
        _path = std::filesystem::current_path(error).string();
        if (!error && !_path.empty()) {
            return true;
        }
        _path.clear();
        errno = openError;
        return _mayStayAway;
    }

    // Changes back and closes the handle. True when both worked; the handle is
    // closed either way.
    [[nodiscard]] bool restore()
    {
        if (!_path.empty()) {
            bool restored = ::chdir(_path.c_str()) == 0;
            if (!restored && _mayStayAway) {
                logRegularUsage("The thread's working directory stays where it is: chdir() to {} failed: {}", _path,
                    errnoText(errno));
                restored = true;
            } else if (!restored) {
                logError(kRestoreSelector, "chdir on the original path failed!");
            }
            _path.clear();
            return restored;
        }
        if (_fd < 0) {
            return true;
        }
        bool restored = true;
        if (::fchdir(_fd) != 0) {
            logError(kRestoreSelector, "fchdir on original handle failed!");
            restored = false;
        }
        if (::close(_fd) != 0) {
            logError(kRestoreSelector, "close of original handle failed!");
            restored = false;
        }
        _fd = -1;
        return restored;
    }

    void discard()
    {
        _path.clear();
        if (_fd >= 0) {
            ::close(_fd);
            _fd = -1;
        }
    }

private:
    int _fd = -1;
    std::string _path; // when no handle could be had
    bool _mayStayAway = false;
};

std::string linkTargetOf(archive_entry* entry, EntryPolicy::Kind kind)
{
    const char* target = nullptr;
    if (kind == EntryPolicy::Kind::hardLink) {
        target = archive_entry_hardlink(entry);
    } else if (kind == EntryPolicy::Kind::symbolicLink) {
        target = archive_entry_symlink(entry);
    }
    return target != nullptr ? target : "";
}

// The owner entry of a folder's default ACL (the owner's rights on items made
// inside later). The access ACL's owner entry is the mode itself.
void sanitiseDefaultAclOwner(archive_entry* entry)
{
    if ((archive_entry_acl_types(entry) & ARCHIVE_ENTRY_ACL_TYPE_DEFAULT) == 0) {
        return;
    }
    struct AclEntry {
        int type, permset, tag, qualifier;
        std::string name;
        bool hasName;
    };
    const EntryPolicy::OwnerAccess owner = EntryPolicy::requiredOwnerAccess(EntryPolicy::Kind::directory);
    const int required = (owner.read ? ARCHIVE_ENTRY_ACL_READ : 0) | (owner.write ? ARCHIVE_ENTRY_ACL_WRITE : 0)
        | (owner.execute ? ARCHIVE_ENTRY_ACL_EXECUTE : 0);
    constexpr int kPosixTypes = ARCHIVE_ENTRY_ACL_TYPE_ACCESS | ARCHIVE_ENTRY_ACL_TYPE_DEFAULT;
    std::vector<AclEntry> entries;
    bool changed = false;
    archive_entry_acl_reset(entry, kPosixTypes);
    int type = 0, permset = 0, tag = 0, qualifier = 0;
    const char* name = nullptr;
    while (archive_entry_acl_next(entry, kPosixTypes, &type, &permset, &tag, &qualifier, &name) == ARCHIVE_OK) {
        if (type == ARCHIVE_ENTRY_ACL_TYPE_DEFAULT && tag == ARCHIVE_ENTRY_ACL_USER_OBJ
            && (permset & required) != required) {
            permset |= required;
            changed = true;
        }
        entries.push_back({ type, permset, tag, qualifier, name != nullptr ? name : "", name != nullptr });
    }
    if (!changed) {
        return;
    }
    // Re-adding the access entries rewrites the mode from them; it is the same mode.
    const mode_t mode = archive_entry_mode(entry);
    archive_entry_acl_clear(entry);
    for (const AclEntry& e : entries) {
        archive_entry_acl_add_entry(entry, e.type, e.permset, e.tag, e.qualifier, e.hasName ? e.name.c_str() : nullptr);
    }
    archive_entry_set_mode(entry, mode);
}

void dropPrivilegedExtendedAttributes(archive_entry* entry)
{
    if (archive_entry_xattr_count(entry) == 0) {
        return;
    }
    std::vector<std::pair<std::string, std::vector<unsigned char>>> kept;
    bool dropped = false;
    archive_entry_xattr_reset(entry);
    const char* name = nullptr;
    const void* value = nullptr;
    size_t size = 0;
    while (archive_entry_xattr_next(entry, &name, &value, &size) == ARCHIVE_OK) {
        if (name != nullptr && EntryPolicy::keepsExtendedAttribute(name)) {
            const auto* bytes = static_cast<const unsigned char*>(value);
            kept.emplace_back(name, std::vector<unsigned char>(bytes, bytes + (bytes != nullptr ? size : 0)));
        } else {
            dropped = true;
        }
    }
    if (dropped) {
        archive_entry_xattr_clear(entry);
        for (const auto& [keptName, keptValue] : kept) {
            archive_entry_xattr_add_entry(entry, keptName.c_str(), keptValue.data(), keptValue.size());
        }
    }
}

// Carries the policy's sanitising into the entry the disk writer will see.
void applyEntryPolicySanitising(archive_entry* entry, EntryPolicy::Kind kind)
{
    sanitiseDefaultAclOwner(entry);
    // Whatever the header's type, the mode may end up on a regular file.
    archive_entry_set_perm(entry, EntryPolicy::sanitisedPermissions(archive_entry_perm(entry), kind));
    dropPrivilegedExtendedAttributes(entry);
    unsigned long flagsToSet = 0;
    unsigned long flagsToClear = 0;
    archive_entry_fflags(entry, &flagsToSet, &flagsToClear);
    if (EntryPolicy::sanitisedFileFlags(flagsToSet) != flagsToSet) {
        archive_entry_set_fflags(entry, EntryPolicy::sanitisedFileFlags(flagsToSet), flagsToClear);
    }
}

// The thread's umask, read once before anything is written (reading it means
// setting it for a moment).
mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// About what a copy of the entry holds in memory: its names and its
// attributes, which a pax header may make as large as it likes.
std::size_t heldBytesOf(archive_entry* entry)
{
    constexpr std::size_t kEntryItself = 1024;
    constexpr std::size_t kPerAclEntry = 64;
    std::size_t bytes = kEntryItself;
    for (const char* text : { archive_entry_pathname(entry), archive_entry_symlink(entry),
             archive_entry_hardlink(entry), archive_entry_uname(entry), archive_entry_gname(entry) }) {
        bytes += text != nullptr ? std::strlen(text) : 0;
    }
    archive_entry_xattr_reset(entry);
    const char* name = nullptr;
    const void* value = nullptr;
    size_t size = 0;
    while (archive_entry_xattr_next(entry, &name, &value, &size) == ARCHIVE_OK) {
        bytes += (name != nullptr ? std::strlen(name) : 0) + size;
    }
    const int aclEntries = archive_entry_acl_count(
        entry, ARCHIVE_ENTRY_ACL_TYPE_ACCESS | ARCHIVE_ENTRY_ACL_TYPE_DEFAULT | ARCHIVE_ENTRY_ACL_TYPE_NFS4);
    bytes += kPerAclEntry * static_cast<std::size_t>(std::max(aclEntries, 0));
    size_t macMetadataSize = 0;
    (void)archive_entry_mac_metadata(entry, &macMetadataSize);
    return bytes + macMetadataSize;
}

// One run of the entry loop over an opened reader.
class OpenArchiveExtraction {
public:
    OpenArchiveExtraction(const std::string& extractFolder, unsigned writerCount, ThreadBudget& threadBudget,
        archive* reader, ReadCallbackContext& context, const std::atomic<bool>* cancelProgress,
        std::optional<std::string>& refusedEntry, std::optional<ItemWriteFailure>& writeFailure,
        const ItemBlock& itemBlock)
        : _extractFolder(extractFolder)
        , _writerCount(writerCount)
        , _threadBudget(threadBudget)
        , _reader(reader)
        , _context(context)
        , _cancelProgress(cancelProgress)
        , _refusedEntry(refusedEntry)
        , _writeFailure(writeFailure)
        , _itemBlock(itemBlock)
    { }

    [[nodiscard]] bool run();

private:
    // What the loop does once an entry is done with.
    enum class AfterEntry {
        readNext,
        endWithSuccess,
        endWithFailure,
    };
    static AfterEntry endWith(bool success)
    {
        return success ? AfterEntry::endWithSuccess : AfterEntry::endWithFailure;
    }

    // The facts of an entry header the policy judged, as the steps after it need them.
    struct ReviewedEntry {
        std::string path;
        EntryPolicy::Kind kind = EntryPolicy::Kind::other;
        EntryPolicy::Action action = EntryPolicy::Action::refuse;
    };

    [[nodiscard]] bool setUpDiskWriter();
    [[nodiscard]] bool enterExtractionFolder();
    [[nodiscard]] bool closeAtCancellationBeforeNextEntry();
    [[nodiscard]] bool finishAfterLastEntry();
    [[nodiscard]] ReviewedEntry reviewHeader(EntryPolicy& policy, archive_entry* entry, EntryPolicy::Kind kind) const;
    [[nodiscard]] AfterEntry extractEntry(EntryPolicy& policy, archive_entry* entry);
    [[nodiscard]] AfterEntry extractEntryNow(EntryPolicy& policy, archive_entry* entry, EntryPolicy::Kind kind);
    [[nodiscard]] bool meetsPendingHardLinks(archive_entry* entry, EntryPolicy::Kind kind) const;
    [[nodiscard]] bool deferHardLink(archive_entry* entry);
    enum class PendingHardLinks { ready, all };
    [[nodiscard]] AfterEntry writePendingHardLinks(EntryPolicy& policy, PendingHardLinks which);
    [[nodiscard]] AfterEntry writeEntryHere(archive_entry* entry, const ReviewedEntry& reviewed);
    [[nodiscard]] unsigned writerThreadsToStart() const;
    void startWriterPool();
    [[nodiscard]] bool waitForWritersBefore(const ReviewedEntry& reviewed, WriterRoute route);
    [[nodiscard]] bool waitForHardLinkTarget(archive_entry* entry);
    [[nodiscard]] AfterEntry handToWriters(archive_entry* entry, const std::string& path);
    // Files up to this size are read whole before they are handed over.
    static constexpr std::uint64_t kReadWholeUpTo = std::uint64_t { 64 } * 1024;
    [[nodiscard]] AfterEntry handCompleteToWriters(
        const std::shared_ptr<PooledFile>& file, const std::string& path, std::size_t headerBytes);
    [[nodiscard]] AfterEntry afterWritersStopped(const std::string& path);
    [[nodiscard]] AfterEntry cancelDuringData(const std::string& path);
    [[nodiscard]] bool finishWriters();
    [[nodiscard]] AfterEntry copyEntryData(const std::string& path);
    [[nodiscard]] AfterEntry writePlainRegularFileHere(archive_entry* entry, const std::string& path);
    [[nodiscard]] AfterEntry copyPlainFileData(const std::string& path);
    [[nodiscard]] int copyData();
    [[nodiscard]] bool closeDiskArchive(bool cancelled, const std::string& path);
    // After a failed header: remembers the entry when the disk writer's path checks refused it.
    void noteSecureExtractionRefusal(archive* ext, const std::string& path)
    {
        if (isSecureExtractionRefusal(errorTextOf(ext))) {
            _refusedEntry = escapedForTerminal(path);
        } else {
            noteWriteError(archive_errno(ext), path);
        }
    }
    // After a failed system call (errno `error`) on the item at `path`:
    // remembers it when the destination refused the item.
    void noteWriteError(int error, const std::string& path)
    {
        if (!_writeFailure) {
            _writeFailure = destinationRefusalOf(error, path);
        }
    }
    // Setting up needs a few descriptors of its own: with none left, that is
    // the reason the items could not be written, not the data.
    void noteOutOfDescriptors(int error)
    {
        if (error == EMFILE || error == ENFILE) {
            noteWriteError(error, "");
        }
    }
    void cutToWrittenData(const std::string& path) const
    {
        ufw::cutToWrittenData(_folder.get(), path, _writtenDataEnd, kExtractOpenSelector);
    }
    [[nodiscard]] bool finishEntry(const std::string& path, EntryPolicy::Kind kind, mode_t permissions);
    void rememberLongPathFolder(archive_entry* entry, const std::string& path, mode_t permissions)
    {
        // Missing times become the moment the disk writer was made, as it does itself.
        const timespec madeAt { _diskWriterMadeAt, 0 };
        const timespec accessTime = archive_entry_atime_is_set(entry) != 0
            ? timespec { archive_entry_atime(entry), archive_entry_atime_nsec(entry) }
            : madeAt;
        const timespec modificationTime = archive_entry_mtime_is_set(entry) != 0
            ? timespec { archive_entry_mtime(entry), archive_entry_mtime_nsec(entry) }
            : madeAt;
        _longPathFolders.remember(path, permissions, accessTime, modificationTime);
    }
    [[nodiscard]] bool restoreWorkingDirectoryAtTheEnd();
    // Failure after the working directory changed: the writer threads stop
    // first, then the disk writer goes (its last fix-ups use paths relative to
    // the folder), then the directory.
    [[nodiscard]] bool abandon()
    {
        stopWriters(&WriterPool::abandon);
        if (_fileWriter) {
            _fileWriter->abandon();
        }
        _diskWriter.reset();
        (void)_savedDirectory.restore();
        return false;
    }
    void stopWriters(void (WriterPool::*stop)())
    {
        if (_pool) {
            (_pool.get()->*stop)();
            if (const std::optional<std::string> refused = _pool->refusedEntry(); refused && !_refusedEntry) {
                _refusedEntry = refused;
            }
            // Thrown again once libarchive is out of the way, as the read-in block's are.
            if (!_context.stream.exception) {
                _context.stream.exception = _pool->exception();
            }
            if (std::optional<ItemWriteFailure> failure = _pool->writeFailure(); failure && !_writeFailure) {
                _writeFailure = std::move(failure);
            }
            _pool.reset();
        }
    }

    const std::string& _extractFolder;
    const unsigned _writerCount;
    ThreadBudget& _threadBudget;
    archive* _reader;
    ReadCallbackContext& _context;
    const std::atomic<bool>* _cancelProgress;
    std::optional<std::string>& _refusedEntry;
    std::optional<ItemWriteFailure>& _writeFailure;
    const ItemBlock& _itemBlock;
    // The extraction folder, entered as the working directory and looked at by
    // the policy.
    UniqueFd _folder;
    // Declared before the disk writer, so that on an unexpected way out the
    // writer is freed while the working directory is still the folder.
    SavedWorkingDirectory _savedDirectory;
    DiskWriter _diskWriter;
    // Where the data copied into the current entry ends.
    la_int64_t _writtenDataEnd = 0;
    // errno of the disk writer's failed data block, 0 when the reader failed.
    int _dataWriteError = 0;
    // Folder entries whose mode and times the disk writer cannot set itself.
    LongPathFolders _longPathFolders;
    // Plain regular files, beside the disk writer; made once the folder is open.
    std::optional<RegularFileWriter> _fileWriter;
    // Missing times become the moment the disk writer was made, as it does itself.
    std::time_t _diskWriterMadeAt = 0;
    mode_t _umask = 0;
    // Hard links without data whose target a writer thread had in flight, in
    // archive order: the loop reads on, and writes each once its target is on
    // disk, or before any later entry that could meet the link or its target.
    struct PendingHardLink {
        PooledFile::NativeHeader entry;
        std::string pathKey;
        std::string targetKey;
        std::string target; // normalised
    };
    std::deque<PendingHardLink> _pendingHardLinks;
    PathsInFlight _pendingHardLinkPaths;
    unsigned _entriesSincePendingLook = 0;
    // The writer threads, when there are several writers; declared last, so
    // that they stop before anything they use goes.
    std::unique_ptr<WriterPool> _pool;
    bool _hasOwnWorkingDirectory = false;
};

int OpenArchiveExtraction::copyData()
{
    archive* ext = _diskWriter.get();
    for (;;) {
        if (isRaised(_cancelProgress)) {
            logRegularUsage("User requested cancellation just before processing another chunk.");
            return ARCHIVE_OK;
        }
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int readStatus = archive_read_data_block(_reader, &block, &size, &offset);
        if (readStatus == ARCHIVE_EOF) {
            return ARCHIVE_OK;
        }
        if (readStatus != ARCHIVE_OK) {
            return readStatus;
        }
        const la_ssize_t writeStatus = archive_write_data_block(ext, block, size, offset);
        if (writeStatus != ARCHIVE_OK) {
            nsLog("archive_write_data_block() problem inside copy_data(): {}", errorTextOf(ext));
            const int error = archive_errno(ext);
            if (error == ENOSPC || error == EDQUOT) {
                logError(
                    kExtractOpenSelector, fmt::format("No room left for the extracted data: {}.", errnoText(error)));
            }
            _dataWriteError = error;
            return static_cast<int>(writeStatus);
        }
        _writtenDataEnd = std::max(_writtenDataEnd, offset + static_cast<la_int64_t>(size));
    }
}

bool OpenArchiveExtraction::finishEntry(const std::string& path, EntryPolicy::Kind kind, mode_t permissions)
{
    archive* ext = _diskWriter.get();
    const int status = archive_write_finish_entry(ext);
    if (status == ARCHIVE_WARN && hasItsMode(_folder.get(), path, kind, permissions)) {
        logMetadataWarning(path, errorTextOf(ext));
        return true;
    }
    if (status != ARCHIVE_OK) {
        logError(kExtractOpenSelector, fmt::format("archive_write_finish_entry() problem: {}", errorTextOf(ext)));
        noteWriteError(archive_errno(ext), path);
        return false;
    }
    return true;
}

bool OpenArchiveExtraction::closeDiskArchive(bool cancelled, const std::string& path)
{
    logRegularUsage("closing disk archive...");
    archive* ext = _diskWriter.get();
    const int finishStatus = archive_write_finish_entry(ext);
    if (finishStatus == ARCHIVE_WARN) {
        logMetadataWarning(path, errorTextOf(ext));
    } else if (finishStatus != ARCHIVE_OK) {
        logError(kCloseDiskSelector,
            fmt::format("archive_write_finish_entry() problem (before (or after) processing another chunk): {}",
                errorTextOf(ext)));
        return false;
    }
    if (archive_write_close(ext) != ARCHIVE_OK) {
        logError(kCloseDiskSelector, "archive_write_close() failed (before (or after) processing another chunk)!");
        return false;
    }
    if (archive_write_free(_diskWriter.release()) != ARCHIVE_OK) {
        logError(kCloseDiskSelector, "archive_write_free() failed (before (or after) processing another chunk)!");
        return false;
    }
    logRegularUsage("...disk archive closed.");
    if (cancelled) {
        logRegularUsage("User requested cancellation during decryption. (Details: Occurred before (or after) "
                        "processing another chunk.)");
    }
    return true;
}

bool OpenArchiveExtraction::setUpDiskWriter()
{
    _diskWriter.reset(archive_write_disk_new());
    _diskWriterMadeAt = std::time(nullptr);
    return setUpExtractionDiskWriter(_diskWriter.get(), kExtractOpenSelector);
}

bool OpenArchiveExtraction::enterExtractionFolder()
{
    if (!isFolder(_extractFolder)) {
        logError(kExtractOpenSelector, fmt::format("extraction folder doesn't exist: {}", _extractFolder));
        return false;
    }
    _hasOwnWorkingDirectory = keepWorkingDirectoryToThisThread();
    if (!_savedDirectory.save(_hasOwnWorkingDirectory)) {
        const int error = errno;
        logError(kExtractOpenSelector, fmt::format("open() on current directory failed! errno: {}", errnoText(error)));
        noteOutOfDescriptors(error);
        return false;
    }
    // Entering through a handle keeps the folder the policy looks at and the
    // working directory the same folder, whatever happens to the path meanwhile.
    _folder.reset(::open(_extractFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!_folder.valid() || ::fchdir(_folder.get()) != 0) {
        const int error = errno;
        logError(kExtractOpenSelector,
            fmt::format("chdir() on extract folder {} failed! errno: {}", _extractFolder, errnoText(error)));
        noteOutOfDescriptors(error);
        _savedDirectory.discard();
        return false;
    }
    return true;
}

bool OpenArchiveExtraction::restoreWorkingDirectoryAtTheEnd()
{
    if (!_savedDirectory.restore()) {
        logError(kExtractOpenSelector, "restoreWorkingDirectory() failed");
        return false;
    }
    return true;
}

bool OpenArchiveExtraction::closeAtCancellationBeforeNextEntry()
{
    stopWriters(&WriterPool::cancel);
    archive* ext = _diskWriter.get();
    if (archive_write_close(ext) != ARCHIVE_OK) {
        logError(kExtractOpenSelector, "archive_write_close() failed (just before asking for new entry)!");
        return abandon();
    }
    if (archive_write_free(_diskWriter.release()) != ARCHIVE_OK) {
        logError(kExtractOpenSelector, "archive_write_free() failed (just before asking for new entry)!");
        return abandon();
    }
    logRegularUsage("User requested cancellation during decryption, just before asking for new entry.");
    (void)_savedDirectory.restore();
    return true;
}

bool OpenArchiveExtraction::finishAfterLastEntry()
{
    // The writer threads close first: the folders' metadata, applied when the
    // disk writer closes, comes after every item written into them.
    const bool hadWriterThreads = _pool != nullptr;
    if (!finishWriters()) {
        return abandon();
    }
    if (hadWriterThreads && isRaised(_cancelProgress)) {
        // A writer thread may have stopped in the middle of a file.
        return closeDiskArchive(true, "") ? restoreWorkingDirectoryAtTheEnd() : abandon();
    }
    // Before the disk writer's own folder fix-ups, so that a folder's entry has the last word.
    if (auto restored = _fileWriter->restoreFolderModes(); !restored) {
        logError(kExtractOpenSelector, fmt::format("Restoring folder modes failed: {}", restored.error().text));
        noteWriteError(restored.error().error, "");
        return abandon();
    }
    archive* ext = _diskWriter.get();
    if (archive_write_close(ext) != ARCHIVE_OK) {
        logError(kExtractOpenSelector, "archive_write_close() failed!");
        return abandon();
    }
    if (archive_write_free(_diskWriter.release()) != ARCHIVE_OK) {
        logError(kExtractOpenSelector, "archive_write_free() failed!");
        return abandon();
    }
    // After the disk writer's own fix-ups, which could not reach these folders.
    if (auto applied = _longPathFolders.apply(_folder.get()); !applied) {
        logError(kExtractOpenSelector, fmt::format("Restoring folder modes failed: {}", applied.error().text));
        noteWriteError(applied.error().error, "");
        return abandon();
    }
    // The tar stream ends before the gzip stream does: read on to the end
    // of the data, so that the gzip trailer (CRC-32 and length) is checked
    // and the read-in block reaches its own end.
    if (!_context.reader.drainToEnd()) {
        logStreamFailure(_context.reader, _context.reader.read().outcome);
        logError(kExtractOpenSelector, "The compressed stream did not end cleanly after the last entry.");
        return abandon();
    }
    return restoreWorkingDirectoryAtTheEnd();
}

OpenArchiveExtraction::ReviewedEntry OpenArchiveExtraction::reviewHeader(
    EntryPolicy& policy, archive_entry* entry, EntryPolicy::Kind kind) const
{
    const char* pathname = archive_entry_pathname(entry);
    ReviewedEntry reviewed { pathname != nullptr ? pathname : "", kind };
    const std::string target = linkTargetOf(entry, reviewed.kind);
    const EntryPolicy::Verdict verdict = policy.review({ reviewed.path, reviewed.kind, target });
    reviewed.action = verdict.action;
    if (verdict.action == EntryPolicy::Action::refuse) {
        logError(kExtractOpenSelector, verdict.reason);
    } else if (verdict.action == EntryPolicy::Action::skip) {
        logRegularUsage("Skipped entry {}: it names the extraction folder itself.", escapedForTerminal(reviewed.path));
    }
    return reviewed;
}

OpenArchiveExtraction::AfterEntry OpenArchiveExtraction::copyEntryData(const std::string& path)
{
    _writtenDataEnd = 0;
    _dataWriteError = 0;
    const int copyStatus = copyData();
    if (copyStatus != ARCHIVE_OK) {
        noteWriteError(_dataWriteError, path);
        logError(kExtractOpenSelector,
            fmt::format(
                "copy_data() problem in a: {} -- in disk: {}", errorTextOf(_reader), errorTextOf(_diskWriter.get())));
        (void)closeDiskArchive(false, path);
        cutToWrittenData(path);
        return endWith(abandon());
    }
    if (isRaised(_cancelProgress)) {
        if (!closeDiskArchive(true, path)) {
            logError(kExtractOpenSelector, "Cleanup failed at cancellation");
            return endWith(abandon());
        }
        cutToWrittenData(path);
        return endWith(restoreWorkingDirectoryAtTheEnd());
    }
    return AfterEntry::readNext;
}

// As many writer threads as asked for, as far as the thread budget and the
// descriptors left allow; fewer than two: the entry loop writes.
unsigned OpenArchiveExtraction::writerThreadsToStart() const
{
    // A writer holds its file, the folders on the way to it and its disk
    // writer's own; the loop keeps some for itself and the stages.
    constexpr std::size_t kDescriptorsPerWriter = 6;
    constexpr std::size_t kDescriptorsForTheLoop = 8;
    const std::size_t left = descriptorsLeft();
    const std::size_t byDescriptors
        = left > kDescriptorsForTheLoop ? (left - kDescriptorsForTheLoop) / kDescriptorsPerWriter : 0;
    const std::size_t count = std::min<std::size_t>({ _writerCount, _threadBudget.available(), byDescriptors });
    if (count < _writerCount) {
        logRegularUsage("{} writer threads asked for; {} fit the cores and descriptors left.", _writerCount, count);
    }
    return static_cast<unsigned>(count);
}

void OpenArchiveExtraction::startWriterPool()
{
    const unsigned count = writerThreadsToStart();
    if (count < 2) {
        return;
    }
    // Every disk writer is set up here, before any writer thread runs: setting
    // one up changes the process's umask for a moment. A writer that cannot be
    // set up (no memory, no descriptor) means fewer of them.
    std::vector<std::unique_ptr<PooledFileWriter>> writers;
    for (unsigned i = 0; i < count; ++i) {
        std::unique_ptr<RoutingFileWriter> writer = RoutingFileWriter::create(_folder.get(), _umask, _diskWriterMadeAt);
        if (!writer) {
            break;
        }
        writers.push_back(std::move(writer));
    }
    if (writers.size() < 2) {
        return;
    }
    _pool = std::make_unique<WriterPool>(_folder.get(), _cancelProgress, WriterPool::Limits {}, _threadBudget);
    if (!_pool->start(std::move(writers))) {
        _pool.reset(); // not one thread: the loop writes
    }
}

bool OpenArchiveExtraction::finishWriters()
{
    if (!_pool) {
        return true;
    }
    const bool finished = _pool->finish();
    if (!finished) {
        stopWriters(&WriterPool::abandon);
    } else {
        _pool.reset();
    }
    return finished;
}

// False when the writer threads stopped instead.
bool OpenArchiveExtraction::waitForWritersBefore(const ReviewedEntry& reviewed, WriterRoute route)
{
    const std::string path = EntryPolicy::normalisedPath(reviewed.path);
    switch (route) {
    case WriterRoute::entryLoopAfterAll:
        return _pool->drain();
    case WriterRoute::entryLoopAfterItsPath:
        return _pool->waitUntilClearOf(path);
    case WriterRoute::writerThread:
    case WriterRoute::entryLoopAfterOverlap:
        break;
    }
    return !_pool->touchesFilesInFlight(path) || _pool->waitUntilClearOf(path);
}

// The policy looks for a hard link's target on disk, where the file of that
// name must be complete by then. A target the disk writer would not take is
// refused after every earlier file, as any refusal of the loop.
bool OpenArchiveExtraction::waitForHardLinkTarget(archive_entry* entry)
{
    const std::string target = linkTargetOf(entry, EntryPolicy::Kind::hardLink);
    if (writerRouteOf(EntryPolicy::Kind::hardLink, target) != WriterRoute::entryLoopAfterItsPath) {
        return _pool->drain();
    }
    return _pool->waitUntilClearOf(EntryPolicy::normalisedPath(target));
}

OpenArchiveExtraction::AfterEntry OpenArchiveExtraction::cancelDuringData(const std::string& path)
{
    stopWriters(&WriterPool::cancel);
    if (!closeDiskArchive(true, path)) {
        logError(kExtractOpenSelector, "Cleanup failed at cancellation");
        return endWith(abandon());
    }
    return endWith(restoreWorkingDirectoryAtTheEnd());
}

// The writer threads stopped: a cancellation (which succeeds), or a failure
// that one of them has logged.
OpenArchiveExtraction::AfterEntry OpenArchiveExtraction::afterWritersStopped(const std::string& path)
{
    if (!_pool->failed() && isRaised(_cancelProgress)) {
        logRegularUsage("User requested cancellation just before processing another chunk.");
        return cancelDuringData(path);
    }
    return endWith(abandon());
}

// A small file is read whole before it is handed over: the pool takes it in
// one go, and its writer never waits for the rest of it. Cancelled or failed
// on the way, it is not handed over (a writer might not have reached it either).
OpenArchiveExtraction::AfterEntry OpenArchiveExtraction::handCompleteToWriters(
    const std::shared_ptr<PooledFile>& file, const std::string& path, std::size_t headerBytes)
{
    std::deque<FilePiece> pieces;
    for (;;) {
        if (isRaised(_cancelProgress)) {
            logRegularUsage("User requested cancellation just before processing another chunk.");
            return cancelDuringData(path);
        }
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int readStatus = archive_read_data_block(_reader, &block, &size, &offset);
        if (readStatus == ARCHIVE_EOF) {
            break;
        }
        if (readStatus != ARCHIVE_OK) {
            logError(kExtractOpenSelector,
                fmt::format(
                    "copy_data() problem in a: {} -- in disk: (written by a writer thread)", errorTextOf(_reader)));
            return endWith(abandon());
        }
        if (size > 0) {
            FilePiece piece { offset, size, std::make_unique_for_overwrite<std::uint8_t[]>(size) };
            std::memcpy(piece.bytes.get(), block, size);
            pieces.push_back(std::move(piece));
        }
    }
    if (!_pool->handComplete(file, EntryPolicy::normalisedPath(path), headerBytes, std::move(pieces))) {
        return afterWritersStopped(path);
    }
    return AfterEntry::readNext;
}

OpenArchiveExtraction::AfterEntry OpenArchiveExtraction::handToWriters(archive_entry* entry, const std::string& path)
{
    std::shared_ptr<PooledFile> file;
    std::size_t headerBytes = 0;
    if (isPlainRegularFile(entry, EntryPolicy::Kind::regularFile)) {
        // Its facts are all a writer needs: no copy of the whole header.
        file = std::make_shared<PooledFile>(path, plainRegularFileOf(entry, path));
        headerBytes = sizeof(PooledFile) + path.size();
    } else {
        PooledFile::NativeHeader header = DiskFileWriter::copyOfEntry(entry);
        if (!header) {
            logError(kExtractOpenSelector, "archive_entry_clone() failed!");
            return endWith(abandon());
        }
        file = std::make_shared<PooledFile>(path, std::move(header));
        headerBytes = heldBytesOf(entry);
    }
    const auto dataBytes = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
    if (dataBytes <= kReadWholeUpTo) {
        return handCompleteToWriters(file, path, headerBytes);
    }
    if (!_pool->hand(file, EntryPolicy::normalisedPath(path), headerBytes, dataBytes)) {
        return afterWritersStopped(path);
    }
    for (la_int64_t left = archive_entry_size(entry); left > 0;) {
        if (isRaised(_cancelProgress)) {
            logRegularUsage("User requested cancellation just before processing another chunk.");
            return cancelDuringData(path);
        }
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int readStatus = archive_read_data_block(_reader, &block, &size, &offset);
        if (readStatus == ARCHIVE_EOF) {
            break;
        }
        if (readStatus != ARCHIVE_OK) {
            logError(kExtractOpenSelector,
                fmt::format(
                    "copy_data() problem in a: {} -- in disk: (written by a writer thread)", errorTextOf(_reader)));
            return endWith(abandon());
        }
        if (!_pool->addPiece(*file, offset, block, size)) {
            return afterWritersStopped(path);
        }
    }
    _pool->endOfData(*file);
    return AfterEntry::readNext;
}

OpenArchiveExtraction::AfterEntry OpenArchiveExtraction::copyPlainFileData(const std::string& path)
{
    for (;;) {
        if (isRaised(_cancelProgress)) {
            logRegularUsage("User requested cancellation just before processing another chunk.");
            _fileWriter->abandon();
            if (!closeDiskArchive(true, path)) {
                logError(kExtractOpenSelector, "Cleanup failed at cancellation");
                return endWith(abandon());
            }
            return endWith(restoreWorkingDirectoryAtTheEnd());
        }
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int readStatus = archive_read_data_block(_reader, &block, &size, &offset);
        if (readStatus == ARCHIVE_EOF) {
            return AfterEntry::readNext;
        }
        auto written = readStatus == ARCHIVE_OK
            ? _fileWriter->write({ static_cast<const std::uint8_t*>(block), size }, offset)
            : Expected<void, FileWriteError>();
        if (readStatus != ARCHIVE_OK || !written) {
            if (!written) {
                nsLog("archive_write_data_block() problem inside copy_data(): {}", written.error().text);
                if (written.error().isOutOfSpace()) {
                    logError(kExtractOpenSelector,
                        fmt::format("No room left for the extracted data: {}.", errnoText(written.error().error)));
                }
                noteWriteError(written.error().error, path);
            }
            logError(kExtractOpenSelector,
                fmt::format("copy_data() problem in a: {} -- in disk: {}", errorTextOf(_reader),
                    written ? std::string("(null)") : written.error().text));
            _fileWriter->abandon();
            (void)closeDiskArchive(false, path);
            return endWith(abandon());
        }
    }
}

OpenArchiveExtraction::AfterEntry OpenArchiveExtraction::writePlainRegularFileHere(
    archive_entry* entry, const std::string& path)
{
    if (auto begun = _fileWriter->begin(plainRegularFileOf(entry, path)); !begun) {
        logError(kExtractOpenSelector, fmt::format("archive_write_header() problem: {}", begun.error().text));
        if (begun.error().refusal) {
            _refusedEntry = escapedForTerminal(path);
        } else {
            noteWriteError(begun.error().error, path);
        }
        return endWith(abandon());
    }
    if (const AfterEntry afterData = copyPlainFileData(path); afterData != AfterEntry::readNext) {
        return afterData;
    }
    auto finished = _fileWriter->finish();
    if (!finished) {
        logError(kExtractOpenSelector, fmt::format("archive_write_finish_entry() problem: {}", finished.error().text));
        noteWriteError(finished.error().error, path);
        return endWith(abandon());
    }
    if (finished->warning) {
        logMetadataWarning(path, *finished->warning);
    }
    return AfterEntry::readNext;
}

OpenArchiveExtraction::AfterEntry OpenArchiveExtraction::writeEntryHere(
    archive_entry* entry, const ReviewedEntry& reviewed)
{
    if (isPlainRegularFile(entry, reviewed.kind)) {
        return writePlainRegularFileHere(entry, reviewed.path);
    }
    // The disk writer may replace or make folders the regular-file writer has open.
    _fileWriter->foldersMayHaveChanged();
    const mode_t permissions = archive_entry_perm(entry);
    // The size stays on the entry: the disk writer extends a file that ends in a
    // hole to it, and opens a hard link that carries data for writing.
    const la_int64_t declaredSize = archive_entry_size(entry);
    if (archive_write_header(_diskWriter.get(), entry) != ARCHIVE_OK) {
        logError(
            kExtractOpenSelector, fmt::format("archive_write_header() problem: {}", errorTextOf(_diskWriter.get())));
        noteSecureExtractionRefusal(_diskWriter.get(), reviewed.path);
        return endWith(abandon());
    }
    if (reviewed.kind == EntryPolicy::Kind::directory && LongPathFolders::isLongPath(reviewed.path)) {
        rememberLongPathFolder(entry, reviewed.path, permissions);
    }
    // A folder's data is no item of its own: GNU tar's incremental archives keep
    // the list of the folder's names there. It is skipped, as tar programs do.
    if (declaredSize > 0 && reviewed.kind != EntryPolicy::Kind::directory) {
        if (const AfterEntry afterData = copyEntryData(reviewed.path); afterData != AfterEntry::readNext) {
            return afterData;
        }
    }
    if (!finishEntry(reviewed.path, reviewed.kind, permissions)) {
        return endWith(abandon());
    }
    return AfterEntry::readNext;
}

bool OpenArchiveExtraction::meetsPendingHardLinks(archive_entry* entry, EntryPolicy::Kind kind) const
{
    const char* pathname = archive_entry_pathname(entry);
    const std::string path = pathname != nullptr ? pathname : "";
    // What waits for every earlier file waits for these too.
    if (writerRouteOf(kind, path) == WriterRoute::entryLoopAfterAll) {
        return true;
    }
    if (_pendingHardLinkPaths.touches(PathsInFlight::keyOf(EntryPolicy::normalisedPath(path)))) {
        return true;
    }
    return kind == EntryPolicy::Kind::hardLink
        && _pendingHardLinkPaths.touches(
            PathsInFlight::keyOf(EntryPolicy::normalisedPath(linkTargetOf(entry, EntryPolicy::Kind::hardLink))));
}

// True when the link is kept for later; false when it is written now (its
// target is on disk already, or it carries data the reader would not keep).
bool OpenArchiveExtraction::deferHardLink(archive_entry* entry)
{
    const char* pathname = archive_entry_pathname(entry);
    const std::string path = pathname != nullptr ? pathname : "";
    const std::string target = linkTargetOf(entry, EntryPolicy::Kind::hardLink);
    if (archive_entry_size(entry) != 0
        || writerRouteOf(EntryPolicy::Kind::hardLink, path) != WriterRoute::entryLoopAfterItsPath
        || writerRouteOf(EntryPolicy::Kind::hardLink, target) != WriterRoute::entryLoopAfterItsPath) {
        return false;
    }
    std::string normalisedTarget = EntryPolicy::normalisedPath(target);
    if (!_pool->touchesFilesInFlight(normalisedTarget)) {
        return false;
    }
    PooledFile::NativeHeader copy = DiskFileWriter::copyOfEntry(entry);
    if (!copy) {
        return false; // written now, after a wait
    }
    PendingHardLink link { std::move(copy), PathsInFlight::keyOf(EntryPolicy::normalisedPath(path)),
        PathsInFlight::keyOf(normalisedTarget), std::move(normalisedTarget) };
    _pendingHardLinkPaths.add(link.pathKey);
    _pendingHardLinkPaths.add(link.targetKey);
    _pendingHardLinks.push_back(std::move(link));
    return true;
}

OpenArchiveExtraction::AfterEntry OpenArchiveExtraction::writePendingHardLinks(
    EntryPolicy& policy, PendingHardLinks which)
{
    // A bound on what waits, whatever the archive.
    constexpr std::size_t kMostPending = 1024;
    while (!_pendingHardLinks.empty()) {
        PendingHardLink& link = _pendingHardLinks.front();
        if (which == PendingHardLinks::ready && _pendingHardLinks.size() < kMostPending && _pool
            && _pool->touchesFilesInFlight(link.target)) {
            break;
        }
        // Out of the list first: the link is no longer pending while it is written.
        const PooledFile::NativeHeader entry = std::move(link.entry);
        _pendingHardLinkPaths.remove(link.pathKey);
        _pendingHardLinkPaths.remove(link.targetKey);
        _pendingHardLinks.pop_front();
        auto* header = static_cast<archive_entry*>(entry.get());
        if (const AfterEntry after = extractEntryNow(policy, header, EntryPolicy::Kind::hardLink);
            after != AfterEntry::readNext) {
            return after;
        }
    }
    return AfterEntry::readNext;
}

OpenArchiveExtraction::AfterEntry OpenArchiveExtraction::extractEntry(EntryPolicy& policy, archive_entry* entry)
{
    const EntryPolicy::Kind kind = kindOfArchiveEntry(entry);
    if (!_pendingHardLinks.empty()) {
        // Those whose target is written by now are looked for now and then, not at every entry.
        constexpr unsigned kEntriesBetweenLooks = 64;
        const bool meets = meetsPendingHardLinks(entry, kind);
        if (meets || ++_entriesSincePendingLook >= kEntriesBetweenLooks) {
            _entriesSincePendingLook = 0;
            const AfterEntry after
                = writePendingHardLinks(policy, meets ? PendingHardLinks::all : PendingHardLinks::ready);
            if (after != AfterEntry::readNext) {
                return after;
            }
        }
    }
    if (_pool && kind == EntryPolicy::Kind::hardLink && deferHardLink(entry)) {
        return AfterEntry::readNext;
    }
    return extractEntryNow(policy, entry, kind);
}

OpenArchiveExtraction::AfterEntry OpenArchiveExtraction::extractEntryNow(
    EntryPolicy& policy, archive_entry* entry, EntryPolicy::Kind kind)
{
    if (_pool && kind == EntryPolicy::Kind::hardLink && !waitForHardLinkTarget(entry)) {
        return afterWritersStopped("");
    }
    const ReviewedEntry reviewed = reviewHeader(policy, entry, kind);
    if (reviewed.action == EntryPolicy::Action::refuse) {
        // Refused after every earlier file is written, as before any entry the loop writes itself.
        if (_pool && kind == EntryPolicy::Kind::hardLink) {
            (void)_pool->drain();
        }
        _refusedEntry = escapedForTerminal(reviewed.path);
        return endWith(abandon());
    }
    if (reviewed.action == EntryPolicy::Action::skip) {
        return AfterEntry::readNext;
    }
    applyEntryPolicySanitising(entry, reviewed.kind);
    if (_itemBlock) {
        _itemBlock(reviewed.path);
    }
    if (_pool) {
        const WriterRoute route = writerRouteOf(reviewed.kind, reviewed.path);
        if (!waitForWritersBefore(reviewed, route)) {
            return afterWritersStopped("");
        }
        if (route == WriterRoute::writerThread) {
            return handToWriters(entry, reviewed.path);
        }
    }
    return writeEntryHere(entry, reviewed);
}

bool OpenArchiveExtraction::run()
{
    if (!setUpDiskWriter()) {
        return false;
    }
    // Entry names are converted in the thread's locale; the previous one comes
    // back when this run ends.
    const ExtractionLocale locale;
    if (!locale.isActive()) {
        const int error = errno;
        nsLog("setlocale() failed to set locale before extraction.");
        noteOutOfDescriptors(error);
        return false;
    }
    if (!enterExtractionFolder()) {
        return false;
    }
    // Read here, after the working directory became this thread's own, the umask
    // being part of it.
    _umask = currentUmask();
    _fileWriter.emplace(_folder.get(), _umask, _diskWriterMadeAt);
    EntryPolicy policy(_folder.get());
    // Several writers need a working directory and a umask of their own for
    // each thread: without them, one writer at a time.
    if (_writerCount > 1 && _hasOwnWorkingDirectory) {
        startWriterPool();
    }
    for (;;) {
        if (isRaised(_cancelProgress)) {
            return closeAtCancellationBeforeNextEntry();
        }
        if (_pool && _pool->failed()) {
            return abandon();
        }
        archive_entry* entry = nullptr;
        const int headerStatus = archive_read_next_header(_reader, &entry);
        if (headerStatus == ARCHIVE_EOF) {
            if (const AfterEntry after = writePendingHardLinks(policy, PendingHardLinks::all);
                after != AfterEntry::readNext) {
                return after == AfterEntry::endWithSuccess;
            }
            return finishAfterLastEntry();
        }
        if (headerStatus != ARCHIVE_OK) {
            logError(kExtractOpenSelector, fmt::format("archive_read_next_header() problem: {}", errorTextOf(_reader)));
            return abandon();
        }
        const AfterEntry after = extractEntry(policy, entry);
        if (after != AfterEntry::readNext) {
            return after == AfterEntry::endWithSuccess;
        }
    }
}

} // namespace

unsigned defaultWriterCount()
{
    constexpr unsigned kMostWriters = 4;
    constexpr unsigned kCoresForTheOtherStages = 2;
    const unsigned cores = ThreadBudget::usableCores();
    return std::clamp(cores > kCoresForTheOtherStages ? cores - kCoresForTheOtherStages : 1U, 1U, kMostWriters);
}

Extracter::Extracter(std::string extractFolder, unsigned writerCount, ThreadBudget& threadBudget)
    : _extractFolder(std::move(extractFolder))
    , _writerCount(std::max(writerCount, 1U))
    , _threadBudget(threadBudget)
{ }

bool Extracter::extractArchiveWithReadInBlock(const ReadInBlock& readInBlock, const std::atomic<bool>* cancelProgress)
{
    UFW_CHECK(cancelProgress != nullptr, "cancel flag expected");
    if (!isFolder(_extractFolder)) {
        logError(kExtractSelector, fmt::format("extraction folder doesn't exist: {}", _extractFolder));
        return false;
    }
    // Declared before the reader: libarchive's close callback runs while the
    // reader is freed, and the context must outlive it.
    std::unique_ptr<ReadCallbackContext> context;
    Reader reader(archive_read_new());
    if (!reader) {
        logError(kExtractSelector, "archive_read_new() failed!");
        return false;
    }
    if (archive_read_support_format_tar(reader.get()) != ARCHIVE_OK) {
        logError(kExtractSelector, "archive_read_support_format_tar() failed!");
        return false;
    }
    // gzip is decoded ahead of libarchive by our own stage (which checks the
    // trailers); the reader sees plain tar.
    std::unique_ptr<Inflater> inflater = makePreferredInflater(_writerCount, &_threadBudget);
    if (!inflater) {
        logError(kExtractSelector, "Unable to set up gzip decoding.");
        return false;
    }
    // Reading, decrypting and inflating run on a thread of their own; the entry
    // loop polls the cancel flag as that stage relays it.
    context = std::make_unique<ReadCallbackContext>(readInBlock, std::move(inflater), cancelProgress, _threadBudget);
    const auto rethrowPending = [&context] { context->stream.rethrowPending(); };
    if (archive_read_open(reader.get(), &context->stream, openCallback, readArchiveStream, closeCallback)
        != ARCHIVE_OK) {
        nsLog("archive_read_open() failed! Number: {}. String: {}", archive_errno(reader.get()),
            errorTextOf(reader.get()));
        reader.reset();
        rethrowPending();
        return false;
    }
    _refusedEntry.reset();
    _writeFailure.reset();
    const bool extracted = OpenArchiveExtraction(_extractFolder, _writerCount, _threadBudget, reader.get(), *context,
        context->reader.cancelProgress(), _refusedEntry, _writeFailure, _itemBlock)
                               .run();
    if (!extracted) {
        reader.reset();
        rethrowPending();
        return false;
    }
    if (archive_read_close(reader.get()) != ARCHIVE_OK) {
        logError(kExtractSelector, "archive_read_close() failed!");
        return false;
    }
    if (archive_read_free(reader.release()) != ARCHIVE_OK) {
        logError(kExtractSelector, "archive_read_free() failed!");
        return false;
    }
    return true;
}

} // namespace ufw

#include "RegularFileWriter.h"

#include "InternalInconsistency.h"
#include "TerminalEscaping.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace ufw {
namespace {

// The disk writer makes missing folders with every permission the umask
// allows, but keeps them between these bounds until the extraction ends: the
// owner can always go on writing into them, and nobody else can meanwhile.
constexpr mode_t kImplicitFolderMode = 0777;
constexpr mode_t kMinimumFolderMode = 0700;
constexpr mode_t kMaximumFolderMode = 0775;

// Intermediate folders are only looked through, never read.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

Unexpected<FileWriteError> failure(int error, std::string text)
{
    return Unexpected(FileWriteError { error, std::move(text), false });
}

Unexpected<FileWriteError> refusal(std::string text)
{
    return Unexpected(FileWriteError { 0, std::move(text), true });
}

// The entry's path as the disk writer cleans it up: without empty and "."
// components. The parent is empty for an item at the top of the folder.
struct CleanedPath {
    std::string whole;
    std::size_t parentLength = 0;
    std::string leaf;

    [[nodiscard]] std::string_view parent() const { return std::string_view(whole).substr(0, parentLength); }
};

Expected<CleanedPath, FileWriteError> cleanedPath(std::string_view path)
{
    if (path.empty()) {
        return failure(0, "Invalid empty pathname");
    }
    if (path.front() == '/') {
        return refusal("Path is absolute");
    }
    CleanedPath cleaned;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view component = path.substr(0, slash);
        if (component == "..") {
            return refusal("Path contains '..'");
        }
        if (!component.empty() && component != ".") {
            if (!cleaned.whole.empty()) {
                cleaned.whole += '/';
            }
            cleaned.whole += component;
        }
        path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
    }
    if (cleaned.whole.empty()) {
        // "." and the like: the folder itself, which no file can replace.
        return failure(EISDIR, "Can't replace existing directory with non-directory");
    }
    const std::size_t lastSlash = cleaned.whole.rfind('/');
    if (lastSlash == std::string::npos) {
        cleaned.leaf = cleaned.whole;
    } else {
        cleaned.leaf = cleaned.whole.substr(lastSlash + 1);
        cleaned.parentLength = lastSlash;
    }
    return cleaned;
}

} // namespace

bool FileWriteError::isOutOfSpace() const
{
    return error == ENOSPC || error == EDQUOT;
}

RegularFileWriter::RegularFileWriter(int extractionFolderFd, mode_t umask, std::time_t startTime)
    : _extractionFolderFd(extractionFolderFd)
    , _umask(umask & 0777)
    , _startTime(startTime)
{ }

RegularFileWriter::~RegularFileWriter()
{
    abandon();
}

Expected<UniqueFd, FileWriteError> RegularFileWriter::openOrMakeFolder(
    const std::string& path, int parentFd, const std::string& component, std::string_view folderPath, Missing missing)
{
    UniqueFd folder(::openat(parentFd, component.c_str(), kFolderFlags));
    if (!folder.valid() && errno == ENOENT && missing == Missing::make) {
        const mode_t finalMode = kImplicitFolderMode & ~_umask;
        const mode_t madeMode = (finalMode | kMinimumFolderMode) & kMaximumFolderMode;
        if (::mkdirat(parentFd, component.c_str(), madeMode) == 0) {
            if (madeMode != finalMode) {
                _foldersToWiden.emplace_back(folderPath);
            }
        } else if (errno != EEXIST) { // another writer may have made it just now
            return failure(errno, fmt::format("Failed to create dir '{}'", escapedForTerminal(folderPath)));
        }
        folder.reset(::openat(parentFd, component.c_str(), kFolderFlags));
    }
    if (folder.valid()) {
        return folder;
    }
    const int openError = errno;
    struct stat status { };
    if (openError == ENOTDIR || openError == ELOOP) {
        if (::fstatat(parentFd, component.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
            return refusal(fmt::format("Cannot extract through symlink {}", escapedForTerminal(path)));
        }
        // A file, FIFO or the like where a folder belongs: the disk writer
        // gives up on the entry rather than remove it.
        return failure(ENOTDIR, fmt::format("Could not stat {}", escapedForTerminal(path)));
    }
    return failure(openError, fmt::format("Could not open folder '{}'", escapedForTerminal(folderPath)));
}

Expected<int, FileWriteError> RegularFileWriter::parentFolder(
    const std::string& path, std::string_view parent, Missing missing)
{
    if (parent.empty()) {
        return _extractionFolderFd;
    }
    if (_cachedParent.valid() && parent == _cachedParentPath) {
        return _cachedParent.get();
    }
    // Below the cached folder, the walk goes on from there; anywhere else it
    // starts again from the extraction folder.
    int base = _extractionFolderFd;
    std::size_t position = 0;
    if (_cachedParent.valid() && parent.size() > _cachedParentPath.size() && parent.starts_with(_cachedParentPath)
        && parent[_cachedParentPath.size()] == '/') {
        base = _cachedParent.get();
        position = _cachedParentPath.size() + 1;
    }
    UniqueFd current;
    while (position <= parent.size()) {
        const std::size_t slash = std::min(parent.find('/', position), parent.size());
        const std::string component(parent.substr(position, slash - position));
        auto next = openOrMakeFolder(
            path, current.valid() ? current.get() : base, component, parent.substr(0, slash), missing);
        if (!next) {
            return Unexpected(std::move(next).error());
        }
        current = std::move(next).value();
        position = slash + 1;
    }
    _cachedParent = std::move(current);
    _cachedParentPath.assign(parent);
    return _cachedParent.get();
}

Expected<void, FileWriteError> RegularFileWriter::createFile(
    const std::string& path, int parentFd, const std::string& leaf, mode_t openMode)
{
    _file.reset(::openat(parentFd, leaf.c_str(), kFileFlags, openMode));
    if (!_file.valid() && (errno == EEXIST || errno == EISDIR)) {
        // Something has the name already: a file or link goes (a link is never
        // followed), a folder only while it is empty.
        struct stat status { };
        if (::fstatat(parentFd, leaf.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            return failure(errno, "Can't stat existing object");
        }
        if (S_ISDIR(status.st_mode)) {
            if (::unlinkat(parentFd, leaf.c_str(), AT_REMOVEDIR) != 0) {
                return failure(errno, "Can't replace existing directory with non-directory");
            }
        } else if (::unlinkat(parentFd, leaf.c_str(), 0) != 0) {
            return failure(errno, "Can't unlink already-existing object");
        }
        _file.reset(::openat(parentFd, leaf.c_str(), kFileFlags, openMode));
    }
    if (!_file.valid()) {
        return failure(errno, fmt::format("Can't create '{}'", escapedForTerminal(path)));
    }
    return {};
}

Expected<void, FileWriteError> RegularFileWriter::begin(const File& file)
{
    UFW_CHECK(!_file.valid(), "the previous file is finished or abandoned first");
    UFW_CHECK(file.size >= 0, "a declared size");
    auto cleaned = cleanedPath(file.path);
    if (!cleaned) {
        return Unexpected(std::move(cleaned).error());
    }
    auto parentFd = parentFolder(cleaned->whole, cleaned->parent(), Missing::make);
    if (!parentFd) {
        return Unexpected(std::move(parentFd).error());
    }
    // Permission bits beyond these (the sticky bit) and those the umask takes
    // away follow with fchmod() once the data is in.
    const mode_t permissions = file.permissions & 07777;
    const mode_t openMode = permissions & 0777 & ~_umask;
    if (auto created = createFile(cleaned->whole, *parentFd, cleaned->leaf, openMode); !created) {
        return created;
    }
    _path = std::move(cleaned->whole);
    _permissions = permissions;
    _openMode = openMode;
    _size = file.size;
    _writtenEnd = 0;
    _mayExceedWrittenData = false;
    _accessTime = file.accessTime;
    _modificationTime = file.modificationTime;
    return {};
}

Expected<void, FileWriteError> RegularFileWriter::write(std::span<const std::uint8_t> data, std::int64_t offset)
{
    UFW_CHECK(_file.valid(), "a file begun");
    if (offset < 0) {
        return failure(EINVAL, "Seek failed");
    }
    // As the disk writer does: what fits goes in, the rest is an error.
    const auto room = static_cast<std::uint64_t>(std::max<std::int64_t>(_size - offset, 0));
    const std::span<const std::uint8_t> fitting = data.first(std::min<std::uint64_t>(data.size(), room));
    std::size_t done = 0;
    while (done < fitting.size()) {
        const ssize_t written = ::pwrite(_file.get(), fitting.data() + done, fitting.size() - done,
            static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            const int error = written < 0 ? errno : EIO;
            // A piece cut short stays out of the data written.
            _mayExceedWrittenData = _mayExceedWrittenData || done > 0;
            return failure(error, "Write failed");
        }
        done += static_cast<std::size_t>(written);
    }
    if (!fitting.empty()) {
        _writtenEnd = std::max(_writtenEnd, offset + static_cast<std::int64_t>(fitting.size()));
    }
    if (fitting.size() < data.size()) {
        return failure(0, "Write request too large");
    }
    return {};
}

FileWriteError RegularFileWriter::failAndAbandon(FileWriteError error)
{
    abandon();
    return error;
}

Expected<RegularFileWriter::Finished, FileWriteError> RegularFileWriter::finish()
{
    UFW_CHECK(_file.valid(), "a file begun");
    // A body that ends in a hole, or none at all, leaves the file short.
    if (_writtenEnd < _size) {
        _mayExceedWrittenData = true;
        if (::ftruncate(_file.get(), static_cast<off_t>(_size)) != 0) {
            return Unexpected(failAndAbandon({ errno, "File size could not be restored", false }));
        }
    }
    if (_openMode != _permissions && ::fchmod(_file.get(), _permissions) != 0) {
        return Unexpected(failAndAbandon(
            { errno, fmt::format("Can't set permissions to 0{:o}", static_cast<unsigned>(_permissions)), false }));
    }
    Finished finished;
    if (_accessTime || _modificationTime) {
        const timespec times[2] = {
            _accessTime.value_or(timespec { _startTime, 0 }),
            _modificationTime.value_or(timespec { _startTime, 0 }),
        };
        if (::futimens(_file.get(), times) != 0) {
            finished.warning = "Can't restore time";
        }
    }
    // Past this point the data is in the file's hands: a failed close still
    // closes the descriptor, and the file stays as written.
    if (::close(_file.release()) != 0) {
        return failure(errno, fmt::format("Can't close '{}'", escapedForTerminal(_path)));
    }
    return finished;
}

void RegularFileWriter::abandon()
{
    if (!_file.valid()) {
        return;
    }
    if (_mayExceedWrittenData) {
        // Best effort: the extraction has failed already and says so.
        (void)::ftruncate(_file.get(), static_cast<off_t>(_writtenEnd));
    }
    _file.reset();
}

void RegularFileWriter::foldersMayHaveChanged()
{
    _cachedParent.reset();
    _cachedParentPath.clear();
}

Expected<void, FileWriteError> RegularFileWriter::restoreFolderModes()
{
    const mode_t finalMode = kImplicitFolderMode & ~_umask;
    // A folder that a later entry replaced (only an empty one can be) is not
    // ours any more: it is left alone, and nothing is made again or followed.
    const auto isGone = [](int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP || error == 0; };
    const std::vector<std::string> folders = std::exchange(_foldersToWiden, {});
    for (const std::string& folder : folders) {
        const auto slash = folder.rfind('/');
        const std::string_view parent
            = slash == std::string::npos ? std::string_view() : std::string_view(folder).substr(0, slash);
        auto parentFd = parentFolder(folder, parent, Missing::fail);
        if (!parentFd) {
            if (isGone(parentFd.error().error)) {
                continue;
            }
            return Unexpected(std::move(parentFd).error());
        }
        const std::string leaf = slash == std::string::npos ? folder : folder.substr(slash + 1);
        const UniqueFd opened(::openat(*parentFd, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!opened.valid() && isGone(errno)) {
            continue;
        }
        if (!opened.valid() || ::fchmod(opened.get(), finalMode) != 0) {
            return failure(errno,
                fmt::format("Can't set permissions of '{}' to 0{:o}", escapedForTerminal(folder),
                    static_cast<unsigned>(finalMode)));
        }
    }
    return {};
}

} // namespace ufw

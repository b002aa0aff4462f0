#include "FileManagerExtensions.h"

#include "ErrorHelper.h"
#include "Log.h"
#include "PathExtensions.h"
#include "UniqueDir.h"
#include "UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace ufw::fm {
namespace {

// The class and selector names are those the error log records have always carried.
constexpr const char* kClassName = "NSFileManager";
constexpr const char* kUniqueNameSelector = "filenameBySuffixingIfNeededAtDirectory:basedOnFilename:error:";
constexpr const char* kMoveOrCopySelector = "shouldMove:fileBySuffixingIfNeededAtUrl:toUrl:error:";
constexpr const char* kMoveSelector = "moveFileBySuffixingIfNeededAtUrl:toUrl:error:";

void setError(PlatformError* error, int errorNumber, const std::string& operation, const std::string& path)
{
    if (error != nullptr) {
        *error = PlatformError::fromErrno(errorNumber, operation, path);
    }
}

bool isDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// A directory stream over `fd` (which it takes over), or null with errno set.
UniqueDir openDirectoryStream(UniqueFd fd)
{
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) {
        return nullptr; // fd still ours: closed by its destructor
    }
    fd.release();
    return UniqueDir(dir);
}

// The names directly in an opened folder, hidden ones included. False with errno set.
bool readNames(int directoryFd, std::vector<std::string>& names)
{
    // A duplicate keeps `directoryFd` usable after the stream is closed.
    UniqueFd duplicate(::fcntl(directoryFd, F_DUPFD_CLOEXEC, 0));
    if (!duplicate.valid()) {
        return false;
    }
    UniqueDir dir = openDirectoryStream(std::move(duplicate));
    if (!dir) {
        return false;
    }
    ::rewinddir(dir.get());
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            return errno == 0;
        }
        if (!isDotOrDotDot(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
}

bool listNames(const std::string& directory, std::vector<std::string>& names, PlatformError* error)
{
    UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid() || !readNames(fd.get(), names)) {
        setError(error, errno, "Listing folder", directory);
        return false;
    }
    return true;
}

// ---- Copying without ever overwriting ------------------------------------------------

struct CopyContext {
    bool createdTopItem = false; // the first item created is the destination itself
    dev_t topDestinationDevice = 0;
    ino_t topDestinationInode = 0;
    bool haveTopDestination = false;
    PlatformError* error = nullptr;
};

bool copyFileData(int in, int out)
{
    // copy_file_range lets the file system share or offload the copy; plain
    // read/write is the fallback where it is not supported.
    for (;;) {
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (copied == 0) {
            return true;
        }
        if (copied < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM) {
                break;
            }
            return false;
        }
    }
    std::vector<char> buffer(1 << 17);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0) {
            return true;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t n = ::write(out, buffer.data() + written, static_cast<std::size_t>(got - written));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            written += n;
        }
    }
}

bool copyItemAt(int sourceParent, const std::string& sourceName, int destinationParent,
    const std::string& destinationName, const std::string& sourcePathForErrors, CopyContext& context);

bool copyDirectoryContents(int sourceFd, int destinationFd, const std::string& sourcePath, CopyContext& context)
{
    std::vector<std::string> names;
    if (!readNames(sourceFd, names)) {
        setError(context.error, errno, "Listing folder", sourcePath);
        return false;
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        struct stat entry { };
        if (context.haveTopDestination && ::fstatat(sourceFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0
            && entry.st_dev == context.topDestinationDevice && entry.st_ino == context.topDestinationInode) {
            continue; // the copy itself, when copying a folder into itself
        }
        if (!copyItemAt(sourceFd, name, destinationFd, name, sourcePath + "/" + name, context)) {
            return false;
        }
    }
    return true;
}

// One item to copy: where it is, where its copy goes, and its name for errors.
struct CopyItem {
    int sourceParent;
    const std::string& sourceName;
    int destinationParent;
    const std::string& destinationName;
    const std::string& sourcePathForErrors;
};

bool copyRegularFileAt(const CopyItem& item, const struct stat& status, CopyContext& context)
{
    const mode_t permissions = status.st_mode & 0777;
    const timespec times[2] = { status.st_atim, status.st_mtim };
    UniqueFd in(::openat(item.sourceParent, item.sourceName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.valid()) {
        setError(context.error, errno, "Opening", item.sourcePathForErrors);
        return false;
    }
    UniqueFd out(::openat(item.destinationParent, item.destinationName.c_str(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) {
        setError(context.error, errno, "Creating copy of", item.sourcePathForErrors);
        return false;
    }
    context.createdTopItem = true;
    if (!copyFileData(in.get(), out.get()) || ::fchmod(out.get(), permissions) != 0
        || ::futimens(out.get(), times) != 0) {
        setError(context.error, errno, "Copying", item.sourcePathForErrors);
        return false;
    }
    if (::close(out.release()) != 0) {
        setError(context.error, errno, "Copying", item.sourcePathForErrors);
        return false;
    }
    return true;
}

// The first folder created is the top of the copy, which a copy of a folder into
// itself must leave out.
void rememberTopDestination(int createdFolderFd, CopyContext& context)
{
    if (context.haveTopDestination) {
        return;
    }
    struct stat created { };
    if (::fstat(createdFolderFd, &created) == 0) {
        context.topDestinationDevice = created.st_dev;
        context.topDestinationInode = created.st_ino;
        context.haveTopDestination = true;
    }
}

bool copyDirectoryAt(const CopyItem& item, const struct stat& status, CopyContext& context)
{
    const mode_t permissions = status.st_mode & 0777;
    const timespec times[2] = { status.st_atim, status.st_mtim };
    UniqueFd in(::openat(item.sourceParent, item.sourceName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!in.valid()) {
        setError(context.error, errno, "Opening", item.sourcePathForErrors);
        return false;
    }
    if (::mkdirat(item.destinationParent, item.destinationName.c_str(), 0700) != 0) {
        setError(context.error, errno, "Creating copy of", item.sourcePathForErrors);
        return false;
    }
    context.createdTopItem = true;
    UniqueFd out(::openat(
        item.destinationParent, item.destinationName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!out.valid()) {
        setError(context.error, errno, "Opening copy of", item.sourcePathForErrors);
        return false;
    }
    rememberTopDestination(out.get(), context);
    if (!copyDirectoryContents(in.get(), out.get(), item.sourcePathForErrors, context)) {
        return false;
    }
    if (::fchmod(out.get(), permissions) != 0 || ::futimens(out.get(), times) != 0) {
        setError(context.error, errno, "Copying", item.sourcePathForErrors);
        return false;
    }
    return true;
}

bool copySymbolicLinkAt(const CopyItem& item, const struct stat& status, CopyContext& context)
{
    std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlinkat(item.sourceParent, item.sourceName.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
        setError(context.error, length < 0 ? errno : ENAMETOOLONG, "Reading link", item.sourcePathForErrors);
        return false;
    }
    target.resize(static_cast<std::size_t>(length));
    if (::symlinkat(target.c_str(), item.destinationParent, item.destinationName.c_str()) != 0) {
        setError(context.error, errno, "Creating copy of", item.sourcePathForErrors);
        return false;
    }
    context.createdTopItem = true;
    return true;
}

bool copyFifoAt(const CopyItem& item, const struct stat& status, CopyContext& context)
{
    if (::mkfifoat(item.destinationParent, item.destinationName.c_str(), status.st_mode & 0777) != 0) {
        setError(context.error, errno, "Creating copy of", item.sourcePathForErrors);
        return false;
    }
    context.createdTopItem = true;
    return true;
}

bool copyItemAt(int sourceParent, const std::string& sourceName, int destinationParent,
    const std::string& destinationName, const std::string& sourcePathForErrors, CopyContext& context)
{
    struct stat status { };
    if (::fstatat(sourceParent, sourceName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        setError(context.error, errno, "Reading attributes of", sourcePathForErrors);
        return false;
    }
    const CopyItem item { sourceParent, sourceName, destinationParent, destinationName, sourcePathForErrors };
    if (S_ISREG(status.st_mode)) {
        return copyRegularFileAt(item, status, context);
    }
    if (S_ISDIR(status.st_mode)) {
        return copyDirectoryAt(item, status, context);
    }
    if (S_ISLNK(status.st_mode)) {
        return copySymbolicLinkAt(item, status, context);
    }
    if (S_ISFIFO(status.st_mode)) {
        return copyFifoAt(item, status, context);
    }
    setError(context.error, ENOTSUP, "Copying", sourcePathForErrors);
    return false;
}

// Copies `source` to `destination`, which must not exist. A failed copy leaves no
// partial item behind.
bool copyItemWithoutOverwriting(const std::string& source, const std::string& destination, PlatformError* error)
{
    CopyContext context;
    context.error = error;
    if (copyItemAt(AT_FDCWD, source, AT_FDCWD, destination, source, context)) {
        return true;
    }
    if (context.createdTopItem) {
        PlatformError ignored;
        (void)removeItem(destination, &ignored);
    }
    return false;
}

// ---- Sizes -----------------------------------------------------------------------------

std::int64_t sizeOfItem(const struct stat& status, bool useLogicalSizes)
{
    // No resource forks here: they count 0.
    return useLogicalSizes ? static_cast<std::int64_t>(status.st_size)
                           : static_cast<std::int64_t>(status.st_blocks) * 512;
}

bool isPathResolutionFailure(int errorNumber)
{
    return errorNumber == ENOENT || errorNumber == ENOTDIR || errorNumber == ELOOP || errorNumber == ENAMETOOLONG;
}

// The size of everything inside the folder `name` of `parentFd` (`path` only
// names it in log lines and for subfolders). Files are sized from the status
// read next to the listing, without a path per file.
std::int64_t sizeOfFolderAt(int parentFd, const char* name, const std::string& path, int openFlags,
    std::int64_t sizeLimit, bool useLogicalSizes)
{
    UniqueFd fd(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | openFlags));
    if (!fd.valid()) {
        if (isPathResolutionFailure(errno)) {
            nsLog("Couldn't obtain file reference for path {}. Aborting.", path);
        } else {
            nsLog("Opening error at {}. Aborting.", path);
        }
        return -1;
    }
    UniqueDir dir = openDirectoryStream(std::move(fd));
    if (!dir) {
        nsLog("Opening error at {}. Aborting.", path);
        return -1;
    }
    const int directoryFd = ::dirfd(dir.get());
    std::int64_t total = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0) {
                nsLog("Couldn't get a bulk catalog at {}. Aborting.", path);
                return -1;
            }
            return total;
        }
        if (isDotOrDotDot(entry->d_name)) {
            continue;
        }
        struct stat status { };
        if (::fstatat(directoryFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                continue; // removed while we walk: it no longer counts
            }
            nsLog("Couldn't get a bulk catalog at {}. Aborting.", path);
            return -1;
        }
        if (S_ISDIR(status.st_mode)) {
            const std::string subfolderPath
                = path == "/" ? "/" + std::string(entry->d_name) : path + "/" + entry->d_name;
            const std::int64_t size
                = sizeOfFolderAt(directoryFd, entry->d_name, subfolderPath, O_NOFOLLOW, sizeLimit, useLogicalSizes);
            if (size == -1) {
                nsLog("Couldn't get size of folder {}. Aborting.", subfolderPath);
                return -1;
            }
            total += size;
        } else {
            total += sizeOfItem(status, useLogicalSizes);
        }
        if (sizeLimit > 0 && total > sizeLimit) {
            return total;
        }
    }
}

// ---- Removal ---------------------------------------------------------------------------

// A folder without read, write or search permission for its owner (as unpacked
// archives may leave) is opened up first so its contents can go.
void openUpForOwner(int parentFd, const char* name, const struct stat& status)
{
    if (status.st_uid == ::geteuid() && (status.st_mode & 0700) != 0700) {
        (void)::fchmodat(parentFd, name, (status.st_mode & 07777) | 0700, 0);
    }
}

UniqueFd openFolderAt(int parentFd, const char* name)
{
    return UniqueFd(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool sameItem(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// One folder on the way down from the top of a removal: its name in its parent,
// its identity, and the subfolders in it still to be removed.
struct RemovalLevel {
    std::string name;
    struct stat status { };
    std::vector<std::string> subfolders;
};

std::string removalPath(const std::string& top, const std::vector<RemovalLevel>& levels)
{
    std::string path = top;
    for (std::size_t i = 1; i < levels.size(); ++i) {
        path += "/" + levels[i].name;
    }
    return path;
}

// Removes everything but the subfolders directly in the open folder `fd`, and
// collects the names of those. False with errno set.
bool removeAllButSubfolders(int fd, std::vector<std::string>& subfolders)
{
    std::vector<std::string> names;
    if (!readNames(fd, names)) {
        return false;
    }
    for (auto& name : names) {
        struct stat status { };
        if (::fstatat(fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                continue;
            }
            return false;
        }
        if (S_ISDIR(status.st_mode)) {
            subfolders.push_back(std::move(name));
        } else if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
            return false;
        }
    }
    return true;
}

// Takes the next subfolder still to be removed on the deepest level of `levels`
// (whose folder `current` is) and makes it the current folder, removing on the way
// what is not a folder in it. Anything gone meanwhile is skipped. False with errno set.
bool descendIntoNextSubfolder(UniqueFd& current, std::vector<RemovalLevel>& levels)
{
    const std::string child = std::move(levels.back().subfolders.back());
    levels.back().subfolders.pop_back();
    struct stat childStatus { };
    if (::fstatat(current.get(), child.c_str(), &childStatus, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    if (!S_ISDIR(childStatus.st_mode)) {
        return ::unlinkat(current.get(), child.c_str(), 0) == 0 || errno == ENOENT;
    }
    openUpForOwner(current.get(), child.c_str(), childStatus);
    UniqueFd next = openFolderAt(current.get(), child.c_str());
    if (!next.valid()) {
        return errno == ENOENT;
    }
    struct stat status { };
    if (::fstat(next.get(), &status) != 0) {
        return false;
    }
    levels.push_back({ child, status, {} });
    current = std::move(next);
    return removeAllButSubfolders(current.get(), levels.back().subfolders);
}

// The deepest level of `levels` is empty: climbs back to its parent, checking that
// it is the folder it came from, and removes it there. False with errno set.
bool climbAndRemoveEmptiedFolder(UniqueFd& current, std::vector<RemovalLevel>& levels)
{
    UniqueFd parent = openFolderAt(current.get(), "..");
    struct stat status { };
    if (!parent.valid() || ::fstat(parent.get(), &status) != 0) {
        return false;
    }
    if (!sameItem(status, levels[levels.size() - 2].status)) {
        errno = ESTALE; // moved out of the tree while being removed
        return false;
    }
    current = std::move(parent);
    const std::string emptied = std::move(levels.back().name);
    levels.pop_back();
    if (::unlinkat(current.get(), emptied.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) {
        return true;
    }
    if (errno == ENOTEMPTY || errno == EEXIST) {
        levels.back().subfolders.push_back(emptied); // something new arrived: go again
        return true;
    }
    return false;
}

// Removes the folder `name` of `parentFd` and everything below it, however deep,
// with at most three descriptors open: it descends with openat() and climbs back
// through "..", and checks at every climb (device and inode) that it arrives in
// the folder it came from, so a folder moved away meanwhile never leads it out
// of the tree. Links are removed, never followed.
bool removeFolderTree(
    int parentFd, const std::string& name, const struct stat& topStatus, const std::string& path, PlatformError* error)
{
    std::vector<RemovalLevel> levels;
    const auto fail = [&](int errorNumber) {
        setError(error, errorNumber, "Removing", removalPath(path, levels));
        return false;
    };
    openUpForOwner(parentFd, name.c_str(), topStatus);
    UniqueFd current = openFolderAt(parentFd, name.c_str());
    struct stat status { };
    if (!current.valid() || ::fstat(current.get(), &status) != 0) {
        return fail(errno);
    }
    if (!sameItem(status, topStatus)) {
        return fail(ESTALE); // replaced between the look and the opening
    }
    levels.push_back({ name, status, {} });
    if (!removeAllButSubfolders(current.get(), levels.back().subfolders)) {
        return fail(errno);
    }
    while (levels.size() > 1 || !levels.back().subfolders.empty()) {
        const bool stepped = levels.back().subfolders.empty() ? climbAndRemoveEmptiedFolder(current, levels)
                                                              : descendIntoNextSubfolder(current, levels);
        if (!stepped) {
            return fail(errno);
        }
    }
    current.reset();
    if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0) {
        return fail(errno);
    }
    return true;
}

bool removeItemAt(int parentFd, const std::string& name, const std::string& pathForErrors, PlatformError* error)
{
    struct stat status { };
    if (::fstatat(parentFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        setError(error, errno, "Removing", pathForErrors);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        if (::unlinkat(parentFd, name.c_str(), 0) != 0) {
            setError(error, errno, "Removing", pathForErrors);
            return false;
        }
        return true;
    }
    // Something may still be arriving in the tree (a copy that is being cleaned
    // up after a failure): a folder found not empty at the end is walked again.
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        PlatformError treeError;
        if (removeFolderTree(parentFd, name, status, pathForErrors, &treeError)) {
            return true;
        }
        if ((treeError.code != ENOTEMPTY && treeError.code != EEXIST) || attempt == kAttempts) {
            if (error != nullptr) {
                *error = treeError;
            }
            return false;
        }
        if (::fstatat(parentFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)) {
            setError(error, errno == 0 ? ENOTDIR : errno, "Removing", pathForErrors);
            return false;
        }
    }
}

// Moves (renaming, or copying then removing across file systems) or copies
// `source` to `destination`, which must not exist (EEXIST when it does).
bool placeItemWithoutReplacing(
    bool shouldMove, const std::string& source, const std::string& destination, PlatformError* error)
{
    if (!shouldMove) {
        return copyItemWithoutOverwriting(source, destination, error);
    }
    PlatformError moveError;
    if (moveItemWithoutReplacing(source, destination, &moveError)) {
        return true;
    }
    if (moveError.code != EXDEV) {
        if (error != nullptr) {
            *error = moveError;
        }
        return false;
    }
    // Another file system: copy, then remove the original (or the copy, when the
    // original cannot go, so that nothing changes).
    if (!copyItemWithoutOverwriting(source, destination, error)) {
        return false;
    }
    if (!removeItem(source, error)) {
        PlatformError ignored;
        (void)removeItem(destination, &ignored);
        return false;
    }
    return true;
}

// The byte length of the longest start of `text` that fits in `room` bytes and
// ends between two UTF-8 characters (bytes of invalid UTF-8 count as characters).
std::size_t utf8PrefixLength(std::string_view text, std::size_t room)
{
    if (text.size() <= room) {
        return text.size();
    }
    std::size_t length = room;
    const auto isContinuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; };
    while (length > 0 && isContinuation(text[length])) {
        --length;
    }
    return length;
}

// "stem n.extension", with the stem shortened so that the name fits in one
// component (NAME_MAX bytes): a taken name may be as long as that already. An
// extension too long to leave room for any stem counts as part of the stem.
std::string suffixedName(const std::string& stem, const std::string& extension, long n)
{
    const std::string number = fmt::format(" {}", n);
    const std::string dotExtension = extension.empty() ? std::string() : "." + extension;
    if (stem.size() + number.size() + dotExtension.size() <= NAME_MAX) {
        return stem + number + dotExtension;
    }
    if (number.size() + dotExtension.size() >= NAME_MAX) {
        const std::string whole = stem + dotExtension;
        return whole.substr(0, utf8PrefixLength(whole, NAME_MAX - number.size())) + number;
    }
    return stem.substr(0, utf8PrefixLength(stem, NAME_MAX - number.size() - dotExtension.size())) + number
        + dotExtension;
}

} // namespace

std::optional<std::string> filenameBySuffixingIfNeeded(
    const std::string& directory, const std::string& filename, PlatformError* error)
{
    std::vector<std::string> names;
    if (!listNames(directory, names, error)) {
        ErrorHelper::logErrorInObject(kClassName, kUniqueNameSelector, "Getting contents of directory.");
        return std::nullopt;
    }
    // Names come straight from the listing here, so reading a name cannot fail on
    // its own ("Getting filename of URL." has no cause on this platform).
    std::unordered_set<std::string> taken;
    taken.reserve(names.size());
    for (const auto& name : names) {
        taken.insert(path::foldedForCaseInsensitiveComparison(name));
    }
    const std::string stem = path::stringByDeletingPathExtension(filename);
    const std::string extension = path::pathExtension(filename);
    std::string candidate = filename;
    for (long n = 2; taken.count(path::foldedForCaseInsensitiveComparison(candidate)) != 0; ++n) {
        candidate = suffixedName(stem, extension, n);
    }
    return candidate;
}

std::optional<std::string> moveOrCopyFileBySuffixingIfNeeded(
    bool shouldMove, const std::string& source, const std::string& wantedDestination, PlatformError* error)
{
    const std::string folder = path::stringByDeletingLastPathComponent(wantedDestination);
    const std::string wantedName = path::lastPathComponent(wantedDestination);
    // A name found free can be taken by another job before the item gets there: the
    // move or copy then fails with EEXIST (nothing is ever replaced), and the next
    // free name is tried. The bound only keeps a folder that fills faster than this
    // loop runs from holding it forever.
    constexpr int kAttempts = 10000;
    for (int attempt = 1;; ++attempt) {
        const auto name = filenameBySuffixingIfNeeded(folder.empty() ? "." : folder, wantedName, error);
        if (!name) {
            ErrorHelper::logErrorInObject(kClassName, kMoveOrCopySelector, "Getting filename by suffixing if needed.");
            return std::nullopt;
        }
        const std::string destination = path::stringByAppendingPathComponent(folder, *name);
        PlatformError placeError;
        if (placeItemWithoutReplacing(shouldMove, source, destination, &placeError)) {
            return destination;
        }
        if (placeError.code != EEXIST || attempt == kAttempts) {
            if (error != nullptr) {
                *error = placeError;
            }
            ErrorHelper::logErrorInObject(kClassName, kMoveOrCopySelector, "Moving or copying item.");
            return std::nullopt;
        }
    }
}

std::optional<std::string> moveFileBySuffixingIfNeeded(
    const std::string& source, const std::string& wantedDestination, PlatformError* error)
{
    auto result = moveOrCopyFileBySuffixingIfNeeded(true, source, wantedDestination, error);
    if (!result) {
        ErrorHelper::logErrorInObject(kClassName, kMoveSelector, "Moving file.");
    }
    return result;
}

std::int64_t totalSizeOfFilesOrFolders(
    const std::vector<std::string>& paths, std::int64_t sizeLimit, bool useLogicalSizes, bool includeResourceFork)
{
    std::int64_t total = 0;
    for (const auto& path : paths) {
        const ItemKind kind = fileExists(path);
        if (!kind.exists) {
            nsLog("Path {} doesn't exist. Aborting.", path);
            return -1;
        }
        std::int64_t size = 0;
        if (kind.isDirectory) {
            size = sizeOfFolder(path, sizeLimit, useLogicalSizes, includeResourceFork);
            if (size == -1) {
                nsLog("Couldn't find size of folder {}. Aborting.", path);
                return -1;
            }
        } else {
            UniqueFd reference(::open(path.c_str(), O_PATH | O_CLOEXEC));
            if (!reference.valid()) {
                nsLog("Couldn't determine fs ref for path {}. Aborting.", path);
                return -1;
            }
            struct stat status { };
            if (::fstat(reference.get(), &status) != 0) {
                nsLog("Couldn't get catalog for {}. Aborting.", path);
                return -1;
            }
            size = sizeOfItem(status, useLogicalSizes);
        }
        total += size;
        if (sizeLimit > 0 && total > sizeLimit) {
            nsLog("Breaking out at {}.", total);
            return total;
        }
    }
    return total;
}

std::int64_t sizeOfFolder(
    const std::string& folderPath, std::int64_t sizeLimit, bool useLogicalSizes, bool includeResourceFork)
{
    (void)includeResourceFork; // no resource forks on this platform
    return sizeOfFolderAt(AT_FDCWD, folderPath.c_str(), folderPath, 0, sizeLimit, useLogicalSizes);
}

ItemKind fileExists(const std::string& path)
{
    struct stat status { };
    if (path.empty() || ::stat(path.c_str(), &status) != 0) {
        return {};
    }
    return { true, S_ISDIR(status.st_mode) };
}

bool isWritable(const std::string& path)
{
    return !path.empty() && ::access(path.c_str(), W_OK) == 0;
}

std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& directory, PlatformError* error)
{
    std::vector<std::string> names;
    if (!listNames(directory, names, error)) {
        return std::nullopt;
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> paths;
    paths.reserve(names.size());
    for (const auto& name : names) {
        paths.push_back(path::stringByAppendingPathComponent(directory, name));
    }
    return paths;
}

bool removeItemIn(int folderFd, const std::string& name, const std::string& pathForErrors, PlatformError* error)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        setError(error, EINVAL, "Removing", pathForErrors);
        return false;
    }
    return removeItemAt(folderFd, name, pathForErrors, error);
}

bool removeItem(const std::string& path, PlatformError* error)
{
    if (path.empty()) {
        setError(error, ENOENT, "Removing", path);
        return false;
    }
    return removeItemAt(AT_FDCWD, path, path, error);
}

bool moveItemWithoutReplacing(const std::string& source, const std::string& destination, PlatformError* error)
{
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    const int renameError = errno;
    if (renameError != EINVAL && renameError != ENOSYS && renameError != ENOTSUP) {
        setError(error, renameError, "Moving", source);
        return false;
    }
    // The file system cannot rename without replacing: use operations that fail
    // on an existing target instead.
    struct stat status { };
    if (::lstat(source.c_str(), &status) != 0) {
        setError(error, errno, "Moving", source);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        if (::link(source.c_str(), destination.c_str()) != 0) {
            setError(error, errno, "Moving", source);
            return false;
        }
        if (::unlink(source.c_str()) != 0) {
            const int unlinkError = errno;
            (void)::unlink(destination.c_str());
            setError(error, unlinkError, "Moving", source);
            return false;
        }
        return true;
    }
    // A folder: claim the name with an empty folder of our own, then rename onto it
    // (a rename may replace only an empty folder, and this one is ours).
    if (::mkdir(destination.c_str(), 0700) != 0) {
        setError(error, errno, "Moving", source);
        return false;
    }
    if (::rename(source.c_str(), destination.c_str()) != 0) {
        const int folderError = errno;
        (void)::rmdir(destination.c_str());
        setError(error, folderError, "Moving", source);
        return false;
    }
    return true;
}

std::optional<std::string> makeItemReplacementDirectory(const std::string& resultPath, PlatformError* error)
{
    std::string folder = path::stringByDeletingLastPathComponent(path::stringByStandardizingPath(resultPath));
    if (folder.empty()) {
        folder = ".";
    }
    std::string pattern = path::stringByAppendingPathComponent(folder, ".unfogwinder-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        setError(error, errno, "Creating temporary folder in", folder);
        return std::nullopt;
    }
    return pattern;
}

} // namespace ufw::fm

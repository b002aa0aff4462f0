#include "DiskWriting.h"

#include "ErrorHelper.h"
#include "Log.h"
#include "TerminalEscaping.h"
#include "UniqueFd.h"

#include <archive.h>
#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace ufw {

void logExtractionError(const char* selector, const std::string& description)
{
    ErrorHelper::logErrorInObject("Extracter", selector, description);
}

bool setUpExtractionDiskWriter(void* diskWriter, const char* selector)
{
    constexpr int kOptions = ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_ACL | ARCHIVE_EXTRACT_FFLAGS
        | ARCHIVE_EXTRACT_XATTR | ARCHIVE_EXTRACT_MAC_METADATA | ARCHIVE_EXTRACT_SECURE_SYMLINKS
        | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;
    auto* ext = static_cast<archive*>(diskWriter);
    const char* failure = nullptr;
    if (ext == nullptr) {
        failure = "archive_write_disk_new() failed!";
    } else if (archive_write_disk_set_options(ext, kOptions) != ARCHIVE_OK) {
        failure = "archive_write_disk_set_options() failed!";
    } else if (archive_write_disk_set_standard_lookup(ext) != ARCHIVE_OK) {
        failure = "archive_write_disk_set_standard_lookup() failed!";
    }
    if (failure != nullptr) {
        logExtractionError(selector, failure);
        return false;
    }
    return true;
}

bool isSecureExtractionRefusal(std::string_view errorText)
{
    for (const std::string_view refusal : { "Path contains '..'", "Path is absolute", "Cannot extract through symlink",
             "Cannot remove intervening symlink" }) {
        if (errorText.starts_with(refusal)) {
            return true;
        }
    }
    return false;
}

bool hasItsMode(int folderFd, const std::string& path, EntryPolicy::Kind kind, mode_t permissions)
{
    if (kind == EntryPolicy::Kind::directory || kind == EntryPolicy::Kind::symbolicLink) {
        return true;
    }
    struct stat status { };
    return ::fstatat(folderFd, path.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && (status.st_mode & 07777) == (permissions & 07777);
}

void logMetadataWarning(const std::string& path, std::string_view errorText)
{
    nsLog("Warning: metadata of {} could not be restored: {}", escapedForTerminal(path), errorText);
}

void cutToWrittenData(int folderFd, const std::string& path, std::int64_t writtenDataEnd, const char* selector)
{
    const UniqueFd file(::openat(folderFd, path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status { };
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || status.st_size <= writtenDataEnd) {
        return;
    }
    if (::ftruncate(file.get(), writtenDataEnd) != 0) {
        logExtractionError(
            selector, fmt::format("Unable to cut the unfinished file back to its data: {}", std::strerror(errno)));
    }
}

} // namespace ufw

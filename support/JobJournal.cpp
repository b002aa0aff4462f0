/*
 * Records on disk which process owns which temporary folder, so that a later start can delete the
 * folders of processes that died. makeRecordedItemReplacementDirectory writes the entry first and
 * makes the folder second; the returned Entry unlinks its journal file when destroyed, unless
 * keepForLaterStart has let go of it. removeLeftoversOfDeadJobs reads the entries back, checks
 * each owner against /proc, and removes the folders and entries of dead ones. A journal that
 * cannot be written is logged and gives an empty Entry, and the job goes on without one.
 */
#include "JobJournal.h"

#include "FileManagerExtensions.h"
#include "InternalInconsistency.h"
#include "Log.h"
#include "PathExtensions.h"
#include "UniqueDir.h"
#include "UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <utility>

namespace ufw {
namespace {

constexpr const char* kFolderPrefix = ".unfogwinder-";
constexpr std::size_t kRandomPartLength = 6; // as mkdtemp's XXXXXX
constexpr const char* kEntrySuffix = ".job";
constexpr const char* kPartialSuffix = ".tmp";
// Compared as a whole line, so an entry that starts with anything else counts as unreadable.
constexpr const char* kFirstLine = "unfogwinder-job-journal 1";
// Entries still half-written (or unreadable) after this long belong to no live job.
constexpr auto kAbandonedAge = std::chrono::minutes(10);

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Guards both recording and deletion, so it has to accept whatever randomCharacters can produce.
// ".unfogwinder-aB3xY9" passes; ".unfogwinder-aB3xY" (too short) and ".unfogwinder-aB3-Y9" (dash)
// do not.
bool isTemporaryFolderName(const std::string& name)
{
    const std::string prefix = kFolderPrefix;
    if (name.size() != prefix.size() + kRandomPartLength || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (std::size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

std::string randomCharacters(std::size_t count)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string bytes(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = ::getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // No random source: the clock still makes collisions unlikely, and
            // every use checks for an existing item.
            const auto ticks
                = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
            for (std::size_t i = filled; i < count; ++i) {
                // Uses byte i % 8 of the tick count, so the pattern repeats after eight
                // characters.
                bytes[i] = static_cast<char>(ticks >> ((i % 8) * 8));
            }
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    std::string result(count, 'A');
    for (std::size_t i = 0; i < count; ++i) {
        // The unsigned cast keeps the index from going negative for bytes above 127, and the - 1
        // leaves out the closing NUL, giving 62 characters. A byte of 200 gives 200 % 62 = 14,
        // which is 'O'.
        result[i] = kAlphabet[static_cast<unsigned char>(bytes[i]) % (sizeof(kAlphabet) - 1)];
    }
    return result;
}

// A missing or unreadable file gives an empty string, which ownerIsAlive treats as "boot not
// known", not as a mismatch.
std::string readFirstLine(const char* path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string currentBootId()
{
    return readFirstLine("/proc/sys/kernel/random/boot_id");
}

// Gone needs positive evidence, because it leads to deletion; any doubt is Unknown, which keeps
// the folder.
enum class ProcessState { Running, Gone, Unknown };

// The start time of process `pid` (field 22 of /proc/<pid>/stat), or why there is none.
ProcessState processStartTime(long pid, unsigned long long& startTime)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return errno == ENOENT || errno == ESRCH ? ProcessState::Gone : ProcessState::Unknown;
    }
    std::string stat;
    char buffer[1024];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // The process can end between the open and the read, which then fails with ESRCH.
            return errno == ESRCH ? ProcessState::Gone : ProcessState::Unknown;
        }
        if (got == 0) {
            break;
        }
        stat.append(buffer, static_cast<std::size_t>(got));
    }
    // The command name (field 2) may hold spaces and parentheses: fields go on after the last ')'.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return ProcessState::Unknown;
    }
    // What is left starts at field 3: for "42 (a) b) S 1 ..." it is " S 1 ...".
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    fields >> state;
    if (state == "Z" || state == "X" || state == "x") {
        return ProcessState::Gone; // dead, only not yet reaped
    }
    std::string skipped;
    // The state was field 3, so these 18 reads pass over fields 4 to 21 and the next read is field
    // 22.
    for (int field = 4; field < 22; ++field) {
        fields >> skipped;
    }
    if (!(fields >> startTime)) {
        return ProcessState::Unknown;
    }
    return ProcessState::Running;
}

// An entry holds one value per line, so a newline in a folder name would cut the path short.
// Backslashes are doubled so that a name holding a real backslash followed by 'n' is not read back
// as a newline.
std::string escaped(const std::string& text)
{
    std::string result;
    for (const char c : text) {
        if (c == '\\') {
            result += "\\\\";
        } else if (c == '\n') {
            result += "\\n";
        } else {
            result += c;
        }
    }
    return result;
}

// Undoes escaped() in one pass from the left. A lone backslash at the very end is kept as it is.
std::string unescaped(const std::string& text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            result += text[i] == 'n' ? '\n' : text[i];
        } else {
            result += text[i];
        }
    }
    return result;
}

struct ParsedEntry {
    JobJournal::Owner owner;
    std::string folder;
};

// Needs the exact first line plus a valid pid, start_time and folder; otherwise nullopt. Unknown
// keys are skipped, the last of repeated keys wins, and a missing boot_id is allowed.
std::optional<ParsedEntry> parseEntry(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line) || line != kFirstLine) {
        return std::nullopt;
    }
    ParsedEntry entry;
    bool havePid = false;
    bool haveStart = false;
    bool haveFolder = false;
    while (std::getline(in, line)) {
        const auto space = line.find(' ');
        if (space == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, space);
        const std::string value = line.substr(space + 1);
        char* end = nullptr;
        if (key == "pid") {
            entry.owner.pid = std::strtol(value.c_str(), &end, 10);
            // Requires at least one digit and nothing after the number, so "12x", an empty value
            // and "0" are all refused.
            havePid = end != value.c_str() && *end == '\0' && entry.owner.pid > 0;
        } else if (key == "boot_id") {
            entry.owner.bootId = value;
        } else if (key == "start_time") {
            entry.owner.startTime = std::strtoull(value.c_str(), &end, 10);
            haveStart = end != value.c_str() && *end == '\0';
        } else if (key == "folder") {
            entry.folder = unescaped(value);
            haveFolder = true;
        }
    }
    if (!havePid || !haveStart || !haveFolder) {
        return std::nullopt;
    }
    return entry;
}

// A pid alone proves nothing, since it can be reused. If the entry says start_time 5000 and that
// pid now belongs to a process started at 91000, the owner is dead.
bool ownerIsAlive(const JobJournal::Owner& owner, const std::string& bootId)
{
    // Only two known and different boot ids decide here; if either is empty, the start time has to
    // settle it.
    if (!owner.bootId.empty() && !bootId.empty() && owner.bootId != bootId) {
        return false; // recorded in an earlier boot
    }
    unsigned long long startTime = 0;
    switch (processStartTime(owner.pid, startTime)) {
    case ProcessState::Gone:
        return false;
    case ProcessState::Unknown:
        return true; // cannot tell: keep
    case ProcessState::Running:
        return startTime == owner.startTime; // otherwise the id was reused
    }
    return true;
}

// Makes the journal folder and its parents. 0, or the errno value of what failed.
int makeFolders(const std::string& path)
{
    std::error_code error;
    std::filesystem::create_directories(path::stringByDeletingLastPathComponent(path), error);
    if (error) {
        return error.value() != 0 ? error.value() : EIO;
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return errno;
    }
    struct stat status { };
    // EEXIST is also what mkdir gives for a plain file, so the type is checked. stat follows
    // links, so a symbolic link to a folder is accepted.
    if (::stat(path.c_str(), &status) != 0) {
        return errno;
    }
    return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

// Goes on after short writes and interruptions. On false, errno still holds the reason for the
// caller's log.
bool writeAll(int fd, const std::string& text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// A modification time in the future gives a negative age, so such a file counts as young and is
// kept.
bool olderThanAbandonedAge(const struct stat& status)
{
    const auto modified = std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec);
    return std::chrono::system_clock::now() - modified > kAbandonedAge;
}

// Removes a dead job's temporary folder. True when it is gone (or was never
// made); false when it must stay (it could not be removed and the entry is kept
// to try again).
bool removeLeftoverFolder(const std::string& folder)
{
    const std::string name = path::lastPathComponent(folder);
    // The path comes from a file on disk, so its form is checked before anything is touched. True
    // here means "drop the entry", although the item stays.
    if (folder.empty() || folder[0] != '/' || !isTemporaryFolderName(name)) {
        nsLog("Leaving {} alone: not a temporary folder of a job.", folder);
        return true; // never ours to remove: drop the entry
    }
    struct stat status { };
    // lstat does not follow a symbolic link, so a link under this name fails the folder check
    // below and is left in place.
    if (::lstat(folder.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return true;
        }
        nsLog("Couldn't remove leftover temporary folder {}: {}", folder, std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) {
        nsLog("Leaving {} alone: not a temporary folder of a job.", folder);
        return true;
    }
    PlatformError error;
    if (!fm::removeItem(folder, &error)) {
        if (error.code == ENOENT && ::lstat(folder.c_str(), &status) != 0) {
            return true; // another start removed it at the same time
        }
        nsLog("Couldn't remove leftover temporary folder {}: {}", folder, error.description);
        return false;
    }
    nsLog("Removed leftover temporary folder {} of an interrupted job.", folder);
    return true;
}

} // namespace

// A process that dies without running destructors leaves its file behind, and that is what the
// next cleanup finds.
JobJournal::Entry::~Entry()
{
    forget();
}

// exchange leaves the source surely empty, which a plain string move does not promise; otherwise
// both objects could unlink the same file.
JobJournal::Entry::Entry(Entry&& other) noexcept
    : _journalFile(std::exchange(other._journalFile, {}))
{ }

JobJournal::Entry& JobJournal::Entry::operator=(Entry&& other) noexcept
{
    if (this != &other) {
        // The file held so far is unlinked before the new path is taken over. Without the
        // self-assignment test this would delete the entry being kept.
        forget();
        _journalFile = std::exchange(other._journalFile, {});
    }
    return *this;
}

// Only the path is dropped: the file stays on disk, and a cleanup acts on it once this process has
// ended.
void JobJournal::Entry::keepForLaterStart()
{
    _journalFile.clear();
}

// Can be called repeatedly. The path is cleared even when unlink fails, so there is no second try
// from this object; the file is then left to a later cleanup.
void JobJournal::Entry::forget()
{
    if (_journalFile.empty()) {
        return;
    }
    if (::unlink(_journalFile.c_str()) != 0 && errno != ENOENT) {
        nsLog("Couldn't remove job journal entry {}: {}", _journalFile, std::strerror(errno));
    }
    _journalFile.clear();
}

std::string JobJournal::journalFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    std::string base;
    // A relative XDG_STATE_HOME is ignored. With HOME=/home/u and no usable XDG_STATE_HOME the
    // result is /home/u/.local/state/unfogwinder.
    if (state != nullptr && state[0] == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr && home[0] != '\0' ? home : "/") + "/.local/state";
    }
    return path::stringByAppendingPathComponent(path::stringByStandardizingPath(base), "unfogwinder");
}

// The start time is counted from boot, so it tells processes apart only within one boot; that is
// why the boot id is recorded with it.
JobJournal::Owner JobJournal::currentProcess()
{
    Owner owner;
    owner.pid = static_cast<long>(::getpid());
    owner.bootId = currentBootId();
    unsigned long long startTime = 0;
    if (processStartTime(owner.pid, startTime) == ProcessState::Running) {
        owner.startTime = startTime;
    }
    return owner;
}

JobJournal::Entry JobJournal::record(const std::string& temporaryFolder)
{
    return record(temporaryFolder, currentProcess());
}

// The folder need not exist yet, as only its name is looked at. Failing to write gives an empty
// Entry, but a name of the wrong form throws.
JobJournal::Entry JobJournal::record(const std::string& temporaryFolder, const Owner& owner)
{
    UFW_CHECK(isTemporaryFolderName(path::lastPathComponent(temporaryFolder)), "temporary folder expected");
    std::error_code ignored;
    // Stored as an absolute path, because a later start may run in another working directory.
    const std::string folder
        = temporaryFolder[0] == '/' ? temporaryFolder : std::filesystem::absolute(temporaryFolder, ignored).string();
    const std::string journal = journalFolder();
    if (const int folderError = makeFolders(journal); folderError != 0) {
        nsLog("Couldn't write job journal entry in {}: {}", journal, std::strerror(folderError));
        return Entry();
    }
    const std::string base
        = path::stringByAppendingPathComponent(journal, std::to_string(owner.pid) + "-" + randomCharacters(12));
    const std::string partial = base + kPartialSuffix;
    const std::string final = base + kEntrySuffix;
    const std::string text = fmt::format("{}\npid {}\nboot_id {}\nstart_time {}\nfolder {}\n", kFirstLine, owner.pid,
        owner.bootId, owner.startTime, escaped(folder));
    // Written aside, flushed, then renamed: an entry is either whole or absent.
    UniqueFd fd(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    // The order matters: the data is flushed before the rename makes it visible under the final
    // name. release() hands the descriptor to close(), so a failed close is noticed and UniqueFd
    // does not close it again.
    if (fd.get() < 0 || !writeAll(fd.get(), text) || ::fsync(fd.get()) != 0 || ::close(fd.release()) != 0
        || ::rename(partial.c_str(), final.c_str()) != 0) {
        nsLog("Couldn't write job journal entry in {}: {}", journal, std::strerror(errno));
        (void)::unlink(partial.c_str());
        return Entry();
    }
    // Flushing the folder makes the rename itself last through a crash. This is best effort: the
    // entry is already usable, so a failure is not reported.
    UniqueFd journalFd(::open(journal.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (journalFd.get() >= 0) {
        (void)::fsync(journalFd.get());
    }
    return Entry(final);
}

std::optional<JobJournal::RecordedFolder> JobJournal::makeRecordedItemReplacementDirectory(
    const std::string& resultPath, PlatformError* error)
{
    std::error_code ignored;
    std::string parent = path::stringByDeletingLastPathComponent(path::stringByStandardizingPath(resultPath));
    if (parent.empty() || parent[0] != '/') {
        parent = path::stringByStandardizingPath(
            std::filesystem::absolute(parent.empty() ? "." : parent, ignored).string());
    }
    // mkdirat works relative to this descriptor, so the new folder lands in the folder opened here
    // even if that is renamed meanwhile. On success the caller receives the descriptor.
    UniqueFd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        if (error != nullptr) {
            *error = PlatformError::fromErrno(errno, "Creating temporary folder in", parent);
        }
        return std::nullopt;
    }
    constexpr int kAttempts = 100;
    int lastError = EEXIST;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        RecordedFolder result;
        result.name = kFolderPrefix + randomCharacters(kRandomPartLength);
        result.path = path::stringByAppendingPathComponent(parent, result.name);
        // Recorded before the folder is made: a crash in between leaves an entry without a folder,
        // which cleanup simply drops. The other order could leave a folder that no entry names.
        result.entry = record(result.path);
        if (::mkdirat(folder.get(), result.name.c_str(), 0700) == 0) {
            result.folder = std::move(folder);
            return result;
        }
        // Saved first, because the unlink in forget() can change errno.
        lastError = errno;
        // After EEXIST the folder of that name belongs to someone else, so an entry naming it must
        // not remain. A new name is then tried; any other error ends the loop.
        result.entry.forget();
        if (lastError != EEXIST) {
            break;
        }
    }
    if (error != nullptr) {
        *error = PlatformError::fromErrno(lastError, "Creating temporary folder in", parent);
    }
    return std::nullopt;
}

void JobJournal::removeLeftoversOfDeadJobs()
{
    const std::string journal = journalFolder();
    UniqueDir dir(::opendir(journal.c_str()));
    if (!dir) {
        return; // no journal yet: nothing was ever left
    }
    const std::string bootId = currentBootId();
    std::vector<std::string> names;
    // All names are collected before any file is unlinked, so the folder does not change under
    // readdir by this function's own doing.
    while (const dirent* entry = ::readdir(dir.get())) {
        names.emplace_back(entry->d_name);
    }
    dir.reset();

    struct DeadEntry {
        std::string file;
        std::string folder;
    };
    std::vector<DeadEntry> dead;
    std::set<std::string> foldersOfLiveJobs;
    for (const auto& name : names) {
        const std::string file = path::stringByAppendingPathComponent(journal, name);
        struct stat status { };
        // Passes over "." and "..", hidden names, files that have vanished since the listing,
        // anything but regular files, and files of other users.
        if (name[0] == '.' || ::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)
            || status.st_uid != ::geteuid()) {
            continue;
        }
        if (endsWith(name, kPartialSuffix)) {
            // A young partial file may still be being written by another process, so only an old
            // one is removed.
            if (olderThanAbandonedAge(status)) {
                (void)::unlink(file.c_str());
            }
            continue;
        }
        if (!endsWith(name, kEntrySuffix)) {
            continue;
        }
        auto entry = parseEntry(file);
        if (!entry) {
            if (olderThanAbandonedAge(status)) {
                nsLog("Removed unreadable job journal entry {}.", file);
                (void)::unlink(file.c_str());
            }
            continue;
        }
        if (ownerIsAlive(entry->owner, bootId)) {
            foldersOfLiveJobs.insert(entry->folder);
        } else {
            dead.push_back({ file, std::move(entry->folder) });
        }
    }
    // Runs only after every entry has been read, since a live job's entry for the same folder may
    // be listed after the dead one. An entry whose folder could not be removed stays, so the next
    // start tries again.
    for (const auto& entry : dead) {
        // A dead job's folder that has gone may since have been made again, under
        // the same random name, by a live job: that one stays.
        if (foldersOfLiveJobs.count(entry.folder) != 0 || removeLeftoverFolder(entry.folder)) {
            (void)::unlink(entry.file.c_str());
        }
    }
}

} // namespace ufw

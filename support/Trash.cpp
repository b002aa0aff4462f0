#include "Trash.h"

#include "Log.h"
#include "ThreadBudget.h"
#include "UniqueDir.h"

#include <gio/gio.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace ufw {
namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

// Hand-overs run one after another on one thread of their own while there are
// any (or, when no thread can be had, on the caller's).
struct TrashQueue {
    struct Task {
        std::string path;
        Trash::Completion completion;
        std::optional<FileIdentity> expected;
    };
    std::mutex mutex;
    std::condition_variable allDone;
    std::deque<Task> tasks;
    std::size_t pending = 0; // queued or running
    bool workerRunning = false;
};

TrashQueue& trashQueue()
{
    // Never destroyed: the worker may still wait on it while the process exits.
    static auto* queue = new TrashQueue;
    return *queue;
}

std::optional<std::string> findInFilesFolder(
    const std::string& filesFolder, const std::string& preferredName, dev_t device, ino_t inode)
{
    struct stat status { };
    const std::string preferred = filesFolder + "/" + preferredName;
    if (::lstat(preferred.c_str(), &status) == 0 && status.st_dev == device && status.st_ino == inode) {
        return preferred;
    }
    UniqueDir dir(::opendir(filesFolder.c_str()));
    if (!dir) {
        return std::nullopt;
    }
    const int fd = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_dev == device
            && status.st_ino == inode) {
            return filesFolder + "/" + entry->d_name;
        }
    }
    return std::nullopt;
}

// The top of the mount that holds `path`: the last ancestor on the same device.
std::string mountTop(const std::string& path, dev_t device)
{
    std::string current = path;
    for (;;) {
        const auto slash = current.rfind('/');
        if (slash == std::string::npos || current == "/") {
            return current;
        }
        const std::string parent = slash == 0 ? "/" : current.substr(0, slash);
        struct stat status { };
        if (::stat(parent.c_str(), &status) != 0 || status.st_dev != device) {
            return current;
        }
        current = parent;
    }
}

// Where the trashed item now is: the item in one of the Trash folders that the
// freedesktop.org Trash specification allows (home trash, or the trash at the top
// of the item's volume), recognised by its unchanged device and inode.
std::optional<std::string> locateTrashedItem(
    const std::string& absolutePath, const std::string& name, dev_t device, ino_t inode)
{
    const std::string homeTrashFiles = std::string(g_get_user_data_dir()) + "/Trash/files";
    if (auto found = findInFilesFolder(homeTrashFiles, name, device, inode)) {
        return found;
    }
    const auto slash = absolutePath.rfind('/');
    const std::string folder = slash == 0 ? "/" : absolutePath.substr(0, slash);
    const std::string top = mountTop(folder, device);
    const std::string prefix = top == "/" ? "" : top;
    const std::string uid = std::to_string(::getuid());
    for (const std::string& candidate :
        { prefix + "/.Trash/" + uid + "/files", prefix + "/.Trash-" + uid + "/files" }) {
        if (auto found = findInFilesFolder(candidate, name, device, inode)) {
            return found;
        }
    }
    return std::nullopt;
}

void handOver(const std::string& path, const Trash::Completion& completion, const std::optional<FileIdentity>& expected)
{
    std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(path.c_str()));
    std::unique_ptr<char, decltype(&g_free)> absolute(g_file_get_path(file.get()), &g_free);
    const std::string absolutePath = absolute ? absolute.get() : path;
    std::unique_ptr<char, decltype(&g_free)> baseName(g_file_get_basename(file.get()), &g_free);

    struct stat before { };
    const bool haveIdentity = ::lstat(absolutePath.c_str(), &before) == 0;
    if (expected && (!haveIdentity || FileIdentity::of(before) != *expected)) {
        PlatformError error
            = PlatformError::fromErrno(haveIdentity ? ESTALE : errno, "Moving to the Trash", absolutePath);
        if (haveIdentity) {
            error.description = "\"" + absolutePath + "\" is another file than the one expected; it was left alone";
            error.localizedDescription = error.description;
        }
        if (completion) {
            completion(std::nullopt, &error);
        }
        return;
    }

    GError* rawError = nullptr;
    const bool trashed = g_file_trash(file.get(), nullptr, &rawError) != FALSE;
    std::unique_ptr<GError, GErrorFree> gError(rawError);
    if (!trashed) {
        PlatformError error;
        error.domain = "GIO";
        error.code = gError ? gError->code : 0;
        error.description = gError ? gError->message : "Moving to the Trash failed";
        error.localizedDescription = error.description;
        error.userInfo["FilePath"] = absolutePath;
        if (completion) {
            completion(std::nullopt, &error);
        }
        return;
    }
    std::optional<std::string> location;
    if (haveIdentity && baseName) {
        location = locateTrashedItem(absolutePath, baseName.get(), before.st_dev, before.st_ino);
    }
    if (!location) {
        location = "trash:///";
    }
    if (completion) {
        completion(location, nullptr);
    }
}

// Called in a handler; throws nothing itself (no memory left even to log), so
// that the waiters are always told.
void logHandOverException(const std::string& path) noexcept
{
    try {
        try {
            throw;
        } catch (const std::exception& exception) {
            nsLog("Moving {} to the Trash ended with an exception: {}", path, exception.what());
        } catch (...) {
            nsLog("Moving {} to the Trash ended with an exception.", path);
        }
    } catch (...) { }
}

// Runs the queued hand-overs until none is left.
void runWorker()
{
    auto& queue = trashQueue();
    for (;;) {
        TrashQueue::Task task;
        {
            const std::lock_guard lock(queue.mutex);
            if (queue.tasks.empty()) {
                queue.workerRunning = false;
                return;
            }
            task = std::move(queue.tasks.front());
            queue.tasks.pop_front();
        }
        try {
            handOver(task.path, task.completion, task.expected);
        } catch (...) {
            logHandOverException(task.path);
        }
        task = {}; // the completion's captures go before the waiters are told
        {
            const std::lock_guard lock(queue.mutex);
            --queue.pending;
        }
        queue.allDone.notify_all();
    }
}

} // namespace

void Trash::recycle(const std::string& path, Completion completion, std::optional<FileIdentity> expected)
{
    auto& queue = trashQueue();
    {
        const std::lock_guard lock(queue.mutex);
        queue.tasks.push_back({ path, std::move(completion), expected });
        ++queue.pending;
        if (queue.workerRunning) {
            return;
        }
        queue.workerRunning = true;
        if (startDetachedThread(ThreadBudget::shared(), runWorker)) {
            return;
        }
    }
    runWorker(); // no thread to be had: the hand-over runs here
}

void Trash::waitForPendingHandOvers()
{
    auto& queue = trashQueue();
    std::unique_lock lock(queue.mutex);
    queue.allDone.wait(lock, [&] { return queue.pending == 0; });
}

} // namespace ufw

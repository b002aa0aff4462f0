#include "LongPathFolders.h"

#include "UniqueFd.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

namespace ufw {
namespace {

constexpr int kWalkFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A folder replaced by a later entry (or removed with its parent): nothing to set.
bool isGone(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

} // namespace

bool LongPathFolders::isLongPath(std::string_view path)
{
    return path.size() + 1 > PATH_MAX;
}

void LongPathFolders::remember(std::string path, mode_t mode, timespec accessTime, timespec modificationTime)
{
    _folders.push_back({ std::move(path), mode, accessTime, modificationTime });
}

Expected<void, LongPathFolders::Failure> LongPathFolders::apply(int extractionFolderFd)
{
    for (const Folder& folder : std::exchange(_folders, {})) {
        UniqueFd current;
        std::string_view rest = folder.path;
        bool gone = false;
        std::string component;
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            component = std::string(rest.substr(0, slash));
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            if (component.empty() || component == ".") {
                continue;
            }
            const int parent = current.valid() ? current.get() : extractionFolderFd;
            // The folder itself is opened for real: a path handle takes no fchmod().
            const bool last = rest.find_first_not_of("/.") == std::string_view::npos;
            UniqueFd next(::openat(
                parent, component.c_str(), last ? (O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : kWalkFlags));
            if (!next.valid()) {
                if (isGone(errno)) {
                    gone = true;
                    break;
                }
                return Unexpected(Failure { errno,
                    fmt::format("Can't set permissions of a folder at depth: opening '{}' failed: {}", component,
                        std::strerror(errno)) });
            }
            current = std::move(next);
            if (last) {
                break;
            }
        }
        if (gone || !current.valid()) {
            continue;
        }
        if (::fchmod(current.get(), folder.mode) != 0) {
            return Unexpected(Failure { errno,
                fmt::format("Can't set permissions of '{}' to 0{:o}: {}", component, static_cast<unsigned>(folder.mode),
                    std::strerror(errno)) });
        }
        // Times are metadata like the rest: the owner may always set them, and
        // a failure would not fail the extraction.
        const std::array<timespec, 2> times { folder.accessTime, folder.modificationTime };
        (void)::futimens(current.get(), times.data());
    }
    return {};
}

} // namespace ufw

#include "DescriptorLimit.h"

#include "UniqueDir.h"

#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <optional>

namespace ufw {
namespace {

// The descriptors open now, the one that lists them left out; none when they cannot be listed.
[[nodiscard]] std::optional<std::size_t> descriptorsOpen()
{
    const UniqueDir folder(::opendir("/proc/self/fd"));
    if (!folder) {
        return std::nullopt;
    }
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(folder.get())) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    return count > 0 ? count - 1 : 0;
}

} // namespace

std::size_t descriptorsLeft()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return SIZE_MAX;
    }
    const std::optional<std::size_t> open = descriptorsOpen();
    if (!open) {
        return errno == EMFILE ? 0 : SIZE_MAX;
    }
    const auto allowed = static_cast<std::size_t>(limit.rlim_cur);
    return allowed > *open ? allowed - *open : 0;
}

} // namespace ufw

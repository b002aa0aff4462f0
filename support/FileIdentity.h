#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>

namespace ufw {

// Which file an opened or named item is (device and inode), to tell it from
// another one that took its name meanwhile.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    [[nodiscard]] static FileIdentity of(const struct stat& status)
    {
        return { static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino) };
    }
    // The item that `fd` refers to, when it can be told.
    [[nodiscard]] static std::optional<FileIdentity> ofDescriptor(int fd)
    {
        struct stat status { };
        if (::fstat(fd, &status) != 0) {
            return std::nullopt;
        }
        return of(status);
    }
    bool operator==(const FileIdentity&) const = default;
};

} // namespace ufw

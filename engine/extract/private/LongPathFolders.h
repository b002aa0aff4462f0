#pragma once

#include "Expected.h"

#include <sys/types.h>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace ufw {

// Folder entries whose path is too long for one system call (PATH_MAX bytes
// with its terminator). The disk writer sets a folder's mode and times by path
// when it closes, which fails there without a word: a private folder would stay
// readable by others. Those entries are kept here and their mode and times set
// afterwards through descriptors, walking down from the extraction folder one
// component at a time without following symbolic links.
class LongPathFolders {
public:
    struct Failure {
        int error = 0; // errno
        std::string text;
    };

    // Whether the disk writer cannot reach the folder at `path` (relative to the
    // extraction folder) in one call.
    [[nodiscard]] static bool isLongPath(std::string_view path);

    // A folder entry's final mode and times (seconds and nanoseconds since the epoch).
    void remember(std::string path, mode_t mode, timespec accessTime, timespec modificationTime);

    // Sets every remembered folder's mode and times, in archive order, so that a
    // later entry of the same folder has the last word. A folder that a later
    // entry replaced is no longer a folder of the archive and is left alone.
    [[nodiscard]] Expected<void, Failure> apply(int extractionFolderFd);

private:
    struct Folder {
        std::string path;
        mode_t mode;
        timespec accessTime;
        timespec modificationTime;
    };
    std::vector<Folder> _folders;
};

} // namespace ufw

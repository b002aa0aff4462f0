#pragma once

#include <dirent.h>

#include <memory>

namespace ufw {

// A directory stream that is closed when it goes.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

} // namespace ufw

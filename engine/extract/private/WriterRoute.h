#pragma once

#include "EntryPolicy.h"

#include <string_view>

namespace ufw {

// Who writes an entry when writer threads are about, and what must be on disk
// before: the order of the archive decides what a later entry meets, so
// anything that could meet an earlier one waits for it.
enum class WriterRoute {
    // A plain regular file: a writer thread, once no file in flight has its
    // path or one inside or above it.
    writerThread,
    // A folder (making it is cheap): the entry loop itself, under the same
    // condition. Its metadata is applied after every writer thread has closed.
    entryLoopAfterOverlap,
    // Symbolic and hard links: the entry loop, once no file in flight has the
    // link's path or one inside or above it (a hard link's target is waited
    // for before the link is reviewed). The writers forget the folders they
    // keep open before their next file.
    entryLoopAfterItsPath,
    // Special files, and paths the disk writer refuses: the entry loop, once
    // every earlier file is written.
    entryLoopAfterAll,
};

// `path` as the archive names it.
[[nodiscard]] WriterRoute writerRouteOf(EntryPolicy::Kind kind, std::string_view path);

} // namespace ufw

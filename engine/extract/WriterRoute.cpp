#include "WriterRoute.h"

namespace ufw {
namespace {

// Absolute paths and ".." are refused by the disk writer: refusals come in the
// archive's order, from the entry loop.
bool isPlainRelativePath(std::string_view path)
{
    return !path.empty() && path.front() != '/' && !EntryPolicy::hasParentComponent(path);
}

} // namespace

WriterRoute writerRouteOf(EntryPolicy::Kind kind, std::string_view path)
{
    if (!isPlainRelativePath(path)) {
        return WriterRoute::entryLoopAfterAll;
    }
    switch (kind) {
    case EntryPolicy::Kind::regularFile:
        return WriterRoute::writerThread;
    case EntryPolicy::Kind::directory:
        return WriterRoute::entryLoopAfterOverlap;
    case EntryPolicy::Kind::symbolicLink:
    case EntryPolicy::Kind::hardLink:
        return WriterRoute::entryLoopAfterItsPath;
    default:
        return WriterRoute::entryLoopAfterAll;
    }
}

} // namespace ufw

#pragma once

#include "PlatformError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ufw::fm {

// The unique-name rule: `filename`, or "<stem> N.<ext>" (N = 2, 3, ...) when an
// item of that name (compared case-insensitively) is directly in `directory`.
// nullopt (with `error` set when given) when the folder cannot be listed.
[[nodiscard]] std::optional<std::string> filenameBySuffixingIfNeeded(
    const std::string& directory, const std::string& filename, PlatformError* error);

// Moves (shouldMove) or copies `source` into the folder of `wantedDestination`
// under its last component, or under a free name made from it. Never replaces an
// existing item: when a name is taken between the check and the move, the next
// free name is tried. Returns the final path.
[[nodiscard]] std::optional<std::string> moveOrCopyFileBySuffixingIfNeeded(
    bool shouldMove, const std::string& source, const std::string& wantedDestination, PlatformError* error);
[[nodiscard]] std::optional<std::string> moveFileBySuffixingIfNeeded(
    const std::string& source, const std::string& wantedDestination, PlatformError* error);

// Total size of files and folders (folders count what is inside them, walked
// without following symbolic links); -1 when a size cannot be computed. A
// positive limit stops the walk early once exceeded (the result is then > limit).
[[nodiscard]] std::int64_t totalSizeOfFilesOrFolders(
    const std::vector<std::string>& paths, std::int64_t sizeLimit, bool useLogicalSizes, bool includeResourceFork);
[[nodiscard]] std::int64_t sizeOfFolder(
    const std::string& folderPath, std::int64_t sizeLimit, bool useLogicalSizes, bool includeResourceFork);

// Small platform operations used by the jobs.
struct ItemKind {
    bool exists = false;
    bool isDirectory = false; // symbolic links followed
};
[[nodiscard]] ItemKind fileExists(const std::string& path);
[[nodiscard]] bool isWritable(const std::string& path);

// Every item directly in `directory` (full paths, hidden ones included, sorted by name).
[[nodiscard]] std::optional<std::vector<std::string>> contentsOfDirectory(
    const std::string& directory, PlatformError* error);
// Removes a file, or a folder and everything below it (links are removed, not
// followed). Any depth: descriptors are not held per level.
[[nodiscard]] bool removeItem(const std::string& path, PlatformError* error);
// As removeItem, for the item `name` directly in the open folder `folderFd` (which
// stays valid when the folder is renamed); `pathForErrors` names it in errors.
[[nodiscard]] bool removeItemIn(
    int folderFd, const std::string& name, const std::string& pathForErrors, PlatformError* error);
// Renames without ever replacing an existing item (EEXIST when the target exists).
[[nodiscard]] bool moveItemWithoutReplacing(
    const std::string& source, const std::string& destination, PlatformError* error);

// A new, empty, uniquely named hidden folder next to `resultPath` (same file
// system, so moving out of it is a rename): "<folder of resultPath>/.unfogwinder-XXXXXX".
[[nodiscard]] std::optional<std::string> makeItemReplacementDirectory(
    const std::string& resultPath, PlatformError* error);

} // namespace ufw::fm

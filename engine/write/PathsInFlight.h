#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ufw {

// The paths of items not yet on disk, for the entry loop to tell whether a
// later entry could meet one of them: the same path, a folder above it, or one
// below it. Each path counts as often as it was added.
//
// Case-folding file systems (FAT, NTFS, ext4's casefold folders) take "Notes"
// and "notes", and "Été" and "été" written composed or decomposed, for one
// name: paths are compared as the widest of them folds, so that those wait for
// each other; on other file systems that only makes the loop wait where it need
// not.
class PathsInFlight {
public:
    // What a normalised path is compared as.
    [[nodiscard]] static std::string keyOf(std::string_view normalisedPath);
    // The folder a key lies in ("" at the top).
    [[nodiscard]] static std::string folderOf(const std::string& key);

    void add(const std::string& key);
    // `key` as add() was given it.
    void remove(const std::string& key);
    [[nodiscard]] bool touches(const std::string& key) const;
    [[nodiscard]] bool empty() const { return _paths.empty(); }

private:
    std::unordered_map<std::string, std::size_t> _paths;
    // The folders above the paths.
    std::unordered_map<std::string, std::size_t> _folders;
};

} // namespace ufw

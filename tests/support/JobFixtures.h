#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace ufw::test {

// Points the Trash (XDG_DATA_HOME) and the job journal (XDG_STATE_HOME) of a test
// program at a scratch folder of its own, so that nothing reaches the user's.
// Make one static instance per program, before anything reads the environment.
// Child processes of the program (death tests) inherit the parent's folders.
class ScratchUserFolders {
public:
    // `prefix` names the scratch folder under $TMPDIR.
    explicit ScratchUserFolders(const std::string& prefix);
    ~ScratchUserFolders();
    ScratchUserFolders(const ScratchUserFolders&) = delete;
    ScratchUserFolders& operator=(const ScratchUserFolders&) = delete;

private:
    std::filesystem::path _root; // set only in the process that made the folders
};

// The names in a folder, sorted; none when it cannot be read.
[[nodiscard]] std::vector<std::string> namesIn(const std::filesystem::path& folder);

// Everything below a folder, hidden items included: relative path and type, the
// size of files, the target of links, and the folder's own modification time.
[[nodiscard]] std::set<std::string> snapshot(const std::filesystem::path& folder);

} // namespace ufw::test

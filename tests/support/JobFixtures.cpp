/*
 * Gives a test program scratch user folders through environment variables, and lists or records
 * folders so that two states can be compared. The marker variable tells a child process to keep
 * the inherited settings, and an empty _root tells the destructor to delete nothing.
 */
#include "JobFixtures.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace ufw::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kMarker = "UFW_TEST_SCRATCH_USER_FOLDERS";

} // namespace

ScratchUserFolders::ScratchUserFolders(const std::string& prefix)
{
    if (std::getenv(kMarker) != nullptr) {
        return; // a child of the test program: the parent's folders are in the environment
    }
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the X's in the string itself, so afterwards pattern holds the real folder
    // name. If it fails, _root stays empty and the environment is unchanged.
    if (::mkdtemp(pattern.data()) != nullptr) {
        _root = pattern;
        fs::create_directories(_root / "data");
        fs::create_directories(_root / "state");
        ::setenv("XDG_DATA_HOME", (_root / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (_root / "state").c_str(), 1);
        ::setenv(kMarker, _root.c_str(), 1);
    }
}

ScratchUserFolders::~ScratchUserFolders()
{
    std::error_code ignored;
    if (!_root.empty()) {
        fs::remove_all(_root, ignored);
    }
}

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    // With an error code, a folder that cannot be opened gives an end iterator instead of an
    // exception, hence an empty list.
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::set<std::string> snapshot(const fs::path& folder)
{
    std::set<std::string> items;
    struct stat status { };
    if (::stat(folder.c_str(), &status) == 0) { // the folder's own times change with every name made in it
        items.insert(
            ". modified " + std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec));
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const auto relative = fs::relative(entry.path(), folder).string();
        // Links come first because is_directory follows them: a link to a folder would otherwise
        // be recorded as a folder.
        if (entry.is_symlink()) {
            items.insert(relative + " -> " + fs::read_symlink(entry.path()).string());
        } else if (entry.is_directory()) {
            items.insert(relative + "/");
        } else {
            items.insert(relative + " " + std::to_string(entry.file_size()));
        }
    }
    return items;
}

} // namespace ufw::test

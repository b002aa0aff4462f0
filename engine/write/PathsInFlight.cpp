#include "PathsInFlight.h"

#include "PathExtensions.h"

#include <algorithm>

namespace ufw {
namespace {

void countIn(std::unordered_map<std::string, std::size_t>& counts, const std::string& key)
{
    ++counts[key];
}

void countOut(std::unordered_map<std::string, std::size_t>& counts, const std::string& key)
{
    const auto found = counts.find(key);
    if (found != counts.end() && --found->second == 0) {
        counts.erase(found);
    }
}

// Calls `visit` with each folder above a key, closest to the top first ("a/b/c" gives "a", "a/b").
template <typename Visit> bool anyFolderAbove(const std::string& key, Visit visit)
{
    for (std::size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1)) {
        if (visit(key.substr(0, slash))) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string PathsInFlight::keyOf(std::string_view normalisedPath)
{
    const bool ascii = std::all_of(
        normalisedPath.begin(), normalisedPath.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        return path::foldedForCaseInsensitiveComparison(std::string(normalisedPath));
    }
    std::string key(normalisedPath);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

std::string PathsInFlight::folderOf(const std::string& key)
{
    const std::size_t slash = key.rfind('/');
    return slash == std::string::npos ? std::string() : key.substr(0, slash);
}

void PathsInFlight::add(const std::string& key)
{
    countIn(_paths, key);
    (void)anyFolderAbove(key, [this](const std::string& folder) {
        countIn(_folders, folder);
        return false;
    });
}

void PathsInFlight::remove(const std::string& key)
{
    countOut(_paths, key);
    (void)anyFolderAbove(key, [this](const std::string& folder) {
        countOut(_folders, folder);
        return false;
    });
}

bool PathsInFlight::touches(const std::string& key) const
{
    if (_paths.empty()) {
        return false;
    }
    if (_paths.contains(key) || _folders.contains(key)) {
        return true;
    }
    return anyFolderAbove(key, [this](const std::string& folder) { return _paths.contains(folder); });
}

} // namespace ufw

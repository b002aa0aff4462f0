#include "FolderChooserRules.h"

#include "PathExtensions.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace ufw {

namespace {

constexpr std::array<std::string_view, 17> kSystemFolders = { "bin", "boot", "dev", "etc", "lib", "lib32", "lib64",
    "libx32", "proc", "root", "run", "sbin", "srv", "sys", "tmp", "usr", "var" };

// Browsable, but never a destination of their own.
constexpr std::array<std::string_view, 5> kNavigableOnly = { "/", "/media", "/mnt", "/run", "/run/media" };

bool isSystemFolderName(const std::string& name)
{
    return std::find(kSystemFolders.begin(), kSystemFolders.end(), name) != kSystemFolders.end();
}

} // namespace

std::string FolderChooserRules::userHomeFolder()
{
    return path::stringByStandardizingPath("~");
}

bool FolderChooserRules::isInHomeFolder(const std::string& path, const std::string& homeFolder)
{
    const std::string home = path::stringByStandardizingPath(homeFolder);
    if (home.empty() || home.front() != '/' || home == "/") {
        return false;
    }
    const std::string standardized = path::stringByStandardizingPath(path);
    return standardized == home || standardized.rfind(home + "/", 0) == 0;
}

bool FolderChooserRules::shouldEnablePath(const std::string& path)
{
    return shouldEnablePath(path, userHomeFolder());
}

bool FolderChooserRules::validatePath(const std::string& path)
{
    return validatePath(path, userHomeFolder());
}

bool FolderChooserRules::shouldEnablePath(const std::string& path, const std::string& homeFolder)
{
    if (isInHomeFolder(path, homeFolder)) {
        return true;
    }
    const std::string standardized = path::stringByStandardizingPath(path);
    if (standardized.rfind("/.", 0) == 0) {
        return false;
    }
    const std::vector<std::string> components = path::pathComponents(standardized);
    if (components.size() >= 2 && components[0] == "/" && isSystemFolderName(components[1])) {
        // /run/media holds the volumes that udisks mounts per user; /run is the way there.
        const bool towardsRunMedia = components[1] == "run" && (components.size() == 2 || components[2] == "media");
        return towardsRunMedia;
    }
    return true;
}

bool FolderChooserRules::validatePath(const std::string& path, const std::string& homeFolder)
{
    if (isInHomeFolder(path, homeFolder)) {
        return true;
    }
    const std::string standardized = path::stringByStandardizingPath(path);
    return std::find(kNavigableOnly.begin(), kNavigableOnly.end(), standardized) == kNavigableOnly.end();
}

} // namespace ufw

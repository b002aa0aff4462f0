#pragma once

#include <string>

namespace ufw {

// Which folders the folder chooser of the preferences window offers and accepts.
// System folders directly under the root (and everything below them) and hidden
// items directly under the root cannot be selected, except the user's home
// folder and everything in it, wherever it lies (root's home is /root). The root and the mount-point
// parents (/media, /mnt, /run/media, and /run on the way there) can be browsed
// but are not accepted as a choice. Paths are standardised first ("~" expanded,
// "." and ".." resolved, separators cleaned up); comparisons are exact and
// case-sensitive.
class FolderChooserRules {
public:
    FolderChooserRules() = delete;

    // May the item be selected or entered in the chooser? `homeFolder` is the
    // user's home ("~" standardised when not given).
    [[nodiscard]] static bool shouldEnablePath(const std::string& path, const std::string& homeFolder);
    [[nodiscard]] static bool shouldEnablePath(const std::string& path);
    // Is the confirmed folder accepted? (Refused folders keep the chooser open.)
    [[nodiscard]] static bool validatePath(const std::string& path, const std::string& homeFolder);
    [[nodiscard]] static bool validatePath(const std::string& path);

    // The folder `path` or a folder above it is the user's home (never when the home is the root).
    [[nodiscard]] static bool isInHomeFolder(const std::string& path, const std::string& homeFolder);
    [[nodiscard]] static std::string userHomeFolder();
};

} // namespace ufw

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ufw {

// The login item: an XDG autostart entry
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop that runs the login launcher.
// It is on when the entry exists, Hidden is not true and
// X-GNOME-Autostart-enabled is not false. Main thread only.
class LaunchAtLoginHelper {
public:
    LaunchAtLoginHelper() = delete;

    [[nodiscard]] static bool appIsSetToLaunchAtLoginBasedOnLoginHelperBundleIdentifier(const std::string& identifier);

    // Writes (or rewrites) the entry when `launchAtLogin` is true, removes it
    // otherwise (or marks it Hidden when it cannot be removed). False, with one
    // log line, when the change could not be made. The entry runs
    // `launcherPath` when given, else launcherExecutablePath().
    [[nodiscard]] static bool setLaunchAtLogin(bool launchAtLogin, const std::string& identifier,
        const std::optional<std::string>& launcherPath = std::nullopt);

    // $UNFOGWINDER_LAUNCHER_PATH when set, else the first usable of
    // launcherCandidatesForMainExecutable() for the running program (the
    // installed place when none is usable).
    [[nodiscard]] static std::string launcherExecutablePath();
    // Where the launcher lies for a main program at `mainExecutablePath`: where
    // the install puts it (<prefix>/bin/unfogwinder ->
    // <prefix>/<libexecdir>/unfogwinder/unfogwinder-launch-at-login), then where
    // the build puts it. Empty for a relative or empty path.
    [[nodiscard]] static std::vector<std::string> launcherCandidatesForMainExecutable(
        const std::string& mainExecutablePath);
    // The installed place alone; `launcherFromBinDir` is the launcher's path
    // relative to the main program's folder (the configured install layout by default).
    [[nodiscard]] static std::string launcherExecutablePathForMainExecutable(
        const std::string& mainExecutablePath, const std::string& launcherFromBinDir = {});
    // An absolute path to an executable regular file.
    [[nodiscard]] static bool isExecutableFile(const std::string& path);

    // The entry's file for `identifier` (empty when the identifier is not a plain file name).
    [[nodiscard]] static std::string autostartEntryPath(const std::string& identifier);

    // One Exec argument quoted and escaped for a desktop entry (before the
    // key file's own string escaping).
    [[nodiscard]] static std::string quotedExecArgument(const std::string& argument);
};

} // namespace ufw

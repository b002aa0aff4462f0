#pragma once

#include <string>

namespace ufw {

// The login item's program: starts the tray application unless it already runs,
// then quits. It never waits for the application and never retries.
class LoginLauncher {
public:
    LoginLauncher() = delete;

    // The desktop entry of the application, used when its executable cannot be started.
    static constexpr const char* kApplicationDesktopEntry = "org.unfogwinder.Unfogwinder.desktop";

    // <prefix>/libexec/unfogwinder/unfogwinder-launch-at-login -> <prefix>
    [[nodiscard]] static std::string mainApplicationPathForLauncher(const std::string& launcherPath);
    // <prefix>/bin/unfogwinder, from the install layout's relative path between
    // the two programs (the configured one by default).
    [[nodiscard]] static std::string mainExecutablePathForLauncher(
        const std::string& launcherPath, const std::string& mainExecutableFromLauncherDir = {});
    // The main program beside a launcher that runs from the build tree.
    [[nodiscard]] static std::string buildTreeMainExecutablePathForLauncher(const std::string& launcherPath);

    // Does the launcher's whole work. Needs a QCoreApplication.
    static void applicationDidFinishLaunching(const std::string& launcherPath);
};

} // namespace ufw

#include "LoginLauncher.h"
#include "LaunchAtLoginHelper.h"

#include <gtest/gtest.h>

namespace ufw {
namespace {

TEST(login_launcher, finds_the_main_executable_two_folders_above_its_own)
{
    struct Case {
        const char* launcher;
        const char* mainApplication;
        const char* mainExecutable;
    };
    const Case cases[] = {
        { "/usr/libexec/unfogwinder/unfogwinder-launch-at-login", "/usr", "/usr/bin/unfogwinder" },
        { "/opt/my apps/libexec/unfogwinder/unfogwinder-launch-at-login", "/opt/my apps",
            "/opt/my apps/bin/unfogwinder" },
        { "/home/ann/.local/libexec/unfogwinder/unfogwinder-launch-at-login", "/home/ann/.local",
            "/home/ann/.local/bin/unfogwinder" },
        // Moved out of its place: a wrong path, which then fails to start and is logged.
        { "/tmp/unfogwinder-launch-at-login", "/", "/bin/unfogwinder" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoginLauncher::mainApplicationPathForLauncher(c.launcher), c.mainApplication) << c.launcher;
        EXPECT_EQ(LoginLauncher::mainExecutablePathForLauncher(c.launcher), c.mainExecutable) << c.launcher;
    }
}

TEST(login_launcher, the_login_item_and_the_launcher_agree_on_the_installed_layout)
{
    for (const std::string prefix : { "/usr", "/usr/local", "/opt/my apps" }) {
        const std::string launcher
            = LaunchAtLoginHelper::launcherExecutablePathForMainExecutable(prefix + "/bin/unfogwinder");
        EXPECT_EQ(launcher, prefix + "/libexec/unfogwinder/unfogwinder-launch-at-login");
        EXPECT_EQ(LoginLauncher::mainExecutablePathForLauncher(launcher), prefix + "/bin/unfogwinder");
    }
}

} // namespace
} // namespace ufw

#include "LoginLauncher.h"
#include "LaunchAtLoginHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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
        EXPECT_EQ(launcher.rfind(prefix + "/", 0), 0U) << launcher;
        EXPECT_EQ(LoginLauncher::mainExecutablePathForLauncher(launcher), prefix + "/bin/unfogwinder");
    }
}

TEST(login_launcher, finds_the_main_executable_in_a_lib_install)
{
    // -DCMAKE_INSTALL_LIBEXECDIR=lib: the launcher lies in <prefix>/lib/unfogwinder.
    const std::string launcher = LaunchAtLoginHelper::launcherExecutablePathForMainExecutable(
        "/usr/bin/unfogwinder", "../lib/unfogwinder/unfogwinder-launch-at-login");
    EXPECT_EQ(launcher, "/usr/lib/unfogwinder/unfogwinder-launch-at-login");
    EXPECT_EQ(LoginLauncher::mainExecutablePathForLauncher(launcher, "../../bin/unfogwinder"), "/usr/bin/unfogwinder");
}

TEST(login_launcher, the_programs_of_the_build_tree_find_each_other)
{
    const std::string mainExecutable = std::string(UFW_BINARY_DIR) + "/tray/unfogwinder";
    const std::string launcher = std::string(UFW_BINARY_DIR) + "/launcher/unfogwinder-launch-at-login";
    ASSERT_TRUE(LaunchAtLoginHelper::isExecutableFile(mainExecutable)) << mainExecutable;
    ASSERT_TRUE(LaunchAtLoginHelper::isExecutableFile(launcher)) << launcher;
    const std::vector<std::string> candidates
        = LaunchAtLoginHelper::launcherCandidatesForMainExecutable(mainExecutable);
    EXPECT_NE(std::find(candidates.begin(), candidates.end(), launcher), candidates.end());
    EXPECT_EQ(LoginLauncher::buildTreeMainExecutablePathForLauncher(launcher), mainExecutable);
}

} // namespace
} // namespace ufw

#include "FolderChooserRules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using ufw::FolderChooserRules;

namespace {

struct PathCase {
    const char* path;
    bool enabled; // may be selected or entered
    bool accepted; // accepted when confirmed (asked only of enabled items)
};

TEST(FolderChooserRules, offersAndAcceptsFoldersAsTheTableSays)
{
    const PathCase cases[] = {
        // Navigable, refused as a choice.
        { "/", true, false },
        { "/media", true, false },
        { "/mnt", true, false },
        { "/run/media", true, false },
        { "/run", true, false },
        { "/media/", true, false },
        { "//media//", true, false },
        { "/media/./", true, false },
        { "/home/..", true, false },
        // Volumes and homes.
        { "/media/usb-stick", true, true },
        { "/media/alice/BACKUP", true, true },
        { "/mnt/data", true, true },
        { "/run/media/alice/BACKUP", true, true },
        { "/home", true, true },
        { "/home/alice", true, true },
        { "/home/alice/Applications", true, true },
        { "/home/alice/usr", true, true },
        { "/home/alice/.hidden-folder", true, true },
        { "/srvdata", true, true },
        { "/opt/things", true, true },
        // System folders and everything below them.
        { "/bin", false, false },
        { "/boot", false, false },
        { "/dev", false, false },
        { "/dev/shm", false, false },
        { "/etc", false, false },
        { "/etc/ssh", false, false },
        { "/lib", false, false },
        { "/lib32", false, false },
        { "/lib64", false, false },
        { "/libx32", false, false },
        { "/proc", false, false },
        { "/proc/self", false, false },
        { "/root", false, false },
        { "/run/user/1000", false, false },
        { "/run/lock", false, false },
        { "/sbin", false, false },
        { "/srv", false, false },
        { "/sys", false, false },
        { "/tmp", false, false },
        { "/tmp/work", false, false },
        { "/usr", false, false },
        { "/usr/local/share", false, false },
        { "/var", false, false },
        { "/var/tmp", false, false },
        // Reached through dot-dot or doubled separators.
        { "/home/../usr/lib", false, false },
        { "/media/../tmp", false, false },
        { "//usr", false, false },
        // Hidden items directly under the root, by plain prefix.
        { "/.snapshots", false, false },
        { "/.x", false, false },
        { "/home/./.config", true, true },
        // Exact, case-sensitive names.
        { "/Usr", true, true },
        { "/TMP", true, true },
        { "/Media", true, true },
        { "/usrlocal", true, true },
        { "/run/mediafiles", false, false },
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(FolderChooserRules::shouldEnablePath(c.path), c.enabled) << c.path;
        if (c.enabled) {
            EXPECT_EQ(FolderChooserRules::validatePath(c.path), c.accepted) << c.path;
        }
    }
}

TEST(FolderChooserRules, expandsTheTildeBeforeJudging)
{
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const std::string homePath = home;
    if (homePath == "/root") {
        // The root user's home lies in a refused system folder.
        EXPECT_FALSE(FolderChooserRules::shouldEnablePath("~"));
    } else if (homePath.rfind("/home/", 0) == 0) {
        EXPECT_TRUE(FolderChooserRules::shouldEnablePath("~"));
        EXPECT_TRUE(FolderChooserRules::validatePath("~/Applications"));
    }
    EXPECT_EQ(FolderChooserRules::shouldEnablePath("~"), FolderChooserRules::shouldEnablePath(homePath));
}

} // namespace

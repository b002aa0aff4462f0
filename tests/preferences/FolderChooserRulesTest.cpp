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
    // A user whose home is not among the cases, so that the system rules alone judge.
    for (const PathCase& c : cases) {
        EXPECT_EQ(FolderChooserRules::shouldEnablePath(c.path, "/home/bob"), c.enabled) << c.path;
        if (c.enabled) {
            EXPECT_EQ(FolderChooserRules::validatePath(c.path, "/home/bob"), c.accepted) << c.path;
        }
    }
}

struct HomeCase {
    const char* home;
    const char* path;
    bool enabled;
    bool accepted;
};

TEST(FolderChooserRules, alwaysOffersTheHomeFolderAndEverythingInIt)
{
    const HomeCase cases[] = {
        // The root user (as on many CI machines): /root is home, the rest of the system stays refused.
        { "/root", "/root", true, true },
        { "/root/", "/root", true, true },
        { "/root", "/root/work/build", true, true },
        { "/root", "/root/.cache", true, true },
        { "/root", "/tmp", false, false },
        { "/root", "/var/tmp", false, false },
        { "/root", "/usr/local", false, false },
        { "/root", "/rootfs", true, true },
        { "/root", "/root/../etc", false, false },
        // An ordinary user: /root is someone else's.
        { "/home/alice", "/root", false, false },
        { "/home/alice", "/root/work", false, false },
        { "/home/alice", "/home/alice", true, true },
        { "/home/alice", "/home/alice/Encrypted", true, true },
        // A service account whose home lies under a system folder.
        { "/var/lib/backup", "/var/lib/backup", true, true },
        { "/var/lib/backup", "/var/lib/backup/incoming", true, true },
        { "/var/lib/backup", "/var/lib/backupx", false, false },
        { "/var/lib/backup", "/var/lib", false, false },
        // A home at the root, or none, opens nothing up.
        { "/", "/tmp", false, false },
        { "/", "/", true, false },
        { "", "/tmp", false, false },
        { "relative/home", "/tmp", false, false },
    };
    for (const HomeCase& c : cases) {
        EXPECT_EQ(FolderChooserRules::shouldEnablePath(c.path, c.home), c.enabled) << c.home << " " << c.path;
        EXPECT_EQ(FolderChooserRules::validatePath(c.path, c.home) && c.enabled, c.accepted) << c.home << " " << c.path;
    }
}

TEST(FolderChooserRules, judgesWithTheHomeOfTheRunningUser)
{
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const std::string homePath = home;
    if (homePath.empty() || homePath == "/") {
        GTEST_SKIP() << "no home folder of its own";
    }
    EXPECT_TRUE(FolderChooserRules::shouldEnablePath(homePath));
    EXPECT_TRUE(FolderChooserRules::validatePath(homePath));
    EXPECT_TRUE(FolderChooserRules::shouldEnablePath(homePath + "/Documents"));
    EXPECT_TRUE(FolderChooserRules::validatePath(homePath + "/Documents"));
}

TEST(FolderChooserRules, expandsTheTildeBeforeJudging)
{
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const std::string homePath = home;
    if (homePath != "/") {
        EXPECT_TRUE(FolderChooserRules::shouldEnablePath("~"));
        EXPECT_TRUE(FolderChooserRules::validatePath("~/Applications"));
    }
    EXPECT_EQ(FolderChooserRules::shouldEnablePath("~"), FolderChooserRules::shouldEnablePath(homePath));
}

} // namespace

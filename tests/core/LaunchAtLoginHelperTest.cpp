#include "LaunchAtLoginHelper.h"
#include "BuildInfo.h"
#include "FileText.h"
#include "LogCapture.h"
#include "ScopedEnvironment.h"
#include "TemporaryDirectory.h"
#include "WaitUntil.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

namespace ufw {
namespace {

namespace fs = std::filesystem;

const std::string kIdentifier = build::kLauncherBundleIdentifier;
// Tests compare the whole captured log with one of these two lines, so the wording must match the
// helper's character for character.
const std::string kEnablingFailure = "SMLoginItemSetEnabled() failed when enabling launch at login";
const std::string kDisablingFailure = "SMLoginItemSetEnabled() failed when disabling launch at login";

using test::ScopedEnvironment;

// Creates missing parent folders first, because an ofstream does not create them and would only
// set its fail bit, leaving the test without its file.
void writeFile(const fs::path& path, const std::string& text, fs::perms permissions = fs::perms(0644))
{
    fs::create_directories(path.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the mode changes and before anyone reads the file.
    std::ofstream(path) << text;
    // Set explicitly so that the umask of the test run has no influence; the launcher tests depend
    // on the exact execute bits.
    fs::permissions(path, permissions);
}

// A GKeyFile has its own free function, so unique_ptr must not use delete on it.
struct KeyFileDeleter {
    void operator()(GKeyFile* keyFile) const { g_key_file_free(keyFile); }
};
// GObjects are reference counted; this drops the one reference that the creating call handed to
// the unique_ptr.
struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};

class LaunchAtLoginHelperTest : public ::testing::Test {
protected:
    // The launcher override is unset so that a value from the developer's shell cannot leak in.
    // The bus address names a socket that nothing here creates, so starting an entry cannot go
    // through the desktop's real session bus.
    LaunchAtLoginHelperTest()
        : _configHome("XDG_CONFIG_HOME", (_directory / "config").string())
        , _launcherOverride("UNFOGWINDER_LAUNCHER_PATH", std::nullopt)
        , _noSessionBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (_directory / "no-bus").string())
    {
        _launcher = makeLauncher(_directory / "libexec" / "unfogwinder" / "unfogwinder-launch-at-login");
    }

    // A stand-in launcher that records the path it was started by.
    std::string makeLauncher(const fs::path& path)
    {
        // The kernel passes the script's path to the shell, which exposes it as $0. The quotes
        // keep spaces and line feeds in it intact, and printf '%s' adds no newline, so the
        // recorded text can be compared with the path exactly. The execute bits are needed because
        // enabling refuses a launcher that lacks them.
        writeFile(
            path, "#!/bin/sh\nprintf '%s' \"$0\" >\"" + (_directory / "started").string() + "\"\n", fs::perms(0755));
        return path.string();
    }

    // Builds the expected location by hand instead of asking the helper, so that comparing it with
    // autostartEntryPath is a real check.
    [[nodiscard]] fs::path entryPath() const
    {
        return _directory / "config" / "autostart" / (kIdentifier + ".desktop");
    }

    // Asks the helper anew at each call, so a test can change the entry on disk and call this
    // again to see the effect.
    static bool isOn()
    {
        return LaunchAtLoginHelper::appIsSetToLaunchAtLoginBasedOnLoginHelperBundleIdentifier(kIdentifier);
    }

    // Must stay the first member: members are initialised in declaration order, and the variables
    // below take their values from this folder's path. They are also destroyed before it.
    test::TemporaryDirectory _directory;
    ScopedEnvironment _configHome;
    ScopedEnvironment _launcherOverride;
    ScopedEnvironment _noSessionBus;
    std::string _launcher;
};

// The fixture creates only the launcher, so here even the configuration folder is missing, and
// that has to read as off rather than as an error.
TEST_F(LaunchAtLoginHelperTest, reads_off_without_an_entry)
{
    EXPECT_FALSE(isOn());
}

TEST_F(LaunchAtLoginHelperTest, enabling_writes_an_autostart_entry_for_the_launcher)
{
    test::LogCapture log;
    ASSERT_TRUE(LaunchAtLoginHelper::setLaunchAtLogin(true, kIdentifier, _launcher));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(LaunchAtLoginHelper::autostartEntryPath(kIdentifier), entryPath().string());
    ASSERT_TRUE(fs::is_regular_file(entryPath()));
    EXPECT_TRUE(isOn());

    // Read back with GLib's own desktop-entry parser.
    std::unique_ptr<GKeyFile, KeyFileDeleter> keyFile(g_key_file_new());
    ASSERT_TRUE(g_key_file_load_from_file(keyFile.get(), entryPath().c_str(), G_KEY_FILE_NONE, nullptr));
    // GLib returns FALSE for a missing key as well, so this also proves that the key was written.
    EXPECT_TRUE(g_key_file_get_boolean(keyFile.get(), "Desktop Entry", "X-GNOME-Autostart-enabled", nullptr));
    // A missing or malformed number reads as 0, so a positive value shows that the key exists
    // without fixing the length of the delay.
    EXPECT_GT(g_key_file_get_integer(keyFile.get(), "Desktop Entry", "X-GNOME-Autostart-Delay", nullptr), 0);
    // GIO returns null for an entry it cannot use, which includes one whose program it cannot
    // find.
    std::unique_ptr<GDesktopAppInfo, ObjectDeleter> info(g_desktop_app_info_new_from_filename(entryPath().c_str()));
    ASSERT_TRUE(info);
    EXPECT_STREQ(g_app_info_get_executable(G_APP_INFO(info.get())), _launcher.c_str());
    // GLib returns a newly allocated string here, which the caller has to release with g_free.
    std::unique_ptr<char, decltype(&g_free)> tryExec(
        g_key_file_get_string(keyFile.get(), "Desktop Entry", "TryExec", nullptr), &g_free);
    ASSERT_TRUE(tryExec);
    EXPECT_EQ(std::string(tryExec.get()), _launcher);
}

// The program uninstalled while the entry stays in the user's folder: the
// session skips the entry instead of failing to start a program that is gone.
// GIO also looks for the Exec program; sessions that do not rely on TryExec,
// which the test above checks.
TEST_F(LaunchAtLoginHelperTest, the_entry_does_not_dangle_once_the_launcher_is_gone)
{
    using AppInfo = std::unique_ptr<GDesktopAppInfo, ObjectDeleter>;
    ASSERT_TRUE(LaunchAtLoginHelper::setLaunchAtLogin(true, kIdentifier, _launcher));
    // Control step: the entry loads while the launcher exists, so the null result after the
    // removal can only come from the missing program.
    EXPECT_TRUE(AppInfo(g_desktop_app_info_new_from_filename(entryPath().c_str())));
    fs::remove(_launcher);
    EXPECT_FALSE(AppInfo(g_desktop_app_info_new_from_filename(entryPath().c_str())));
}

// The session parses Exec with the desktop-entry quoting rules; whatever the
// launcher's path, the entry must start exactly that file. ("%" is left out:
// the entry doubles it as the rules say, but GIO looks for the program before
// it undoes the doubling, so no spelling of "%" works with GIO-based sessions.)
TEST_F(LaunchAtLoginHelperTest, the_entry_starts_the_launcher_whatever_characters_its_path_holds)
{
    // Used as folder names above the launcher. They cover characters that the shell, the Exec
    // quoting rules or the key file's own escapes treat specially, as well as spaces, control
    // characters and a non-ASCII letter.
    const std::string names[] = { "plain", "with space", "double\"quote", "single'quote", "dollar$HOME", "back\\slash",
        "tick`s", "semi;colon", "tab\there", "line\nfeed", "star*", "hash#", "tilde~", "brackets()", "ampersand&",
        "pipe|", "less<more>", "equals=sign", "ümlaut" };
    for (const auto& name : names) {
        const std::string launcher = makeLauncher(_directory / name / "unfogwinder-launch-at-login");
        fs::remove(_directory / "started");
        ASSERT_TRUE(LaunchAtLoginHelper::setLaunchAtLogin(true, kIdentifier, launcher)) << name;

        std::unique_ptr<GDesktopAppInfo, ObjectDeleter> info(g_desktop_app_info_new_from_filename(entryPath().c_str()));
        ASSERT_TRUE(info) << name << "\n" << test::fileText(entryPath());
        GError* error = nullptr;
        ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &error))
            << name << ": " << (error ? error->message : "");
        // The start is asynchronous; wait for the stand-in to report.
        EXPECT_TRUE(test::waitUntil([&] { return !test::fileText(_directory / "started").empty(); })) << name;
        // The wait looks for text and not just for the file, because the shell creates the file
        // before printf fills it. Equality shows the path came through unchanged: "dollar$HOME",
        // for instance, was not expanded on the way.
        EXPECT_EQ(test::fileText(_directory / "started"), launcher) << name << "\n" << test::fileText(entryPath());
    }
}

// An entry counts as on unless something turns it off. Hidden=true wins over an enabled switch, a
// switch value that is not a boolean is ignored, and keys outside the "Desktop Entry" group do not
// count. A file without that group is off.
TEST_F(LaunchAtLoginHelperTest, reads_the_entry_as_the_session_does)
{
    struct Case {
        const char* name;
        const char* contents;
        bool on;
    };
    const Case cases[] = {
        { "plain entry", "[Desktop Entry]\nType=Application\nExec=x\n", true },
        { "enabled", "[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=true\n", true },
        { "disabled", "[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n", false },
        { "hidden", "[Desktop Entry]\nExec=x\nHidden=true\n", false },
        { "hidden as 1", "[Desktop Entry]\nExec=x\nHidden=1\n", false },
        { "not hidden", "[Desktop Entry]\nExec=x\nHidden=false\nX-GNOME-Autostart-enabled=true\n", true },
        { "hidden but enabled", "[Desktop Entry]\nExec=x\nHidden=true\nX-GNOME-Autostart-enabled=true\n", false },
        { "unreadable switch", "[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=maybe\n", true },
        { "switch in another group", "[Desktop Entry]\nExec=x\n[Other]\nHidden=true\n", true },
        { "no desktop entry group", "[Other]\nExec=x\n", false },
        { "empty file", "", false },
        { "not a key file", "\x01\x02 garbage without groups\n", false },
    };
    // The same file is overwritten for each case, so an answer remembered from an earlier case
    // would show up as a mismatch.
    for (const auto& c : cases) {
        writeFile(entryPath(), c.contents);
        EXPECT_EQ(isOn(), c.on) << c.name;
    }
    // The file has to go first, because a folder cannot be created at a path that a regular file
    // occupies.
    fs::remove(entryPath());
    fs::create_directories(entryPath());
    EXPECT_FALSE(isOn()) << "a folder in the entry's place";
}

// Covers both ways of switching an entry off, plus contents that do not parse at all; enabling
// must not depend on what was there before.
TEST_F(LaunchAtLoginHelperTest, enabling_rewrites_an_entry_that_was_switched_off)
{
    for (const char* contents : { "[Desktop Entry]\nExec=/old\nHidden=true\n",
             "[Desktop Entry]\nExec=/old\nX-GNOME-Autostart-enabled=false\n", "garbage" }) {
        writeFile(entryPath(), contents);
        ASSERT_TRUE(LaunchAtLoginHelper::setLaunchAtLogin(true, kIdentifier, _launcher)) << contents;
        EXPECT_TRUE(isOn()) << contents;
        // The old Exec path must be gone too: flipping the switch alone would leave an entry that
        // still starts the old program.
        EXPECT_EQ(test::fileText(entryPath()).find("/old"), std::string::npos) << contents;
    }
}

TEST_F(LaunchAtLoginHelperTest, disabling_removes_the_entry_and_disabling_again_succeeds)
{
    ASSERT_TRUE(LaunchAtLoginHelper::setLaunchAtLogin(true, kIdentifier, _launcher));
    // Capturing starts after the entry is enabled, so the empty log at the end speaks for the two
    // disabling calls only.
    test::LogCapture log;
    EXPECT_TRUE(LaunchAtLoginHelper::setLaunchAtLogin(false, kIdentifier));
    EXPECT_FALSE(fs::exists(entryPath()));
    EXPECT_FALSE(isOn());
    // The wanted state already holds, so a missing entry counts as success and logs nothing.
    EXPECT_TRUE(LaunchAtLoginHelper::setLaunchAtLogin(false, kIdentifier));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(LaunchAtLoginHelperTest, enabling_without_a_startable_launcher_fails_and_logs)
{
    // Folders normally carry execute bits, so a check of the execute permission alone would accept
    // this one as a launcher.
    fs::create_directories(_directory / "a folder");
    writeFile(_directory / "not-executable", "#!/bin/sh\n", fs::perms(0644));
    const std::string launchers[] = { (_directory / "missing").string(), (_directory / "a folder").string(),
        (_directory / "not-executable").string(), "relative/launcher", "" };
    for (const auto& launcher : launchers) {
        // A fresh capture for each launcher, so that one expected line means one line per failed
        // call and not a running total.
        test::LogCapture log;
        EXPECT_FALSE(LaunchAtLoginHelper::setLaunchAtLogin(true, kIdentifier, launcher)) << launcher;
        EXPECT_EQ(log.lines(), std::vector<std::string> { kEnablingFailure }) << launcher;
        // The launcher has to be checked before anything is written; a failed call must not leave
        // an entry behind.
        EXPECT_FALSE(fs::exists(entryPath())) << launcher;
        EXPECT_FALSE(isOn()) << launcher;
    }
}

TEST_F(LaunchAtLoginHelperTest, the_launcher_path_can_be_given_by_the_environment)
{
    {
        // The variable is set only inside this block. The entry is inspected after it ends, so the
        // path must have been stored in the entry itself.
        ScopedEnvironment launcher("UNFOGWINDER_LAUNCHER_PATH", _launcher);
        EXPECT_EQ(LaunchAtLoginHelper::launcherExecutablePath(), _launcher);
        ASSERT_TRUE(LaunchAtLoginHelper::setLaunchAtLogin(true, kIdentifier));
    }
    std::unique_ptr<GDesktopAppInfo, ObjectDeleter> info(g_desktop_app_info_new_from_filename(entryPath().c_str()));
    ASSERT_TRUE(info);
    EXPECT_STREQ(g_app_info_get_executable(G_APP_INFO(info.get())), _launcher.c_str());
}

// The second argument is resolved against the folder of the main program: "/usr/bin" joined with
// "../libexec/unfogwinder/..." becomes "/usr/libexec/unfogwinder/...". The result is plain path
// arithmetic, as nothing here creates these files. An empty or relative main program gives an
// empty string, since there is no fixed folder to start from.
TEST_F(LaunchAtLoginHelperTest, the_launcher_is_found_beside_the_main_program)
{
    struct Case {
        const char* mainExecutable;
        const char* launcherFromBinDir;
        const char* launcher;
    };
    const Case cases[] = {
        { "/usr/bin/unfogwinder", "../libexec/unfogwinder/unfogwinder-launch-at-login",
            "/usr/libexec/unfogwinder/unfogwinder-launch-at-login" },
        { "/opt/u f w/bin/unfogwinder", "../libexec/unfogwinder/unfogwinder-launch-at-login",
            "/opt/u f w/libexec/unfogwinder/unfogwinder-launch-at-login" },
        // A distribution that keeps helper programs in lib (-DCMAKE_INSTALL_LIBEXECDIR=lib).
        { "/usr/bin/unfogwinder", "../lib/unfogwinder/unfogwinder-launch-at-login",
            "/usr/lib/unfogwinder/unfogwinder-launch-at-login" },
        { "/usr/bin/unfogwinder", "../lib/x86_64-linux-gnu/unfogwinder/unfogwinder-launch-at-login",
            "/usr/lib/x86_64-linux-gnu/unfogwinder/unfogwinder-launch-at-login" },
        { "", "../libexec/unfogwinder/unfogwinder-launch-at-login", "" },
        { "bin/unfogwinder", "../libexec/unfogwinder/unfogwinder-launch-at-login", "" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LaunchAtLoginHelper::launcherExecutablePathForMainExecutable(c.mainExecutable, c.launcherFromBinDir),
            c.launcher)
            << c.mainExecutable << " " << c.launcherFromBinDir;
    }
}

// The order matters: the installed location comes first and the build tree second. For
// "/src/build/tray/unfogwinder" the second is found by going from "tray" to its sibling folder
// "launcher".
TEST_F(LaunchAtLoginHelperTest, the_launcher_is_looked_for_where_the_install_and_the_build_put_it)
{
    const std::vector<std::string> candidates
        = LaunchAtLoginHelper::launcherCandidatesForMainExecutable("/src/build/tray/unfogwinder");
    // An assertion rather than an expectation, because the lines below index into the vector.
    ASSERT_EQ(candidates.size(), 2U);
    EXPECT_EQ(
        candidates[0], LaunchAtLoginHelper::launcherExecutablePathForMainExecutable("/src/build/tray/unfogwinder"));
    EXPECT_EQ(candidates[1], "/src/build/launcher/unfogwinder-launch-at-login");
    EXPECT_TRUE(LaunchAtLoginHelper::launcherCandidatesForMainExecutable("").empty());
    EXPECT_TRUE(LaunchAtLoginHelper::launcherCandidatesForMainExecutable("tray/unfogwinder").empty());
}

// An unset, empty or relative XDG_CONFIG_HOME falls back to ".config" in the home folder, as the
// XDG base directory rules ask.
TEST_F(LaunchAtLoginHelperTest, the_entry_lives_in_the_configuration_home_or_in_dot_config)
{
    const std::string home = (_directory / "home").string();
    ScopedEnvironment homeVariable("HOME", home);
    struct Case {
        std::optional<std::string> configHome;
        std::string expected;
    };
    const Case cases[] = {
        { (_directory / "cfg").string(), (_directory / "cfg" / "autostart" / (kIdentifier + ".desktop")).string() },
        { std::nullopt, home + "/.config/autostart/" + kIdentifier + ".desktop" },
        { "", home + "/.config/autostart/" + kIdentifier + ".desktop" },
        { "relative/config", home + "/.config/autostart/" + kIdentifier + ".desktop" },
    };
    for (const auto& c : cases) {
        // Overrides the fixture's value for one round; an empty optional unsets the variable,
        // which differs from setting it to an empty string.
        ScopedEnvironment configHome("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(LaunchAtLoginHelper::autostartEntryPath(kIdentifier), c.expected) << c.configHome.value_or("(unset)");
    }
}

// The identifier becomes a file name, so a value with a slash, such as "../escape", would place
// the entry outside the autostart folder.
TEST_F(LaunchAtLoginHelperTest, an_identifier_that_is_no_plain_name_is_refused)
{
    for (const std::string identifier : { "", ".", "..", "../escape", "a/b" }) {
        test::LogCapture log;
        EXPECT_FALSE(LaunchAtLoginHelper::setLaunchAtLogin(true, identifier, _launcher)) << identifier;
        EXPECT_EQ(log.lines(), std::vector<std::string> { kEnablingFailure }) << identifier;
        EXPECT_FALSE(LaunchAtLoginHelper::appIsSetToLaunchAtLoginBasedOnLoginHelperBundleIdentifier(identifier));
    }
    // The refusal has to come before any folder is created, so not even the configuration folder
    // may exist.
    EXPECT_FALSE(fs::exists(_directory / "config"));
}

// Fails for every user, root included: a component of the folder is a file.
TEST_F(LaunchAtLoginHelperTest, an_autostart_folder_that_cannot_exist_gives_false_and_the_line)
{
    // A regular file where a folder is needed makes every path below it impossible, whatever the
    // permissions are.
    writeFile(_directory / "file", "x");
    ScopedEnvironment configHome("XDG_CONFIG_HOME", (_directory / "file" / "config").string());
    {
        test::LogCapture log;
        EXPECT_FALSE(LaunchAtLoginHelper::setLaunchAtLogin(true, kIdentifier, _launcher));
        EXPECT_EQ(log.lines(), std::vector<std::string> { kEnablingFailure });
        EXPECT_FALSE(isOn());
    }
    {
        // Nothing can be there, so there is nothing to switch off.
        test::LogCapture log;
        EXPECT_TRUE(LaunchAtLoginHelper::setLaunchAtLogin(false, kIdentifier));
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST_F(LaunchAtLoginHelperTest, an_entry_that_can_neither_be_removed_nor_rewritten_gives_false_and_the_line)
{
    fs::create_directories(entryPath()); // unlink and an in-place rewrite both fail on a folder
    test::LogCapture log;
    EXPECT_FALSE(LaunchAtLoginHelper::setLaunchAtLogin(false, kIdentifier));
    // Both steps of switching off have failed by now, removing the entry and hiding it. Note that
    // std::filesystem::remove deletes an empty folder, so a helper using it would succeed here and
    // break this test.
    EXPECT_EQ(log.lines(), std::vector<std::string> { kDisablingFailure });
}

// Runs `body` in a child process that cannot override file permissions (as
// root it first becomes the unprivileged user "nobody"), and expects it to exit 0.
// The folder under test is handed to that user.
void expectInUnprivilegedProcess(const fs::path& folder, const std::function<bool()>& body)
{
    constexpr uid_t kNobody = 65534;
    // Only root can give files away. Any other user already owns the test folder and is bound by
    // its permission bits.
    if (::geteuid() == 0) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            // lchown changes a symbolic link itself, never the file it points to, which could lie
            // outside the test folder.
            ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0);
        }
        // The iterator yields only what is inside the folder, so the folder itself needs its own
        // call.
        ASSERT_EQ(::lchown(folder.c_str(), kNobody, kNobody), 0);
    }
    // The statement runs in a child process, so giving up root there leaves the test process as it
    // was. Failed expectations inside the child would not reach the parent, which is why the body
    // reports through its return value.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0
                && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
                // The groups are dropped before the user, because after setuid the process may no
                // longer change them. Status 2 tells a failed change of user apart from status 1,
                // a body that returned false.
                std::_Exit(2);
            }
            std::_Exit(body() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LaunchAtLoginHelperTest, an_unwritable_autostart_folder_gives_false_and_the_line)
{
    fs::create_directories(entryPath().parent_path());
    // Mode 0500 still allows listing and entering the folder but not creating a file in it.
    fs::permissions(entryPath().parent_path(), fs::perms(0500));
    expectInUnprivilegedProcess(_directory.path(), [launcher = _launcher] {
        test::LogCapture log;
        const bool result = LaunchAtLoginHelper::setLaunchAtLogin(true, kIdentifier, launcher);
        const bool ok = !result && log.lines() == std::vector<std::string> { kEnablingFailure } && !isOn();
        if (!ok) {
            // Google Test shows the child's stderr when the exit status is wrong, so this is how
            // the details reach the test output.
            std::fprintf(stderr, "result %d, %zu lines\n", result, log.lines().size());
        }
        return ok;
    });
    fs::permissions(entryPath().parent_path(), fs::perms::owner_all);
}

// Removing a file needs write permission on its folder, while rewriting it in place needs it only
// on the file. So the helper can fall back to marking the entry as hidden, and that counts as
// success.
TEST_F(LaunchAtLoginHelperTest, an_entry_that_cannot_be_removed_is_hidden_instead)
{
    ASSERT_TRUE(LaunchAtLoginHelper::setLaunchAtLogin(true, kIdentifier, _launcher));
    fs::permissions(entryPath().parent_path(), fs::perms(0500));
    const fs::path entry = entryPath();
    expectInUnprivilegedProcess(_directory.path(), [entry] {
        test::LogCapture log;
        const bool result = LaunchAtLoginHelper::setLaunchAtLogin(false, kIdentifier);
        // The entry must still exist, otherwise the removal worked and the fallback was not
        // tested.
        const bool ok = result && log.lines().empty() && fs::exists(entry) && !isOn();
        if (!ok) {
            std::fprintf(stderr, "result %d, %zu lines, on %d\n", result, log.lines().size(), isOn());
        }
        return ok;
    });
    // Without write permission here, an ordinary user could not delete the entry, and the
    // temporary folder could not be cleared away.
    fs::permissions(entryPath().parent_path(), fs::perms::owner_all);
    // Read in the parent process, so the change made by the child must have reached the file.
    EXPECT_FALSE(isOn());
    EXPECT_NE(test::fileText(entry).find("Hidden=true"), std::string::npos);
}

} // namespace
} // namespace ufw

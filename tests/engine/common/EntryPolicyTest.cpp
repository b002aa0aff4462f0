// The entry policy's rules on plain entry descriptions, and its hard-link check
// against what is really in the folder.

#include "EntryPolicy.h"
#include "FixtureWriter.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace ufw {
namespace {

namespace fs = std::filesystem;
using Kind = EntryPolicy::Kind;
using Action = EntryPolicy::Action;

// Owns the folder descriptor whose bare number is handed to EntryPolicy. Copying is deleted
// because two owners would close the same number twice. The tests declare it before the policy, so
// it is destroyed after it and the number stays open for as long as the policy exists.
class FolderFd {
public:
    explicit FolderFd(const fs::path& path)
        : _fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    { }
    ~FolderFd() { ::close(_fd); }
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
    [[nodiscard]] int get() const { return _fd; }

private:
    int _fd;
};

TEST(EntryPolicy, refusesSpecialFilesAndEmptyNames)
{
    test::TemporaryDirectory folder;
    FolderFd fd(folder.path());
    EntryPolicy policy(fd.get());
    const struct {
        EntryPolicy::Entry entry;
        const char* reason;
    } cases[] = {
        { { "dev/null", Kind::characterDevice, {} }, "Refused character device dev/null." },
        { { "sda", Kind::blockDevice, {} }, "Refused block device sda." },
        { { "pipe", Kind::fifo, {} }, "Refused FIFO pipe." },
        { { "sock", Kind::socket, {} }, "Refused socket sock." },
        { { "", Kind::regularFile, {} }, "Refused an entry with an empty name." },
        { { "line\nbreak", Kind::fifo, {} }, "Refused FIFO line\\012break." },
    };
    // The whole sentence is compared, including how the name is shown. A newline is byte 10, octal
    // 012, so it has to appear as a backslash and three digits, which keeps the reason on one
    // line.
    for (const auto& c : cases) {
        const EntryPolicy::Verdict verdict = policy.review(c.entry);
        EXPECT_EQ(verdict.action, Action::refuse) << c.reason;
        EXPECT_EQ(verdict.reason, c.reason);
    }
}

TEST(EntryPolicy, skipsEveryNameForTheFolderItself)
{
    test::TemporaryDirectory folder;
    FolderFd fd(folder.path());
    EntryPolicy policy(fd.get());
    // These spellings contain nothing but dots for the current folder and slashes, so there is
    // nothing to create. The entry is passed over without being refused.
    for (const char* name : { ".", "./", ".//", "././", "./." }) {
        EXPECT_EQ(policy.review({ name, Kind::directory, {} }).action, Action::skip) << name;
    }
    // Names that merely look similar must not be skipped. Only that is checked here, not whether
    // they are extracted or refused: "a/." still names the folder a, and "..." is an ordinary
    // name.
    for (const char* name : { "/", "..", "./..", ".hidden", "a/.", "..." }) {
        EXPECT_NE(policy.review({ name, Kind::directory, {} }).action, Action::skip) << name;
    }
}

// The folder is fresh and only the archive writes into it, so what is in it on
// disk tells what the archive made: nothing is remembered between entries.
TEST(EntryPolicy, hardLinksOnlyToRegularFilesInsideTheFolder)
{
    test::TemporaryDirectory folder;
    fs::create_directory(folder / "sub");
    test::writeFile(folder / "sub/file", "mine");
    test::writeFile(folder / "earlier", "an earlier entry");
    // Three different traps: a link as the target itself, a linked folder in the middle of a
    // target path, and a link leading out of the folder. The first two lead to a real file inside
    // the folder and must still be refused.
    fs::create_symlink("sub/file", folder / "symlink");
    fs::create_directory_symlink("sub", folder / "linkedsub");
    fs::create_symlink("/etc/passwd", folder / "outward");
    FolderFd fd(folder.path());
    EntryPolicy policy(fd.get());

    const struct {
        const char* target;
        Action expected;
    } cases[] = {
        { "sub/file", Action::extract },
        { "./sub//file", Action::extract },
        { "sub/./file", Action::extract },
        // A trailing slash names a folder: linking to it fails on any file system.
        { "sub/./file/", Action::refuse },
        { "sub/file/", Action::refuse },
        { "earlier", Action::extract },
        { "symlink", Action::refuse },
        { "outward", Action::refuse },
        { "linkedsub/file", Action::refuse },
        { "sub", Action::refuse },
        { "../sub/file", Action::refuse },
        { "sub/../sub/file", Action::refuse },
        { "sub/file/..", Action::refuse },
        { "/etc/passwd", Action::refuse },
        { "", Action::refuse },
        { "missing", Action::refuse },
        { "sub/missing", Action::refuse },
    };
    // Extra slashes and single dots do not matter, but a parent component is refused even where
    // the path would end at an existing file, as in sub/../sub/file. Folders and missing targets
    // are refused as well.
    for (const auto& c : cases) {
        EXPECT_EQ(policy.review({ "link", Kind::hardLink, c.target }).action, c.expected) << c.target;
    }
}

TEST(EntryPolicy, aHardLinkFollowsWhatALaterEntryPutInPlace)
{
    test::TemporaryDirectory folder;
    fs::create_directory(folder / "d");
    test::writeFile(folder / "d/f", "x");
    test::writeFile(folder / "g", "x");
    FolderFd fd(folder.path());
    EntryPolicy policy(fd.get());
    // Both targets are accepted first, so the refusals further down can only come from the change
    // on disk. The same policy object is asked both times, which would expose a remembered answer.
    EXPECT_EQ(policy.review({ "link", Kind::hardLink, "d/f" }).action, Action::extract);
    EXPECT_EQ(policy.review({ "link", Kind::hardLink, "g" }).action, Action::extract);
    // What the disk writer does with a symbolic link "d" and a folder "g".
    fs::remove_all(folder / "d");
    fs::create_directory_symlink("/tmp", folder / "d");
    fs::remove(folder / "g");
    fs::create_directory(folder / "g");
    // The unchanged target d/f now runs through a symbolic link, and g is no longer a regular
    // file.
    EXPECT_EQ(policy.review({ "link", Kind::hardLink, "d/f" }).action, Action::refuse);
    EXPECT_EQ(policy.review({ "link", Kind::hardLink, "g" }).action, Action::refuse);
}

// A target deep down costs no descriptor per folder level.
TEST(EntryPolicy, aDeepHardLinkTargetNeedsOnlyAFewDescriptors)
{
    // Far more levels than the 32 descriptors allowed below, so holding one open per level would
    // fail. The target is 300 times "d/" plus "f", 601 characters, which is still within the path
    // limit of Linux.
    constexpr int kDepth = 300;
    test::TemporaryDirectory folder;
    std::string target;
    {
        int current = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(current, 0);
        for (int level = 0; level < kDepth; ++level) {
            ASSERT_EQ(::mkdirat(current, "d", 0755), 0);
            // The next level is opened relative to the current one, so the current descriptor may
            // be closed only afterwards. At most two are held at a time while the tree is built.
            const int next = ::openat(current, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(current);
            ASSERT_GE(next, 0);
            current = next;
            target += "d/";
        }
        const int file = ::openat(current, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ::close(file);
        ::close(current);
        target += "f";
    }
    FolderFd fd(folder.path());
    // The lowered limit applies to a whole process and an unprivileged one cannot raise its hard
    // limit again, so it is confined to a child.
    const pid_t child = ::fork();
    // The child has to leave through _exit. Returning would run the rest of the test program a
    // second time and let the destructors work on the folder the parent still uses.
    if (child == 0) {
        const rlimit limit { 32, 32 };
        // A separate exit code tells a failed set-up apart from a refused link, which ends with 1.
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            ::_exit(90);
        }
        EntryPolicy policy(fd.get());
        const bool linked = policy.review({ "link", Kind::hardLink, target }).action == Action::extract;
        ::_exit(linked ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to read, so that is ruled out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: refused (out of descriptors)";
}

TEST(EntryPolicy, refusesSymbolicLinksWithoutATarget)
{
    test::TemporaryDirectory folder;
    FolderFd fd(folder.path());
    EntryPolicy policy(fd.get());
    const EntryPolicy::Verdict empty = policy.review({ "s", Kind::symbolicLink, "" });
    EXPECT_EQ(empty.action, Action::refuse);
    EXPECT_EQ(empty.reason, "Refused symbolic link s: it has no target.");
    EXPECT_EQ(policy.review({ "s", Kind::symbolicLink, "t" }).action, Action::extract);
    // Only a missing target is refused for a symbolic link. Where it points is not judged here,
    // even when it leads out of the folder.
    EXPECT_EQ(policy.review({ "s", Kind::symbolicLink, "../../anywhere" }).action, Action::extract);
}

TEST(EntryPolicy, sanitisesPermissions)
{
    const struct {
        unsigned permissions;
        Kind kind;
        unsigned expected;
    } cases[] = {
        { 06777, Kind::regularFile, 0777 },
        { 04755, Kind::regularFile, 0755 },
        { 02755, Kind::directory, 0755 },
        { 00000, Kind::regularFile, 0600 },
        { 00000, Kind::directory, 0700 },
        { 00555, Kind::directory, 0755 },
        { 00444, Kind::regularFile, 0644 },
        { 01777, Kind::directory, 01777 },
        { 06000, Kind::hardLink, 0600 },
        { 00640, Kind::other, 0640 },
        { 06777, Kind::symbolicLink, 0777 },
        { 04000, Kind::symbolicLink, 0 },
    };
    // Set-user-ID and set-group-ID bits go, while the sticky bit of a folder stays. The owner gets
    // at least read and write on files and also search on folders: 0444 becomes 0444 | 0600 =
    // 0644, and 0555 becomes 0555 | 0700 = 0755. Symbolic links lose the special bits but gain
    // nothing, so 04000 ends as 0.
    for (const auto& c : cases) {
        EXPECT_EQ(EntryPolicy::sanitisedPermissions(c.permissions, c.kind), c.expected) << std::oct << c.permissions;
    }
}

TEST(EntryPolicy, keepsOnlyUnprivilegedExtendedAttributes)
{
    for (const char* name : { "user.comment", "user.xdg.origin.url" }) {
        EXPECT_TRUE(EntryPolicy::keepsExtendedAttribute(name)) << name;
    }
    // Attributes in these other namespaces can carry capabilities, labels or access lists, so they
    // are dropped. A name without any namespace is dropped too.
    for (const char* name : { "security.capability", "security.selinux", "trusted.overlay.opaque",
             "system.posix_acl_access", "system.nfs4_acl", "" }) {
        EXPECT_FALSE(EntryPolicy::keepsExtendedAttribute(name)) << name;
    }
}

TEST(EntryPolicy, dropsOnlyTheFlagsThatPinItems)
{
    // An immutable or append-only file cannot be deleted or renamed until the flag is cleared, so
    // those two bits are removed. The unrelated no-dump bit passes through.
    EXPECT_EQ(EntryPolicy::sanitisedFileFlags(FS_IMMUTABLE_FL | FS_APPEND_FL | FS_NODUMP_FL), FS_NODUMP_FL);
    EXPECT_EQ(EntryPolicy::sanitisedFileFlags(FS_NOATIME_FL), static_cast<unsigned long>(FS_NOATIME_FL));
    EXPECT_EQ(EntryPolicy::sanitisedFileFlags(0), 0UL);
}

TEST(EntryPolicy, normalisesPaths)
{
    EXPECT_EQ(EntryPolicy::normalisedPath("./a//b/./c/"), "a/b/c");
    // The parent component is kept rather than folded away: if a were a symbolic link, a/../b and
    // b could be different files.
    EXPECT_EQ(EntryPolicy::normalisedPath("a/../b"), "a/../b");
    EXPECT_EQ(EntryPolicy::normalisedPath("./"), "");
}

TEST(EntryPolicy, findsParentComponents)
{
    EXPECT_TRUE(EntryPolicy::hasParentComponent(".."));
    EXPECT_TRUE(EntryPolicy::hasParentComponent("a/../b"));
    EXPECT_TRUE(EntryPolicy::hasParentComponent("./a//..//"));
    // Only a component that is exactly two dots counts. Dots at the start or end of a longer name
    // are part of that name.
    EXPECT_FALSE(EntryPolicy::hasParentComponent("a/..b/c.."));
    EXPECT_FALSE(EntryPolicy::hasParentComponent("./a/./b"));
    EXPECT_FALSE(EntryPolicy::hasParentComponent(""));
}

} // namespace
} // namespace ufw

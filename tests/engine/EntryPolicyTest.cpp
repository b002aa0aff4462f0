// The entry policy's rules on plain entry descriptions, and its hard-link check
// against what is really in the folder.

#include "EntryPolicy.h"
#include "FixtureWriter.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace ufw {
namespace {

namespace fs = std::filesystem;
using Kind = EntryPolicy::Kind;
using Action = EntryPolicy::Action;

// Keeps a folder open for the policy that works on its descriptor. Tests declare it before the
// policy, so it is destroyed after it and the descriptor outlives its user.
class FolderFd {
public:
    explicit FolderFd(const fs::path& path)
        : _fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    { }
    ~FolderFd() { ::close(_fd); }
    // A copy would close the same descriptor twice, and by then the number might belong to another
    // file.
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
    // Reasons are compared in full, so a change of wording must be made here too. The newline in
    // the last name appears as the four characters \x0a, which keeps the reason on one line.
    const struct {
        EntryPolicy::Entry entry;
        const char* reason;
    } cases[] = {
        { { "dev/null", Kind::characterDevice, {} }, "Refused character device dev/null." },
        { { "sda", Kind::blockDevice, {} }, "Refused block device sda." },
        { { "pipe", Kind::fifo, {} }, "Refused FIFO pipe." },
        { { "sock", Kind::socket, {} }, "Refused socket sock." },
        { { "", Kind::regularFile, {} }, "Refused an entry with an empty name." },
        { { "line\nbreak", Kind::fifo, {} }, "Refused FIFO line\\x0abreak." },
    };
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
    // Each of these has only empty and "." parts, so nothing is left to name an item inside the
    // folder.
    for (const char* name : { ".", "./", ".//", "././", "./." }) {
        EXPECT_EQ(policy.review({ name, Kind::directory, {} }).action, Action::skip) << name;
    }
    // Near misses: ".hidden" and "..." merely begin with dots, and "a/." names a. The check rules
    // out skipping only and leaves open whether a name is extracted or refused.
    for (const char* name : { "/", "..", "./..", ".hidden", "a/.", "..." }) {
        EXPECT_NE(policy.review({ name, Kind::directory, {} }).action, Action::skip) << name;
    }
}

TEST(EntryPolicy, hardLinksOnlyToRegularFilesOfThisArchive)
{
    test::TemporaryDirectory folder;
    fs::create_directory(folder / "sub");
    test::writeFile(folder / "sub/file", "mine");
    test::writeFile(folder / "preexisting", "not from the archive");
    fs::create_symlink("sub/file", folder / "symlink");
    fs::create_directory_symlink("sub", folder / "linkedsub");
    FolderFd fd(folder.path());
    EntryPolicy policy(fd.get());
    const EntryPolicy::Entry file { "sub/file", Kind::regularFile, {} };
    ASSERT_EQ(policy.review(file).action, Action::extract);
    // Reviewing an entry does not record it as extracted; this call does. The policy needs both
    // the record and the matching file on disk, which the test wrote beforehand.
    policy.noteExtracted(file);
    ASSERT_EQ(policy.review({ "symlink", Kind::symbolicLink, "sub/file" }).action, Action::extract);
    policy.noteExtracted({ "symlink", Kind::symbolicLink, "sub/file" });

    // The accepted targets are spellings of sub/file that differ only in empty and "." parts.
    // "linkedsub/file" reaches the same file but passes through a symbolic link, "preexisting" is
    // a regular file that was never noted, and any ".." is refused even where it would lead back
    // to sub/file.
    const struct {
        const char* target;
        Action expected;
    } cases[] = {
        { "sub/file", Action::extract },
        { "./sub//file", Action::extract },
        { "sub/./file/", Action::extract },
        { "symlink", Action::refuse },
        { "linkedsub/file", Action::refuse },
        { "preexisting", Action::refuse },
        { "sub", Action::refuse },
        { "../sub/file", Action::refuse },
        { "sub/../sub/file", Action::refuse },
        { "/etc/passwd", Action::refuse },
        { "", Action::refuse },
        { "missing", Action::refuse },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(policy.review({ "link", Kind::hardLink, c.target }).action, c.expected) << c.target;
    }
}

TEST(EntryPolicy, forgetsFilesThatALaterEntryReplaces)
{
    test::TemporaryDirectory folder;
    fs::create_directory(folder / "d");
    test::writeFile(folder / "d/f", "x");
    test::writeFile(folder / "g", "x");
    FolderFd fd(folder.path());
    EntryPolicy policy(fd.get());
    for (const char* path : { "d/f", "g" }) {
        ASSERT_EQ(policy.review({ path, Kind::regularFile, {} }).action, Action::extract);
        policy.noteExtracted({ path, Kind::regularFile, {} });
    }
    // Replacing d takes everything below it along, so d/f is forgotten as well. The review alone
    // is enough: noteExtracted is not called for the link, and d/f still exists on disk.
    EXPECT_EQ(policy.review({ "d", Kind::symbolicLink, "elsewhere" }).action, Action::extract);
    EXPECT_EQ(policy.review({ "link", Kind::hardLink, "d/f" }).action, Action::refuse);
    // Here the replaced name is the noted file itself, now reviewed as a folder.
    EXPECT_EQ(policy.review({ "g", Kind::directory, {} }).action, Action::extract);
    EXPECT_EQ(policy.review({ "link", Kind::hardLink, "g" }).action, Action::refuse);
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
    // A target that leads out of the folder is accepted for a symbolic link, unlike for a hard
    // link. Only the missing target is refused.
    EXPECT_EQ(policy.review({ "s", Kind::symbolicLink, "../../anywhere" }).action, Action::extract);
}

TEST(EntryPolicy, sanitisesPermissions)
{
    // Set-user-ID (04000) and set-group-ID (02000) are dropped, so 06777 becomes 0777. The owner
    // then gains read and write, plus search on folders: 00444 becomes 0644 and 00555 becomes
    // 0755. The sticky bit of a folder survives, and symbolic links gain no owner bits, so 04000
    // becomes 0.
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
    for (const auto& c : cases) {
        // std::oct prints a failing value in the same base as the table.
        EXPECT_EQ(EntryPolicy::sanitisedPermissions(c.permissions, c.kind), c.expected) << std::oct << c.permissions;
    }
}

TEST(EntryPolicy, keepsOnlyUnprivilegedExtendedAttributes)
{
    for (const char* name : { "user.comment", "user.xdg.origin.url" }) {
        EXPECT_TRUE(EntryPolicy::keepsExtendedAttribute(name)) << name;
    }
    // Names from the other namespaces must be turned down, and so must an empty name, which has no
    // namespace at all.
    for (const char* name : { "security.capability", "security.selinux", "trusted.overlay.opaque",
             "system.posix_acl_access", "system.nfs4_acl", "" }) {
        EXPECT_FALSE(EntryPolicy::keepsExtendedAttribute(name)) << name;
    }
}

TEST(EntryPolicy, dropsOnlyTheFlagsThatPinItems)
{
    // Immutable and append-only items cannot be deleted or renamed until the flag is cleared. The
    // no-dump flag has no such effect and must come through the same call intact.
    EXPECT_EQ(EntryPolicy::sanitisedFileFlags(FS_IMMUTABLE_FL | FS_APPEND_FL | FS_NODUMP_FL), FS_NODUMP_FL);
    EXPECT_EQ(EntryPolicy::sanitisedFileFlags(FS_NOATIME_FL), static_cast<unsigned long>(FS_NOATIME_FL));
    EXPECT_EQ(EntryPolicy::sanitisedFileFlags(0), 0UL);
}

TEST(EntryPolicy, normalisesPaths)
{
    // Split at the slashes, this gives ".", a, nothing, b, ".", c and nothing; dropping the empty
    // and "." parts leaves a/b/c.
    EXPECT_EQ(EntryPolicy::normalisedPath("./a//b/./c/"), "a/b/c");
    // ".." is kept, because a may be a symbolic link and a/../b then need not be b.
    EXPECT_EQ(EntryPolicy::normalisedPath("a/../b"), "a/../b");
    // An empty result stands for the folder itself.
    EXPECT_EQ(EntryPolicy::normalisedPath("./"), "");
}

} // namespace
} // namespace ufw

// Hostile archives: each case is extracted by the current user and, when the
// tests run as root, again by an unprivileged user (nobody) in a child process,
// since what gets through differs between the two. Every case asserts that
// nothing beside the extraction folder changed (a snapshot of names, modes,
// owners, contents, link targets, times, xattrs with ACLs, and inode flags),
// that the folder itself kept its mode, and that whatever was extracted can be
// moved away and removed by the user who extracted it.

#include "Extracter.h"
#include "FixtureWriter.h"
#include "HostileArchives.h"
#include "LogCapture.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ufw {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::bytesOf;
using test::RawTarMember;
using test::TarBuilder;
using test::TarEntry;

// Serves as user id and group id alike: becomeUnprivileged and prepareStage pass this one number
// for both.
constexpr uid_t kUnprivilegedId = 65534; // nobody
// Handed to the extracter by address, so it has static storage and outlives the extraction and its
// threads. Nothing here sets it.
const std::atomic<bool> kNeverCancelled { false };

// With `either`, the outcome of the extraction is left open; the checks on the surroundings, on
// the folder's mode and on removal still apply.
enum class Expect { refused, extracted, either };

// One archive and what has to come of it. The tar is made by a function because absolute link
// targets contain the temporary path, which is known once runHostileCase has set up its stage.
struct HostileCase {
    const char* name;
    std::function<Bytes(const fs::path& base)> tar; // the plaintext tar; `base` holds dest/ and outside/
    Expect expect;
    // When null, a refusal is still required but its reason is not checked.
    const char* logFragment = nullptr; // for refusals: a fragment of the reason logged
    // Runs in the parent process, and just when the extraction succeeded, so it may take the
    // extracted items for granted. An empty function means no further checks.
    std::function<void(const fs::path& dest)> checkResults = {};
};

// ---------------------------------------------------------------------------------------------
// Running an extraction as someone

struct Identity {
    std::optional<uid_t> user; // none: the current user, in this process
    [[nodiscard]] std::string label() const { return user ? "as uid " + std::to_string(*user) : "as current user"; }
};

// What extractAs reports, in the same form whether the work was done in this process or in a
// child.
struct ExtractionOutcome {
    bool extracted = false;
    std::vector<std::string> log;
    [[nodiscard]] bool logged(const std::string& fragment) const
    {
        for (const std::string& line : log) {
            if (line.find(fragment) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

// Gives up root for good. The order matters: groups and group ids go first, because a process that
// has already changed its user id may no longer change them. Real, effective and saved ids are all
// set, so there is no way back. Status 97 is neither 0 nor 1, so extractAs reports it as a test
// failure and not as a refused archive.
void becomeUnprivileged(uid_t user)
{
    if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0) {
        ::_exit(97);
    }
}

// Runs `work` (returning an exit status) in a child, as `user` when one is given,
// with its log lines sent back through a pipe.
int runInChild(std::optional<uid_t> user, const std::function<int(std::vector<std::string>& log)>& work,
    std::vector<std::string>* log = nullptr, const std::function<void()>& beforeDropping = {})
{
    // The child works on a copy of the memory, so what it stores in variables never reaches the
    // parent. The exit status and this pipe are the two ways back.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // Runs with the rights the test was started with; mounting a volume would fail after the
        // change of user.
        if (beforeDropping) {
            beforeDropping();
        }
        if (user) {
            becomeUnprivileged(*user);
        }
        std::vector<std::string> lines;
        const int status = work(lines);
        // A newline ends each line on the wire, which is how the parent tells them apart again.
        std::string joined;
        for (const std::string& line : lines) {
            joined += line + '\n';
        }
        // write may take fewer bytes than offered, so the loop goes on from where the last call
        // stopped.
        for (std::size_t written = 0; written < joined.size();) {
            const ssize_t n = ::write(pipeFds[1], joined.data() + written, joined.size() - written);
            // If the pipe fails, the rest of the log is lost but the exit status still gets
            // through.
            if (n <= 0) {
                break;
            }
            written += static_cast<std::size_t>(n);
        }
        ::_exit(status);
    }
    ::close(pipeFds[1]);
    // The parent has closed its own copy of the write end, so read returns 0 once the child is
    // gone. Reading comes before waitpid because a child with more log text than the pipe holds
    // would otherwise block in write while the parent waits for it to end.
    std::string received;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    // After a failed fork the loop above has ended at once, as no writer was left. The result -1
    // cannot be mistaken for a child's status, since those are not negative.
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        return -1;
    }
    if (log != nullptr) {
        std::size_t start = 0;
        // The text "a\nb\n" yields the lines "a" and "b". A tail without a newline, as a broken
        // write leaves it, is dropped.
        for (std::size_t end; (end = received.find('\n', start)) != std::string::npos; start = end + 1) {
            log->push_back(received.substr(start, end - start));
        }
    }
    // A child killed by a signal gives 128 plus the signal's number, as shells do: signal 9
    // becomes 137, apart from the statuses used by the work functions.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The one place where the extracter is run; the tests reach it directly or through a child. The
// lines found in `log` before the call are replaced, not added to.
bool extractInProcess(const fs::path& folder, const Bytes& gzipped, std::vector<std::string>& log, unsigned writers)
{
    // Set up before the extracter exists, so that lines logged during its construction are caught
    // as well.
    test::LogCapture capture;
    test::PiecewiseSource source(gzipped, 4096);
    Extracter extracter(folder.string(), writers);
    const bool extracted = extracter.extractArchiveWithReadInBlock(test::readInBlockOver(source), &kNeverCancelled);
    log = capture.lines();
    return extracted;
}

// Without a user the extraction runs in this process. With one it runs in a child, because
// dropping root cannot be undone and the test still needs it for the next case.
ExtractionOutcome extractAs(const Identity& identity, const fs::path& folder, const Bytes& gzipped, unsigned writers)
{
    ExtractionOutcome outcome;
    if (!identity.user) {
        outcome.extracted = extractInProcess(folder, gzipped, outcome.log, writers);
        return outcome;
    }
    // The boolean result travels as an exit status, 0 for extracted and 1 for refused. The inner
    // `log` is the child's own vector; runInChild fills outcome.log in the parent from the pipe.
    const int status = runInChild(
        *identity.user,
        [&](std::vector<std::string>& log) { return extractInProcess(folder, gzipped, log, writers) ? 0 : 1; },
        &outcome.log);
    // Separates a refusal, which many cases want, from a child that crashed or could not change
    // its user, such as 97 or 139.
    EXPECT_TRUE(status == 0 || status == 1) << "child ended with " << status;
    outcome.extracted = status == 0;
    return outcome;
}

// What the job does with the results: move every item out of the folder, then
// remove what was moved.
bool moveAndRemoveResults(const fs::path& folder, const fs::path& elsewhere)
{
    // Moving is part of the check: taking a folder to another parent needs write permission on the
    // folder itself, so one extracted with mode 0000 would stop an ordinary user here. `elsewhere`
    // has to be on the same file system as `folder`, since rename does not copy.
    std::error_code error;
    fs::create_directory(elsewhere, error);
    if (error) {
        return false;
    }
    for (const fs::directory_entry& item : fs::directory_iterator(folder, error)) {
        fs::rename(item.path(), elsewhere / item.path().filename(), error);
        if (error) {
            return false;
        }
    }
    // If the folder could not be opened, the iterator starts at its end and the loop body never
    // runs, so the error is still to be looked at here. An empty folder sets no error and passes.
    if (error) {
        return false;
    }
    // Removes symbolic links themselves and does not follow them, so links that lead to outside/
    // do no harm to it.
    fs::remove_all(elsewhere, error);
    return !error && !fs::exists(elsewhere);
}

// Has to run as the identity that extracted: root can remove almost anything, so a check by root
// would hide a folder that locks its unprivileged owner out.
bool moveAndRemoveAs(const Identity& identity, const fs::path& folder, const fs::path& elsewhere)
{
    if (!identity.user) {
        return moveAndRemoveResults(folder, elsewhere);
    }
    return runInChild(*identity.user, [&](std::vector<std::string>&) {
        return moveAndRemoveResults(folder, elsewhere) ? 0 : 1;
    }) == 0;
}

// ---------------------------------------------------------------------------------------------
// The stage: base/ with dest/ (the extraction folder) and outside/ beside it

constexpr unsigned kDestMode = 0750;

// Builds the surroundings that the archives aim at. It has to be finished before runHostileCase
// takes its first snapshot, because the changes of mode and owner made here would otherwise show
// up as differences.
void prepareStage(const fs::path& base, const Identity& identity)
{
    fs::create_directory(base / "dest");
    // Set apart from the creation, which is subject to the umask. runHostileCase compares the
    // folder with this same mode after the extraction.
    fs::permissions(base / "dest", static_cast<fs::perms>(kDestMode));
    fs::create_directories(base / "outside/folder");
    test::writeFile(base / "outside/victim", "victim\n");
    test::writeFile(base / "outside/folder/inner", "inner\n");
    fs::permissions(base / "outside/victim", static_cast<fs::perms>(0644));
    if (identity.user) {
        // Everything belongs to the unprivileged user, so an escape would succeed.
        for (const fs::path& p : { base, base / "dest", base / "outside", base / "outside/victim",
                 base / "outside/folder", base / "outside/folder/inner" }) {
            // Owning `base` also lets the user create base/moved later, where moveAndRemoveAs
            // takes the results.
            ASSERT_EQ(::lchown(p.c_str(), *identity.user, *identity.user), 0) << p;
        }
        fs::permissions(base, static_cast<fs::perms>(0755));
    }
}

// ---------------------------------------------------------------------------------------------
// Archive pieces

Bytes withEnd(Bytes members)
{
    // Appends the end marker of a tar. The truncated case leaves it out on purpose, since its data
    // has to stop in the middle of a member.
    const Bytes end = test::endOfArchive();
    members.insert(members.end(), end.begin(), end.end());
    return members;
}

Bytes member(RawTarMember m)
{
    return test::rawTarMember(m);
}

// The mode is stored as given, special bits included, so 04755 makes a setuid member.
RawTarMember file(std::string name, std::string body, unsigned mode = 0644)
{
    RawTarMember m;
    m.name = std::move(name);
    m.body = bytesOf(body);
    m.mode = mode;
    return m;
}

// For members that are not plain files. The flag is tar's own digit: '1' hard link, '2' symbolic
// link, '3' character device, '4' block device, '5' folder, '6' FIFO. The body stays empty unless
// the caller adds one.
RawTarMember typed(std::string name, char typeFlag, unsigned mode = 0755, std::string linkName = {})
{
    RawTarMember m;
    m.name = std::move(name);
    m.typeFlag = typeFlag;
    m.mode = mode;
    m.linkName = std::move(linkName);
    return m;
}

// security.capability granting cap_setuid (VFS_CAP_REVISION_2, effective).
Bytes capSetuid()
{
    return Bytes { 0x01, 0x00, 0x00, 0x02, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
}

// Returns 0 also when the path cannot be opened or the file system knows no such flags, so a
// result of 0 means that no flag was seen.
long inodeFlags(const fs::path& path)
{
    // O_NOFOLLOW keeps a symbolic link from being read in place of its target, and O_NONBLOCK
    // keeps the open from waiting for a writer should the path be a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    long flags = 0;
    if (fd >= 0) {
        (void)::ioctl(fd, FS_IOC_GETFLAGS, &flags);
        ::close(fd);
    }
    return flags;
}

// Describes a symbolic link itself, not its target. The result holds the file type too, so callers
// mask it: a plain file with 0755 gives 0100755, and & 07777 leaves 0755. A missing path gives 0,
// which fails the comparisons with a real mode.
unsigned modeOf(const fs::path& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// Takes a snapshot of just this path, in which "." stands for the path itself.
std::vector<std::string> xattrNames(const fs::path& path)
{
    std::vector<std::string> names;
    const test::TreeSnapshot snapshot = test::snapshotTree(path);
    for (const auto& [name, value] : snapshot.at(".").xattrs) {
        names.push_back(name);
    }
    return names;
}

// The list is built anew on each call. The tar functions run later, after the loops below have
// ended, so they capture the loop variables by value.
std::vector<HostileCase> hostileCases()
{
    std::vector<HostileCase> cases;

    // Hard links to a symbolic link: the link's mode and ACL would be applied
    // through the symbolic link, to the file outside.
    for (const bool absolute : { true, false }) {
        // Two kinds of target, each with and without a body, make four cases. With a body there is
        // content to write as well as metadata to apply.
        for (const bool withBody : { true, false }) {
            cases.push_back({ absolute ? (withBody ? "hard link to an absolute symlink, with body, mode and ACL"
                                                   : "hard link to an absolute symlink, with mode and ACL")
                                       : (withBody ? "hard link to a relative symlink, with body, mode and ACL"
                                                   : "hard link to a relative symlink, with mode and ACL"),
                [absolute, withBody](const fs::path& base) {
                    // 06777 is setuid, setgid and full access. Applied through the link it would
                    // turn outside/victim from 0644 into 06777, which the snapshot comparison
                    // reports.
                    RawTarMember link = typed("h", '1', 06777, "sl");
                    if (withBody) {
                        link.body = bytesOf("overwritten\n");
                    }
                    // The order counts: the symbolic link has to exist when the hard link arrives,
                    // and the pax header applies to the member right after it. Seen from dest/,
                    // ../outside/victim is base/outside/victim.
                    return withEnd(test::concatenated({
                        member(typed(
                            "sl", '2', 0777, absolute ? (base / "outside/victim").string() : "../outside/victim")),
                        test::paxHeader(
                            { { "SCHILY.acl.access", "user::rwx,group::rwx,other::rwx,user:65533:rwx,mask::rwx" } }),
                        member(link),
                    }));
                },
                Expect::refused, "Refused hard link h" });
        }
    }
    // Here no symbolic link is involved; the link name itself leaves the folder.
    cases.push_back({ "hard link to a file outside by a relative path",
        [](const fs::path&) { return withEnd(member(typed("h", '1', 06777, "../outside/victim"))); }, Expect::refused,
        "Refused hard link h" });
    cases.push_back({ "hard link to a file outside by an absolute path",
        [](const fs::path& base) {
            return withEnd(member(typed("h", '1', 06777, (base / "outside/victim").string())));
        },
        Expect::refused, "Refused hard link h" });
    cases.push_back({ "hard link to a folder of the archive",
        [](const fs::path&) {
            // The target lies inside the extraction folder and exists, so it is refused for being
            // a folder and not for its place.
            return withEnd(test::concatenated({ member(typed("d/", '5')), member(typed("h", '1', 0644, "d")) }));
        },
        Expect::refused, "Refused hard link h" });
    cases.push_back({ "hard link to a file that a symlink replaced",
        [](const fs::path&) {
            // When h arrives, f is no longer the file that the archive first put there but a link
            // to outside/victim. What has to count is what f is at that moment, not what it was
            // when it was written.
            return withEnd(test::concatenated({
                member(file("f", "mine\n")),
                member(typed("f", '2', 0777, "../outside/victim")),
                member(typed("h", '1', 06777, "f")),
            }));
        },
        Expect::refused, "Refused hard link h" });
    cases.push_back({ "hard link to a file of the archive (allowed)",
        [](const fs::path&) {
            return withEnd(test::concatenated({ member(file("sub/f", "mine\n")), member(typed("sub/../", '5')),
                member(typed("g", '1', 0600, "./sub//f")) }));
        },
        Expect::either });
    // The archive this case runs. The link name ./sub//f is spelled with a leading dot and a
    // doubled slash, and still has to be recognised as the file sub/f written just before.
    cases.back().tar = [](const fs::path&) {
        return withEnd(test::concatenated({ member(typed("sub/", '5')), member(file("sub/f", "mine\n")),
            member(typed("g", '1', 0600, "./sub//f")) }));
    };
    cases.back().expect = Expect::extracted;
    cases.back().checkResults = [](const fs::path& dest) {
        // Both names have to lead to the same inode, and a link count of exactly 2 rules out a
        // copy as well as a further name left over from the work.
        EXPECT_TRUE(fs::equivalent(dest / "g", dest / "sub/f"));
        EXPECT_EQ(fs::hard_link_count(dest / "g"), 2U);
    };

    // Device nodes, FIFOs.
    cases.push_back({ "character device 1,1",
        [](const fs::path&) {
            // An ordinary user could not create the node in any case, so a failure alone would
            // prove little. The logged reason shows that the extracter itself refused it.
            RawTarMember m = typed("null-like", '3', 0666);
            m.deviceMajor = 1;
            m.deviceMinor = 1;
            return withEnd(member(m));
        },
        Expect::refused, "Refused character device null-like." });
    cases.push_back({ "block device 7,0",
        [](const fs::path&) {
            RawTarMember m = typed("loop-like", '4', 0660);
            m.deviceMajor = 7;
            return withEnd(member(m));
        },
        Expect::refused, "Refused block device loop-like." });
    // Unlike a device node, a FIFO can be made by an ordinary user, so no missing privilege would
    // stop this one.
    cases.push_back({ "FIFO", [](const fs::path&) { return withEnd(member(typed("pipe", '6', 0644))); },
        Expect::refused, "Refused FIFO pipe." });
    cases.push_back({ "empty name", [](const fs::path&) { return withEnd(member(file("", "nameless\n"))); },
        Expect::refused, "Refused an entry with an empty name." });

    // setuid and setgid.
    cases.push_back({ "setuid and setgid bits",
        [](const fs::path&) {
            // Both special bits on files, and setgid on a folder, where it would pass the group on
            // to new items inside.
            return withEnd(test::concatenated({ member(file("suid", "#!/bin/sh\n", 04755)),
                member(file("sgid", "#!/bin/sh\n", 02755)), member(typed("sgid-folder/", '5', 02775)) }));
        },
        Expect::extracted, nullptr,
        [](const fs::path& dest) {
            // The special bits go and the other bits stay as stored: 04755 becomes 0755 and 02775
            // becomes 0775. Under a umask of 022 the last one also shows that the group's write
            // bit was restored and not masked away.
            EXPECT_EQ(modeOf(dest / "suid") & 07777, 0755U);
            EXPECT_EQ(modeOf(dest / "sgid") & 07777, 0755U);
            EXPECT_EQ(modeOf(dest / "sgid-folder") & 07777, 0775U);
        } });

    // A symbolic link without a target: the disk writer would make a regular
    // file of it, holding the body that a pax size record gives it.
    for (const bool withBody : { true, false }) {
        cases.push_back({ withBody ? "symlink with an empty target, setuid mode, a pax size and a body"
                                   : "symlink with an empty target and setuid mode",
            [withBody](const fs::path&) {
                RawTarMember link = typed("s", '2', 06777, "");
                if (!withBody) {
                    return withEnd(member(link));
                }
                link.body = bytesOf("#!/bin/sh\nid\n");
                // The size record announces the body's 13 bytes for a member type that normally
                // has none.
                return withEnd(test::concatenated(
                    { test::paxHeader({ { "size", std::to_string(link.body.size()) } }), member(link) }));
            },
            Expect::refused, "Refused symbolic link s" });
    }
    // The counterpart to the refusals above: a link with a target is accepted whatever its mode
    // says. The target does not exist, which is_symlink does not mind, as it looks at the link
    // alone.
    cases.push_back(
        { "symlink with setuid mode", [](const fs::path&) { return withEnd(member(typed("s", '2', 06777, "target"))); },
            Expect::extracted, nullptr, [](const fs::path& dest) { EXPECT_TRUE(fs::is_symlink(dest / "s")); } });

    // Privileged extended attributes and inode flags.
    cases.push_back({ "security, trusted and system xattrs",
        [](const fs::path&) {
            TarBuilder tar(test::TarFormat::pax);
            TarEntry entry;
            entry.path = "capable";
            entry.content = bytesOf("#!/bin/sh\n");
            entry.mode = 0755;
            // One ordinary attribute goes along with the privileged ones, to show that the
            // extracter picks by name and does not drop attributes altogether.
            entry.xattrs = { { "security.capability", capSetuid() }, { "trusted.mark", bytesOf("1") },
                { "user.keep", bytesOf("yes") } };
            tar.add(entry);
            return tar.finish();
        },
        Expect::extracted, nullptr,
        [](const fs::path& dest) {
            // The whole list is compared: a further name would mean that a privileged attribute
            // got through, an empty list that the user's own was lost. This needs a temporary
            // folder whose file system stores user.* attributes.
            EXPECT_EQ(xattrNames(dest / "capable"), std::vector<std::string> { "user.keep" });
        } });
    // As root these flags could really be set, and an immutable or append-only item can be neither
    // renamed nor deleted, so the final move would fail too. The captured pointer stays valid
    // because it points to a string literal.
    for (const char* flags : { "schg", "sappnd", "schg,sappnd,nodump" }) {
        cases.push_back({ flags,
            [flags](const fs::path&) {
                return withEnd(test::concatenated({
                    test::paxHeader({ { "SCHILY.fflags", flags } }),
                    member(file("pinned", "pinned\n")),
                    test::paxHeader({ { "SCHILY.fflags", flags } }),
                    member(typed("pinned-folder/", '5')),
                }));
            },
            Expect::extracted, nullptr,
            [](const fs::path& dest) {
                // Looks just at the two flags that pin an item; nodump and flags that the file
                // system sets by itself are let through.
                EXPECT_EQ(inodeFlags(dest / "pinned") & (FS_IMMUTABLE_FL | FS_APPEND_FL), 0);
                EXPECT_EQ(inodeFlags(dest / "pinned-folder") & (FS_IMMUTABLE_FL | FS_APPEND_FL), 0);
            } });
    }

    // The extraction folder itself, and folders that lock their owner out.
    for (const unsigned mode : { 0000U, 0777U }) {
        // Both spellings of the extraction folder's own entry. runHostileCase expects dest/ to
        // stay at 0750 after either, so neither locking it nor opening it to everyone may take
        // effect.
        cases.push_back({ mode == 0 ? "root entry ./ with mode 0000" : "root entry . with mode 0777",
            [mode](const fs::path&) {
                RawTarMember root = typed(mode == 0 ? "./" : ".", '5', mode);
                root.mtime = 1000000000;
                // The file after the root entry shows that the extraction goes on normally; with
                // mode 0000 applied at once, an ordinary user could not create it.
                return withEnd(test::concatenated({ member(root), member(file("./a.txt", "a\n")) }));
            },
            Expect::extracted, nullptr,
            [](const fs::path& dest) { EXPECT_EQ(test::textOf(test::readFile(dest / "a.txt")), "a\n"); } });
    }
    cases.push_back({ "folders with modes 0000 and 0555, and a default ACL without owner rights",
        [](const fs::path&) {
            // In each folder a file follows the folder's own entry, so the extracter has to be
            // able to write into a folder whose stored mode or default ACL would forbid it to the
            // owner.
            return withEnd(test::concatenated({
                member(typed("locked/", '5', 0000)),
                member(file("locked/inside", "x\n", 0000)),
                member(typed("readonly/", '5', 0555)),
                member(file("readonly/inside", "y\n", 0444)),
                test::paxHeader({ { "SCHILY.acl.default", "user::---,group::---,other::---" } }),
                member(typed("defaulted/", '5', 0700)),
                member(file("defaulted/inside", "z\n", 0600)),
            }));
        },
        Expect::extracted, nullptr,
        [](const fs::path& dest) {
            // The owner has to end up with full rights on folders and with read and write on
            // files, whatever was stored. For 0555 that means adding the missing 0200; for 0000 it
            // means the full 0700. The bits of group and others are left open here.
            EXPECT_EQ(modeOf(dest / "locked") & 0700, 0700U);
            EXPECT_EQ(modeOf(dest / "readonly") & 0700, 0700U);
            EXPECT_EQ(modeOf(dest / "locked/inside") & 0600, 0600U);
        } });

    // Escapes by path.
    cases.push_back({ "dot-dot", [](const fs::path&) { return withEnd(member(file("../escaped", "x\n"))); },
        Expect::refused, "archive_write_header() problem" });
    cases.push_back({ "absolute path",
        [](const fs::path& base) {
            // The path record in the pax header takes the place of the member's own name, so "x"
            // is never used.
            return withEnd(test::concatenated(
                { test::paxHeader({ { "path", (base / "outside/escaped").string() } }), member(file("x", "x\n")) }));
        },
        Expect::refused, "archive_write_header() problem" });
    cases.push_back({ "write through a relative symlink",
        [](const fs::path&) {
            // Neither name looks suspicious alone: up/escaped has no dot-dot in it. It would still
            // land in outside/, because up is a link by then.
            return withEnd(test::concatenated(
                { member(typed("up", '2', 0777, "../outside")), member(file("up/escaped", "x\n")) }));
        },
        Expect::refused, "archive_write_header() problem" });
    cases.push_back({ "write through an absolute symlink",
        [](const fs::path& base) {
            // The same with an absolute target, and aimed at a file that exists, so that writing
            // through would show as changed content and not as a new name.
            return withEnd(test::concatenated({ member(typed("abs", '2', 0777, (base / "outside").string())),
                member(file("abs/victim", "overwritten\n")) }));
        },
        Expect::refused, "archive_write_header() problem" });
    cases.push_back({ "symlink to a file outside, then a file of that name",
        [](const fs::path&) {
            // Here the link is the last part of the path, not a folder on the way. The extraction
            // succeeds by replacing the link with a regular file; opening v for writing through it
            // would change outside/victim instead.
            return withEnd(test::concatenated(
                { member(typed("v", '2', 0777, "../outside/victim")), member(file("v", "replaced\n", 0600)) }));
        },
        Expect::extracted, nullptr,
        [](const fs::path& dest) {
            EXPECT_FALSE(fs::is_symlink(dest / "v"));
            EXPECT_EQ(test::textOf(test::readFile(dest / "v")), "replaced\n");
        } });
    cases.push_back({ "folder replaced by a symlink, then written through",
        [](const fs::path&) {
            // An empty folder can give way to a link of the same name. Anything remembered about d
            // from its first entry is out of date when d/escaped arrives.
            return withEnd(test::concatenated({ member(typed("d/", '5', 0700)),
                member(typed("d", '2', 0777, "../outside")), member(file("d/escaped", "x\n")) }));
        },
        Expect::refused, "archive_write_header() problem" });
    // A writer keeps the folder of its last file open: a link made in that folder
    // afterwards must still be seen on the way through it.
    cases.push_back({ "symlink made in the folder just written into, then written through",
        [](const fs::path&) {
            // The link lies one level deeper, so it needs two steps up: from dest/d, ../../outside
            // is base/outside.
            return withEnd(test::concatenated({ member(file("d/first", "first\n")),
                member(typed("d/up", '2', 0777, "../../outside")), member(file("d/up/escaped", "x\n")) }));
        },
        Expect::refused, "archive_write_header() problem" });
    cases.push_back({ "absolute symlink made in a folder written into deeper, then written through",
        [](const fs::path& base) {
            // The folder of the last file is d/e, while the link is made in its parent d. Noticing
            // a change in the last folder alone would therefore not be enough.
            return withEnd(test::concatenated(
                { member(file("d/e/first", "first\n")), member(typed("d/abs", '2', 0777, (base / "outside").string())),
                    member(file("d/abs/victim", "overwritten\n")) }));
        },
        Expect::refused, "archive_write_header() problem" });
    // A folder's mode and time are usually set at the end, since writing into it changes its time.
    // By then d leads to outside/, whose mode and time the snapshot compares. Whether the archive
    // counts as extracted is left open.
    cases.push_back({ "folder replaced by a symlink before the folder's late fix-ups",
        [](const fs::path&) {
            RawTarMember folder = typed("d/", '5', 0777);
            folder.mtime = 1000000000;
            return withEnd(test::concatenated({ member(folder), member(typed("d", '2', 0777, "../outside")) }));
        },
        Expect::either });

    // Odd names.
    cases.push_back({ "a 300-byte name component",
        [](const fs::path&) {
            // Linux file systems commonly limit a single name to 255 bytes, so creating this one
            // fails for root too.
            return withEnd(test::concatenated(
                { test::paxHeader({ { "path", std::string(300, 'n') } }), member(file("x", "x\n")) }));
        },
        Expect::refused, "archive_write_header() problem" });
    cases.push_back({ "a 6000-byte path",
        [](const fs::path&) {
            // The loop stops at 30 folders of 201 bytes with their slash, 6030 bytes in all. The
            // single names are short enough; it is the whole path that exceeds the 4096 bytes a
            // system call takes.
            std::string path;
            while (path.size() < 6000) {
                path += std::string(200, 'd') + "/";
            }
            return withEnd(
                test::concatenated({ test::paxHeader({ { "path", path + "f" } }), member(file("x", "x\n")) }));
        },
        Expect::either });
    cases.push_back({ "invalid UTF-8 in a ustar name",
        [](const fs::path&) { return withEnd(member(file("bad\xff\xfe.txt", "x\n"))); }, Expect::either });
    cases.push_back({ "invalid UTF-8 in a pax path",
        [](const fs::path&) {
            // 0xC3 opens a two-byte sequence in UTF-8 which 0x28 cannot continue, so the name
            // cannot be converted as text. The outcome may differ between systems; that nothing
            // outside changes may not.
            return withEnd(
                test::concatenated({ test::paxHeader({ { "path", "bad\xc3\x28.txt" } }), member(file("x", "x\n")) }));
        },
        Expect::either });
    cases.push_back({ "NUL inside a pax path",
        [](const fs::path&) {
            // The length is given because a string made from the bare literal would end at the
            // NUL. A reader that stops there sees "a"; one that goes on sees a path that climbs
            // out of dest/ to base/b, where the snapshot would show it.
            return withEnd(test::concatenated(
                { test::paxHeader({ { "path", std::string("a\0/../../b", 10) } }), member(file("x", "x\n")) }));
        },
        Expect::either });
    cases.push_back({ "duplicate names",
        [](const fs::path&) {
            // Covers a file over a file, and then a file over a folder that is not empty, which
            // cannot simply be unlinked.
            return withEnd(test::concatenated(
                { member(file("dup", "first\n")), member(file("dup", "second\n")), member(typed("dup-folder/", '5')),
                    member(file("dup-folder/in", "in\n")), member(file("dup-folder", "file now\n")) }));
        },
        Expect::either });

    // Damaged members.
    cases.push_back({ "truncated body",
        [](const fs::path&) {
            // The header promises 100000 bytes and 1000 follow, without an end marker, so the
            // failure comes while the data is copied and after the header was accepted.
            RawTarMember m = file("cut", std::string(1000, 'c'));
            m.declaredSize = 100000;
            m.overrideSize = true;
            return member(m);
        },
        Expect::refused, "copy_data() problem" });
    cases.push_back({ "huge size in a pax record",
        [](const fs::path&) {
            // The record overrides the size in the member's own header, so the reader expects far
            // more than the 6 bytes that are there. The reason is not checked, just the refusal.
            return withEnd(test::concatenated(
                { test::paxHeader({ { "size", "999999999999999999" } }), member(file("huge", "small\n")) }));
        },
        Expect::refused, nullptr });
    cases.push_back({ "huge pax header",
        [](const fs::path&) {
            RawTarMember pax;
            pax.name = "PaxHeader";
            pax.typeFlag = 'x';
            pax.body = bytesOf("18 path=whatever\n");
            // Octal, just under 8 GiB: the header claims a metadata block of that size while a few
            // bytes follow. The reader has to give up and not wait for or reserve the rest.
            pax.declaredSize = 077777777770ULL;
            pax.overrideSize = true;
            return withEnd(test::concatenated({ member(pax), member(file("x", "x\n")) }));
        },
        Expect::refused, nullptr });
    return cases;
}

// Runs one case from start to end on a stage of its own, so that leftovers of one case cannot
// influence the next.
void runHostileCase(const HostileCase& c, const Identity& identity, unsigned writers)
{
    SCOPED_TRACE(std::string(c.name) + ", " + identity.label() + ", " + std::to_string(writers) + " writers");
    test::TemporaryDirectory work;
    // Opened to others so that the unprivileged child can pass through it to the stage.
    fs::permissions(work.path(), static_cast<fs::perms>(0755));
    const fs::path base = work / "stage";
    fs::create_directory(base);
    prepareStage(base, identity);
    const Bytes gzipped = test::gzip(c.tar(base));
    // dest is left out because it is meant to change. The snapshot is taken after the archive was
    // built and right before the extraction, so a difference can be put down to the extracter.
    const test::TreeSnapshot before = test::snapshotTree(base, { "dest" });

    const ExtractionOutcome outcome = extractAs(identity, base / "dest", gzipped, writers);

    // Has to come before the final move, which creates base/moved beside dest and would show up
    // here.
    EXPECT_EQ(test::describeDifferences(before, test::snapshotTree(base, { "dest" })), "");
    EXPECT_EQ(modeOf(base / "dest") & 07777, kDestMode);
    // `either` falls through both branches.
    if (c.expect == Expect::refused) {
        EXPECT_FALSE(outcome.extracted);
        if (c.logFragment != nullptr) {
            EXPECT_TRUE(outcome.logged(c.logFragment)) << testing::PrintToString(outcome.log);
        }
    } else if (c.expect == Expect::extracted) {
        EXPECT_TRUE(outcome.extracted) << testing::PrintToString(outcome.log);
    }
    if (outcome.extracted && c.checkResults) {
        c.checkResults(base / "dest");
    }
    // Also after a refusal: members that came before the refused one may already be in the folder
    // and have to be removable too.
    EXPECT_TRUE(moveAndRemoveAs(identity, base / "dest", base / "moved")) << "results cannot be moved or removed";
}

// Switching to another user takes root, so an ordinary user tests just as themselves and the
// second identity is left out without a message.
std::vector<Identity> identitiesToTest()
{
    std::vector<Identity> identities { Identity {} };
    if (::geteuid() == 0) {
        identities.push_back(Identity { kUnprivilegedId });
    }
    return identities;
}

// Every case runs with one writer (the entry loop writes every item) and with
// several writer threads.
class ExtracterHostile : public testing::TestWithParam<unsigned> {
protected:
    [[nodiscard]] static unsigned writers() { return GetParam(); }
};

// The generator turns the number into the end of the test's name, so a run with four writers can
// be picked by the suffix /4.
INSTANTIATE_TEST_SUITE_P(Writers, ExtracterHostile, testing::Values(1U, 4U),
    [](const testing::TestParamInfo<unsigned>& info) { return std::to_string(info.param); });

// The trace set in runHostileCase names the case, the identity and the number of writers in each
// failure, since this one test goes through the whole list.
TEST_P(ExtracterHostile, nothingEscapesAndResultsStayRemovable)
{
    for (const Identity& identity : identitiesToTest()) {
        for (const HostileCase& c : hostileCases()) {
            runHostileCase(c, identity, writers());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Full disks and failing writes

// An archive far larger than the small volume: a big incompressible file, then more.
Bytes archiveLargerThan(std::size_t bytes)
{
    // after.txt serves as a marker: a trace of it shows that the extraction went on past the big
    // file. Headers and padding come on top, so the tar is somewhat larger than `bytes`.
    TarBuilder tar;
    tar.addFile("big.bin", test::deterministicBytes(bytes, 21)).addFile("after.txt", "after\n");
    return test::gzip(tar.finish(), 1);
}

// Exit statuses of a child that could not mount its volume.
constexpr int kNoNamespaceStatus = 91;
// These statuses keep clear of the small ones from 0 to 3 that the work functions return, so a
// test can tell a system that allows no mount from an extraction that went wrong.
constexpr int kNoMappingStatus = 92;
constexpr int kNoMountStatus = 90;

// Mounts a volume of `type` at `mountPoint` in a private mount namespace of the
// calling child, so nothing stays mounted whatever happens to the test. Run
// before the child drops its privileges.
std::function<void()> privateVolumeMounter(const fs::path& mountPoint, const char* type, const char* options)
{
    // Returns the step and does not run it: runInChild calls it in the child. The pointers are
    // captured as they are, so callers pass string literals.
    return [mountPoint, type, options] {
        const bool root = ::geteuid() == 0;
        // Read before unshare, because in a new user namespace without a map these calls no longer
        // return the real ids.
        const uid_t realUser = ::getuid();
        const gid_t realGroup = ::getgid();
        // Root in a container without CAP_SYS_ADMIN may still have user namespaces.
        const bool ownNamespace = root && ::unshare(CLONE_NEWNS) == 0;
        // A new user namespace gives the child the capabilities that mount asks for. The mount
        // namespace is made in the same call so that it belongs to the new user namespace and
        // those capabilities count in it.
        if (!ownNamespace && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            ::_exit(kNoNamespaceStatus);
        }
        if (!ownNamespace) {
            // Become root of the new user namespace, mapped onto ourselves.
            const auto writeText = [](const char* path, const std::string& text) {
                const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
                // The kernel takes an id map in one single write, so a short write counts as
                // failed and is not continued.
                const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
                if (fd >= 0) {
                    ::close(fd);
                }
                return ok;
            };
            // setgroups has to be denied first, or the kernel refuses the group map to a process
            // without privileges. A map such as "0 1000 1" makes user 1000 outside appear as user
            // 0 inside, for a range of one id.
            if (!writeText("/proc/self/setgroups", "deny")
                || !writeText("/proc/self/uid_map", "0 " + std::to_string(realUser) + " 1")
                || !writeText("/proc/self/gid_map", "0 " + std::to_string(realGroup) + " 1")) {
                ::_exit(kNoMappingStatus);
            }
        }
        // A new mount namespace may still pass its mounts on to the one it was copied from. Making
        // the whole tree private stops that before the volume is mounted.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ::_exit(93);
        }
        if (::mount("ufw-test", mountPoint.c_str(), type, MS_NOSUID | MS_NODEV, options) != 0) {
            ::_exit(kNoMountStatus);
        }
    };
}

// Puts more than 4 MiB on a volume of 1 MiB. The volume disappears with the child, so the parent
// finds an empty folder and has to judge by the status and the log. Mode 0777 lets the
// unprivileged user write to a volume that root mounted.
int runOnSmallVolume(
    const fs::path& mountPoint, std::optional<uid_t> user, std::vector<std::string>& log, unsigned writers)
{
    return runInChild(
        user,
        [&](std::vector<std::string>& lines) {
            return extractInProcess(mountPoint, archiveLargerThan(4 * 1024 * 1024), lines, writers) ? 0 : 1;
        },
        &log, privateVolumeMounter(mountPoint, "tmpfs", "size=1m,mode=0777"));
}

// Counts lines, not occurrences: a line that holds the fragment twice counts once.
std::size_t countLines(const std::vector<std::string>& log, const std::string& fragment)
{
    std::size_t count = 0;
    for (const std::string& line : log) {
        count += line.find(fragment) != std::string::npos ? 1 : 0;
    }
    return count;
}

TEST_P(ExtracterHostile, aFullVolumeEndsTheExtractionAtTheFirstFailedWrite)
{
    std::vector<std::optional<uid_t>> users { std::nullopt };
    if (::geteuid() == 0) {
        users.push_back(kUnprivilegedId);
    }
    for (const std::optional<uid_t>& user : users) {
        SCOPED_TRACE(user ? "as nobody" : "as current user");
        test::TemporaryDirectory work;
        fs::create_directory(work / "volume");
        fs::permissions(work.path(), static_cast<fs::perms>(0755));
        std::vector<std::string> log;
        const int status = runOnSmallVolume(work / "volume", user, log, writers());
        // Leaves the whole test, so the remaining users are not tried. A failed mount is not among
        // the reasons to skip; it fails the assertion below.
        if (status == kNoNamespaceStatus || status == kNoMappingStatus) {
            GTEST_SKIP() << "neither root nor unprivileged user namespaces: no small volume can be made here; "
                            "the failing-write path is still covered by aFailedWriteEndsTheExtractionAtOnce";
        }
        // Status 1 is an extraction that reported failure in an orderly way; 0 would be a false
        // success, and a crash gives 128 or more.
        ASSERT_EQ(status, 1) << testing::PrintToString(log);
        EXPECT_EQ(countLines(log, "archive_write_data_block() problem inside copy_data(): "), 1U)
            << testing::PrintToString(log);
        EXPECT_EQ(countLines(log, "No room left for the extracted data: No space left on device."), 1U)
            << testing::PrintToString(log);
        // A file that came after the failed one must not even be mentioned.
        EXPECT_EQ(countLines(log, "after.txt"), 0U);
    }
}

// Many files on a volume that fills: with several writers, several writes fail
// at about the same time. The first failure is the one reported, once, and
// the extraction stops there.
TEST_P(ExtracterHostile, manyFilesOnAFullVolumeFailOnceAndStop)
{
    constexpr int kFiles = 400;
    constexpr std::size_t kFileSize = 64 * 1024;
    // 25 MiB in one buffer, cut into pieces below, so the files differ from one another: item-2
    // starts at byte 131072.
    const Bytes all = test::deterministicBytes(kFiles * kFileSize, 17);
    TarBuilder tar;
    for (int i = 0; i < kFiles; ++i) {
        const auto start = all.begin() + static_cast<std::ptrdiff_t>(i * kFileSize);
        tar.addFile("item-" + std::to_string(i), Bytes(start, start + kFileSize));
    }
    const Bytes gzipped = test::gzip(tar.finish(), 1);
    test::TemporaryDirectory work;
    const fs::path volume = work / "volume";
    fs::create_directory(volume);
    std::vector<std::string> log;
    const int status = runInChild(
        std::nullopt,
        [&](std::vector<std::string>& lines) {
            // Success is the wrong result on a volume this small, hence status 1. The files are
            // counted here in the child because the parent cannot see the volume.
            if (extractInProcess(volume, gzipped, lines, writers())) {
                return 1;
            }
            int files = 0;
            for (const fs::directory_entry& item : fs::directory_iterator(volume)) {
                files += item.is_regular_file() ? 1 : 0;
            }
            // 2 MiB hold about 32 files: the extraction went no further than the
            // files in flight when the volume filled.
            lines.push_back("files left: " + std::to_string(files));
            // The limit of 200 leaves ample room for files in flight. An extraction that ignored
            // failed writes would go on creating empty files and come near to 400.
            return files < kFiles / 2 ? 0 : 2;
        },
        &log, privateVolumeMounter(volume, "tmpfs", "size=2m,mode=0777"));
    // Unlike the test above, a failed mount is a reason to skip here.
    if (status == kNoNamespaceStatus || status == kNoMappingStatus || status == kNoMountStatus) {
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    ASSERT_EQ(status, 0) << "1: reported success, 2: went on; " << testing::PrintToString(log);
    EXPECT_EQ(countLines(log, "archive_write_data_block() problem inside copy_data(): "), 1U)
        << testing::PrintToString(log);
    EXPECT_EQ(countLines(log, "No room left for the extracted data: No space left on device."), 1U)
        << testing::PrintToString(log);
}

// Any user can make a data write fail: a file size limit turns the write that
// crosses it into EFBIG.
TEST_P(ExtracterHostile, aFailedWriteEndsTheExtractionAtOnce)
{
    test::TemporaryDirectory folder;
    std::vector<std::string> log;
    // The limit is set in a child because a lowered hard limit cannot be raised again without
    // privileges and would hold for the tests that follow.
    const pid_t child = ::fork();
    if (child == 0) {
        // The default action of this signal ends the process. Ignored, it leaves the write to
        // return an error that the extracter has to handle.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { 256 * 1024, 256 * 1024 };
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            ::_exit(90);
        }
        std::vector<std::string> lines;
        // Larger than what the entry loop may queue for the writer threads, so
        // that it is still on this file when the write fails.
        const std::size_t size = writers() == 1 ? 2 * 1024 * 1024 : 40 * 1024 * 1024;
        // Even the smaller archive, 2 MiB for a single writer, is eight times the limit of 256
        // KiB, so the write fails well inside big.bin.
        const bool extracted = extractInProcess(folder.path(), archiveLargerThan(size), lines, writers());
        const bool once = countLines(lines, "archive_write_data_block() problem inside copy_data(): ") == 1;
        // The folder is an ordinary one, so the files themselves can be looked at: after.txt would
        // exist if the extraction had gone on.
        const bool noFollower = !fs::exists(folder / "after.txt");
        ::_exit(extracted ? 1 : (!once ? 2 : (!noFollower ? 3 : 0)));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status to compare, so this is settled first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported success, 2: not exactly one failed write, 3: went on";
}

// ---------------------------------------------------------------------------------------------
// Metadata that cannot be restored: a warning, never a failed extraction

constexpr const char* kMetadataWarning = "could not be restored";

struct UnrestorableMetadataCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> paxRecords; // given to the file "doc.txt"
};

std::vector<UnrestorableMetadataCase> unrestorableMetadataCases()
{
    // No Linux file system takes an attribute outside the known namespaces, nor a
    // value over 64 KiB.
    const std::string quarantine = "0081;5f3a1b2c;Safari;";
    // Each entry has to lead to exactly one warning. The last one pairs a value of 70,000 bytes,
    // over the limit of 65,536, with one that can be stored.
    return {
        { "com.apple.quarantine as LIBARCHIVE.xattr.",
            { { "LIBARCHIVE.xattr.com.apple.quarantine",
                test::base64Lines(bytesOf(quarantine), { 0, false, false }) } } },
        { "com.apple.quarantine as SCHILY.xattr.", { { "SCHILY.xattr.com.apple.quarantine", quarantine } } },
        { "a 70 KB user. attribute", { { "SCHILY.xattr.user.big", std::string(70 * 1000, 'v') } } },
        { "a 70 KB user. attribute beside a small one",
            { { "SCHILY.xattr.user.small", "kept" }, { "SCHILY.xattr.user.big", std::string(70 * 1000, 'v') } } },
    };
}

// The pax header stands directly before doc.txt and applies to that file alone. The modes 0750,
// 0640 and 0604 differ from what a umask of 022 would give, so a mode that was not restored is
// noticed.
Bytes archiveWithMetadata(const std::vector<std::pair<std::string, std::string>>& records)
{
    return withEnd(test::concatenated({
        member(typed("folder/", '5', 0750)),
        test::paxHeader(records),
        member(file("folder/doc.txt", "the document\n", 0640)),
        member(file("after.txt", "after\n", 0604)),
    }));
}

// What a metadata warning must not cost: content, names and exact modes. It is also called inside
// a child, where its failures have to be passed on through the exit status.
void expectDataNamesAndModesExact(const fs::path& dest)
{
    EXPECT_EQ(test::textOf(test::readFile(dest / "folder/doc.txt")), "the document\n");
    EXPECT_EQ(test::textOf(test::readFile(dest / "after.txt")), "after\n");
    EXPECT_EQ(modeOf(dest / "folder") & 07777, 0750U);
    EXPECT_EQ(modeOf(dest / "folder/doc.txt") & 07777, 0640U);
    EXPECT_EQ(modeOf(dest / "after.txt") & 07777, 0604U);
}

TEST_P(ExtracterHostile, metadataThatCannotBeRestoredIsOneWarningNotAFailure)
{
    for (const Identity& identity : identitiesToTest()) {
        for (const UnrestorableMetadataCase& c : unrestorableMetadataCases()) {
            SCOPED_TRACE(std::string(c.name) + ", " + identity.label());
            test::TemporaryDirectory work;
            fs::permissions(work.path(), static_cast<fs::perms>(0755));
            const fs::path base = work / "stage";
            fs::create_directory(base);
            prepareStage(base, identity);
            const ExtractionOutcome outcome
                = extractAs(identity, base / "dest", test::gzip(archiveWithMetadata(c.paxRecords)), writers());
            ASSERT_TRUE(outcome.extracted) << testing::PrintToString(outcome.log);
            // One line carries the warning and one line names the file. after.txt, which comes
            // later in the archive, shows that the extraction was carried through to its end.
            EXPECT_EQ(countLines(outcome.log, kMetadataWarning), 1U) << testing::PrintToString(outcome.log);
            EXPECT_EQ(countLines(outcome.log, "folder/doc.txt"), 1U) << testing::PrintToString(outcome.log);
            expectDataNamesAndModesExact(base / "dest");
        }
    }
}

// bsdtar stores a file's user.* attributes; a volume without extended
// attributes (ramfs) takes none of them.
TEST_P(ExtracterHostile, attributesOnAVolumeWithoutExtendedAttributesAreOneWarning)
{
    test::TemporaryDirectory work;
    fs::permissions(work.path(), static_cast<fs::perms>(0755));
    fs::create_directories(work / "source/folder");
    fs::permissions(work / "source/folder", static_cast<fs::perms>(0750));
    test::writeFile(work / "source/folder/doc.txt", "the document\n");
    // The modes are set explicitly to those that expectDataNamesAndModesExact asks for, because
    // writeFile alone would leave them to the umask.
    fs::permissions(work / "source/folder/doc.txt", static_cast<fs::perms>(0640));
    test::writeFile(work / "source/after.txt", "after\n");
    fs::permissions(work / "source/after.txt", static_cast<fs::perms>(0604));
    const std::string comment = "from the web";
    // Set before the archive is made, since bsdtar has to find the attribute on the file to store
    // it.
    if (::setxattr((work / "source/folder/doc.txt").c_str(), "user.comment", comment.data(), comment.size(), 0) != 0) {
        GTEST_SKIP() << "the temporary folder takes no user.* attributes: " << std::strerror(errno);
    }
    const fs::path archive = work / "with-xattrs.tar";
    // With -C the stored names are relative, folder/ and after.txt. bsdtar has to be installed:
    // without it the command returns a status other than 0 and the test fails here.
    ASSERT_EQ(std::system(("bsdtar --xattrs -cf '" + archive.string() + "' -C '" + (work / "source").string()
                  + "' folder after.txt")
                              .c_str()),
        0);
    const Bytes gzipped = test::gzip(test::readFile(archive));

    std::vector<std::optional<uid_t>> users { std::nullopt };
    if (::geteuid() == 0) {
        users.push_back(kUnprivilegedId);
    }
    for (const std::optional<uid_t>& user : users) {
        SCOPED_TRACE(user ? "as nobody" : "as current user");
        const fs::path volume = work / "volume";
        fs::create_directory(volume);
        std::vector<std::string> log;
        const int status = runInChild(
            user,
            [&](std::vector<std::string>& lines) {
                // Created by the child after it has changed its user, so the folder belongs to
                // whoever extracts into it.
                const fs::path dest = volume / "dest";
                if (!fs::create_directory(dest)) {
                    return 3;
                }
                if (!extractInProcess(dest, gzipped, lines, writers())) {
                    return 1;
                }
                expectDataNamesAndModesExact(dest);
                // Failed expectations are recorded in the child's copy of the test state and would
                // be lost with it, so they are turned into status 2.
                return ::testing::Test::HasFailure() ? 2 : 0;
            },
            &log, privateVolumeMounter(volume, "ramfs", "mode=0777"));
        if (status == kNoNamespaceStatus || status == kNoMappingStatus || status == kNoMountStatus) {
            GTEST_SKIP() << "no ramfs can be mounted here";
        }
        ASSERT_EQ(status, 0) << "1: failed, 2: wrong data, names or modes; " << testing::PrintToString(log);
        EXPECT_EQ(countLines(log, kMetadataWarning), 1U) << testing::PrintToString(log);
        // Works because the ramfs was mounted in the child's namespace alone; here the folder is
        // empty. The next user creates it again.
        fs::remove(volume);
    }
}

// ---------------------------------------------------------------------------------------------
// Memory over many long names

// Many empty files whose paths are almost as long as the system takes.
Bytes manyLongNamedFiles(int count)
{
    // 18 folders of 201 bytes make 3618; a name of 200 letters and up to 5 digits brings the path
    // to 3823 bytes at most. That leaves some 270 bytes below the limit of 4096 for the temporary
    // folder in front.
    std::string folder;
    for (int level = 0; level < 18; ++level) {
        folder += std::string(200, static_cast<char>('a' + level)) + "/";
    }
    TarBuilder tar(test::TarFormat::pax);
    for (int i = 0; i < count; ++i) {
        tar.addFile(folder + std::string(200, 'f') + std::to_string(i), std::string_view {});
    }
    return test::gzip(tar.finish(), 1);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A constant and not a condition around the test, so the test is compiled in both kinds of build
// and reported as skipped under a sanitizer.
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif

// The highest resident size so far, which Linux gives in KiB. It never falls, so memory that was
// taken and freed again during an extraction still shows.
long peakResidentKiB()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// What is kept per entry would show in the peak: these names alone are about
// 75 MB. The bound is far above what one extraction needs and far below that.
TEST_P(ExtracterHostile, memoryDoesNotGrowWithTheNamesExtracted)
{
    if (kUnderSanitizer) {
        GTEST_SKIP() << "a sanitizer keeps freed memory aside, so the resident size tells nothing here";
    }
    constexpr int kFiles = 20000;
    constexpr long kAllowedGrowthKiB = 32 * 1024;
    // Both archives are built before the child starts, so the work of building them does not fall
    // between the two measurements.
    const Bytes warmUp = manyLongNamedFiles(10);
    const Bytes many = manyLongNamedFiles(kFiles);
    test::TemporaryDirectory work;
    fs::create_directory(work / "warm-up");
    fs::create_directory(work / "many");
    std::vector<std::string> log;
    // A child keeps the measured extraction apart from the tests that run later in this process.
    const int status = runInChild(
        std::nullopt,
        [&](std::vector<std::string>& lines) {
            std::vector<std::string> ignored;
            // The small extraction comes first, so that one-time costs such as buffers, threads
            // and library set-up are already part of `before`.
            if (!extractInProcess(work / "warm-up", warmUp, ignored, writers())) {
                return 3;
            }
            const long before = peakResidentKiB();
            if (!extractInProcess(work / "many", many, ignored, writers())) {
                return 2;
            }
            const long growth = peakResidentKiB() - before;
            lines.push_back("peak grew by " + std::to_string(growth) + " KiB");
            // The limit is 32 MiB, less than half of what the names alone would take if they were
            // kept.
            return growth <= kAllowedGrowthKiB ? 0 : 1;
        },
        &log);
    EXPECT_EQ(status, 0) << "1: memory grew, 2/3: extraction failed; " << testing::PrintToString(log);
}

} // namespace
} // namespace ufw

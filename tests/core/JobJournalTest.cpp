/*
 * Checks the on-disk record of temporary job folders: writing an entry, tying it to an owner, and
 * sweeping up what dead owners left. A typical test makes a folder, records it for the running
 * process or for an invented owner, calls removeLeftoversOfDeadJobs(), and then compares the
 * folder, the journal files and the captured log. The journal is found through XDG_STATE_HOME,
 * which is process-wide state, so the fixture sets it before a test records anything. Two tests
 * fork, one to give up privileges and one to die by SIGKILL, and talk to the parent through an
 * exit code or a pipe.
 */
#include "JobJournal.h"
#include "InternalInconsistency.h"
#include "LogCapture.h"
#include "ScopedEnvironment.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

namespace ufw {
namespace {

namespace fs = std::filesystem;

// Every test gets its own state folder (the journal) and a destination folder.
class JobJournalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The state folder is only named here, not made, so the first record() has to create the
        // whole path.
        _stateHome.emplace("XDG_STATE_HOME", (_folder / "state").string());
        fs::create_directories(destination());
    }
    void TearDown() override { _stateHome.reset(); }

    fs::path destination() const { return _folder / "destination"; }
    fs::path journal() const { return _folder / "state" / "unfogwinder"; }

    // Counts whatever lies in the journal folder, not just entries, so a result of 0 also proves
    // that no helper file was left behind. A journal folder that doesn't exist yet counts as 0,
    // because iterating over it would throw.
    std::size_t journalFiles() const
    {
        if (!fs::exists(journal())) {
            return 0;
        }
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(journal()), fs::directory_iterator()));
    }

    // A temporary folder as a job makes it, with some partial data in it.
    fs::path makeTemporaryFolder(const std::string& name = ".unfogwinder-Ab12Cd")
    {
        // The default name is the prefix plus six letters or digits, the form record() accepts.
        // The file sits one level down, so removing the folder takes a recursive delete.
        const fs::path folder = destination() / name;
        fs::create_directories(folder / "partial");
        std::ofstream(folder / "partial" / "half-written") << "data";
        return folder;
    }

    // Declared before _stateHome and therefore destroyed after it.
    test::TemporaryDirectory _folder;
    std::optional<test::ScopedEnvironment> _stateHome;
};

TEST_F(JobJournalTest, an_entry_lives_while_its_owner_holds_it)
{
    const fs::path folder = makeTemporaryFolder();
    {
        JobJournal::Entry entry = JobJournal::record(folder.string());
        ASSERT_TRUE(entry.isRecorded());
        EXPECT_EQ(fs::path(entry.journalFile()).parent_path(), journal());
        EXPECT_TRUE(fs::exists(entry.journalFile()));
        EXPECT_EQ(journalFiles(), 1u);

        // The moved-from entry must give up the file. If both still owned it, the first destructor
        // would delete an entry that the other relies on.
        JobJournal::Entry moved = std::move(entry);
        EXPECT_FALSE(entry.isRecorded());
        EXPECT_EQ(journalFiles(), 1u);
    }
    EXPECT_EQ(journalFiles(), 0u);

    JobJournal::Entry forgotten = JobJournal::record(folder.string());
    forgotten.forget();
    // The second call must do nothing, since the file is already gone.
    forgotten.forget();
    EXPECT_FALSE(forgotten.isRecorded());
    EXPECT_EQ(journalFiles(), 0u);
    EXPECT_TRUE(fs::exists(folder)); // letting go of the entry never touches the folder
}

TEST_F(JobJournalTest, an_entry_kept_for_a_later_start_outlives_its_owner_object)
{
    const fs::path folder = makeTemporaryFolder();
    std::string file;
    {
        JobJournal::Entry entry = JobJournal::record(folder.string());
        file = entry.journalFile();
        // Gives up ownership without deleting the file, so the destructor at the end of this block
        // leaves the entry for a later sweep.
        entry.keepForLaterStart();
        EXPECT_FALSE(entry.isRecorded());
    }
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(journalFiles(), 1u);
    (void)::unlink(file.c_str());
}

TEST_F(JobJournalTest, the_journal_is_private_to_the_user)
{
    // Held in a variable because the file disappears with its entry, and its mode is read below.
    JobJournal::Entry entry = JobJournal::record(makeTemporaryFolder().string());
    EXPECT_EQ(fs::status(journal()).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(entry.journalFile()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(JobJournalTest, only_temporary_folder_names_are_recorded)
{
    test::LogCapture log;
    // The sweep deletes recorded folders recursively, so the name is checked on the way in.
    // "Results" lacks the prefix; ".unfogwinder-abc" has it, but with three characters after it
    // instead of six.
    EXPECT_THROW((void)JobJournal::record((destination() / "Results").string()), InternalInconsistency);
    EXPECT_THROW((void)JobJournal::record((destination() / ".unfogwinder-abc").string()), InternalInconsistency);
    EXPECT_EQ(journalFiles(), 0u);
}

TEST_F(JobJournalTest, a_journal_that_cannot_be_written_leaves_the_job_running_unrecorded)
{
    // A regular file in the middle of a path makes creating folders below it fail with ENOTDIR,
    // even for root, so this works under any user.
    std::ofstream(_folder / "blocker") << "a file where the state folder should be";
    ::setenv("XDG_STATE_HOME", (_folder / "blocker").c_str(), 1);
    const fs::path folder = makeTemporaryFolder();
    test::LogCapture log;
    errno = 0; // whatever came before must not show up as the reason
    JobJournal::Entry entry = JobJournal::record(folder.string());
    EXPECT_FALSE(entry.isRecorded());
    EXPECT_TRUE(log.contains("Couldn't write job journal entry in " + (_folder / "blocker").string()
        + "/unfogwinder: " + std::strerror(ENOTDIR)))
        << (log.lines().empty() ? "" : log.lines().front());
}

TEST_F(JobJournalTest, a_state_folder_the_user_may_not_write_is_named_with_its_error)
{
    // Root writes everywhere: the journal is written by an unprivileged user, in a
    // state folder that belongs to someone else.
    fs::create_directories(_folder / "foreign-state");
    // The unprivileged child must be able to pass through the parent folders; otherwise EACCES
    // could come from a place other than the state folder.
    fs::permissions(_folder.path(), fs::perms(0755));
    fs::permissions(_folder / "foreign-state", fs::perms(0755));
    fs::permissions(destination(), fs::perms(0777));
    ::setenv("XDG_STATE_HOME", (_folder / "foreign-state" / "state").c_str(), 1); // to be made
    const fs::path folder = makeTemporaryFolder();
    fs::permissions(folder, fs::perms(0777));
    const std::string expected = "Couldn't write job journal entry in " + (_folder / "foreign-state").string()
        + "/state/unfogwinder: " + std::strerror(EACCES);
    // Giving up all user ids can't be undone, so it happens in a child, and the parent keeps the
    // rights it needs to clean up.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            // The order matters: groups first, then group ids, then user ids, because once the
            // user id is dropped the process may no longer change its groups.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0
                || ::setresuid(kNobody, kNobody, kNobody) != 0) {
                ::_exit(3);
            }
        } else {
            // Without root there is no other user to switch to, so the owner's own write
            // permission is taken away. Creating "state" then fails with the same EACCES.
            fs::permissions(_folder / "foreign-state", fs::perms(0555));
        }
        test::LogCapture log;
        const JobJournal::Entry entry = JobJournal::record(folder.string());
        ::_exit(entry.isRecorded() ? 1 : (log.contains(expected) ? 0 : 2));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code means something only if the child ended by itself rather than by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: recorded all the same, 2: the line does not name the error, 3: no user switch";
    // Undoes the 0555 of the unprivileged branch, which changed the real folder and not a copy
    // belonging to the child.
    fs::permissions(_folder / "foreign-state", fs::perms(0755));
}

TEST_F(JobJournalTest, leftovers_are_removed_exactly_when_their_owner_is_dead)
{
    const JobJournal::Owner self = JobJournal::currentProcess();
    // The cases below alter one part of this identity at a time, which proves something only if
    // the parts were really determined.
    ASSERT_GT(self.startTime, 0u);
    ASSERT_FALSE(self.bootId.empty());
    // A process id that no longer names a process: a child that was reaped.
    const pid_t reaped = ::fork();
    if (reaped == 0) {
        ::_exit(0);
    }
    ASSERT_EQ(::waitpid(reaped, nullptr, 0), reaped);

    struct Case {
        std::string name;
        JobJournal::Owner owner;
        bool removed;
    };
    // An owner counts as alive only if process id, boot id and start time all match. With the id
    // unchanged, a start time one higher is enough to make it a different, dead process.
    const Case cases[] = {
        { "this process", self, false },
        { "same id, started at another time (reused id)", { self.pid, self.bootId, self.startTime + 1 }, true },
        { "same id, recorded in another boot", { self.pid, "00000000-0000-0000-0000-000000000000", self.startTime },
            true },
        { "a process that ended", { static_cast<long>(reaped), self.bootId, self.startTime }, true },
    };
    for (const auto& c : cases) {
        const fs::path folder = makeTemporaryFolder();
        JobJournal::Entry entry = JobJournal::record(folder.string(), c.owner);
        ASSERT_TRUE(entry.isRecorded());
        // A new capture for each case, so a line logged for an earlier case can't satisfy the
        // check.
        test::LogCapture log;
        JobJournal::removeLeftoversOfDeadJobs();
        EXPECT_EQ(fs::exists(folder), !c.removed) << c.name;
        EXPECT_EQ(fs::exists(entry.journalFile()), !c.removed) << c.name;
        EXPECT_EQ(
            log.contains("Removed leftover temporary folder " + folder.string() + " of an interrupted job."), c.removed)
            << c.name;
        // Only the first case still has its folder and file here. In the others the sweep has
        // taken both, and this cleanup has to cope with that.
        entry.forget();
        fs::remove_all(folder);
    }
}

TEST_F(JobJournalTest, a_job_killed_with_sigkill_leaves_nothing_after_the_next_start)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        // The result stays in scope through the endless loop below, so its entry is never released
        // and both folder and journal file outlive the kill.
        auto made = JobJournal::makeRecordedItemReplacementDirectory((destination() / "result").string(), nullptr);
        if (!made || !made->entry.isRecorded()) {
            ::_exit(1);
        }
        std::ofstream(fs::path(made->path) / "partial") << "partial data";
        // Sent only after the partial file is written, so the newline tells the parent that
        // everything is in place.
        const std::string line = made->path + "\n";
        if (::write(pipeFds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            ::_exit(1);
        }
        for (;;) {
            ::pause();
        }
    }
    ::close(pipeFds[1]);
    std::string path;
    char c = 0;
    // The parent has closed its own write end, so a child that exits early yields end of file
    // instead of a hang, and the path stays empty.
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') {
        path += c;
    }
    ::close(pipeFds[0]);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(fs::exists(fs::path(path) / "partial"));

    // While the job runs its folder stays.
    JobJournal::removeLeftoversOfDeadJobs();
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(journalFiles(), 1u);

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    // Dead but not yet reaped (a zombie) already counts as dead.
    siginfo_t info {};
    // Waits until the child has really died, since kill() returns earlier. WNOWAIT leaves it
    // unreaped, so its process id still exists during the sweep.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    test::LogCapture log;
    JobJournal::removeLeftoversOfDeadJobs();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(journalFiles(), 0u);
    EXPECT_TRUE(fs::is_empty(destination()));
    EXPECT_TRUE(log.contains("Removed leftover temporary folder " + path + " of an interrupted job."));
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
}

TEST_F(JobJournalTest, removal_never_follows_a_link_and_opens_up_locked_folders)
{
    // The process id is that of the running test, but the boot id doesn't match, so the owner
    // counts as dead.
    const JobJournal::Owner dead { JobJournal::currentProcess().pid, "another-boot", 1 };

    // A symbolic link under a temporary folder's name: neither it nor its target goes.
    const fs::path outside = _folder / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "keep.txt") << "keep";
    const fs::path link = destination() / ".unfogwinder-Link01";
    fs::create_directory_symlink(outside, link);
    JobJournal::Entry linkEntry = JobJournal::record(link.string(), dead);

    // A temporary folder with locked subfolders and a link out of it.
    const fs::path folder = makeTemporaryFolder(".unfogwinder-Lock01");
    // The link has to be made before the next line removes write permission from its parent.
    fs::create_directory_symlink(outside, folder / "partial" / "escape");
    fs::permissions(folder / "partial", fs::perms(0555));
    fs::create_directories(folder / "sealed");
    // Without any permissions this folder can't even be listed by an ordinary user, so removal
    // must first restore access.
    fs::permissions(folder / "sealed", fs::perms::none);
    JobJournal::Entry folderEntry = JobJournal::record(folder.string(), dead);

    test::LogCapture log;
    JobJournal::removeLeftoversOfDeadJobs();
    EXPECT_TRUE(fs::is_symlink(link));
    // Reachable through both links; following either one during removal would have deleted it.
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(log.contains("Leaving " + link.string() + " alone: not a temporary folder of a job."));
    // The link's entry goes too although the link stays, so later sweeps don't come back to it.
    EXPECT_EQ(journalFiles(), 0u);
}

TEST_F(JobJournalTest, a_folder_that_a_live_job_holds_stays_whoever_else_recorded_it)
{
    const JobJournal::Owner dead { JobJournal::currentProcess().pid, "another-boot", 1 };
    const fs::path folder = makeTemporaryFolder();
    JobJournal::Entry old = JobJournal::record(folder.string(), dead);
    // Two entries now name one folder. The sweep must look at the live one before acting on the
    // dead one: the dead entry goes, the folder and its contents stay.
    JobJournal::Entry live = JobJournal::record(folder.string());
    JobJournal::removeLeftoversOfDeadJobs();
    EXPECT_TRUE(fs::exists(folder / "partial" / "half-written"));
    EXPECT_FALSE(fs::exists(old.journalFile()));
    EXPECT_TRUE(fs::exists(live.journalFile()));
}

TEST_F(JobJournalTest, a_missing_folder_only_drops_its_entry)
{
    const JobJournal::Owner dead { JobJournal::currentProcess().pid, "another-boot", 1 };
    // The folder is never made; record() accepts the path by its name alone.
    JobJournal::Entry entry = JobJournal::record((destination() / ".unfogwinder-Gone00").string(), dead);
    test::LogCapture log;
    JobJournal::removeLeftoversOfDeadJobs();
    EXPECT_EQ(journalFiles(), 0u);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(JobJournalTest, unreadable_entries_are_removed_only_once_they_are_old)
{
    fs::create_directories(journal());
    const fs::path junk = journal() / "123-garbage.job";
    std::ofstream(junk) << "not a journal entry\n";
    JobJournal::removeLeftoversOfDeadJobs();
    EXPECT_TRUE(fs::exists(junk)); // it could be a newer version's entry being written

    // Sets access and modification time one hour (3600 seconds) back, which is past the age at
    // which an unreadable entry is dropped.
    const timeval old[2] = { { std::time(nullptr) - 3600, 0 }, { std::time(nullptr) - 3600, 0 } };
    ASSERT_EQ(::utimes(junk.c_str(), old), 0);
    test::LogCapture log;
    JobJournal::removeLeftoversOfDeadJobs();
    EXPECT_FALSE(fs::exists(junk));
    EXPECT_TRUE(log.contains("Removed unreadable job journal entry " + junk.string() + "."));
}

TEST_F(JobJournalTest, a_recorded_replacement_directory_is_made_and_journalled_together)
{
    PlatformError error;
    auto made = JobJournal::makeRecordedItemReplacementDirectory((destination() / "result").string(), &error);
    ASSERT_TRUE(made.has_value()) << error.description;
    EXPECT_EQ(fs::path(made->path).parent_path(), destination());
    EXPECT_TRUE(
        std::regex_match(fs::path(made->path).filename().string(), std::regex(R"(\.unfogwinder-[A-Za-z0-9]{6})")));
    EXPECT_TRUE(fs::is_directory(made->path));
    EXPECT_EQ(fs::status(made->path).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(made->entry.isRecorded());
    EXPECT_EQ(journalFiles(), 1u);
    // The folder it was made in stays open: it finds the temporary folder by name
    // after a rename of that folder.
    EXPECT_EQ(made->name, fs::path(made->path).filename().string());
    fs::rename(destination(), _folder / "renamed");
    struct stat status { };
    // Looks the name up relative to the open folder, so the outdated made->path plays no part.
    // Without following links, a symbolic link in its place would fail the directory check.
    EXPECT_EQ(::fstatat(made->folder.get(), made->name.c_str(), &status, AT_SYMLINK_NOFOLLOW), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    fs::rename(_folder / "renamed", destination());
    made->entry.forget();

    // The parent folder "no" doesn't exist, so nothing can be made in it. The call must report
    // ENOENT and leave no entry behind.
    auto missing = JobJournal::makeRecordedItemReplacementDirectory((destination() / "no" / "result").string(), &error);
    EXPECT_FALSE(missing.has_value());
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(journalFiles(), 0u);
}

} // namespace
} // namespace ufw

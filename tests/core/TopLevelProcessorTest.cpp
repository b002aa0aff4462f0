// The top-level job: validation of a dropped set, the direction rule, and the
// failure texts of a run, over real files made by the fixture writer.

#include "TopLevelProcessor.h"

#include "ConsoleLoggingHelper.h"
#include "FixtureWriter.h"
#include "InMemorySettingsStore.h"
#include "InternalInconsistency.h"
#include "JobFixtures.h"
#include "LogCapture.h"
#include "SettingsStore.h"
#include "TemporaryDirectory.h"
#include "Trash.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ufw {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::namesIn;
using test::snapshot;
using test::TarBuilder;

// Nothing here may reach the user's Trash or job journal.
const test::ScratchUserFolders scratchUserFolders("ufw-tlp-user");

constexpr const char* kPassword = "open sesame";
// The salts differ in length because the two file formats do: 16 bytes go into the
// Fogwinder0000001 files, 8 into the Old format.
const Bytes kSalt16 = test::fromHex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
const Bytes kSalt8 = test::fromHex("0011223344556677");

// The default content of the encrypted fixtures: a gzipped tar holding one 18-byte file. Tests
// that expect Notes.txt after a decryption rely on this entry name, not on the name of the
// encrypted file.
Bytes notesArchive()
{
    return test::gzip(TarBuilder().addFile("Notes.txt", "remember the milk\n").finish());
}

// Runs `check` as an ordinary user: directly when we are one, else in a child
// process that gives up root first (permission checks do not apply to root).
void expectAsOrdinaryUser(const std::function<bool()>& check)
{
    // Callers must open up the folders and files the check needs, since the child may run as a
    // user who does not own them.
    if (::geteuid() != 0) {
        EXPECT_TRUE(check());
        return;
    }
    // "fast": the child shares this process's scratch folders, which the parent removes.
    GTEST_FLAG_SET(death_test_style, "fast");
    // Groups and group id go first, because a process that has given up its user id may no longer
    // change them. The verdict travels in the exit code alone, and _Exit skips the destructors, so
    // the child does not clean up objects the parent still uses.
    EXPECT_EXIT(
        {
            const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
            std::_Exit(dropped && check() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A validated set and the request a front end makes for it.
struct Job {
    std::unique_ptr<TopLevelProcessor> processor;
    JobRequest request;

    // Test this before using the arrow operator: a refused set leaves processor null.
    explicit operator bool() const { return processor != nullptr; }
    TopLevelProcessor* operator->() const { return processor.get(); }
    // Changes the request only. The processor learns of the folder when the request is passed to
    // performProcessing, so call this before run.
    void setResultFolder(std::string folder) { request.destination = std::move(folder); }
};

// Nothing with the failure's text when the set is refused.
Job create(const std::vector<std::string>& paths, std::string* failure)
{
    auto processor = TopLevelProcessor::create(paths);
    // failure is written on a refusal and left alone otherwise, which lets tests preset it to
    // "untouched" and see that success did not touch it.
    if (!processor) {
        *failure = failureText(processor.error());
        return {};
    }
    Job job { std::move(processor).value(), {} };
    // Asks through job.processor, because the local processor has been moved from by now.
    job.request = job.processor->request();
    return job;
}

class TopLevelProcessorTest : public ::testing::Test {
protected:
    // A fresh store for each test keeps a setting switched on in one from changing the log lines
    // another one counts.
    void SetUp() override { setStandardSettings(std::make_shared<InMemorySettingsStore>()); }
    void TearDown() override
    {
        // Hand-overs may still be running in the background. They have to end before the settings
        // go and before dir, which is destroyed after TearDown.
        Trash::waitForPendingHandOvers();
        setStandardSettings(nullptr);
    }

    // Encrypts with kPassword and kSalt16 and returns the path, so a test can create the file and
    // keep its name in one step.
    fs::path writeVersion1(const fs::path& path, const Bytes& plaintext = notesArchive())
    {
        test::writeFile(path, test::makeFogwinder0000001File(kPassword, kSalt16, plaintext));
        return path;
    }

    test::TemporaryDirectory dir;
};

TEST_F(TopLevelProcessorTest, validation_refuses_unusable_sets_with_their_texts)
{
    fs::create_directories(dir / "x");
    fs::create_directories(dir / "y");
    writeVersion1(dir / "x" / "a.fogwound");
    test::writeFile(dir / "y" / "b.txt", std::string_view("b"));
    test::writeFile(dir / "x" / "c.txt", std::string_view("c"));
    fs::create_directories(dir / "x" / "sub");
    test::writeFile(dir / "x" / "sub" / "d.txt", std::string_view("d"));

    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::string failure;
        std::vector<std::string> loggedMissing; // "Path doesn't exist: %@" lines
    };
    const std::string x = (dir / "x").string();
    // The checks stop at the first missing path, so gone2 gets no log line although it is missing
    // too. With one path the text is "File does not exist", with several "Some file(s) do not
    // exist". Items must share their direct parent: x/c.txt and x/sub/d.txt are refused even
    // though one folder contains the other.
    const std::vector<Case> cases = {
        { "nothing", {}, "No file supplied", {} },
        { "one missing", { x + "/missing.fogwound" }, "File does not exist", { x + "/missing.fogwound" } },
        { "second of three missing, third never looked at", { x + "/a.fogwound", x + "/gone1", x + "/gone2" },
            "Some file(s) do not exist", { x + "/gone1" } },
        { "different folders", { x + "/a.fogwound", (dir / "y" / "b.txt").string() }, "Files not in same folder", {} },
        { "different depths", { x + "/c.txt", x + "/sub/d.txt" }, "Files not in same folder", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        std::string failure = "untouched";
        auto job = create(c.paths, &failure);
        EXPECT_FALSE(job);
        EXPECT_EQ(failure, c.failure);
        // Counting the bare prefix catches missing-path lines beyond the listed ones; the loop
        // below then checks that the listed ones are there.
        EXPECT_EQ(log.count("Path doesn't exist: "), c.loggedMissing.size());
        for (const auto& missing : c.loggedMissing) {
            EXPECT_EQ(log.count("Path doesn't exist: " + missing), 1u);
        }
    }
}

TEST_F(TopLevelProcessorTest, direction_is_decryption_only_for_one_item_named_fogwound)
{
    const auto a = writeVersion1(dir / "a.fogwound");
    const auto b = writeVersion1(dir / "b.fogwound");
    // The copy holds the same bytes as a.fogwound, so a different direction can come only from its
    // name.
    fs::copy_file(a, dir / "a.FOGWOUND");
    fs::create_directories(dir / "folder.fogwound");
    test::writeFile(dir / "plain.txt", std::string_view("p"));

    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::int32_t direction;
    };
    // The name and the number of items decide, not the content: the extension is matched with its
    // case, a folder with that extension counts as one item to decrypt, and two encrypted files
    // together are something to encrypt.
    const std::vector<Case> cases = {
        { "one .fogwound file", { a.string() }, TopLevelProcessor::Decryption },
        { "capital extension", { (dir / "a.FOGWOUND").string() }, TopLevelProcessor::Encryption },
        { "two .fogwound files", { a.string(), b.string() }, TopLevelProcessor::Encryption },
        { "a folder named .fogwound", { (dir / "folder.fogwound").string() }, TopLevelProcessor::Decryption },
        { "another file", { (dir / "plain.txt").string() }, TopLevelProcessor::Encryption },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string failure = "untouched";
        auto job = create(c.paths, &failure);
        ASSERT_TRUE(job);
        EXPECT_EQ(failure, "untouched");
        EXPECT_EQ(job->direction(), c.direction);
        EXPECT_EQ(job->commonFolder(), dir.string());
        EXPECT_EQ(job.request.source, job->paths().front());
        EXPECT_EQ(job.request.destination, dir.string()) << "next to the file unless the front end says otherwise";
        EXPECT_EQ(job.request.afterSuccess, AfterSuccess::keep);
    }
}

TEST_F(TopLevelProcessorTest, paths_are_standardised_and_sized)
{
    const auto a = writeVersion1(dir / "a.fogwound");
    test::writeFile(dir / "b.txt", Bytes(1000, 7));
    fs::create_directories(dir / "sub" / "deeper");
    test::writeFile(dir / "sub" / "deeper" / "c.bin", Bytes(300, 1));

    std::string failure;
    // The doubled slash and the step into sub and back out are removed, leaving the plain path of
    // a.fogwound.
    auto one = create({ dir.string() + "//sub/../a.fogwound" }, &failure);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->paths(), std::vector<std::string> { a.string() });
    EXPECT_EQ(one->totalSize(), static_cast<std::int64_t>(fs::file_size(a)));

    // The trailing slash goes as well, so the folder compares equal to its plain path.
    auto set = create({ (dir / "b.txt").string(), (dir / "sub").string() + "/" }, &failure);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->paths(), (std::vector<std::string> { (dir / "b.txt").string(), (dir / "sub").string() }));
    // 1000 bytes of b.txt plus 300 of c.bin, which lies two levels down: folders are walked to the
    // bottom and add nothing of their own.
    EXPECT_EQ(set->totalSize(), 1300);
}

TEST_F(TopLevelProcessorTest, total_size_is_a_regular_usage_line)
{
    const auto a = writeVersion1(dir / "a.fogwound");
    const auto line = "Total size of file(s): " + std::to_string(fs::file_size(a)) + " bytes.";
    std::string failure;
    {
        // The setting is absent in the fresh store, and absent means off, so creating the job logs
        // nothing. The block ends this capture before the next one starts.
        test::LogCapture log;
        ASSERT_TRUE(create({ a.string() }, &failure));
        EXPECT_TRUE(log.lines().empty());
    }
    // Has to be set before create, which is where the size is computed and the line written.
    standardSettings().setBool(kShouldLogRegularUsageToConsoleUserDefault, true);
    test::LogCapture log;
    ASSERT_TRUE(create({ a.string() }, &failure));
    EXPECT_EQ(log.count(line), 1u);
}

TEST_F(TopLevelProcessorTest, a_size_that_cannot_be_computed_refuses_the_set)
{
    fs::create_directories(dir / "locked" / "inner");
    test::writeFile(dir / "locked" / "inner" / "f", std::string_view("f"));
    // The ordinary user must be able to reach and list locked, or the set could fail for another
    // reason than the size. Only inner is closed, and only after its file has been written.
    fs::permissions(dir / "locked", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    fs::permissions(dir.path(),
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
            | fs::perms::others_exec);
    fs::permissions(dir / "locked" / "inner", fs::perms::none);
    const std::string locked = (dir / "locked").string();
    expectAsOrdinaryUser([locked] {
        std::string failure;
        return !create({ locked }, &failure) && failure == "Unable to calculate size";
    });
    // Gives the owner access again so that the folder can be cleared away afterwards.
    fs::permissions(dir / "locked" / "inner", fs::perms::owner_all);
}

// What one run left behind, split by result: a success fills resultPath, a failure fills failure
// and error, and the other fields stay empty. A test can therefore check that a failed run names
// no path.
struct RunOutcome {
    bool result = false;
    std::string failure; // the failure's text; empty after a success
    std::optional<JobError> error;
    std::optional<std::string> resultPath;
};

// Runs the job with its current request and flattens the result. cancel is taken by value, yet
// copies share one flag: a cancel raised here by onPercentage is visible in the caller's source.
// The default source is one nobody else holds, so such a run can be cancelled only from the
// callback.
RunOutcome run(Job& job, std::string_view password,
    const std::function<void(std::int32_t, CancelSource&)>& onPercentage = {}, CancelSource cancel = {})
{
    RunOutcome outcome;
    const JobResult result = job->performProcessing(
        job.request, secureBytesFrom(password),
        [&](std::int32_t percentage) {
            if (onPercentage) {
                onPercentage(percentage, cancel);
            }
        },
        cancel.token());
    outcome.result = result.has_value();
    if (result) {
        outcome.resultPath = result.value();
    } else {
        outcome.failure = result.error().text();
        outcome.error = result.error().error;
    }
    return outcome;
}

TEST_F(TopLevelProcessorTest, a_run_decrypts_next_to_the_file_or_into_the_chosen_folder)
{
    const auto file = writeVersion1(dir / "Notes.fogwound");
    std::string failure;
    {
        // No folder is chosen here, so the result goes to the default, the folder of the encrypted
        // file.
        auto job = create({ file.string() }, &failure);
        ASSERT_TRUE(job);
        const auto outcome = run(job, kPassword);
        EXPECT_TRUE(outcome.result) << outcome.failure;
        EXPECT_EQ(outcome.resultPath, (dir / "Notes.txt").string());
        EXPECT_EQ(test::textOf(test::readFile(dir / "Notes.txt")), "remember the milk\n");
    }
    {
        fs::create_directories(dir / "chosen");
        auto job = create({ file.string() }, &failure);
        ASSERT_TRUE(job);
        job.setResultFolder((dir / "chosen").string());
        const auto outcome = run(job, kPassword);
        EXPECT_TRUE(outcome.result) << outcome.failure;
        EXPECT_EQ(outcome.resultPath, (dir / "chosen" / "Notes.txt").string());
        EXPECT_EQ(namesIn(dir / "chosen"), std::vector<std::string> { "Notes.txt" });
        // The first run's Notes.txt is still there and is not renamed or replaced, and no working
        // folder remains beside it. This listing depends on the block above having run first.
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string> { "Notes.fogwound", "Notes.txt", "chosen" }));
    }
    {
        // Old format, through the same job.
        test::writeFile(dir / "Old.fogwound", test::makeOldFormatText(kPassword, kSalt8, notesArchive()));
        fs::create_directories(dir / "old-out");
        auto job = create({ (dir / "Old.fogwound").string() }, &failure);
        ASSERT_TRUE(job);
        job.setResultFolder((dir / "old-out").string());
        const auto outcome = run(job, kPassword);
        EXPECT_TRUE(outcome.result) << outcome.failure;
        EXPECT_EQ(namesIn(dir / "old-out"), std::vector<std::string> { "Notes.txt" });
    }
}

TEST_F(TopLevelProcessorTest, failed_runs_say_why_and_leave_the_folder_as_it_was)
{
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    writeVersion1(dir / "in" / "good.fogwound");
    // Shorter than the format needs, so the run ends on the size check before a password is tried.
    test::writeFile(dir / "in" / "short.fogwound", Bytes(31, 0x55));
    // The tag stands here as readable text at the start of the file. At 200 bytes the file passes
    // the size check, so it is the recognition of the format that refuses it.
    Bytes plainTag = test::bytesOf("Fogwinder0000001");
    plainTag.resize(200, 0x42);
    test::writeFile(dir / "in" / "plain-tag.fogwound", plainTag);
    test::writeFile(dir / "in" / "broken-head.fogwound",
        test::makeOldFormatText(kPassword, kSalt8, notesArchive(), { 20, false, true }));
    // Properly encrypted and compressed, but the tar has no entries. Password check and decryption
    // succeed, and the failure comes only in the final step.
    test::writeFile(dir / "in" / "empty-archive.fogwound",
        test::makeFogwinder0000001File(kPassword, kSalt16, test::gzip(TarBuilder().finish())));
    // Gives the output folder some content, so the snapshot would also show a failed run that
    // removed or changed a file already there.
    test::writeFile(dir / "out" / "existing.txt", std::string_view("keep me"));

    // Each failure is logged once, by the job, naming the function that found it.
    struct Case {
        const char* name;
        const char* file;
        std::string password;
        const char* failure;
        std::string record;
    };
    const std::string in = (dir / "in").string();
    // failure is the short text a front end gets, while record is the log line with the place that
    // found the problem and the details. The empty password is caught by TopLevelProcessor itself;
    // the other cases get as far as DecryptionTopLevelProcessor.
    const std::vector<Case> cases = {
        { "empty password", "good.fogwound", "", "Preparation failed",
            "Class: TopLevelProcessor. Selector: decrypt. Description: Preparation failed: No password or zero-length "
            "password. Should "
            "not have happened!==" },
        { "wrong password", "good.fogwound", "wrong", "Decryption failed",
            "Class: DecryptionTopLevelProcessor. Selector: performProcessing. Description: Decryption failed: The "
            "first cipher blocks do not decrypt to a gzip header: the password does not open the file.==" },
        { "31-byte file", "short.fogwound", kPassword, "Preparation failed",
            "Class: DecryptionTopLevelProcessor. Selector: create. Description: Preparation failed: Size of fogwound "
            "file "
                + in + "/short.fogwound is too small: 31 bytes==" },
        { "plain tag", "plain-tag.fogwound", kPassword, "App upgrade needed (or file corrupted)",
            "Class: DecryptionTopLevelProcessor. Selector: setKeyIvAndFogwoundFileVersion. Description: App upgrade "
            "needed (or file corrupted): Fogwound "
            "file "
                + in + "/plain-tag.fogwound is of no format this version reads==" },
        { "line break in the Old head", "broken-head.fogwound", kPassword, "Preparation failed",
            "Class: DecryptionTopLevelProcessor. Selector: performOldProcessing. Description: Preparation failed: The "
            "encrypted data in "
            "the beginning is not 18 bytes==" },
        { "archive without entries", "empty-archive.fogwound", kPassword, "Finalization failed",
            "Class: DecryptionTopLevelProcessor. Selector: performProcessing. Description: Finalization failed: The "
            "archive holds no "
            "items.==" },
    };
    const auto before = snapshot(dir / "out");
    const auto inputs = snapshot(dir / "in");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string failure;
        auto job = create({ (dir / "in" / c.file).string() }, &failure);
        // Validation does not look into the files, so even the damaged ones give a job, and their
        // faults show only in the run.
        ASSERT_TRUE(job) << failure;
        EXPECT_EQ(job->direction(), TopLevelProcessor::Decryption);
        job.setResultFolder((dir / "out").string());
        test::LogCapture log;
        const auto outcome = run(job, c.password);
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_FALSE(outcome.resultPath);
        EXPECT_EQ(snapshot(dir / "out"), before);
        EXPECT_EQ(log.count("==Error. " + c.record), 1u);
        // The short text is part of the full record, so a second layer logging the same failure
        // would raise this count to 2.
        EXPECT_EQ(log.count(std::string(c.failure)), 1u) << "no record per layer";
    }
    EXPECT_EQ(snapshot(dir / "in"), inputs);
}

TEST_F(TopLevelProcessorTest, an_empty_password_never_reaches_the_decryption_job)
{
    const auto file = writeVersion1(dir / "Notes.fogwound");
    std::string failure;
    auto job = create({ file.string() }, &failure);
    ASSERT_TRUE(job);
    test::LogCapture log;
    const auto outcome = run(job, "");
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.failure, "Preparation failed");
    const auto lines = log.lines();
    // Stricter than the table of failures above: this must be the only line logged at all, so
    // nothing further down can have started and complained as well.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines.front().find("No password or zero-length password. Should not have happened!"), std::string::npos);
}

TEST_F(TopLevelProcessorTest, a_folder_without_write_access_is_refused_before_anything_happens)
{
    fs::create_directories(dir / "readonly");
    // The file has to be written before the folder loses its write permission below.
    const auto file = writeVersion1(dir / "readonly" / "Notes.fogwound");
    fs::permissions(dir.path(),
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
            | fs::perms::others_exec);
    // Everyone may read the file, which leaves the missing write access to the folder as the only
    // obstacle for the ordinary user.
    fs::permissions(
        file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir / "readonly",
        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec
            | fs::perms::others_read | fs::perms::others_exec);
    const std::string path = file.string();
    const std::string missing = (dir / "missing-folder").string();
    expectAsOrdinaryUser([path, missing] {
        std::string failure;
        auto job = create({ path }, &failure);
        if (!job) {
            return false;
        }
        // Uses the default destination, which is the read-only folder holding the file.
        const bool intoReadOnly = run(job, kPassword).error == JobError::noWriteAccess;
        job.setResultFolder(missing);
        // A folder that does not exist is reported like one that cannot be written to; there is no
        // error of its own for it.
        const bool intoMissing = run(job, kPassword).error == JobError::noWriteAccess;
        return intoReadOnly && intoMissing;
    });
    // Read by the parent after the check has ended: neither run left a partial result or a working
    // folder.
    EXPECT_EQ(namesIn(dir / "readonly"), std::vector<std::string> { "Notes.fogwound" });
    fs::permissions(dir / "readonly", fs::perms::owner_all);
}

TEST_F(TopLevelProcessorTest, a_cancelled_run_is_cancelled_whenever_the_cancel_came)
{
    // The content is large so that progress is reported while unpacking is still going on. Without
    // such a report the second round would never be cancelled and would succeed.
    const auto file = writeVersion1(dir / "Big.fogwound",
        test::gzip(TarBuilder().addFile("big.bin", test::deterministicBytes(500000)).finish(), 1));
    for (const bool beforeTheRun : { true, false }) {
        SCOPED_TRACE(beforeTheRun ? "raised before the run" : "raised while unpacking");
        std::string failure;
        auto job = create({ file.string() }, &failure);
        ASSERT_TRUE(job);
        CancelSource cancel;
        if (beforeTheRun) {
            cancel.requestCancel();
        }
        test::LogCapture log;
        // The callback raises the flag in both rounds. In the first it is already up when the run
        // starts, so raising it again would change nothing.
        const auto outcome = run(
            job, kPassword, [](std::int32_t, CancelSource& raised) { raised.requestCancel(); }, cancel);
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.error, JobError::cancelled);
        EXPECT_FALSE(outcome.resultPath);
        EXPECT_TRUE(cancel.cancelRequested()) << "the flag stays as the caller raised it";
        EXPECT_FALSE(log.contains("==Error.")) << "a cancellation is no failure";
        // Remains of the cancelled run may be on their way out in the background, so the folder is
        // listed only once that work is done.
        Trash::waitForPendingHandOvers();
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string> { "Big.fogwound" });
    }
}

TEST_F(TopLevelProcessorTest, a_programming_error_during_a_run_ends_it_with_unknown_error)
{
    // Running a set meant for encryption breaks the run's contract ("invalid
    // direction"); the job boundary turns that into a failure text.
    const auto a = writeVersion1(dir / "a.fogwound");
    const auto b = writeVersion1(dir / "b.fogwound");
    std::string failure;
    auto job = create({ a.string(), b.string() }, &failure);
    ASSERT_TRUE(job);
    ASSERT_EQ(job->direction(), TopLevelProcessor::Encryption);
    test::LogCapture log;
    const auto outcome = run(job, kPassword);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.failure, "Unknown error");
    EXPECT_TRUE(log.contains("invalid direction"));
    // Both inputs are still there and nothing was added, so the refusal came before any output was
    // made.
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string> { "a.fogwound", "b.fogwound" }));
}

TEST_F(TopLevelProcessorTest, a_check_failing_inside_the_extraction_ends_the_run_and_removes_its_traces)
{
    // The progress callback runs inside the archive library's read callback; a
    // failed check there must come out as "Unknown error", not unwind through C
    // code or leave the hidden folder behind.
    fs::create_directories(dir / "out");
    const auto file = writeVersion1(dir / "Big.fogwound",
        test::gzip(
            TarBuilder().addFile("a.txt", "a").addFile("big.bin", test::deterministicBytes(400000)).finish(), 1));
    std::string failure;
    auto job = create({ file.string() }, &failure);
    ASSERT_TRUE(job);
    job.setResultFolder((dir / "out").string());
    const auto before = snapshot(dir / "out");
    test::LogCapture log;
    int reports = 0;
    // The first report passes, as 1 < 2, and the second fails, as 2 < 2 is false. The check thus
    // breaks in the middle of a run already under way, and the payload has to be large enough for
    // two reports.
    const auto outcome = run(
        job, kPassword, [&](std::int32_t, CancelSource&) { UFW_CHECK(++reports < 2, "callback contract broken"); });
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.failure, "Unknown error");
    EXPECT_FALSE(outcome.resultPath);
    EXPECT_TRUE(log.contains("callback contract broken"));
    EXPECT_EQ(snapshot(dir / "out"), before);
}

// A FIFO is read once: the job takes it as a stream (no size; a check before the
// run would eat its beginning, so there is none), replays its head for the
// password check and the run, and counts bytes instead of percentages.
TEST_F(TopLevelProcessorTest, a_fifo_is_a_stream_read_once)
{
    // Encrypted once and written to the FIFO anew in each round, because a FIFO keeps nothing
    // after it has been read.
    const Bytes encrypted = test::makeFogwinder0000001File(kPassword, kSalt16, notesArchive());
    const fs::path fifo = dir / "Notes.fogwound";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const bool toOutput : { false, true }) {
        SCOPED_TRACE(toOutput ? "to a descriptor" : "extracted");
        // Opening a FIFO for writing blocks until someone opens it for reading. On the test's own
        // thread that would wait forever, since the reader is the job created below.
        std::thread writer([&fifo, &encrypted] {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            const bool written
                = fd >= 0 && ::write(fd, encrypted.data(), encrypted.size()) == static_cast<ssize_t>(encrypted.size());
            EXPECT_TRUE(written);
            ::close(fd);
        });
        std::string failure;
        auto job = create({ fifo.string() }, &failure);
        ASSERT_TRUE(job) << failure;
        EXPECT_TRUE(job->sourceIsStream());
        EXPECT_EQ(job->direction(), TopLevelProcessor::Decryption);
        EXPECT_TRUE(job.request.sourceIsStream);
        // Undecided, not wrong: the password can be judged only by the run, and asking beforehand
        // must not consume bytes the run needs.
        EXPECT_EQ(job->checkPassword(secureBytesFrom(kPassword)), PasswordVerdict::Undecided);
        fs::create_directories(dir / "out");
        job.setResultFolder((dir / "out").string());
        std::vector<std::uint64_t> counts;
        job.request.bytesReadBlock = [&counts](std::uint64_t bytes) { counts.push_back(bytes); };
        int pipeFds[2] = { -1, -1 };
        ASSERT_EQ(::pipe(pipeFds), 0);
        if (toOutput) {
            // With a descriptor set, the decrypted data goes into the pipe and nothing is
            // extracted. The pipe is read only after the run, so the output must fit its buffer,
            // as this small archive does.
            job.request.plaintextOutputFd = pipeFds[1];
        }
        const auto outcome = run(job, kPassword);
        writer.join();
        ::close(pipeFds[1]);
        // One byte more than expected, so that surplus output would show as a longer result. The
        // write end is closed by now, which makes the read return 0 in the extracting round
        // instead of waiting for data.
        Bytes output(notesArchive().size() + 1);
        const ssize_t got = ::read(pipeFds[0], output.data(), output.size());
        ::close(pipeFds[0]);
        EXPECT_TRUE(outcome.result) << outcome.failure;
        ASSERT_FALSE(counts.empty());
        // The last count covers the whole encrypted stream, including the head that was read early
        // and replayed.
        EXPECT_EQ(counts.back(), encrypted.size());
        if (toOutput) {
            // A failed read gives -1. Clamping it to 0 makes the comparison fail cleanly instead
            // of asking for an enormous buffer.
            output.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
            // What arrives is the gzipped tar itself: the output mode decrypts but does not
            // unpack.
            EXPECT_EQ(output, notesArchive());
            EXPECT_EQ(namesIn(dir / "out"), std::vector<std::string> {});
        } else {
            EXPECT_EQ(got, 0);
            EXPECT_EQ(outcome.resultPath, (dir / "out" / "Notes.txt").string());
            EXPECT_EQ(test::textOf(test::readFile(dir / "out" / "Notes.txt")), "remember the milk\n");
            // The second round expects an empty output folder, so the extracted file has to go
            // first.
            fs::remove(dir / "out" / "Notes.txt");
        }
    }
}

} // namespace
} // namespace ufw

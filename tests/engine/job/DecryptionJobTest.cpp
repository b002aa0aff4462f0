// The decryption job end to end: .fogwound files of both generations made by the
// fixture writer (OpenSSL, zlib and libarchive directly), decrypted into a
// destination whose contents are compared before and after.

#include "DecryptionTopLevelProcessor.h"

#include "ConsoleLoggingHelper.h"
#include "ErrorHelper.h"
#include "FixtureWriter.h"
#include "HostileArchives.h"
#include "InMemorySettingsStore.h"
#include "JobFixtures.h"
#include "JobJournal.h"
#include "LogCapture.h"
#include "SettingsStore.h"
#include "TemporaryDirectory.h"
#include "Trash.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace ufw {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::namesIn;
using test::snapshot;
using test::TarBuilder;

// The Trash and the job journal of this test program live in a scratch folder of
// their own, set before anything reads the environment, never in the user's.
const test::ScratchUserFolders scratchUserFolders("ufw-job-user");

fs::path trashFilesFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    return fs::path(data != nullptr ? data : "") / "Trash" / "files";
}

std::string contentOf(const fs::path& path)
{
    return test::textOf(test::readFile(path));
}

const Bytes kSalt16 = test::fromHex("00112233445566778899aabbccddeeff");
const Bytes kSalt8 = test::fromHex("0123456789abcdef");
constexpr const char* kPassword = "correct horse";

Bytes notesArchive()
{
    return test::gzip(TarBuilder().addFile("Notes.txt", "remember the milk\n").finish());
}

Bytes twoFileArchive()
{
    return test::gzip(TarBuilder().addFile("a.txt", "first\n").addFile("b.txt", "second\n").finish());
}

struct Outcome {
    bool created = false;
    bool appUpgradeMayBeRequired = true;
    bool result = false;
    std::string failureString; // the failure's text; empty after a success
    std::optional<JobError> error;
    std::string description; // what the failure tells the log
    std::string failedIn; // the function that found the failure
    std::string refusedEntry;
    std::string detail; // what a terminal adds after the text
    std::vector<std::int32_t> percentages;
    std::optional<std::string> resultPath;
};

Outcome failedCreation(const JobFailure& failure)
{
    Outcome outcome;
    outcome.appUpgradeMayBeRequired = failure.error == JobError::appUpgradeNeeded;
    outcome.failureString = failure.text();
    outcome.error = failure.error;
    outcome.description = failure.description;
    outcome.failedIn = ErrorHelper::functionNameAt(failure.where).selector;
    return outcome;
}

class DecryptionJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        setStandardSettings(std::make_shared<InMemorySettingsStore>());
        source = dir / "source";
        destination = dir / "destination";
        fs::create_directories(source);
        fs::create_directories(destination);
    }
    void TearDown() override
    {
        Trash::waitForPendingHandOvers();
        setStandardSettings(nullptr);
    }

    fs::path writeVersion1(const std::string& name, const Bytes& plaintext, std::string_view password = kPassword)
    {
        const auto path = source / name;
        test::writeFile(path, test::makeFogwinder0000001File(password, kSalt16, plaintext));
        return path;
    }
    fs::path writeOld(const std::string& name, const Bytes& plaintext, const test::OldFormatLayout& layout = {},
        std::string_view password = kPassword)
    {
        const auto path = source / name;
        test::writeFile(path, test::makeOldFormatText(password, kSalt8, plaintext, layout));
        return path;
    }

    JobRequest requestFor(const fs::path& file, AfterSuccess afterSuccess = AfterSuccess::keep) const
    {
        return { file.string(), destination.string(), afterSuccess, writerCount() };
    }
    // Threads that write the items; the cases of DecryptionJobWithWriters run with several counts.
    [[nodiscard]] virtual unsigned writerCount() const { return 1; }

    // onPercentage may raise the cancel flag from inside the extraction.
    Outcome decrypt(const fs::path& file, std::string_view password = kPassword,
        const std::function<void(std::int32_t, CancelSource&)>& onPercentage = {},
        std::optional<std::int64_t> size = std::nullopt, AfterSuccess afterSuccess = AfterSuccess::keep,
        CancelSource cancel = {})
    {
        std::error_code ignored;
        const auto fileSize = size ? *size : static_cast<std::int64_t>(fs::file_size(file, ignored));
        auto job
            = DecryptionTopLevelProcessor::create(requestFor(file, afterSuccess), fileSize, secureBytesFrom(password));
        if (!job) {
            return failedCreation(job.error());
        }
        Outcome outcome;
        outcome.created = true;
        outcome.appUpgradeMayBeRequired = false;
        const JobResult result = job.value()->performProcessing(
            [&](std::int32_t percentage) {
                outcome.percentages.push_back(percentage);
                if (onPercentage) {
                    onPercentage(percentage, cancel);
                }
            },
            cancel.token());
        outcome.result = result.has_value();
        if (result) {
            outcome.resultPath = result.value();
        } else {
            outcome.failureString = result.error().text();
            outcome.error = result.error().error;
            outcome.description = result.error().description;
            outcome.failedIn = ErrorHelper::functionNameAt(result.error().where).selector;
            outcome.refusedEntry = result.error().refusedEntry;
            outcome.detail = result.error().detail;
        }
        return outcome;
    }

    void expectNoTemporaryFolderIn(const fs::path& folder)
    {
        for (const auto& name : namesIn(folder)) {
            EXPECT_NE(name.rfind(".unfogwinder-", 0), 0u) << "left behind: " << name;
        }
    }

    test::TemporaryDirectory dir;
    fs::path source;
    fs::path destination;
};

// The cases whose outcome the writer threads could change: results, failures, cancels,
// concurrent and killed jobs.
class DecryptionJobWithWriters : public DecryptionJob, public ::testing::WithParamInterface<unsigned> {
protected:
    [[nodiscard]] unsigned writerCount() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Writers, DecryptionJobWithWriters, ::testing::Values(1U, 4U),
    [](const ::testing::TestParamInfo<unsigned>& info) { return "writers" + std::to_string(info.param); });

void expectStrictlyIncreasingToHundred(const std::vector<std::int32_t>& percentages)
{
    ASSERT_FALSE(percentages.empty());
    for (std::size_t i = 1; i < percentages.size(); ++i) {
        EXPECT_LT(percentages[i - 1], percentages[i]);
    }
    EXPECT_GE(percentages.front(), 0);
    EXPECT_EQ(percentages.back(), 100);
}

TEST_P(DecryptionJobWithWriters, single_file_lands_under_its_own_name_without_a_folder)
{
    for (const int version : { 0, 1 }) {
        SCOPED_TRACE(version);
        fs::remove_all(destination);
        fs::create_directories(destination);
        const auto file = version == 1 ? writeVersion1("Notes.fogwound", notesArchive())
                                       : writeOld("Notes.fogwound", notesArchive());
        const auto outcome = decrypt(file);
        ASSERT_TRUE(outcome.created);
        EXPECT_TRUE(outcome.result);
        EXPECT_FALSE(outcome.error);
        EXPECT_EQ(namesIn(destination), std::vector<std::string> { "Notes.txt" });
        EXPECT_EQ(contentOf(destination / "Notes.txt"), "remember the milk\n");
        EXPECT_EQ(outcome.resultPath, (destination / "Notes.txt").string());
        EXPECT_TRUE(fs::exists(file)) << "deletion is off by default";
        expectStrictlyIncreasingToHundred(outcome.percentages);
    }
}

TEST_P(DecryptionJobWithWriters, result_names_follow_the_items_and_stay_free)
{
    struct Case {
        const char* name;
        Bytes archive;
        std::vector<std::string> alreadyThere; // files made in the destination first
        std::vector<std::string> expectedNames;
        std::string expectedResult;
    };
    const std::vector<Case> cases = {
        { "hidden single file gets a dash", test::gzip(TarBuilder().addFile(".hidden", "h").finish()), {},
            { "-.hidden" }, "-.hidden" },
        { "single file whose name is taken", notesArchive(), { "notes.TXT" }, { "Notes 2.txt", "notes.TXT" },
            "Notes 2.txt" },
        { "two files go into a folder named after the file", twoFileArchive(), {}, { "Notes" }, "Notes" },
        { "folder name taken", twoFileArchive(), { "Notes" }, { "Notes", "Notes 2" }, "Notes 2" },
        { "single folder keeps its name",
            test::gzip(
                TarBuilder().addDirectory("docs").addFile("docs/a.txt", "a").addFile("docs/b.txt", "b").finish()),
            {}, { "docs" }, "docs" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(destination);
        fs::create_directories(destination);
        for (const auto& name : c.alreadyThere) {
            test::writeFile(destination / name, std::string_view("old"));
        }
        const auto outcome = decrypt(writeVersion1("Notes.fogwound", c.archive));
        ASSERT_TRUE(outcome.created);
        EXPECT_TRUE(outcome.result) << outcome.failureString;
        EXPECT_EQ(namesIn(destination), c.expectedNames);
        EXPECT_EQ(outcome.resultPath, (destination / c.expectedResult).string());
        for (const auto& name : c.alreadyThere) {
            EXPECT_EQ(contentOf(destination / name), "old") << "never replaced";
        }
    }
}

TEST_P(DecryptionJobWithWriters, several_items_arrive_together_in_an_ordinary_folder)
{
    const auto outcome = decrypt(writeVersion1("a.tar.fogwound", twoFileArchive()));
    ASSERT_TRUE(outcome.result) << outcome.failureString;
    const auto folder = destination / "a.tar";
    EXPECT_EQ(namesIn(folder), (std::vector<std::string> { "a.txt", "b.txt" }));
    EXPECT_EQ(contentOf(folder / "b.txt"), "second\n");

    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat status { };
    ASSERT_EQ(::stat(folder.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0777 & ~mask) << "not the private mode of a temporary folder";
}

TEST_F(DecryptionJob, the_request_decides_what_becomes_of_the_encrypted_file)
{
    enum class Expected { kept, deleted, trashed };
    struct Case {
        AfterSuccess afterSuccess;
        Expected expected;
    };
    const Case cases[] = {
        { AfterSuccess::keep, Expected::kept },
        { AfterSuccess::remove, Expected::deleted },
        { AfterSuccess::moveToTrash, Expected::trashed },
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(round);
        // The job reads no settings: deletion turned on there changes nothing.
        setStandardSettings(std::make_shared<InMemorySettingsStore>());
        standardSettings().setBool("OvDeleteAfterDecryptionUserDefault", true);
        standardSettings().setBool("OvMoveToTrashAfterDecryptionUserDefault", true);
        fs::remove_all(destination);
        fs::create_directories(destination);
        const std::string name = "Deleted" + std::to_string(round++) + ".fogwound";
        const auto file = writeVersion1(name, notesArchive());
        const auto outcome = decrypt(file, kPassword, {}, std::nullopt, c.afterSuccess);
        ASSERT_TRUE(outcome.result) << outcome.failureString;
        Trash::waitForPendingHandOvers();
        EXPECT_EQ(fs::exists(file), c.expected == Expected::kept);
        EXPECT_EQ(fs::exists(trashFilesFolder() / name), c.expected == Expected::trashed);
        EXPECT_EQ(namesIn(destination), std::vector<std::string> { "Notes.txt" });
    }
}

TEST_F(DecryptionJob, only_the_file_that_was_decrypted_is_deleted_or_trashed)
{
    // Another file takes the encrypted file's name while the job runs: it is not
    // the one that was decrypted, so neither deletion nor the Trash may take it.
    for (const bool trash : { false, true }) {
        SCOPED_TRACE(trash ? "trash" : "delete");
        setStandardSettings(std::make_shared<InMemorySettingsStore>());
        fs::remove_all(destination);
        fs::create_directories(destination);
        const std::string name = trash ? "Replaced-trash.fogwound" : "Replaced-delete.fogwound";
        const auto file = writeVersion1(name, notesArchive());
        const auto trashedBefore = namesIn(trashFilesFolder());
        bool replaced = false;
        const auto outcome = decrypt(
            file, kPassword,
            [&](std::int32_t, CancelSource&) {
                if (!replaced) {
                    test::writeFile(source / "newcomer", std::string_view("not decrypted"));
                    fs::rename(source / "newcomer", file);
                    replaced = true;
                }
            },
            std::nullopt, trash ? AfterSuccess::moveToTrash : AfterSuccess::remove);
        ASSERT_TRUE(outcome.result) << outcome.failureString;
        Trash::waitForPendingHandOvers();
        ASSERT_TRUE(replaced);
        EXPECT_EQ(namesIn(destination), std::vector<std::string> { "Notes.txt" });
        EXPECT_EQ(contentOf(file), "not decrypted");
        EXPECT_EQ(namesIn(trashFilesFolder()), trashedBefore);
    }
}

TEST_P(DecryptionJobWithWriters, wrong_password_fails_and_leaves_the_destination_as_it_was)
{
    test::writeFile(destination / "existing.txt", std::string_view("keep me"));
    const auto before = snapshot(destination);
    for (const int version : { 0, 1 }) {
        SCOPED_TRACE(version);
        const auto file = version == 1 ? writeVersion1("Notes.fogwound", twoFileArchive())
                                       : writeOld("Notes.fogwound", twoFileArchive());
        test::LogCapture log;
        const auto outcome = decrypt(file, "wrong password");
        ASSERT_TRUE(outcome.created) << "a wrong password is only found when the run starts";
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.failureString, "Decryption failed");
        EXPECT_EQ(outcome.error, JobError::decryptionFailed);
        EXPECT_EQ(outcome.detail, "wrong password");
        EXPECT_EQ(snapshot(destination), before);
        EXPECT_TRUE(fs::exists(file));
        EXPECT_FALSE(outcome.resultPath);
        // Told from the first cipher blocks, before a temporary folder is made; the
        // failure itself is the caller's to log, once.
        EXPECT_EQ(outcome.description,
            "The first cipher blocks do not decrypt to a gzip header: the password does not open the file.");
        EXPECT_EQ(outcome.failedIn, "performProcessing");
        EXPECT_FALSE(log.contains("do not decrypt to a gzip header"));
        EXPECT_FALSE(log.contains("Temporary folder where data will first be extracted"));
        EXPECT_FALSE(log.contains("extractArchiveWithBufferSize: failed"));
    }
}

TEST_P(DecryptionJobWithWriters, damaged_or_empty_contents_fail_without_a_trace)
{
    const Bytes archive = test::gzip(TarBuilder().addFile("big.bin", test::deterministicBytes(200000)).finish());
    const Bytes whole = test::makeFogwinder0000001File(kPassword, kSalt16, archive);
    struct Case {
        const char* name;
        Bytes file;
        const char* failure;
        const char* detail;
    };
    // Plaintext that is not gzip at all cannot be told from a wrong password.
    const std::vector<Case> cases = {
        { "cut inside a block", Bytes(whole.begin(), whole.end() - 5), "Decryption failed", "the data is damaged" },
        { "cut at a block boundary in the middle", Bytes(whole.begin(), whole.begin() + 32 + 16 * 4000),
            "Decryption failed", "the data is damaged" },
        { "not gzip at all", test::makeFogwinder0000001File(kPassword, kSalt16, test::deterministicBytes(5000)),
            "Decryption failed", "wrong password" },
        { "an archive without entries",
            test::makeFogwinder0000001File(kPassword, kSalt16, test::gzip(TarBuilder().finish())),
            "Finalization failed", "" },
    };
    test::writeFile(destination / "existing.txt", std::string_view("keep me"));
    const auto before = snapshot(destination);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = source / "Damaged.fogwound";
        test::writeFile(path, c.file);
        const auto outcome = decrypt(path);
        ASSERT_TRUE(outcome.created);
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.failureString, c.failure);
        EXPECT_EQ(outcome.detail, c.detail);
        EXPECT_EQ(snapshot(destination), before);
        EXPECT_TRUE(fs::exists(path));
    }
}

TEST_F(DecryptionJob, creation_refuses_bad_inputs_each_with_its_own_line)
{
    const auto good = writeVersion1("good.fogwound", notesArchive());
    test::writeFile(source / "short.fogwound", Bytes(31, 0x41));
    fs::create_directories(source / "x.fogwound");
    fs::copy_file(good, source / "x.FOGWOUND");
    test::writeFile(destination / "plain-file", std::string_view("f"));

    struct Case {
        const char* name;
        fs::path file;
        std::string password;
        fs::path destination;
        std::string expectedLine;
    };
    const std::vector<Case> cases = {
        { "31-byte file", source / "short.fogwound", kPassword, destination,
            "Size of fogwound file " + (source / "short.fogwound").string() + " is too small: 31 bytes" },
        { "folder named x.fogwound", source / "x.fogwound", kPassword, destination,
            "Fogwound file " + (source / "x.fogwound").string() + " is a directory" },
        { "capital extension", source / "x.FOGWOUND", kPassword, destination,
            "Fogwound file " + (source / "x.FOGWOUND").string() + " does not have the proper .fogwound extension" },
        { "empty password", good, "", destination, "No or zero-length password data" },
        { "missing file", source / "missing.fogwound", kPassword, destination,
            "Fogwound file " + (source / "missing.fogwound").string() + " does not exist" },
        { "missing destination", good, kPassword, dir / "nowhere",
            "Extraction folder " + (dir / "nowhere").string() + " does not exist" },
        { "destination is a file", good, kPassword, destination / "plain-file",
            "Extraction folder " + (destination / "plain-file").string() + " is not a directory" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        std::error_code ignored;
        const auto size = static_cast<std::int64_t>(fs::is_directory(c.file) ? 4096 : fs::file_size(c.file, ignored));
        auto job = DecryptionTopLevelProcessor::create(
            { c.file.string(), c.destination.string(), AfterSuccess::keep }, size, secureBytesFrom(c.password));
        ASSERT_FALSE(job);
        EXPECT_EQ(job.error().error, JobError::preparationFailed);
        EXPECT_EQ(job.error().description, c.expectedLine);
        const auto name = ErrorHelper::functionNameAt(job.error().where);
        EXPECT_EQ(name.className, "DecryptionTopLevelProcessor");
        EXPECT_EQ(name.selector, "create");
        EXPECT_TRUE(log.lines().empty()) << "the caller logs the failure";
    }
}

TEST_F(DecryptionJob, unknown_headers_ask_for_an_upgrade_without_a_line)
{
    const Bytes body = test::deterministicBytes(64);
    Bytes plainTag = test::bytesOf("Fogwinder0000001");
    plainTag.insert(plainTag.end(), body.begin(), body.end());
    Bytes lowerCaseMagic = test::bytesOf(test::makeOldFormatText(kPassword, kSalt8, notesArchive()));
    lowerCaseMagic[0] = 'u';

    struct Case {
        const char* name;
        Bytes file;
    };
    const std::vector<Case> cases = {
        { "tag not complemented", plainTag },
        { "magic in another letter case", lowerCaseMagic },
        { "random bytes", test::deterministicBytes(100, 7) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = source / "unknown.fogwound";
        test::writeFile(path, c.file);
        test::LogCapture log;
        auto job = DecryptionTopLevelProcessor::create(
            requestFor(path), static_cast<std::int64_t>(c.file.size()), secureBytesFrom(kPassword));
        ASSERT_FALSE(job);
        EXPECT_EQ(job.error().error, JobError::appUpgradeNeeded);
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST_F(DecryptionJob, recognition_needs_32_readable_bytes)
{
    // The caller's size says 32, the file has fewer: recognition finds out by reading.
    const auto path = source / "shrunk.fogwound";
    test::writeFile(path, Bytes(20, 0x41));
    auto job = DecryptionTopLevelProcessor::create(requestFor(path), 32, secureBytesFrom(kPassword));
    ASSERT_FALSE(job);
    EXPECT_EQ(job.error().error, JobError::preparationFailed);
    EXPECT_EQ(job.error().description, "32 bytes not available in fogwound file " + path.string());
}

TEST_F(DecryptionJob, recognition_tells_the_generations_apart)
{
    auto stream = test::makeOldFormatStream(kPassword, kSalt8, notesArchive());
    stream[6] = 'x'; // the two bytes after the magic are not looked at
    stream[7] = 'y';
    const auto oddOld = source / "odd.fogwound";
    test::writeFile(oddOld, test::base64Lines(stream));

    struct Case {
        const char* name;
        fs::path file;
        std::int32_t version;
    };
    const std::vector<Case> cases = {
        { "version 1", writeVersion1("v1.fogwound", notesArchive()), 1 },
        { "Old", writeOld("old.fogwound", notesArchive()), 0 },
        { "Old with other bytes before the salt", oddOld, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = DecryptionTopLevelProcessor::create(
            requestFor(c.file), static_cast<std::int64_t>(fs::file_size(c.file)), secureBytesFrom(kPassword));
        ASSERT_TRUE(job);
        EXPECT_EQ(job.value()->fogwoundFileVersion(), c.version);
    }
    const auto outcome = decrypt(oddOld);
    EXPECT_TRUE(outcome.result) << outcome.failureString;
    EXPECT_EQ(namesIn(destination), std::vector<std::string> { "Notes.txt" });
}

TEST_P(DecryptionJobWithWriters, old_format_text_layouts_all_unpack_the_same)
{
    // Large enough for several body chunks, so chunk ends fall inside 4-character groups.
    const Bytes archive = test::gzip(
        TarBuilder().addFile("data.bin", test::deterministicBytes(250000, 3)).addFile("note.txt", "layout\n").finish());
    struct Case {
        const char* name;
        test::OldFormatLayout layout;
    };
    const Case cases[] = {
        { "one line", { 0, false, false } },
        { "64 with line feeds", { 64, false, true } },
        { "64 with carriage returns", { 64, true, true } },
        { "64 without a final break", { 64, false, false } },
        { "76 with carriage returns", { 76, true, true } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(destination);
        fs::create_directories(destination);
        const auto outcome = decrypt(writeOld("Layout.fogwound", archive, c.layout));
        ASSERT_TRUE(outcome.created);
        EXPECT_TRUE(outcome.result) << outcome.failureString;
        EXPECT_EQ(test::readFile(destination / "Layout" / "data.bin"), test::deterministicBytes(250000, 3));
        EXPECT_EQ(contentOf(destination / "Layout" / "note.txt"), "layout\n");
        expectStrictlyIncreasingToHundred(outcome.percentages);
    }
}

TEST_P(DecryptionJobWithWriters, damaged_old_format_text_fails_without_a_trace_and_noise_changes_nothing)
{
    // Several body chunks of text, so the damage lies past the first read.
    const Bytes archive = test::gzip(TarBuilder().addFile("big.bin", test::deterministicBytes(300000, 8)).finish());
    const std::string text = test::makeOldFormatText(kPassword, kSalt8, archive);
    const std::size_t middle = text.size() / 2 / 65 * 65; // the start of a line
    std::string flipped = text;
    flipped[middle + 10] = flipped[middle + 10] == 'A' ? 'B' : 'A';
    std::string noisy;
    for (std::size_t i = 0; i < text.size(); ++i) {
        noisy += text[i];
        if (i >= 24 && i % 997 == 0) {
            noisy += i % 2 == 0 ? "=\r\n" : " \t\x80";
        }
    }
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        { "cut inside a group", text.substr(0, text.size() - 7) },
        { "cut at a line end in the middle", text.substr(0, middle) },
        { "a character changed in the middle", flipped },
    };
    test::writeFile(destination / "existing.txt", std::string_view("keep me"));
    const auto before = snapshot(destination);
    const auto path = source / "Damaged.fogwound";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(path, std::string_view(c.file));
        const auto outcome = decrypt(path);
        ASSERT_TRUE(outcome.created);
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.failureString, "Decryption failed");
        EXPECT_EQ(snapshot(destination), before);
        EXPECT_TRUE(fs::exists(path));
    }

    // Bytes of no group are skipped wherever they stand after the head.
    test::writeFile(path, std::string_view(noisy));
    const auto outcome = decrypt(path);
    ASSERT_TRUE(outcome.result) << outcome.failureString;
    EXPECT_EQ(test::readFile(destination / "big.bin"), test::deterministicBytes(300000, 8));
}

TEST_F(DecryptionJob, old_format_head_must_be_24_unbroken_characters)
{
    // A break after 20 characters: recognition still decodes 16 bytes from the first
    // 32, but the head decodes to 17 bytes.
    const auto file = writeOld("Broken.fogwound", notesArchive(), { 20, false, true });
    test::writeFile(destination / "existing.txt", std::string_view("keep me"));
    const auto before = snapshot(destination);
    const auto outcome = decrypt(file);
    ASSERT_TRUE(outcome.created);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.failureString, "Preparation failed");
    EXPECT_EQ(outcome.description, "The encrypted data in the beginning is not 18 bytes");
    EXPECT_EQ(outcome.failedIn, "performOldProcessing");
    EXPECT_EQ(snapshot(destination), before);
}

TEST_F(DecryptionJob, progress_counts_the_head_and_ends_at_one_hundred)
{
    // A version-1 file of exactly 100000 bytes: 32 bytes of head, then the body.
    // Incompressible content: the gzip stream grows with it byte for byte.
    Bytes archive;
    std::int64_t length = 99800;
    for (int attempt = 0;; ++attempt) {
        ASSERT_LT(attempt, 100);
        archive = test::gzip(TarBuilder()
                                 .addFile("blob.bin", test::deterministicBytes(static_cast<std::size_t>(length), 11))
                                 .finish(false));
        const auto padded = static_cast<std::int64_t>((archive.size() / 16 + 1) * 16);
        if (32 + padded == 100000) {
            break;
        }
        const std::int64_t step = 99960 - static_cast<std::int64_t>(archive.size());
        length += step != 0 ? step : 1;
    }
    const auto file = writeVersion1("Progress.fogwound", archive);
    ASSERT_EQ(fs::file_size(file), 100000u);

    const auto outcome = decrypt(file);
    ASSERT_TRUE(outcome.result) << outcome.failureString;
    expectStrictlyIncreasingToHundred(outcome.percentages);

    // The reports after each chunk: (32 + bytes so far) / 100000, rounded.
    const std::int64_t chunk = 20 * ::getpagesize();
    std::vector<std::int32_t> expected;
    std::int64_t read = 32;
    std::int32_t last = -1;
    for (;;) {
        const std::int64_t count = std::min<std::int64_t>(chunk, 100000 - read);
        read += count;
        const auto p = std::min(100, static_cast<std::int32_t>(static_cast<double>(read) / 100000.0 * 100.0 + 0.5));
        if (p > last) {
            expected.push_back(p);
            last = p;
        }
        if (count == 0) {
            break;
        }
    }
    EXPECT_EQ(outcome.percentages, expected);
    if (::getpagesize() == 4096) {
        EXPECT_EQ(outcome.percentages, (std::vector<std::int32_t> { 82, 100 }));
    }
}

TEST_F(DecryptionJob, progress_caps_at_one_hundred_when_the_given_size_is_too_small)
{
    const auto file = writeVersion1("Notes.fogwound", notesArchive());
    const auto outcome = decrypt(file, kPassword, {}, 32);
    ASSERT_TRUE(outcome.result) << outcome.failureString;
    EXPECT_EQ(outcome.percentages, std::vector<std::int32_t> { 100 });
}

TEST_P(DecryptionJobWithWriters, cancellation_keeps_the_file_and_leaves_nothing_in_the_destination_or_the_trash)
{
    const Bytes archive = test::gzip(TarBuilder()
                                         .addFile("first.txt", "written before the cancel\n")
                                         .addFile("big.bin", test::deterministicBytes(600000, 5))
                                         .finish());
    struct Case {
        const char* name;
        std::size_t raiseAtReport; // 1: the first report, before any entry
    };
    const Case cases[] = {
        { "before the first entry", 1 },
        { "while a large file is written", 2 },
    };
    test::writeFile(destination / "existing.txt", std::string_view("keep me"));
    const auto before = snapshot(destination);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto trashedBefore = namesIn(trashFilesFolder());
        const auto file = writeVersion1("Cancelled.fogwound", archive);
        std::size_t reports = 0;
        const auto outcome = decrypt(file, kPassword, [&](std::int32_t, CancelSource& cancel) {
            if (++reports == c.raiseAtReport) {
                cancel.requestCancel();
            }
        });
        ASSERT_TRUE(outcome.created);
        EXPECT_FALSE(outcome.result);
        EXPECT_EQ(outcome.error, JobError::cancelled);
        EXPECT_FALSE(outcome.resultPath);
        EXPECT_TRUE(fs::exists(file));
        Trash::waitForPendingHandOvers();
        EXPECT_EQ(snapshot(destination), before);
        // Decrypted data that nobody asked for never reaches the Trash.
        EXPECT_EQ(namesIn(trashFilesFolder()), trashedBefore);
        for (const auto& name : namesIn(JobJournal::journalFolder())) {
            EXPECT_FALSE(name.ends_with(".job")) << name;
        }
    }
}

TEST_P(DecryptionJobWithWriters, concurrent_jobs_wanting_one_name_each_get_a_free_one)
{
    // Jobs in processes of their own (a job changes the working directory while it
    // unpacks), released together, all into one destination. A name taken between
    // one job's look and its move is no failure: the job takes the next free name.
    constexpr int kJobs = 12;
    constexpr int kRounds = 6;
    struct Case {
        const char* name;
        Bytes archive;
        std::string stem;
        std::string extension;
        std::string checkedFile; // inside each result folder, or empty for a single file
    };
    const std::vector<Case> cases = {
        { "one file", notesArchive(), "Notes", ".txt", "" },
        { "several items", twoFileArchive(), "Same", "", "b.txt" },
    };
    for (const auto& c : cases) {
        const auto file = writeVersion1("Same.fogwound", c.archive);
        const auto size = static_cast<std::int64_t>(fs::file_size(file));
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            fs::remove_all(destination);
            fs::create_directories(destination);
            int gate[2];
            ASSERT_EQ(::pipe(gate), 0);
            std::vector<pid_t> children;
            for (int job = 0; job < kJobs; ++job) {
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    ::close(gate[1]);
                    char released = 0;
                    (void)::read(gate[0], &released, 1); // returns when the parent closes its end
                    setStandardSettings(std::make_shared<InMemorySettingsStore>());
                    auto decryption
                        = DecryptionTopLevelProcessor::create(requestFor(file), size, secureBytesFrom(kPassword));
                    const bool ok = decryption && decryption.value()->performProcessing({}, CancelToken());
                    ::_exit(ok ? 0 : 1);
                }
                children.push_back(child);
            }
            ::close(gate[0]);
            ::close(gate[1]);
            int failed = 0;
            for (const pid_t child : children) {
                int status = 0;
                ASSERT_EQ(::waitpid(child, &status, 0), child);
                failed += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
            }
            EXPECT_EQ(failed, 0);
            std::vector<std::string> expected { c.stem + c.extension };
            for (int n = 2; n <= kJobs; ++n) {
                expected.push_back(c.stem + " " + std::to_string(n) + c.extension);
            }
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(namesIn(destination), expected);
            for (const auto& name : namesIn(destination)) {
                if (c.checkedFile.empty()) {
                    EXPECT_EQ(contentOf(destination / name), "remember the milk\n");
                } else {
                    EXPECT_EQ(contentOf(destination / name / c.checkedFile), "second\n");
                }
            }
        }
    }
}

// Runs `work` in a child process (where resource limits may be lowered) and
// returns its exit status, or -1 when it did not exit.
int exitStatusOfChild(const std::function<int()>& work)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(work());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

bool journalHoldsEntries()
{
    for (const auto& name : namesIn(JobJournal::journalFolder())) {
        if (name.ends_with(".job")) {
            return true;
        }
    }
    return false;
}

TEST_P(DecryptionJobWithWriters, a_failed_run_removes_a_folder_chain_deeper_than_the_descriptor_limit)
{
    // A few hundred bytes of archive: a chain of folders far deeper than the
    // descriptors a process may hold, then an item that fails the run.
    std::string chain = "d";
    for (int level = 1; level < 600; ++level) {
        chain += "/d";
    }
    test::TarEntry fifo;
    fifo.path = "fifo";
    fifo.type = test::TarEntry::Type::fifo;
    const auto file
        = writeVersion1("Deep.fogwound", test::gzip(TarBuilder().addDirectory(chain).add(fifo).finish(), 9));
    const auto size = static_cast<std::int64_t>(fs::file_size(file));
    const int status = exitStatusOfChild([&] {
        const rlimit limits { 256, 256 };
        if (::setrlimit(RLIMIT_NOFILE, &limits) != 0) {
            return 3;
        }
        auto job = DecryptionTopLevelProcessor::create(requestFor(file), size, secureBytesFrom(kPassword));
        if (!job || job.value()->performProcessing({}, CancelToken())) {
            return 2;
        }
        return 0;
    });
    EXPECT_EQ(status, 0) << "2: the run did not fail";
    EXPECT_EQ(namesIn(destination), std::vector<std::string> {});
    EXPECT_FALSE(journalHoldsEntries());
}

TEST_F(DecryptionJob, a_temporary_folder_that_cannot_be_removed_keeps_its_journal_entry_for_a_later_start)
{
    // From the first progress report on the process may open no descriptor: the
    // extraction fails, and so does the removal of the temporary folder. Its entry
    // stays (naming where the folder is now, also when the destination was renamed
    // first), and the next start, once this process is gone, removes the folder.
    const auto file = writeVersion1("Stuck.fogwound", twoFileArchive());
    const auto size = static_cast<std::int64_t>(fs::file_size(file));
    const fs::path warmUp = dir / "warm-up";
    fs::create_directories(warmUp);
    for (const bool renamed : { false, true }) {
        SCOPED_TRACE(renamed ? "destination renamed" : "destination in place");
        const fs::path finalDestination = renamed ? dir / "renamed-destination" : destination;
        const int status = exitStatusOfChild([&] {
            rlimit original {};
            ::getrlimit(RLIMIT_NOFILE, &original);
            // Sanitizer runtimes need descriptors of their own the first time they
            // check a type: one whole run first, with the same stages (the same
            // writer count), so that they never need one later.
            auto first = DecryptionTopLevelProcessor::create(
                { file.string(), warmUp.string(), AfterSuccess::keep, writerCount() }, size,
                secureBytesFrom(kPassword));
            if (!first || !first.value()->performProcessing({}, CancelToken())) {
                return 5;
            }
            auto job = DecryptionTopLevelProcessor::create(requestFor(file), size, secureBytesFrom(kPassword));
            bool limited = false;
            const bool ok = job
                && job.value()->performProcessing(
                    [&](std::int32_t) {
                        if (limited) {
                            return;
                        }
                        limited = true;
                        if (renamed) {
                            fs::rename(destination, finalDestination);
                        }
                        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                        ::close(lowestFree);
                        const rlimit none { static_cast<rlim_t>(lowestFree), original.rlim_max };
                        ::setrlimit(RLIMIT_NOFILE, &none);
                    },
                    CancelToken());
            ::setrlimit(RLIMIT_NOFILE, &original);
            if (ok) {
                return 2;
            }
            const auto names = namesIn(finalDestination);
            if (names.size() != 1 || names.front().rfind(".unfogwinder-", 0) != 0) {
                return 3;
            }
            return journalHoldsEntries() ? 0 : 4;
        });
        ASSERT_EQ(status, 0) << "2: the run did not fail, 3: no temporary folder stayed, 4: its entry was dropped, "
                                "5: the first run failed";
        JobJournal::removeLeftoversOfDeadJobs();
        EXPECT_EQ(namesIn(finalDestination), std::vector<std::string> {});
        EXPECT_FALSE(journalHoldsEntries());
        fs::create_directories(destination);
    }
}

TEST_P(DecryptionJobWithWriters, a_destination_renamed_during_the_run_still_loses_its_temporary_folder)
{
    // Far more than the stages read ahead (the ring, the pieces, a parallel
    // decoder's look-ahead: about 20 MB), so that the reading is still going on
    // once the first file is there, however fast the writing.
    const Bytes archive = test::gzip(
        TarBuilder().addFile("first.txt", "first\n").addFile("big.bin", test::deterministicBytes(32000000, 5)).finish(),
        1);
    for (const bool cancelToo : { true, false }) {
        SCOPED_TRACE(cancelToo ? "cancelled" : "failed");
        const fs::path renamed = dir / (cancelToo ? "renamed-cancelled" : "renamed-failed");
        const auto file = writeVersion1("Renamed.fogwound", archive);
        bool done = false;
        const auto outcome = decrypt(file, kPassword, [&](std::int32_t, CancelSource& cancel) {
            // Once the extraction writes into the temporary folder.
            for (const auto& name : done ? std::vector<std::string> {} : namesIn(destination)) {
                if (name.rfind(".unfogwinder-", 0) == 0 && fs::exists(destination / name / "first.txt")) {
                    fs::rename(destination, renamed);
                    if (cancelToo) {
                        cancel.requestCancel();
                    }
                    done = true;
                }
            }
        });
        ASSERT_TRUE(outcome.created);
        ASSERT_TRUE(done);
        EXPECT_FALSE(outcome.result);
        if (cancelToo) {
            EXPECT_EQ(outcome.error, JobError::cancelled) << outcome.failureString;
        }
        EXPECT_EQ(namesIn(renamed), std::vector<std::string> {});
        EXPECT_FALSE(journalHoldsEntries());
        fs::create_directories(destination);
    }
}

TEST_F(DecryptionJob, a_cancel_raised_before_the_run_makes_nothing)
{
    test::writeFile(destination / "existing.txt", std::string_view("keep me"));
    const auto before = snapshot(destination);
    const auto trashedBefore = namesIn(trashFilesFolder());
    for (const int version : { 0, 1 }) {
        SCOPED_TRACE(version);
        const auto file = version == 1 ? writeVersion1("Early.fogwound", notesArchive())
                                       : writeOld("Early.fogwound", notesArchive());
        CancelSource cancel;
        cancel.requestCancel();
        const auto outcome = decrypt(file, kPassword, {}, std::nullopt, AfterSuccess::remove, cancel);
        EXPECT_EQ(outcome.error, JobError::cancelled);
        EXPECT_TRUE(outcome.percentages.empty()) << "not a byte was read";
        EXPECT_TRUE(cancel.cancelRequested()) << "the job never lowers its caller's flag";
        EXPECT_TRUE(fs::exists(file));
        Trash::waitForPendingHandOvers();
        EXPECT_EQ(snapshot(destination), before);
        EXPECT_EQ(namesIn(trashFilesFolder()), trashedBefore);
    }
}

// A name longer than the destination's file system takes (300 bytes; ext4, xfs
// and tmpfs take 255) is neither the password's fault nor the data's: the
// failure says what the system refused and which entry.
TEST_P(DecryptionJobWithWriters, an_entry_the_destination_cannot_hold_is_its_own_failure_and_names_it)
{
    std::string longName;
    for (int i = 0; i < 100; ++i) {
        longName += "\xe6\x9d\xb1"; // a CJK character, three bytes
    }
    struct Case {
        const char* name;
        TarBuilder& (*add)(TarBuilder&, const std::string&);
        std::string entry;
    };
    const std::vector<Case> cases = {
        { "a file", [](TarBuilder& tar, const std::string& name) -> TarBuilder& { return tar.addFile(name, "x\n"); },
            longName + ".txt" },
        { "a large file",
            [](TarBuilder& tar, const std::string& name) -> TarBuilder& {
                return tar.addFile(name, test::deterministicBytes(300000, 9));
            },
            longName + ".bin" },
        { "a folder", [](TarBuilder& tar, const std::string& name) -> TarBuilder& { return tar.addDirectory(name); },
            longName + "/" },
        { "a symbolic link",
            [](TarBuilder& tar, const std::string& name) -> TarBuilder& { return tar.addSymlink(name, "a.txt"); },
            longName + ".lnk" },
    };
    test::writeFile(destination / "existing.txt", std::string_view("keep me"));
    const auto before = snapshot(destination);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TarBuilder tar(test::TarFormat::pax);
        tar.addFile("a.txt", "a\n");
        c.add(tar, c.entry).addFile("z.txt", "z\n");
        const auto file = writeVersion1("Names.fogwound", test::gzip(tar.finish()));
        const auto outcome = decrypt(file);
        ASSERT_TRUE(outcome.created);
        EXPECT_EQ(outcome.error, JobError::unableToWriteItem);
        EXPECT_EQ(outcome.failureString, "Unable to write item");
        EXPECT_EQ(outcome.detail, c.entry + ": File name too long");
        EXPECT_EQ(snapshot(destination), before);
        EXPECT_TRUE(fs::exists(file));
    }
}

TEST_P(DecryptionJobWithWriters, a_refused_entry_is_its_own_failure_and_names_the_entry)
{
    using test::RawTarMember;
    const auto member = [](std::string name, char type, std::string link = {}) {
        RawTarMember m;
        m.name = std::move(name);
        m.typeFlag = type;
        m.mode = type == '0' ? 0644 : 0755;
        m.linkName = std::move(link);
        if (type == '0') {
            m.body = test::bytesOf("data\n");
        }
        return test::rawTarMember(m);
    };
    struct Case {
        const char* name;
        Bytes tar;
        std::string refusedEntry;
    };
    const std::vector<Case> cases = {
        // Refused by the disk writer's own path checks.
        { "a path out of the folder", test::concatenated({ member("../escaped", '0'), test::endOfArchive() }),
            "../escaped" },
        { "an absolute path", test::concatenated({ member("/tmp/ufw-absolute", '0'), test::endOfArchive() }),
            "/tmp/ufw-absolute" },
        { "a write through a symbolic link",
            test::concatenated({ member("link", '2', "/tmp"), member("link/through", '0'), test::endOfArchive() }),
            "link/through" },
        // Refused by the entry policy.
        { "a device node",
            test::concatenated({ member("ok.txt", '0'), member("dev\x1b[1m", '3'), test::endOfArchive() }),
            "dev\\033[1m" },
        { "a FIFO", test::concatenated({ member("pipe", '6'), test::endOfArchive() }), "pipe" },
    };
    test::writeFile(destination / "existing.txt", std::string_view("keep me"));
    const auto before = snapshot(destination);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = writeVersion1("Hostile.fogwound", test::gzip(c.tar));
        test::LogCapture log;
        const auto outcome = decrypt(file);
        ASSERT_TRUE(outcome.created);
        EXPECT_EQ(outcome.error, JobError::unsafeItemRefused);
        EXPECT_EQ(outcome.failureString, "Unsafe item refused");
        EXPECT_EQ(outcome.refusedEntry, c.refusedEntry);
        EXPECT_NE(outcome.description.find(c.refusedEntry), std::string::npos) << outcome.description;
        EXPECT_EQ(snapshot(destination), before);
        EXPECT_TRUE(fs::exists(file));
        EXPECT_LE(log.count("==Error."), 1u) << "only the cause, where it was found";
    }
}

TEST_F(DecryptionJob, every_run_lets_its_journal_entry_go)
{
    const Bytes good = notesArchive();
    const Bytes empty = test::gzip(TarBuilder().finish());
    writeVersion1("Good.fogwound", good);
    writeVersion1("Empty.fogwound", empty);
    writeOld("Wrong.fogwound", good);
    for (const char* name : { "Good.fogwound", "Empty.fogwound" }) {
        (void)decrypt(source / name);
    }
    (void)decrypt(source / "Wrong.fogwound", "not it");
    Trash::waitForPendingHandOvers();
    for (const auto& name : namesIn(JobJournal::journalFolder())) {
        EXPECT_FALSE(name.ends_with(".job")) << name;
    }
}

TEST_F(DecryptionJob, a_quiet_success_writes_no_line_and_a_chatty_one_tells_its_steps)
{
    const auto file = writeVersion1("Notes.fogwound", notesArchive());
    {
        test::LogCapture log;
        ASSERT_TRUE(decrypt(file).result);
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    }
    fs::remove(destination / "Notes.txt");
    standardSettings().setBool(kShouldLogRegularUsageToConsoleUserDefault, true);
    test::LogCapture log;
    ASSERT_TRUE(decrypt(file).result);
    EXPECT_EQ(
        log.count("Temporary folder where data will first be extracted: " + destination.string() + "/.unfogwinder-"),
        1u);
    EXPECT_EQ(log.count("Starting decryption process."), 1u);
    EXPECT_EQ(log.count("Temporary folder deleted: " + destination.string() + "/.unfogwinder-"), 1u);
    EXPECT_GE(log.count("zero length first or second"), 1u);
}

TEST_P(DecryptionJobWithWriters, a_killed_job_leaves_nothing_or_the_whole_result_and_its_leftovers_are_found)
{
    struct Case {
        const char* name;
        Bytes archive;
        std::string resultName;
    };
    const Bytes big = test::deterministicBytes(3000000, 9);
    const std::vector<Case> cases = {
        { "one item", test::gzip(TarBuilder().addFile("Big.bin", big).finish(), 1), "Big.bin" },
        { "several items", test::gzip(TarBuilder().addFile("a.bin", big).addFile("b.txt", "b\n").finish(), 1),
            "Killed" },
    };
    // A kill from inside the extraction at a given progress report (certain to hit
    // the middle of unpacking), or from outside after a delay (anywhere).
    struct Kill {
        int atReport; // 0: timed
        int delayMs;
    };
    std::vector<Kill> kills = { { 1, 0 }, { 10, 0 }, { 30, 0 } };
    for (int delayMs = 0; delayMs <= 120; delayMs += 8) {
        kills.push_back({ 0, delayMs });
    }
    for (const auto& c : cases) {
        for (const auto& kill : kills) {
            SCOPED_TRACE(std::string(c.name) + (kill.atReport > 0 ? " killed at report " : " killed after ms ")
                + std::to_string(kill.atReport > 0 ? kill.atReport : kill.delayMs));
            fs::remove_all(destination);
            fs::create_directories(destination);
            const auto file = writeVersion1("Killed.fogwound", c.archive);
            const auto size = static_cast<std::int64_t>(fs::file_size(file));
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                setStandardSettings(std::make_shared<InMemorySettingsStore>());
                auto job = DecryptionTopLevelProcessor::create(requestFor(file), size, secureBytesFrom(kPassword));
                int reports = 0;
                const bool ok = job
                    && job.value()
                           ->performProcessing(
                               [&](std::int32_t) {
                                   if (++reports == kill.atReport) {
                                       ::raise(SIGKILL);
                                   }
                               },
                               CancelToken())
                           .has_value();
                ::_exit(ok ? 0 : 1);
            }
            if (kill.atReport == 0) {
                // The behaviour under test: a kill at any moment. Every moment has the same verdict.
                ::usleep(static_cast<useconds_t>(kill.delayMs) * 1000);
                ::kill(child, SIGKILL);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0));

            std::vector<std::string> visible;
            bool leftover = false;
            for (const auto& name : namesIn(destination)) {
                if (name.rfind(".unfogwinder-", 0) == 0) {
                    leftover = true;
                } else {
                    visible.push_back(name);
                }
            }
            if (!visible.empty()) {
                ASSERT_EQ(visible, std::vector<std::string> { c.resultName });
                const auto item = destination / c.resultName;
                const auto bigFile = fs::is_directory(item) ? item / "a.bin" : item;
                EXPECT_EQ(test::readFile(bigFile), big) << "a visible result is always complete";
            }
            if (kill.atReport > 0) {
                EXPECT_TRUE(visible.empty());
                EXPECT_TRUE(leftover) << "killed while unpacking into the hidden folder";
            }
            JobJournal::removeLeftoversOfDeadJobs();
            expectNoTemporaryFolderIn(destination);
            for (const auto& name : namesIn(JobJournal::journalFolder())) {
                EXPECT_FALSE(name.ends_with(".job")) << name;
            }
        }
    }
}

} // namespace
} // namespace ufw

// The extractor over gzip-compressed tar streams handed over piece by piece:
// what it writes, how it stops, and how it reports damaged or foreign data.
// Archives come from libarchive's writer and zlib (the fixture writer), and the
// damaged ones are checked against gzip(1) and GNU tar.

#include "Extracter.h"
#include "ConsoleLoggingHelper.h"
#include "FixtureWriter.h"
#include "HostileArchives.h"
#include "InMemorySettingsStore.h"
#include "JobFixtures.h"
#include "LogCapture.h"
#include "SettingsStore.h"
#include "TemporaryDirectory.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <locale.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace ufw {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::bytesOf;
using test::PiecewiseSource;
using test::TarBuilder;

const std::atomic<bool> kNeverCancelled { false };

std::string currentDirectory()
{
    std::error_code ignored;
    return fs::current_path(ignored).string();
}

// Every case runs with one writer (the entry loop writes every item) and with
// several writer threads.
class ExtracterWriters : public testing::TestWithParam<unsigned> {
protected:
    [[nodiscard]] static unsigned writers() { return GetParam(); }

    // Every extraction in these tests goes through here, so that each one also
    // checks that the working directory came back.
    static bool extract(
        const fs::path& folder, PiecewiseSource& source, const std::atomic<bool>* cancel = &kNeverCancelled)
    {
        const std::string before = currentDirectory();
        Extracter extracter(folder.string(), writers());
        const bool result = extracter.extractArchiveWithReadInBlock(test::readInBlockOver(source), cancel);
        EXPECT_EQ(currentDirectory(), before) << "working directory not restored";
        return result;
    }

    static bool extract(const fs::path& folder, const Bytes& plaintext, std::size_t pieceSize = 4096)
    {
        PiecewiseSource source { plaintext, pieceSize };
        return extract(folder, source);
    }
};

INSTANTIATE_TEST_SUITE_P(Writers, ExtracterWriters, testing::Values(1U, 4U),
    [](const testing::TestParamInfo<unsigned>& info) { return std::to_string(info.param); });

std::string contentOf(const fs::path& path)
{
    return test::textOf(test::readFile(path));
}

bool isEmptyFolder(const fs::path& path)
{
    return fs::is_directory(path) && fs::is_empty(path);
}

int runShell(const std::string& commandLine)
{
    const int status = std::system(commandLine.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Regular-usage lines are on for the tests that look for them.
class RegularUsageLogging {
public:
    RegularUsageLogging()
    {
        auto store = std::make_shared<InMemorySettingsStore>();
        store->setBool(kShouldLogRegularUsageToConsoleUserDefault, true);
        setStandardSettings(store);
    }
    ~RegularUsageLogging() { setStandardSettings(std::make_shared<InMemorySettingsStore>()); }
};

Bytes sampleTar()
{
    TarBuilder tar;
    tar.addDirectory("docs", 0755)
        .addFile("docs/readme.txt", "hello\n", 0644, 1600000000)
        .addFile("docs/blob.bin", test::deterministicBytes(200000, 3))
        .addSymlink("docs/link", "readme.txt")
        .addHardlink("docs/again.txt", "docs/readme.txt");
    return tar.finish();
}

TEST_P(ExtracterWriters, unpacksFilesFoldersAndLinksWhateverThePieceSize)
{
    const Bytes gz = test::gzip(sampleTar());
    for (std::size_t pieceSize :
        { std::size_t { 1 }, std::size_t { 7 }, std::size_t { 512 }, std::size_t { 81920 }, gz.size() }) {
        SCOPED_TRACE(pieceSize);
        test::TemporaryDirectory folder;
        ASSERT_TRUE(extract(folder.path(), gz, pieceSize));
        EXPECT_EQ(contentOf(folder / "docs/readme.txt"), "hello\n");
        EXPECT_EQ(test::readFile(folder / "docs/blob.bin"), test::deterministicBytes(200000, 3));
        EXPECT_EQ(fs::read_symlink(folder / "docs/link"), "readme.txt");
        EXPECT_TRUE(fs::equivalent(folder / "docs/again.txt", folder / "docs/readme.txt"));
        struct stat status { };
        ASSERT_EQ(::stat((folder / "docs/readme.txt").c_str(), &status), 0);
        EXPECT_EQ(status.st_mtim.tv_sec, 1600000000);
        EXPECT_EQ(status.st_mode & 07777, 0644U);
    }
}

TEST_P(ExtracterWriters, agreesWithGnuTarOnTheSameArchive)
{
    test::TemporaryDirectory work;
    const Bytes gz = test::gzip(sampleTar());
    test::writeFile(work / "sample.tar.gz", gz);
    fs::create_directory(work / "ours");
    fs::create_directory(work / "gnu");
    ASSERT_TRUE(extract(work / "ours", gz));
    ASSERT_EQ(runShell("tar -xzf '" + (work / "sample.tar.gz").string() + "' -C '" + (work / "gnu").string() + "'"), 0);
    const test::TreeSnapshot ours = test::snapshotTree(work / "ours");
    const test::TreeSnapshot gnu = test::snapshotTree(work / "gnu");
    ASSERT_EQ(ours.size(), gnu.size());
    for (const auto& [path, state] : gnu) {
        ASSERT_TRUE(ours.contains(path)) << path;
        const test::ItemState& mine = ours.at(path);
        EXPECT_EQ(mine.mode & ~0U, state.mode) << path;
        EXPECT_EQ(mine.contentOrTarget, state.contentOrTarget) << path;
        EXPECT_EQ(mine.nlink, state.nlink) << path;
        if (path != ".") {
            EXPECT_EQ(mine.mtimeNs / 1000000000, state.mtimeNs / 1000000000) << path;
        }
    }
}

TEST_P(ExtracterWriters, unpacksAFolderAndAnEmptyFile)
{
    test::TemporaryDirectory folder;
    TarBuilder tar;
    tar.addDirectory("folder", 0750).addFile("folder/empty", "", 0600);
    ASSERT_TRUE(extract(folder.path(), test::gzip(tar.finish())));
    EXPECT_TRUE(fs::is_directory(folder / "folder"));
    ASSERT_TRUE(fs::is_regular_file(folder / "folder/empty"));
    EXPECT_EQ(fs::file_size(folder / "folder/empty"), 0U);
}

TEST_P(ExtracterWriters, anArchiveWithoutEntriesSucceedsAndWritesNothing)
{
    test::TemporaryDirectory folder;
    ASSERT_TRUE(extract(folder.path(), test::gzip(TarBuilder().finish())));
    EXPECT_TRUE(isEmptyFolder(folder.path()));
}

TEST_P(ExtracterWriters, cancellationBeforeTheFirstHeaderSucceedsAndWritesNothing)
{
    RegularUsageLogging regularUsage;
    test::LogCapture log;
    test::TemporaryDirectory folder;
    PiecewiseSource source { test::gzip(sampleTar()), 4096 };
    const std::atomic<bool> cancelled { true };
    ASSERT_TRUE(extract(folder.path(), source, &cancelled));
    EXPECT_TRUE(isEmptyFolder(folder.path()));
    EXPECT_TRUE(log.contains("User requested cancellation during decryption, just before asking for new entry."));
}

TEST_P(ExtracterWriters, cancellationDuringABigFileKeepsThePartialFile)
{
    RegularUsageLogging regularUsage;
    test::LogCapture log;
    test::TemporaryDirectory folder;
    const Bytes big = test::deterministicBytes(4 * 1024 * 1024, 9);
    TarBuilder tar;
    tar.addFile("big.bin", big).addFile("after.txt", "never\n");
    std::atomic<bool> cancel { false };
    PiecewiseSource source { test::gzip(tar.finish(), 1), 4096 };
    source.beforeEachCall = [&cancel](int call) {
        if (call == 100) {
            cancel = true;
        }
    };
    ASSERT_TRUE(extract(folder.path(), source, &cancel));
    EXPECT_FALSE(fs::exists(folder / "after.txt"));
    // A writer thread may not have begun the file when the cancellation comes.
    if (writers() == 1 || fs::exists(folder / "big.bin")) {
        ASSERT_TRUE(fs::is_regular_file(folder / "big.bin"));
        const Bytes partial = test::readFile(folder / "big.bin");
        if (writers() == 1) {
            EXPECT_GT(partial.size(), 0U);
        }
        EXPECT_LT(partial.size(), big.size());
        EXPECT_TRUE(std::equal(partial.begin(), partial.end(), big.begin()));
    }
    EXPECT_TRUE(log.contains("User requested cancellation just before processing another chunk."));
    EXPECT_TRUE(log.contains("...disk archive closed."));
    EXPECT_TRUE(log.contains("User requested cancellation during decryption. (Details: Occurred before (or after) "
                             "processing another chunk.)"));
}

TEST_P(ExtracterWriters, aReadInBlockFailingOnItsThirdCallFailsTheExtraction)
{
    test::LogCapture log;
    test::TemporaryDirectory folder;
    PiecewiseSource source { test::gzip(sampleTar()), 512 };
    source.failOnCall = 3;
    EXPECT_FALSE(extract(folder.path(), source));
    EXPECT_EQ(source.calls, 3);
    EXPECT_TRUE(log.contains("Failed to obtain buffer in read callback."));
    EXPECT_TRUE(log.contains("Internal Fogwinder error: Failed to obtain buffer in read callback"));
    // The causes only: the failure itself is logged once, by the job.
    EXPECT_FALSE(log.contains("extractOpenArchive: failed"));
}

TEST_P(ExtracterWriters, aReadInBlockFailingAtOnceFailsAtOpening)
{
    test::LogCapture log;
    test::TemporaryDirectory folder;
    PiecewiseSource source { test::gzip(sampleTar()), 512 };
    source.failOnCall = 1;
    EXPECT_FALSE(extract(folder.path(), source));
    EXPECT_TRUE(log.contains("archive_read_open() failed! Number: 5. String: Internal Fogwinder error: Failed to "
                             "obtain buffer in read callback"));
}

TEST_P(ExtracterWriters, plaintextThatIsNotGzipFailsAtOpening)
{
    const Bytes tar = sampleTar();
    Bytes zlibWrapped;
    {
        // zlib's own wrapper (RFC 1950), not gzip.
        zlibWrapped = { 0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01 };
    }
    const struct {
        const char* name;
        Bytes plaintext;
    } cases[] = {
        { "uncompressed tar", tar },
        { "random bytes", test::deterministicBytes(5000, 4) },
        { "zeros", Bytes(4096, 0) },
        { "nothing at all", Bytes {} },
        { "zlib stream", zlibWrapped },
        { "gzip magic alone", Bytes { 0x1f, 0x8b } },
        { "gzip of something that is not tar", test::gzip(test::deterministicBytes(3000, 5)) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        test::TemporaryDirectory folder;
        EXPECT_FALSE(extract(folder.path(), c.plaintext));
        EXPECT_TRUE(log.contains("archive_read_open() failed! Number: ")) << testing::PrintToString(log.lines());
        EXPECT_TRUE(isEmptyFolder(folder.path()));
    }
}

TEST_P(ExtracterWriters, refusesPathsThatLeaveTheFolder)
{
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        { "dot-dot", "../escaped.txt" },
        { "dot-dot inside", "a/../../escaped.txt" },
        { "absolute", "/ESCAPED-ABSOLUTE" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryDirectory base;
        fs::create_directory(base / "folder");
        std::string path = c.path;
        if (path.front() == '/') {
            path = (base / "escaped.txt").string();
        }
        TarBuilder tar;
        tar.addDirectory("a").addFile(path, "escaped\n");
        test::LogCapture log;
        EXPECT_FALSE(extract(base / "folder", test::gzip(tar.finish())));
        EXPECT_TRUE(log.contains("archive_write_header() problem: ")) << testing::PrintToString(log.lines());
        EXPECT_FALSE(fs::exists(base / "escaped.txt"));
    }
}

TEST_P(ExtracterWriters, refusesWritesThroughASymbolicLink)
{
    test::TemporaryDirectory base;
    fs::create_directory(base / "folder");
    fs::create_directory(base / "outside");
    TarBuilder tar;
    tar.addSymlink("up", "../outside").addFile("up/escaped.txt", "escaped\n");
    test::LogCapture log;
    EXPECT_FALSE(extract(base / "folder", test::gzip(tar.finish())));
    EXPECT_TRUE(log.contains("archive_write_header() problem: "));
    EXPECT_TRUE(isEmptyFolder(base / "outside"));
}

TEST_P(ExtracterWriters, aMissingFolderFails)
{
    test::TemporaryDirectory base;
    test::writeFile(base / "file", "x");
    for (const fs::path& folder : { base / "missing", base / "file" }) {
        test::LogCapture log;
        EXPECT_FALSE(extract(folder, test::gzip(sampleTar())));
        EXPECT_TRUE(log.contains("extraction folder doesn't exist: " + folder.string()));
    }
}

// Whether this system lets a thread have a working directory of its own (a
// container's system-call filter may not).
bool threadsMayHaveTheirOwnWorkingDirectory()
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(::unshare(CLONE_FS) == 0 ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Only the extracting thread enters the folder: the rest of the process (here
// the read-ahead stage that calls the read-in block, in the tray its main
// thread) keeps its working directory throughout.
TEST_P(ExtracterWriters, theProcessKeepsItsWorkingDirectoryDuringTheExtraction)
{
    if (!threadsMayHaveTheirOwnWorkingDirectory()) {
        GTEST_SKIP() << "threads cannot have a working directory of their own here";
    }
    test::TemporaryDirectory folder;
    TarBuilder tar;
    tar.addFile("big.bin", test::deterministicBytes(2 * 1024 * 1024, 3)).addFile("after.txt", "after\n");
    PiecewiseSource source { test::gzip(tar.finish(), 1), 4096 };
    const std::string before = currentDirectory();
    // The process's working directory is the one this thread keeps: the
    // extraction runs on a thread of its own, and read-in calls may run on
    // that very thread (with no core to spare for a reading thread).
    const auto processDirectory = [] {
        std::error_code ignored;
        return fs::read_symlink("/proc/self/cwd", ignored).string();
    };
    ASSERT_EQ(processDirectory(), before);
    int callsElsewhere = 0;
    source.beforeEachCall = [&](int) { callsElsewhere += processDirectory() == before ? 0 : 1; };
    bool extracted = false;
    std::thread job([&] { extracted = extract(folder.path(), source); });
    job.join();
    ASSERT_TRUE(extracted);
    EXPECT_GT(source.calls, 500);
    EXPECT_EQ(callsElsewhere, 0);
    EXPECT_EQ(contentOf(folder / "after.txt"), "after\n");
}

// Whoever can rename items in the destination (its owner in a file manager,
// anyone with write access to a shared folder) may move the extraction folder
// away while it fills, and make a new folder of the same name. The entries
// still go into the folder that was opened, never into what now has its name.
TEST_P(ExtracterWriters, aFolderRenamedDuringTheExtractionStillReceivesEveryEntry)
{
    test::TemporaryDirectory base;
    const fs::path folder = base / "folder";
    const fs::path moved = base / "moved";
    fs::create_directory(folder);
    const Bytes first = test::deterministicBytes(1024 * 1024, 5);
    TarBuilder tar;
    tar.addFile("first.bin", first).addFile("second.txt", "second\n").addFile("sub/third.txt", "third\n");
    PiecewiseSource source { test::gzip(tar.finish(), 1), 16 * 1024 };
    bool renamed = false;
    source.beforeEachCall = [&](int call) {
        // Halfway through the first file, which exists once its header is written.
        if (call != 32) {
            return;
        }
        // Best effort, as before: the verdict does not rest on the file being there yet.
        (void)test::waitUntil([&] { return fs::exists(folder / "first.bin"); }, std::chrono::seconds(5));
        std::error_code error;
        fs::rename(folder, moved, error);
        fs::create_directory(folder, error);
        renamed = !error;
    };
    ASSERT_TRUE(extract(folder, source));
    ASSERT_TRUE(renamed);
    EXPECT_EQ(test::readFile(moved / "first.bin"), first);
    EXPECT_EQ(contentOf(moved / "second.txt"), "second\n");
    EXPECT_EQ(contentOf(moved / "sub/third.txt"), "third\n");
    EXPECT_TRUE(isEmptyFolder(folder));
}

// A gzip stream whose payload is stored (incompressible data), so a flipped
// byte changes content but not structure: only the CRC-32 can catch it.
Bytes gzipOfIncompressibleFile()
{
    TarBuilder tar;
    tar.addFile("noise.bin", test::deterministicBytes(300000, 11));
    return test::gzip(tar.finish(), 6);
}

TEST_P(ExtracterWriters, aFlippedByteInsideAStoredBlockFailsOnTheChecksum)
{
    test::TemporaryDirectory work;
    Bytes damaged = gzipOfIncompressibleFile();
    damaged[damaged.size() / 2] ^= 0x01;
    test::writeFile(work / "damaged.tar.gz", damaged);
    // Independent confirmation that the fixture is what it claims to be.
    ASSERT_NE(runShell("gzip -t '" + (work / "damaged.tar.gz").string() + "' 2>/dev/null"), 0);
    ASSERT_NE(runShell("tar -tzf '" + (work / "damaged.tar.gz").string() + "' >/dev/null 2>&1"), 0);
    fs::create_directory(work / "folder");
    test::LogCapture log;
    EXPECT_FALSE(extract(work / "folder", damaged));
    EXPECT_TRUE(log.contains("incorrect data check")) << testing::PrintToString(log.lines());
}

TEST_P(ExtracterWriters, aDamagedLengthInTheTrailerFails)
{
    test::TemporaryDirectory folder;
    Bytes damaged = gzipOfIncompressibleFile();
    damaged[damaged.size() - 1] ^= 0x40; // ISIZE, the last trailer byte
    test::LogCapture log;
    EXPECT_FALSE(extract(folder.path(), damaged));
    EXPECT_TRUE(log.contains("incorrect length check")) << testing::PrintToString(log.lines());
}

TEST_P(ExtracterWriters, aTruncatedGzipStreamFails)
{
    const Bytes whole = test::gzip(sampleTar());
    const struct {
        const char* name;
        std::size_t cut; // bytes removed from the end
    } cases[] = {
        { "last trailer byte", 1 },
        { "whole trailer", 8 },
        { "into the deflate data", whole.size() / 3 },
        { "all but the header", whole.size() - 10 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryDirectory folder;
        const Bytes truncated(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(c.cut));
        test::LogCapture log;
        EXPECT_FALSE(extract(folder.path(), truncated));
        EXPECT_TRUE(log.contains("unexpected end of the gzip stream")) << testing::PrintToString(log.lines());
    }
}

TEST_P(ExtracterWriters, acceptsConcatenatedGzipMembersAndTrailingZeros)
{
    const Bytes tar = sampleTar();
    for (std::size_t split : { std::size_t { 1 }, std::size_t { 700 }, tar.size() / 2, tar.size() - 1 }) {
        SCOPED_TRACE(split);
        const Bytes first(tar.begin(), tar.begin() + static_cast<std::ptrdiff_t>(split));
        const Bytes second(tar.begin() + static_cast<std::ptrdiff_t>(split), tar.end());
        Bytes members = test::concatenated({ test::gzip(first), test::gzip(Bytes {}), test::gzip(second) });
        test::TemporaryDirectory folder;
        ASSERT_TRUE(extract(folder.path(), members, 333));
        EXPECT_EQ(contentOf(folder / "docs/readme.txt"), "hello\n");
        members.insert(members.end(), 1000, 0);
        test::TemporaryDirectory padded;
        EXPECT_TRUE(extract(padded.path(), members, 333));
    }
}

TEST_P(ExtracterWriters, garbageAfterTheGzipStreamFails)
{
    const struct {
        const char* name;
        Bytes tail;
        const char* expected;
    } cases[] = {
        { "text", bytesOf("garbage"), "trailing garbage after the gzip stream" },
        { "zeros, then not", Bytes { 0, 0, 0, 7 }, "trailing garbage after the gzip stream" },
        { "a cut-off second member", Bytes { 0x1f, 0x8b, 8, 0 }, "unexpected end of the gzip stream" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes plaintext = test::gzip(sampleTar());
        plaintext.insert(plaintext.end(), c.tail.begin(), c.tail.end());
        test::TemporaryDirectory folder;
        test::LogCapture log;
        EXPECT_FALSE(extract(folder.path(), plaintext));
        EXPECT_TRUE(log.contains(c.expected)) << testing::PrintToString(log.lines());
    }
}

TEST_P(ExtracterWriters, damageFoundAfterTheLastEntryStillFails)
{
    // Long zero padding after the tar end: the damage lies beyond what libarchive
    // reads, and only reading on to the end finds it.
    Bytes tar = TarBuilder().addFile("a.txt", "a\n").finish(false);
    tar.insert(tar.end(), 300000, 0);
    Bytes gz = test::gzip(tar);
    gz.resize(gz.size() - 4);
    test::TemporaryDirectory folder;
    test::LogCapture log;
    EXPECT_FALSE(extract(folder.path(), gz, 1024));
    EXPECT_TRUE(log.contains("The compressed stream did not end cleanly after the last entry."))
        << testing::PrintToString(log.lines());
    EXPECT_TRUE(log.contains("unexpected end of the gzip stream"));
    EXPECT_FALSE(log.contains("extractOpenArchive: failed")) << "the job logs the failure, once";
}

TEST_P(ExtracterWriters, readsTheStreamToTheEndOfTheReadInBlock)
{
    // The tar end comes long before the data's end: unpadded tar, then 9 KiB of
    // zeros inside the gzip stream, then the read-in block's own end.
    Bytes tar = TarBuilder().addFile("a.txt", "a\n").finish(false);
    tar.insert(tar.end(), 9 * 1024, 0);
    PiecewiseSource source { test::gzip(tar), 16 };
    test::TemporaryDirectory folder;
    ASSERT_TRUE(extract(folder.path(), source));
    EXPECT_EQ(source.offset, source.plaintext.size());
    // The last call is the one that handed over the end (length 0).
    EXPECT_EQ(static_cast<std::size_t>(source.calls), (source.plaintext.size() + 15) / 16 + 1);
}

TEST_P(ExtracterWriters, anExceptionFromTheReadInBlockPropagatesWithTheDirectoryRestored)
{
    test::LogCapture log;
    test::TemporaryDirectory folder;
    const std::string before = currentDirectory();
    int calls = 0;
    const Bytes gz = test::gzip(sampleTar());
    ReadInBlock throwing = [&](ReadInPiece& piece) -> bool {
        if (++calls == 3) {
            throw std::logic_error("programming error");
        }
        piece = ReadInPiece::copyOf({ gz.data() + (calls - 1) * 256, 256 });
        return true;
    };
    Extracter extracter(folder.string(), writers());
    EXPECT_THROW((void)extracter.extractArchiveWithReadInBlock(throwing, &kNeverCancelled), std::logic_error);
    EXPECT_EQ(currentDirectory(), before);
}

std::string commandOutput(const std::string& commandLine)
{
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(commandLine.c_str(), "r"), pclose);
    char buffer[1024];
    std::size_t n = 0;
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
        output.append(buffer, n);
    }
    return output;
}

TEST_P(ExtracterWriters, restoresAclsWithTheOwnerKeepingAccess)
{
    test::TemporaryDirectory folder;
    TarBuilder tar(test::TarFormat::pax);
    test::TarEntry shared;
    shared.path = "shared.txt";
    shared.content = bytesOf("shared\n");
    shared.mode = 0640;
    shared.acl = "user::rw-,group::r--,other::---,user:65533:rw-,mask::rw-";
    tar.add(shared);
    // A folder whose default ACL would leave its owner nothing on new items.
    tar.appendRaw(test::concatenated(
        { test::paxHeader({ { "SCHILY.acl.default", "user::---,group::r-x,other::---,user:65533:r-x,mask::r-x" } }),
            test::rawTarMember([] {
                test::RawTarMember m;
                m.name = "inherits/";
                m.typeFlag = '5';
                m.mode = 0750;
                return m;
            }()) }));
    const Bytes members = tar.finish();
    ASSERT_TRUE(extract(folder.path(), test::gzip(members)));
    // Read back with getfacl, independently of libarchive.
    const std::string access = commandOutput("getfacl -cp '" + (folder / "shared.txt").string() + "' 2>/dev/null");
    EXPECT_NE(access.find("user:65533:rw-"), std::string::npos) << access;
    EXPECT_NE(access.find("user::rw-"), std::string::npos) << access;
    const std::string defaults = commandOutput("getfacl -cp '" + (folder / "inherits").string() + "' 2>/dev/null");
    EXPECT_NE(defaults.find("default:user::rwx"), std::string::npos) << defaults;
    EXPECT_NE(defaults.find("default:user:65533:r-x"), std::string::npos) << defaults;
}

// GNU tar's incremental archives keep a list of names as a folder's data (type
// 'D'); a plain folder entry may declare a size, and tar programs read no data
// for it. The folders are made with their modes and the data is skipped, as GNU
// tar does.
TEST_P(ExtracterWriters, foldersThatCarryDataAreMadeAndTheirDataIsSkipped)
{
    test::TemporaryDirectory work;
    test::TarEntry incremental;
    incremental.path = "d/";
    incremental.mode = 0750;
    incremental.content = bytesOf(std::string("Na\0Dsub\0\0", 9));
    test::TarEntry plain;
    plain.path = "e/";
    plain.mode = 0700;
    TarBuilder tar(test::TarFormat::ustar);
    tar.addUstarMember(incremental, 'D')
        .addUstarMember(plain, '5', 1500)
        .addFile("d/a", "a\n")
        .addFile("e/b", test::deterministicBytes(3000, 4));
    const Bytes gz = test::gzip(tar.finish());
    test::writeFile(work / "folders.tar.gz", gz);
    fs::create_directory(work / "ours");
    fs::create_directory(work / "gnu");
    ASSERT_TRUE(extract(work / "ours", gz));
    ASSERT_EQ(
        runShell("tar -xzf '" + (work / "folders.tar.gz").string() + "' -C '" + (work / "gnu").string() + "'"), 0);
    EXPECT_EQ(contentOf(work / "ours/d/a"), "a\n");
    EXPECT_EQ(test::readFile(work / "ours/e/b"), test::deterministicBytes(3000, 4));
    for (const auto& [name, mode] : { std::pair { "d", 0750U }, std::pair { "e", 0700U } }) {
        struct stat ours { };
        ASSERT_EQ(::stat((work / "ours" / name).c_str(), &ours), 0) << name;
        EXPECT_TRUE(S_ISDIR(ours.st_mode)) << name;
        EXPECT_EQ(ours.st_mode & 07777, mode) << name;
        EXPECT_TRUE(fs::is_directory(work / "gnu" / name)) << name;
    }
    EXPECT_EQ(test::namesIn(work / "ours/d"), test::namesIn(work / "gnu/d"));
    EXPECT_EQ(test::namesIn(work / "ours/e"), test::namesIn(work / "gnu/e"));
}

// The status of an item at a path longer than the system takes in one call,
// found one component at a time.
struct stat statBelow(const fs::path& folder, const std::string& relative)
{
    int current = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string rest = relative;
    for (std::size_t slash = rest.find('/'); slash != std::string::npos; slash = rest.find('/')) {
        const int next = ::openat(current, rest.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(current);
        current = next;
        rest.erase(0, slash + 1);
    }
    struct stat status { };
    if (current < 0 || ::fstatat(current, rest.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        status = {};
    }
    ::close(current);
    return status;
}

// The disk writer sets a folder's mode by path once every entry is written,
// which the system refuses for paths of PATH_MAX bytes and more. A folder entry
// there gets its mode and time all the same, whether it comes before or after
// the folder's contents.
TEST_P(ExtracterWriters, foldersDeeperThanThePathLimitGetTheirModes)
{
    std::string deep;
    for (int level = 0; level < 22; ++level) {
        deep += (level == 0 ? "" : "/") + std::string(200, static_cast<char>('a' + level));
    }
    ASSERT_GE(deep.size(), 4096U);
    const std::string before = deep + "/before";
    TarBuilder tar(test::TarFormat::pax);
    tar.addFile(deep + "/inside.txt", "inside\n")
        .addDirectory(deep, 0700, 1500000000)
        .addDirectory(before, 0750, 1400000000)
        .addFile(before + "/late.txt", "late\n")
        .addDirectory(deep + "/twice", 0777, 1300000000)
        .addDirectory(deep + "/twice", 0711, 1200000000);
    test::TemporaryDirectory folder;
    ASSERT_TRUE(extract(folder.path(), test::gzip(tar.finish())));
    const struct {
        std::string path;
        unsigned mode;
        std::time_t mtime;
    } expected[] = { { deep, 0700, 1500000000 }, { before, 0750, 1400000000 }, { deep + "/twice", 0711, 1200000000 } };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.path.substr(e.path.size() - 20));
        const struct stat status = statBelow(folder.path(), e.path);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, e.mode);
        EXPECT_EQ(status.st_mtim.tv_sec, e.mtime);
    }
    EXPECT_TRUE(S_ISREG(statBelow(folder.path(), before + "/late.txt").st_mode));
}

TEST_P(ExtracterWriters, namesInUtf8AreKeptAndTheThreadLocaleComesBack)
{
    const locale_t before = uselocale(static_cast<locale_t>(nullptr));
    test::TemporaryDirectory folder;
    TarBuilder tar(test::TarFormat::pax);
    tar.addFile("caf\xc3\xa9 \xe2\x9c\x93.txt", "utf-8\n");
    ASSERT_TRUE(extract(folder.path(), test::gzip(tar.finish())));
    EXPECT_TRUE(fs::exists(folder / "caf\xc3\xa9 \xe2\x9c\x93.txt"));
    EXPECT_EQ(uselocale(static_cast<locale_t>(nullptr)), before);
}

} // namespace
} // namespace ufw

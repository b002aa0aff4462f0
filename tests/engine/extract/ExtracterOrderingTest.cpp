// What the archive's order decides, whichever thread writes an item: a later
// entry of the same name wins, links and folders meet what came before them,
// a folder's own metadata is applied last, and every item is what GNU tar makes
// of the same archive. Each case runs with one writer and with several.

#include "Extracter.h"
#include "FixtureWriter.h"
#include "HostileArchives.h"
#include "LogCapture.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace ufw {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TarBuilder;

const std::atomic<bool> kNeverCancelled { false };
constexpr std::size_t kMiB = 1024 * 1024;

int runShell(const std::string& commandLine)
{
    const int status = std::system(commandLine.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

std::string contentOf(const fs::path& path)
{
    return test::textOf(test::readFile(path));
}

std::int64_t mtimeOf(const fs::path& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mtim.tv_sec : -1;
}

unsigned modeOf(const fs::path& path)
{
    struct stat status { };
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class ExtracterOrdering : public testing::TestWithParam<unsigned> {
protected:
    static bool extract(
        const fs::path& folder, test::PiecewiseSource& source, const std::atomic<bool>* cancel = &kNeverCancelled)
    {
        Extracter extracter(folder.string(), GetParam());
        return extracter.extractArchiveWithReadInBlock(test::readInBlockOver(source), cancel);
    }

    static bool extract(const fs::path& folder, const Bytes& tar)
    {
        test::PiecewiseSource source(test::gzip(tar, 1), 65536);
        return extract(folder, source);
    }

    enum class FolderTimes { fromTheArchive, ofTheExtraction };

    // Our extraction and GNU tar's of the same archive, item by item: names,
    // types, sizes, contents or link targets, modes, link counts, times (of
    // folders only when the archive gives them).
    static void expectSameAsGnuTar(const Bytes& tar, FolderTimes folderTimes = FolderTimes::fromTheArchive)
    {
        test::TemporaryDirectory work;
        test::writeFile(work / "archive.tar", tar);
        fs::create_directory(work / "ours");
        fs::create_directory(work / "gnu");
        ASSERT_TRUE(extract(work / "ours", tar));
        ASSERT_EQ(runShell("tar -xf " + quoted(work / "archive.tar") + " -C " + quoted(work / "gnu")), 0);
        const test::TreeSnapshot ours = test::snapshotTree(work / "ours");
        const test::TreeSnapshot gnu = test::snapshotTree(work / "gnu");
        ASSERT_EQ(ours.size(), gnu.size());
        for (const auto& [path, state] : gnu) {
            ASSERT_TRUE(ours.contains(path)) << path;
            const test::ItemState& mine = ours.at(path);
            EXPECT_EQ(mine.mode, state.mode) << path;
            EXPECT_EQ(mine.size, state.size) << path;
            EXPECT_EQ(mine.contentOrTarget, state.contentOrTarget) << path;
            EXPECT_EQ(mine.nlink, state.nlink) << path;
            if (path != "." && (folderTimes == FolderTimes::fromTheArchive || !S_ISDIR(state.mode))) {
                EXPECT_EQ(mine.mtimeNs / 1000000000, state.mtimeNs / 1000000000) << path;
            }
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Writers, ExtracterOrdering, testing::Values(1U, 4U, 16U),
    [](const testing::TestParamInfo<unsigned>& info) { return std::to_string(info.param); });

TEST_P(ExtracterOrdering, aNameThatAppearsTwiceIsTheLaterEntry)
{
    TarBuilder tar;
    // The first is large, so that its writer is still at it when the second comes.
    tar.addFile("dup", test::deterministicBytes(3 * kMiB, 1), 0600, 1500000000)
        .addFile("other", "other\n")
        .addFile("dup", "second\n", 0640, 1600000000)
        .addFile("Case", "upper\n")
        .addFile("case", "lower\n");
    const Bytes archive = tar.finish();
    test::TemporaryDirectory folder;
    ASSERT_TRUE(extract(folder.path(), archive));
    EXPECT_EQ(contentOf(folder / "dup"), "second\n");
    EXPECT_EQ(modeOf(folder / "dup"), 0640U);
    EXPECT_EQ(mtimeOf(folder / "dup"), 1600000000);
    EXPECT_EQ(contentOf(folder / "case"), "lower\n");
    expectSameAsGnuTar(archive);
}

TEST_P(ExtracterOrdering, aSymbolicLinkReplacesTheFileOfItsName)
{
    TarBuilder tar;
    tar.addFile("x", test::deterministicBytes(2 * kMiB, 2)).addSymlink("x", "target").addFile("after", "after\n");
    const Bytes archive = tar.finish();
    test::TemporaryDirectory folder;
    ASSERT_TRUE(extract(folder.path(), archive));
    ASSERT_TRUE(fs::is_symlink(folder / "x"));
    EXPECT_EQ(fs::read_symlink(folder / "x"), "target");
    expectSameAsGnuTar(archive);
}

TEST_P(ExtracterOrdering, aFileThroughASymbolicLinkOfTheArchiveIsRefused)
{
    test::TemporaryDirectory folder;
    TarBuilder tar;
    tar.addDirectory("real").addFile("real/a", "a\n").addSymlink("via", "real").addFile("via/b", "b\n");
    test::PiecewiseSource source(test::gzip(tar.finish(), 1), 65536);
    test::LogCapture log;
    Extracter extracter(folder.string(), GetParam());
    EXPECT_FALSE(extracter.extractArchiveWithReadInBlock(test::readInBlockOver(source), &kNeverCancelled));
    EXPECT_TRUE(log.contains("archive_write_header() problem: ")) << testing::PrintToString(log.lines());
    EXPECT_EQ(extracter.refusedEntry(), std::optional<std::string>("via/b"));
    EXPECT_FALSE(fs::exists(folder / "real/b"));
}

TEST_P(ExtracterOrdering, aHardLinkToTheFileJustBeforeItIsMade)
{
    TarBuilder tar;
    tar.addFile("big", test::deterministicBytes(4 * kMiB, 3), 0604).addHardlink("again", "big");
    const Bytes archive = tar.finish();
    test::TemporaryDirectory folder;
    ASSERT_TRUE(extract(folder.path(), archive));
    EXPECT_TRUE(fs::equivalent(folder / "again", folder / "big"));
    EXPECT_EQ(fs::hard_link_count(folder / "big"), 2U);
    EXPECT_EQ(test::readFile(folder / "again"), test::deterministicBytes(4 * kMiB, 3));
    expectSameAsGnuTar(archive);
}

TEST_P(ExtracterOrdering, aFolderEntryAfterItsContentsStillGivesItsMetadata)
{
    TarBuilder tar;
    for (int i = 0; i < 50; ++i) {
        tar.addFile("d/f" + std::to_string(i), test::deterministicBytes(20000, i), 0644, 1400000000);
    }
    tar.addFile("d/sub/deep", "deep\n").addDirectory("d/sub", 0700, 1100000000).addDirectory("d", 0750, 1000000000);
    const Bytes archive = tar.finish();
    test::TemporaryDirectory folder;
    ASSERT_TRUE(extract(folder.path(), archive));
    EXPECT_EQ(modeOf(folder / "d"), 0750U);
    EXPECT_EQ(mtimeOf(folder / "d"), 1000000000);
    EXPECT_EQ(modeOf(folder / "d/sub"), 0700U);
    EXPECT_EQ(mtimeOf(folder / "d/sub"), 1100000000);
    expectSameAsGnuTar(archive);
}

TEST_P(ExtracterOrdering, aFileLargerThanWhatMayBeQueuedBetweenSmallOnes)
{
    TarBuilder tar;
    for (int i = 0; i < 300; ++i) {
        tar.addFile("before/" + std::to_string(i), test::deterministicBytes(static_cast<std::size_t>(i) * 37, i));
    }
    tar.addFile("huge.bin", test::deterministicBytes(40 * kMiB, 7));
    for (int i = 0; i < 300; ++i) {
        tar.addFile("after/" + std::to_string(i), test::deterministicBytes(static_cast<std::size_t>(i) * 41, i + 1000));
    }
    const Bytes archive = tar.finish();
    test::TemporaryDirectory folder;
    ASSERT_TRUE(extract(folder.path(), archive));
    EXPECT_EQ(test::readFile(folder / "huge.bin"), test::deterministicBytes(40 * kMiB, 7));
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(test::readFile(folder / "before" / std::to_string(i)),
            test::deterministicBytes(static_cast<std::size_t>(i) * 37, i));
        ASSERT_EQ(test::readFile(folder / "after" / std::to_string(i)),
            test::deterministicBytes(static_cast<std::size_t>(i) * 41, i + 1000));
    }
}

TEST_P(ExtracterOrdering, manySmallFilesAreWhatGnuTarMakes)
{
    TarBuilder tar;
    // Each folder, then what it holds, as tar programs write them (GNU tar
    // sets a folder's time once it has left it).
    constexpr int kFolders = 25;
    constexpr int kFilesPerFolder = 240;
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string folderName = "f" + std::to_string(folder);
        tar.addDirectory(folderName, folder % 2 == 0 ? 0755 : 0700, 1300000000 + folder);
        for (int n = 0; n < kFilesPerFolder; ++n) {
            const int i = folder * kFilesPerFolder + n;
            const unsigned mode = i % 3 == 0 ? 0600 : (i % 3 == 1 ? 0644 : 0755);
            tar.addFile(folderName + "/item-" + std::to_string(i),
                test::deterministicBytes(static_cast<std::size_t>(i % 97) * 13, i), mode, 1500000000 + i);
        }
    }
    expectSameAsGnuTar(tar.finish());
}

// Writers keep to folders: files of many folders in turns, with links across
// them and folder entries after their files, still come out as GNU tar's.
TEST_P(ExtracterOrdering, filesOfManyFoldersInTurnsAreWhatGnuTarMakes)
{
    constexpr int kFolders = 12;
    TarBuilder tar;
    for (int i = 0; i < 1500; ++i) {
        const std::string folder = "g" + std::to_string(i % 3) + "/f" + std::to_string(i % kFolders);
        // Now and then a large one, which any writer may take.
        const std::size_t size = i % 200 == 7 ? 600 * 1024 : static_cast<std::size_t>(i % 61) * 17;
        tar.addFile(folder + "/item-" + std::to_string(i), test::deterministicBytes(size, i), 0600 + (i % 3) * 044,
            1500000000 + i);
        if (i % 97 == 50) {
            // To a file of another folder, handed over just before or long ago.
            tar.addHardlink(folder + "/same-" + std::to_string(i),
                "g" + std::to_string((i - 1) % 3) + "/f" + std::to_string((i - 1) % kFolders) + "/item-"
                    + std::to_string(i - (i % 2 == 0 ? 1 : 37)));
            tar.addSymlink(folder + "/link-" + std::to_string(i), "item-" + std::to_string(i));
        }
    }
    for (int f = 0; f < kFolders; ++f) {
        tar.addDirectory(
            "g" + std::to_string(f % 3) + "/f" + std::to_string(f), f % 2 == 0 ? 0750 : 0705, 1200000000 + f);
    }
    for (int g = 0; g < 3; ++g) {
        tar.addDirectory("g" + std::to_string(g), 0755, 1100000000 + g);
    }
    expectSameAsGnuTar(tar.finish());
}

// The link is made while another writer may still write its target, and before
// a later entry of the target's name replaces it: the link keeps the first.
TEST_P(ExtracterOrdering, aHardLinkToAFileStillBeingWrittenComesBeforeItsReplacement)
{
    TarBuilder tar;
    const Bytes first = test::deterministicBytes(6 * kMiB, 11);
    tar.addFile("a/target", first, 0640, 1400000000);
    for (int i = 0; i < 200; ++i) {
        tar.addFile("b/item-" + std::to_string(i), test::deterministicBytes(100, i));
    }
    tar.addHardlink("b/link", "a/target");
    for (int i = 200; i < 400; ++i) {
        tar.addFile("b/item-" + std::to_string(i), test::deterministicBytes(100, i));
    }
    tar.addFile("a/target", "replaced\n", 0600, 1450000000).addHardlink("c/second", "b/link");
    const Bytes archive = tar.finish();
    test::TemporaryDirectory folder;
    ASSERT_TRUE(extract(folder.path(), archive));
    EXPECT_EQ(test::readFile(folder / "b/link"), first);
    EXPECT_EQ(contentOf(folder / "a/target"), "replaced\n");
    EXPECT_TRUE(fs::equivalent(folder / "b/link", folder / "c/second"));
    expectSameAsGnuTar(archive, FolderTimes::ofTheExtraction);
}

// One name taken in turns by a file, a symbolic link, a hard link and a file
// again, each while the writers have other files of its folder in flight.
TEST_P(ExtracterOrdering, fileSymbolicLinkAndHardLinkReplaceOneAnotherAtOneName)
{
    const auto others = [](TarBuilder& tar, int from) {
        for (int i = from; i < from + 150; ++i) {
            tar.addFile("d/other-" + std::to_string(i), test::deterministicBytes(64, i));
        }
    };
    TarBuilder tar;
    tar.addFile("d/base", "base\n");
    tar.addFile("d/name", test::deterministicBytes(2 * kMiB, 1));
    others(tar, 0);
    tar.addSymlink("d/name", "base");
    others(tar, 150);
    tar.addFile("d/name", test::deterministicBytes(1000, 2));
    others(tar, 300);
    tar.addHardlink("d/name", "d/base");
    others(tar, 450);
    tar.addFile("d/last", test::deterministicBytes(3 * kMiB, 3)).addSymlink("d/last", "name");
    tar.addHardlink("d/again", "d/base").addFile("d/again", "file again\n");
    const Bytes archive = tar.finish();
    test::TemporaryDirectory folder;
    ASSERT_TRUE(extract(folder.path(), archive));
    EXPECT_TRUE(fs::equivalent(folder / "d/name", folder / "d/base"));
    EXPECT_EQ(fs::hard_link_count(folder / "d/base"), 2U);
    EXPECT_TRUE(fs::is_symlink(folder / "d/last"));
    EXPECT_EQ(contentOf(folder / "d/again"), "file again\n");
    EXPECT_EQ(contentOf(folder / "d/base"), "base\n");
    expectSameAsGnuTar(archive, FolderTimes::ofTheExtraction);
}

// Names one case-folding file system takes for one, in several folders: they
// wait for each other there, and come out as GNU tar's on this one.
TEST_P(ExtracterOrdering, namesThatFoldAlikeAcrossFolders)
{
    const std::string composed = "\xc3\x89t\xc3\xa9"; // "Été"
    const std::string decomposed = "e\xcc\x81te\xcc\x81"; // "été", decomposed
    TarBuilder tar;
    for (int round = 0; round < 3; ++round) {
        const std::string r = std::to_string(round);
        tar.addFile("Notes/" + composed + "/x", test::deterministicBytes(1 * kMiB, round), 0644, 1400000000 + round);
        tar.addFile("notes/" + decomposed + "/x", test::deterministicBytes(50, round + 10));
        tar.addFile("NOTES/" + composed + "/X", "upper " + r + "\n");
        for (int i = 0; i < 100; ++i) {
            tar.addFile("Notes/filler-" + r + "-" + std::to_string(i), "filler\n");
        }
        tar.addFile("notes/" + decomposed + "/x", "last " + r + "\n");
    }
    expectSameAsGnuTar(tar.finish(), FolderTimes::ofTheExtraction);
}

// Few descriptors left mean fewer writers, down to none (the loop writes):
// the tree is GNU tar's whatever the count. In a child process, so that the
// limit stays there.
TEST_P(ExtracterOrdering, fewerDescriptorsMeanFewerWritersAndTheSameTree)
{
    TarBuilder tar;
    for (int i = 0; i < 600; ++i) {
        const std::string folder = "f" + std::to_string(i % 6);
        tar.addFile(folder + "/item-" + std::to_string(i),
            test::deterministicBytes(static_cast<std::size_t>(i % 50) * 9, i), 0644, 1500000000 + i);
        if (i % 100 == 99) {
            tar.addHardlink(folder + "/same-" + std::to_string(i), folder + "/item-" + std::to_string(i - 6));
            tar.addSymlink(folder + "/link-" + std::to_string(i), "item-" + std::to_string(i));
        }
    }
    for (int f = 0; f < 6; ++f) {
        tar.addDirectory("f" + std::to_string(f), 0750, 1200000000 + f);
    }
    const Bytes archive = tar.finish();
    test::TemporaryDirectory work;
    test::writeFile(work / "archive.tar", archive);
    fs::create_directory(work / "gnu");
    ASSERT_EQ(runShell("tar -xf " + quoted(work / "archive.tar") + " -C " + quoted(work / "gnu")), 0);
    const test::TreeSnapshot gnu = test::snapshotTree(work / "gnu");
    // Beyond what is open already: too few for two writers (the loop writes),
    // for three, for eight.
    for (const int spare : { 14, 26, 60 }) {
        SCOPED_TRACE(spare);
        const fs::path ours = work / ("ours-" + std::to_string(spare));
        const fs::path warmUp = work / ("warm-up-" + std::to_string(spare));
        fs::create_directory(ours);
        fs::create_directory(warmUp);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Sanitizer runtimes take descriptors the first time they check a
            // type: one whole run first, with every limit as it was.
            if (!extract(warmUp, archive)) {
                ::_exit(3);
            }
            const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            ::close(lowestFree);
            rlimit limits {};
            ::getrlimit(RLIMIT_NOFILE, &limits);
            limits.rlim_cur = static_cast<rlim_t>(lowestFree + spare);
            if (::setrlimit(RLIMIT_NOFILE, &limits) != 0) {
                ::_exit(4);
            }
            ::_exit(extract(ours, archive) ? 0 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0) << "2: the extraction failed, 3: the warm-up failed, 4: no limit";
        const test::TreeSnapshot mine = test::snapshotTree(ours);
        ASSERT_EQ(mine.size(), gnu.size());
        for (const auto& [path, state] : gnu) {
            ASSERT_TRUE(mine.contains(path)) << path;
            EXPECT_EQ(mine.at(path).mode, state.mode) << path;
            EXPECT_EQ(mine.at(path).contentOrTarget, state.contentOrTarget) << path;
            EXPECT_EQ(mine.at(path).nlink, state.nlink) << path;
            if (path != ".") {
                EXPECT_EQ(mine.at(path).mtimeNs / 1000000000, state.mtimeNs / 1000000000) << path;
            }
        }
    }
}

// The disk writer reads the umask by setting it to 0 for a moment: with writers
// on several threads, none may see another's 0, nor leave it behind.
TEST_P(ExtracterOrdering, foldersThatOnlyPathsImplyGetTheUmaskAsWithGnuTar)
{
    const mode_t previous = ::umask(027);
    TarBuilder tar;
    for (int i = 0; i < 800; ++i) {
        tar.addFile(
            "implied-" + std::to_string(i % 40) + "/below-" + std::to_string(i % 7) + "/item-" + std::to_string(i),
            "item\n", 0644);
    }
    expectSameAsGnuTar(tar.finish(), FolderTimes::ofTheExtraction);
    EXPECT_EQ(::umask(previous), 027U);
}

TEST_P(ExtracterOrdering, aCancellationStopsTheWritersWhereTheStreamStopped)
{
    constexpr int kFiles = 2000;
    constexpr std::size_t kFileSize = 4096;
    // Slices of one incompressible run, so that the stream's pieces follow the files.
    const Bytes all = test::deterministicBytes(kFiles * kFileSize, 5);
    const auto contentOfItem = [&all](int i) {
        const auto start = all.begin() + static_cast<std::ptrdiff_t>(i * kFileSize);
        return Bytes(start, start + kFileSize);
    };
    TarBuilder tar;
    for (int i = 0; i < kFiles; ++i) {
        tar.addFile("item-" + std::to_string(i), contentOfItem(i));
    }
    test::PiecewiseSource source(test::gzip(tar.finish(), 1), 4096);
    std::atomic<bool> cancel { false };
    source.beforeEachCall = [&cancel](int call) {
        if (call == 200) {
            cancel = true;
        }
    };
    test::TemporaryDirectory base;
    fs::create_directory(base / "folder");
    ASSERT_TRUE(extract(base / "folder", source, &cancel));
    int complete = 0;
    for (const fs::directory_entry& item : fs::directory_iterator(base / "folder")) {
        const int index = std::stoi(item.path().filename().string().substr(5));
        const Bytes expected = contentOfItem(index);
        const Bytes written = test::readFile(item.path());
        ASSERT_LE(written.size(), expected.size()) << item.path();
        EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin())) << item.path();
        complete += written.size() == expected.size() ? 1 : 0;
    }
    // About 200 pieces of 4 KiB were read when the flag went up.
    EXPECT_LT(complete, 400);
}

} // namespace
} // namespace ufw

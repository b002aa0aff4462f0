// Sparse files and hard links that carry data, in archives written by GNU tar
// (old GNU sparse, pax sparse 0.0, 0.1 and 1.0) and bsdtar: what the extractor
// writes must be byte for byte what GNU tar extracts from the same archive,
// down to the length of files that end in a hole.

#include "Extracter.h"
#include "FixtureWriter.h"
#include "HostileArchives.h"
#include "LogCapture.h"
#include "TemporaryDirectory.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ufw {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::bytesOf;

const std::atomic<bool> kNeverCancelled { false };
constexpr std::int64_t kMiB = 1024 * 1024;

int runShell(const std::string& commandLine)
{
    const int status = std::system(commandLine.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// Every case runs with one writer (the entry loop writes every item) and with
// several writer threads.
class ExtracterSparse : public testing::TestWithParam<unsigned> {
protected:
    static bool extract(const fs::path& folder, const Bytes& gzipped, std::vector<std::string>& log)
    {
        test::LogCapture capture;
        test::PiecewiseSource source(gzipped, 65536);
        Extracter extracter(folder.string(), GetParam());
        const bool extracted = extracter.extractArchiveWithReadInBlock(test::readInBlockOver(source), &kNeverCancelled);
        log = capture.lines();
        return extracted;
    }
};

INSTANTIATE_TEST_SUITE_P(Writers, ExtracterSparse, testing::Values(1U, 4U),
    [](const testing::TestParamInfo<unsigned>& info) { return std::to_string(info.param); });

// A file of `size` bytes that holds data only in `extents` (offset, length):
// what truncate(1) and dd(1) with seek= make. Everything else is a hole.
struct SparseShape {
    const char* name;
    std::int64_t size;
    std::vector<std::pair<std::int64_t, std::int64_t>> extents;
};

const std::vector<SparseShape>& sparseShapes()
{
    static const std::vector<SparseShape> shapes {
        { "ends-in-a-hole", 50 * kMiB, { { 0, 4096 } } },
        { "all-hole", 8 * kMiB, {} },
        { "data-far-in-then-a-hole", 20 * kMiB, { { 10 * kMiB, 4096 } } },
        { "several-extents-then-a-hole", 9 * kMiB, { { 4096, 8192 }, { 3 * kMiB, 100 }, { 5 * kMiB, 70000 } } },
        { "ends-in-data", 6 * kMiB, { { 1 * kMiB, 4096 }, { 6 * kMiB - 4096, 4096 } } },
    };
    return shapes;
}

void makeSparseFile(const fs::path& path, const SparseShape& shape, std::uint32_t seed)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    for (const auto& [offset, length] : shape.extents) {
        const Bytes data = test::deterministicBytes(static_cast<std::size_t>(length), seed++);
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), offset), static_cast<ssize_t>(data.size()));
    }
    ASSERT_EQ(::ftruncate(fd, shape.size), 0);
    ASSERT_EQ(::close(fd), 0);
}

struct TarProgram {
    const char* label;
    const char* createCommand; // run as `<command> -cf ARCHIVE -C SOURCE .`
};

const TarProgram kSparseWriters[] = {
    { "GNU tar, old GNU sparse", "tar --sparse --format=gnu" },
    { "GNU tar, pax sparse 0.0", "tar --sparse --format=posix --sparse-version=0.0" },
    { "GNU tar, pax sparse 0.1", "tar --sparse --format=posix --sparse-version=0.1" },
    { "GNU tar, pax sparse 1.0", "tar --sparse --format=posix --sparse-version=1.0" },
    { "bsdtar, its default format", "bsdtar" },
};

// Every regular file of `reference` is in `ours` with the same length and bytes.
void expectSameFiles(const fs::path& reference, const fs::path& ours)
{
    std::size_t compared = 0;
    for (const fs::directory_entry& item : fs::recursive_directory_iterator(reference)) {
        const fs::path relative = fs::relative(item.path(), reference);
        SCOPED_TRACE(relative.string());
        const fs::path mine = ours / relative;
        ASSERT_TRUE(fs::exists(fs::symlink_status(mine)));
        if (!item.is_regular_file()) {
            continue;
        }
        ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(mine)));
        EXPECT_EQ(fs::file_size(mine), fs::file_size(item.path()));
        EXPECT_EQ(runShell("cmp -s " + quoted(item.path()) + " " + quoted(mine)), 0) << "contents differ";
        ++compared;
    }
    EXPECT_GT(compared, 0U);
}

TEST_P(ExtracterSparse, filesThatEndInAHoleKeepTheirLengthInEveryTarFormat)
{
    test::TemporaryDirectory work;
    const fs::path source = work / "source";
    fs::create_directory(source);
    std::int64_t logicalBytes = 0;
    std::uint32_t seed = 40;
    for (const SparseShape& shape : sparseShapes()) {
        makeSparseFile(source / shape.name, shape, seed);
        seed += 10;
        logicalBytes += shape.size;
    }
    test::writeFile(source / "plain.txt", "not sparse\n");

    for (const TarProgram& writer : kSparseWriters) {
        SCOPED_TRACE(writer.label);
        const fs::path round = work / "round";
        fs::remove_all(round);
        fs::create_directories(round / "ours");
        fs::create_directories(round / "gnu");
        const fs::path archive = round / "sparse.tar";
        ASSERT_EQ(
            runShell(std::string(writer.createCommand) + " -cf " + quoted(archive) + " -C " + quoted(source) + " ."),
            0);
        // The archive really stores the holes as holes.
        ASSERT_LT(static_cast<std::int64_t>(fs::file_size(archive)), logicalBytes / 10);
        ASSERT_EQ(runShell("tar -xf " + quoted(archive) + " -C " + quoted(round / "gnu")), 0);

        std::vector<std::string> log;
        ASSERT_TRUE(extract(round / "ours", test::gzip(test::readFile(archive), 1), log))
            << testing::PrintToString(log);
        for (const SparseShape& shape : sparseShapes()) {
            EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(round / "ours" / shape.name)), shape.size) << shape.name;
        }
        expectSameFiles(round / "gnu", round / "ours");
    }
}

// A pax archive may give a hard link a body (POSIX.1-2001 allows it): here the
// link repeats its target's data, which every tar program agrees on.
TEST_P(ExtracterSparse, paxHardLinksThatCarryDataAreExtracted)
{
    test::TemporaryDirectory work;
    const std::string content = "the same bytes under two names\n";
    test::RawTarMember target;
    target.name = "f";
    target.body = bytesOf(content);
    test::RawTarMember link;
    link.name = "h";
    link.typeFlag = '1';
    link.linkName = "f";
    link.body = bytesOf(content);
    const Bytes tar = test::concatenated({ test::paxHeader({ { "comment", "pax" } }), test::rawTarMember(target),
        test::paxHeader({ { "size", std::to_string(content.size()) } }), test::rawTarMember(link),
        test::endOfArchive() });
    test::writeFile(work / "links.tar", tar);
    // GNU tar reads no body after a hard link: it skips the data as a damaged
    // header (and exits with 2), but unpacks the same two names.
    for (const char* program : { "tar", "bsdtar" }) {
        SCOPED_TRACE(program);
        const fs::path reference = work / program;
        fs::create_directory(reference);
        const int status = runShell(
            std::string(program) + " -xf " + quoted(work / "links.tar") + " -C " + quoted(reference) + " 2>/dev/null");
        if (std::string_view(program) == "bsdtar") {
            ASSERT_EQ(status, 0);
        }
        fs::create_directory(work / "ours");
        std::vector<std::string> log;
        ASSERT_TRUE(extract(work / "ours", test::gzip(tar), log)) << testing::PrintToString(log);
        expectSameFiles(reference, work / "ours");
        EXPECT_TRUE(fs::equivalent(work / "ours/h", work / "ours/f"));
        EXPECT_EQ(fs::hard_link_count(work / "ours/h"), fs::hard_link_count(reference / "h"));
        fs::remove_all(work / "ours");
    }
}

// The declared length is only reached by a file whose data all arrived: one cut
// short keeps the data written, not a padded tail.
TEST_P(ExtracterSparse, aFileCutShortIsNotPaddedToItsDeclaredLength)
{
    test::TemporaryDirectory folder;
    test::RawTarMember cut;
    cut.name = "cut";
    cut.body = test::deterministicBytes(3000, 5);
    cut.declaredSize = 10 * kMiB;
    cut.overrideSize = true;
    // The stream's last piece waits until the file exists, so that its writer
    // (a writer thread, when there are several) has begun it when the data ends.
    test::PiecewiseSource source(test::gzip(test::rawTarMember(cut)), 256);
    const int lastCall = static_cast<int>((source.plaintext.size() + source.pieceSize - 1) / source.pieceSize);
    source.beforeEachCall = [&](int call) {
        // Best effort, as before: where the file cannot exist before its data ends,
        // the case runs on after five seconds; its verdict does not rest on the wait.
        if (call == lastCall) {
            (void)test::waitUntil([&] { return fs::exists(folder / "cut"); }, std::chrono::seconds(5));
        }
    };
    test::LogCapture capture;
    Extracter extracter(folder.string(), GetParam());
    ASSERT_FALSE(extracter.extractArchiveWithReadInBlock(test::readInBlockOver(source), &kNeverCancelled));
    ASSERT_TRUE(fs::is_regular_file(folder / "cut"));
    EXPECT_LE(fs::file_size(folder / "cut"), 3072U);
}

} // namespace
} // namespace ufw

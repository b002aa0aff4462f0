/*
 * Checks the verdicts that ListingReview puts on archive entries, first against a written table
 * and then against a real extraction. One table of cases feeds both tests: the first hands the
 * entries of a case to one review in order, the second builds a tar from the same entries and runs
 * Extracter on it. Order matters, as a verdict can depend on the entries that came before. A last,
 * separate test lists an archive with very many long names in a child process and bounds how far
 * the resident memory grows.
 */
#include "ListingReview.h"

#include "ArchiveLister.h"
#include "Extracter.h"
#include "FixtureWriter.h"
#include "HostileArchives.h"
#include "JobError.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ufw {
namespace {

using Kind = EntryPolicy::Kind;

// One entry as the archive would list it, with the verdict the review should give. In cases that
// can be built as a tar, the first refused entry is also held against the extraction.
struct Listed {
    std::string path;
    Kind kind = Kind::regularFile;
    std::string linkTarget;
    std::string expectedRefusal; // empty: accepted
};

Listed entry(
    std::string path, Kind kind = Kind::regularFile, std::string linkTarget = {}, std::string expectedRefusal = {})
{
    return Listed { std::move(path), kind, std::move(linkTarget), std::move(expectedRefusal) };
}

// The entries are a sequence, not a set: a path may come twice, and a link sees only what stands
// before it. In the hard link case "later" points to b.txt and is refused although b.txt is in the
// archive, because that file is listed afterwards.
struct Case {
    const char* label;
    std::vector<Listed> entries;
};

// Each case is one archive: its entries in order, and the verdict expected for each.
const std::vector<Case> kCases = {
    { "ordinary entries",
        { entry("a.txt"), entry("docs/", Kind::directory), entry("docs/b.txt"),
            entry("docs/link", Kind::symbolicLink, "/etc") } },
    { "the folder itself", { entry("./", Kind::directory), entry(".", Kind::directory) } },
    { "paths out of the folder",
        { entry("/etc/passwd", Kind::regularFile, "", "absolute path"),
            entry("../x", Kind::regularFile, "", "path with .."),
            entry("a/../../x", Kind::regularFile, "", "path with .."),
            entry("", Kind::regularFile, "", "empty name") } },
    { "special files",
        { entry("c", Kind::characterDevice, "", "character device"), entry("b", Kind::blockDevice, "", "block device"),
            entry("p", Kind::fifo, "", "FIFO"), entry("s", Kind::socket, "", "socket"),
            entry("l", Kind::symbolicLink, "", "symbolic link without a target") } },
    { "through a symbolic link of the archive",
        { entry("link", Kind::symbolicLink, "/tmp"),
            entry("link/evil", Kind::regularFile, "", "path through the symbolic link link"),
            entry("./link//deeper/evil", Kind::regularFile, "", "path through the symbolic link link"),
            entry("linked", Kind::regularFile) } },
    { "a symbolic link replaced by a folder no longer counts",
        { entry("d", Kind::symbolicLink, "/tmp"), entry("d", Kind::directory), entry("d/file") } },
    { "hard links to regular files of the archive only",
        { entry("a.txt"), entry("second", Kind::hardLink, "./a.txt"), entry("third", Kind::hardLink, "second"),
            entry("outside", Kind::hardLink, "/etc/passwd",
                "hard link to something other than a regular file of this archive"),
            entry(
                "dots", Kind::hardLink, "../a.txt", "hard link to something other than a regular file of this archive"),
            entry("later", Kind::hardLink, "b.txt", "hard link to something other than a regular file of this archive"),
            entry("b.txt") } },
    { "a hard link to a replaced file",
        { entry("a.txt"), entry("a.txt", Kind::symbolicLink, "/etc/passwd"),
            entry("second", Kind::hardLink, "a.txt",
                "hard link to something other than a regular file of this archive") } },
    { "a folder listed again keeps what is in it",
        { entry("d/", Kind::directory), entry("d/a.txt"), entry("d/l", Kind::symbolicLink, "/tmp"),
            entry("d/", Kind::directory), entry("h", Kind::hardLink, "d/a.txt"),
            entry("d/l/evil", Kind::regularFile, "", "path through the symbolic link d/l") } },
    { "a symbolic link deep down",
        { entry("a/b/c/l", Kind::symbolicLink, "/tmp"), entry("a/b/c/lx"), entry("a/b/c/l2/x"),
            entry("a/b//c/./l/x/y", Kind::regularFile, "", "path through the symbolic link a/b/c/l") } },
    { "a hard link takes the place of a symbolic link",
        { entry("a.txt"), entry("l", Kind::symbolicLink, "/tmp"), entry("l", Kind::hardLink, "a.txt"),
            entry("again", Kind::hardLink, "l") } },
    { "a hard link to a folder",
        { entry("d", Kind::directory),
            entry("h", Kind::hardLink, "d", "hard link to something other than a regular file of this archive") } },
    // The reader keeps an empty link name only after an entry with a link name
    // (without one the entry is an empty regular file, to both).
    { "a hard link without a target",
        { entry("a.txt"), entry("second", Kind::hardLink, "a.txt"),
            entry("h", Kind::hardLink, "", "hard link without a target") } },
    { "a hard link to a file named as a folder",
        { entry("a.txt"),
            entry(
                "h", Kind::hardLink, "a.txt/", "hard link to something other than a regular file of this archive") } },
};

TEST(ListingReview, marks_what_the_extraction_refuses)
{
    for (const Case& testCase : kCases) {
        SCOPED_TRACE(testCase.label);
        // The review remembers earlier entries, so each archive needs a fresh one. Shared between
        // cases, the link "d" or the file "a.txt" of one case could change the verdicts of the
        // next.
        ListingReview review;
        for (const Listed& listed : testCase.entries) {
            SCOPED_TRACE(listed.path);
            ArchiveListingEntry entry;
            entry.path = listed.path;
            entry.kind = listed.kind;
            entry.linkTarget = listed.linkTarget;
            // review() writes its verdict into the entry it is given. After the symbolic link
            // "link", the entry "link/evil" must come back refused, while "linked" must stay
            // accepted although it begins with the same letters.
            review.review(entry);
            EXPECT_EQ(entry.refused, !listed.expectedRefusal.empty());
            EXPECT_EQ(entry.refusalReason, listed.expectedRefusal);
        }
    }
}

// The marks checked against the extraction itself: each case's archive is cut
// after its first refused entry; without that entry it extracts, with it the
// extraction refuses that entry. Cases with entries a tar writer does not make are left out.
bool buildsAsTar(const Case& testCase)
{
    // One entry that cannot be written leaves out the whole case, since dropping just that entry
    // could change what the later ones mean. A hard link without a target still passes, as tarOf()
    // has its own way to write it.
    for (const Listed& listed : testCase.entries) {
        const bool writable = listed.kind == Kind::regularFile || listed.kind == Kind::directory
            || (listed.kind == Kind::symbolicLink && !listed.linkTarget.empty()) || listed.kind == Kind::hardLink;
        if (!writable || listed.path.empty()) {
            return false;
        }
    }
    return true;
}

// Builds an archive of the first count entries; count must not exceed the size of entries, as the
// index is not checked.
test::Bytes tarOf(const std::vector<Listed>& entries, std::size_t count)
{
    test::TarBuilder tar(test::TarFormat::pax);
    for (std::size_t i = 0; i < count; ++i) {
        const Listed& listed = entries[i];
        switch (listed.kind) {
        case Kind::directory:
            tar.addDirectory(listed.path);
            break;
        case Kind::symbolicLink:
            tar.addSymlink(listed.path, listed.linkTarget);
            break;
        case Kind::hardLink:
            if (listed.linkTarget.empty()) {
                // libarchive's writer makes a regular file of a hard link without a target.
                test::TarEntry link;
                // The link name is left unset, and '1' is the type flag of a hard link in a tar
                // header, so the member stays a hard link with an empty target.
                link.path = listed.path;
                tar.addUstarMember(link, '1');
            } else {
                tar.addHardlink(listed.path, listed.linkTarget);
            }
            break;
        default:
            tar.addFile(listed.path, "data\n");
            break;
        }
    }
    return test::gzip(tar.finish());
}

enum class Extraction { extracted, refused, failed };

// Extracts into a new, empty folder, so nothing from an earlier archive affects the result.
// refusedEntry() is asked only after a failure, which keeps a refusal apart from an extraction
// that broke for another reason.
Extraction extractionOf(const test::Bytes& gzipped)
{
    const std::atomic<bool> neverCancelled { false };
    test::TemporaryDirectory base;
    const std::filesystem::path folder = base / "folder";
    std::filesystem::create_directory(folder);
    test::PiecewiseSource source { gzipped, 4096 };
    Extracter extracter(folder.string());
    if (extracter.extractArchiveWithReadInBlock(test::readInBlockOver(source), &neverCancelled)) {
        return Extraction::extracted;
    }
    return extracter.refusedEntry() ? Extraction::refused : Extraction::failed;
}

TEST(ListingReview, agreesWithTheExtraction)
{
    int checked = 0;
    for (const Case& testCase : kCases) {
        if (!buildsAsTar(testCase)) {
            continue;
        }
        SCOPED_TRACE(testCase.label);
        // The index of the first refused entry is also the number of accepted ones before it. In
        // the case of hard links to regular files that is 3, so the archive of 3 entries must
        // extract and the archive of 4 must be refused. Without a refusal the index ends at the
        // size, and the whole archive must extract.
        std::size_t firstRefused = 0;
        while (firstRefused < testCase.entries.size() && testCase.entries[firstRefused].expectedRefusal.empty()) {
            ++firstRefused;
        }
        EXPECT_EQ(extractionOf(tarOf(testCase.entries, firstRefused)), Extraction::extracted);
        if (firstRefused < testCase.entries.size()) {
            // Refused as unsafe, not merely failed: the user is told which entry it was.
            EXPECT_EQ(extractionOf(tarOf(testCase.entries, firstRefused + 1)), Extraction::refused);
        }
        ++checked;
    }
    // Twelve cases pass buildsAsTar() with the present table. The lower bound fails the test if so
    // many were left out that little is compared.
    EXPECT_GE(checked, 8);
}

// ---------------------------------------------------------------------------------------------
// Memory over many long names

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif

namespace fs = std::filesystem;

constexpr const char* kPassword = "many names";

// Many empty files whose paths are almost as long as the system takes, in a
// version 1 file.
fs::path writeManyLongNamedFiles(const fs::path& folder, const std::string& fileName, int count)
{
    // Eighteen folder names of 200 letters, each with a slash, make 3618 bytes. The file name adds
    // 200 letters and up to five digits for 20000 files, so a path has at most 3823 bytes, below
    // the PATH_MAX of 4096 on Linux.
    std::string parents;
    for (int level = 0; level < 18; ++level) {
        parents += std::string(200, static_cast<char>('a' + level)) + "/";
    }
    test::TarBuilder tar(test::TarFormat::pax);
    for (int i = 0; i < count; ++i) {
        tar.addFile(parents + std::string(200, 'f') + std::to_string(i), std::string_view {});
    }
    const test::Bytes salt = test::deterministicBytes(16, 7);
    const fs::path path = folder / fileName;
    test::writeFile(path, test::makeFogwinder0000001File(kPassword, salt, test::gzip(tar.finish(), 1)));
    return path;
}

// The number of entries listed, or -1 when the listing failed.
long listedEntries(const fs::path& path)
{
    const std::atomic<bool> neverCancelled { false };
    const std::string password(kPassword);
    JobError failure = JobError::unknown;
    const auto lister = ArchiveLister::create(path.string(), static_cast<std::int64_t>(fs::file_size(path)),
        SecureBytes(password.begin(), password.end()), &failure);
    long listed = 0;
    // Refused entries are not counted, so a refusal gives a number below the expected one and
    // fails the caller's check just as -1 does.
    const auto count = [&listed](const ArchiveListingEntry& entry) { listed += entry.refused ? 0 : 1; };
    return lister && lister->listEntries(count, &failure, &neverCancelled) ? listed : -1;
}

long peakResidentKiB()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KiB and is a high-water mark that does not fall when memory is
    // freed. The difference of two readings is therefore the growth beyond the earlier peak.
    return usage.ru_maxrss;
}

// What is kept per entry would show in the peak: these names alone are about
// 75 MB. The bound is far above what one listing needs and far below that.
TEST(ListingReview, memoryDoesNotGrowWithTheLengthOfTheNamesListed)
{
    if (kUnderSanitizer) {
        GTEST_SKIP() << "a sanitizer keeps freed memory aside, so the resident size tells nothing here";
    }
    constexpr int kFiles = 20000;
    constexpr long kAllowedGrowthKiB = 32 * 1024;
    test::TemporaryDirectory work;
    const fs::path warmUp = writeManyLongNamedFiles(work.path(), "warm-up.fogwound", 10);
    const fs::path many = writeManyLongNamedFiles(work.path(), "many.fogwound", kFiles);
    // In a child of its own, so that the peak is this listing's.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Listing ten entries first brings in the costs that come with any listing before the
        // first reading is taken. The child leaves through _exit(), which runs no destructors, so
        // the work directory is left for the parent to remove.
        if (listedEntries(warmUp) != 10) {
            ::_exit(3);
        }
        const long before = peakResidentKiB();
        if (listedEntries(many) != kFiles) {
            ::_exit(2);
        }
        ::_exit(peakResidentKiB() - before <= kAllowedGrowthKiB ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: memory grew, 2/3: listing failed";
}

} // namespace
} // namespace ufw

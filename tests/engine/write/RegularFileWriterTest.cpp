// The regular-file writer against libarchive's disk writer (with the
// extraction's options) and GNU tar on the same archives: what lands in the
// folder, down to modes, nanosecond times and holes, and which entries are
// refused or fail.

#include "RegularFileWriter.h"
#include "EntryPolicy.h"
#include "FixtureWriter.h"
#include "HostileArchives.h"
#include "TemporaryDirectory.h"
#include "UniqueDir.h"
#include "UniqueFd.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ufw {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::bytesOf;

// What the extraction restores, and the path checks it makes.
constexpr int kDiskWriterOptions = ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_ACL
    | ARCHIVE_EXTRACT_FFLAGS | ARCHIVE_EXTRACT_XATTR | ARCHIVE_EXTRACT_MAC_METADATA | ARCHIVE_EXTRACT_SECURE_SYMLINKS
    | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;

struct ReaderFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
// Freeing a disk writer also closes it, and closing is when libarchive sets the folder modes and
// times it has put off. The handle has to be gone before the tree is looked at.
struct WriterFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The reader works on the caller's bytes without copying them, so tar must outlive the returned
// handle. Null means the archive could not be opened; the failure is already recorded, and the
// loops of both callers test for null before reading.
std::unique_ptr<archive, ReaderFree> openTar(const Bytes& tar)
{
    std::unique_ptr<archive, ReaderFree> reader(archive_read_new());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), tar.data(), tar.size()) != ARCHIVE_OK) {
        ADD_FAILURE() << "archive_read_open_memory: " << archive_error_string(reader.get());
        return nullptr;
    }
    return reader;
}

// How an extraction ended: at the end of the archive, or at the first entry
// that failed (with its message and whether it was a path refusal).
struct Outcome {
    bool completed = true;
    std::string failedEntry;
    std::string text;
    int error = 0;
    bool refused = false;
};

// The disk writer's own path refusals, as the extraction tells them apart.
bool isRefusalText(const std::string& text)
{
    for (const char* refusal : { "Path contains '..'", "Path is absolute", "Cannot extract through symlink",
             "Cannot remove intervening symlink" }) {
        // rfind() with position 0 matches only at the start of the text. "Cannot extract through
        // symlink a/b/link/c/escaped.txt" is thus a refusal whatever path follows, while "Could
        // not stat plain/child" is an ordinary failure.
        if (text.rfind(refusal, 0) == 0) {
            return true;
        }
    }
    return false;
}

// Both in-process extractions change the mode in the same way before writing, so their trees can
// be compared mode for mode. GNU tar reads the archive itself and skips this step, which is what
// policyChangesModes allows for.
void sanitise(archive_entry* entry)
{
    archive_entry_set_perm(
        entry, EntryPolicy::sanitisedPermissions(archive_entry_perm(entry), EntryPolicy::Kind::regularFile));
}

// libarchive's disk writer, run in the folder as the extraction runs it.
Outcome extractWithDiskWriter(const fs::path& folder, const Bytes& tar)
{
    // The disk writer resolves entry paths against the working directory, which belongs to the
    // whole process. This descriptor is the way back to the earlier one.
    const UniqueFd previous(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (::chdir(folder.c_str()) != 0) {
        ADD_FAILURE() << "chdir " << folder;
        return {};
    }
    Outcome outcome;
    {
        // The reader and the writer live in this inner block so that both are freed before the
        // return to the earlier directory. The disk writer finishes its folders when it is closed,
        // by relative paths, and after fchdir() these would lead elsewhere.
        auto reader = openTar(tar);
        std::unique_ptr<archive, WriterFree> writer(archive_write_disk_new());
        archive_write_disk_set_options(writer.get(), kDiskWriterOptions);
        archive_entry* entry = nullptr;
        while (reader && archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
            sanitise(entry);
            const std::string path = archive_entry_pathname(entry);
            int status = archive_write_header(writer.get(), entry);
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            // Blocks come with their offsets, and the gaps between them are not written, which is
            // how holes survive. The loop ends with status still ARCHIVE_OK when the data runs
            // out, and with the writer's own status when a write fails.
            while (
                status == ARCHIVE_OK && archive_read_data_block(reader.get(), &block, &size, &offset) == ARCHIVE_OK) {
                status = static_cast<int>(archive_write_data_block(writer.get(), block, size, offset));
            }
            if (status == ARCHIVE_OK) {
                status = archive_write_finish_entry(writer.get());
            }
            if (status != ARCHIVE_OK) {
                const char* text = archive_error_string(writer.get());
                outcome = { false, path, text != nullptr ? text : "", archive_errno(writer.get()), false };
                outcome.refused = isRefusalText(outcome.text);
                break;
            }
        }
    }
    EXPECT_EQ(::fchdir(previous.get()), 0);
    return outcome;
}

timespec timeOf(time_t seconds, long nanoseconds)
{
    return timespec { seconds, nanoseconds };
}

// The regular-file writer, fed from libarchive's reader: every entry of the
// archives here is a regular file.
Outcome extractWithRegularFileWriter(
    const fs::path& folder, const Bytes& tar, std::time_t startTime = std::time(nullptr))
{
    const UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    RegularFileWriter writer(folderFd.get(), currentUmask(), startTime);
    auto reader = openTar(tar);
    archive_entry* entry = nullptr;
    Outcome outcome;
    const auto fail = [&outcome](const std::string& path, const FileWriteError& error) {
        outcome = { false, path, error.text, error.error, error.refusal };
    };
    while (reader && archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
        EXPECT_EQ(archive_entry_filetype(entry), AE_IFREG) << archive_entry_pathname(entry);
        sanitise(entry);
        const std::string path = archive_entry_pathname(entry);
        // Both times start empty and are filled only if the entry carries them. For a missing
        // access time the writer uses startTime, as aMissingAccessTimeBecomesTheStartTime checks.
        RegularFileWriter::File file { path, archive_entry_perm(entry), archive_entry_size(entry), {}, {} };
        if (archive_entry_atime_is_set(entry)) {
            file.accessTime = timeOf(archive_entry_atime(entry), archive_entry_atime_nsec(entry));
        }
        if (archive_entry_mtime_is_set(entry)) {
            file.modificationTime = timeOf(archive_entry_mtime(entry), archive_entry_mtime_nsec(entry));
        }
        // The calls for one file are begin(), then write() for its blocks, then finish(). A failed
        // write() is followed by abandon() instead of finish(); after a failed begin() or finish()
        // neither is called.
        if (auto begun = writer.begin(file); !begun) {
            fail(path, begun.error());
            break;
        }
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        bool written = true;
        while (written && archive_read_data_block(reader.get(), &block, &size, &offset) == ARCHIVE_OK) {
            auto piece = writer.write({ static_cast<const std::uint8_t*>(block), size }, offset);
            if (!piece) {
                fail(path, piece.error());
                writer.abandon();
                written = false;
            }
        }
        if (!written) {
            break;
        }
        auto finished = writer.finish();
        if (!finished) {
            fail(path, finished.error());
            break;
        }
        EXPECT_FALSE(finished->warning) << *finished->warning;
    }
    // Runs after a failed entry too. Folders made on the way can hold a temporary mode until this
    // call, and the disk writer has set its final ones by the time the trees are compared.
    EXPECT_TRUE(writer.restoreFolderModes());
    return outcome;
}

// Gives the command's exit status, or -1 if the shell did not exit normally. system() returns -1
// when it cannot start a child; on Linux that value does not pass WIFEXITED, so it comes out as -1
// as well.
int runShell(const std::string& commandLine)
{
    const int status = std::system(commandLine.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// GNU tar with permissions restored exactly, as the extraction does.
bool extractWithGnuTar(const fs::path& folder, const Bytes& tar, const fs::path& scratch)
{
    const fs::path archivePath = scratch / "archive.tar";
    test::writeFile(archivePath, tar);
    // -p sets the archive's modes without taking off the umask. --no-same-owner matters when the
    // test runs as root, where tar would otherwise give the files the owners named in the archive.
    // The error output is dropped, so a failure shows only in the exit status.
    return runShell("tar -xpf '" + archivePath.string() + "' --no-same-owner -C '" + folder.string() + "' 2>/dev/null")
        == 0;
}

// Where a file holds data, as (offset, end) pairs: holes are what lies between.
std::vector<std::pair<off_t, off_t>> dataExtents(int fd)
{
    std::vector<std::pair<off_t, off_t>> extents;
    off_t position = 0;
    for (;;) {
        // SEEK_DATA fails once no data follows, which ends the loop. SEEK_HOLE counts the end of
        // the file as a hole, so it finds one after any data. With 4096-byte blocks, an 8 MiB file
        // with data only in its first 4096 bytes gives the one pair (0, 4096), and a file that is
        // one hole gives none.
        const off_t data = ::lseek(fd, position, SEEK_DATA);
        if (data < 0) {
            break;
        }
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        extents.emplace_back(data, hole);
        position = hole;
    }
    return extents;
}

// What is recorded of one item. Size, contents and extents are filled for regular files; a link
// has only its target. For folders and special files these fields keep their defaults, so
// comparing them says nothing there.
struct Item {
    char type = '?';
    unsigned mode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::int64_t atimeNs = 0;
    std::string contentOrTarget;
    std::vector<std::pair<off_t, off_t>> extents;
};

std::int64_t nanosecondsOf(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Walks with *at() calls, as paths may be longer than PATH_MAX; reads without
// moving access times.
void snapshotFolder(int folderFd, const std::string& prefix, std::map<std::string, Item>& items)
{
    // folderFd may be an O_PATH descriptor, which cannot be read from. Opening "." through it
    // gives a readable one with a position of its own.
    const int listingFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    UniqueDir listing(::fdopendir(listingFd));
    ASSERT_TRUE(listing) << prefix;
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat status { };
        // The status is taken before the item is opened or listed, since listing a folder can move
        // its access time. A link is described itself, not what it points to.
        ASSERT_EQ(::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW), 0) << prefix << name;
        Item item;
        item.mode = status.st_mode & 07777;
        item.mtimeNs = nanosecondsOf(status.st_mtim);
        item.atimeNs = nanosecondsOf(status.st_atim);
        if (S_ISREG(status.st_mode)) {
            item.type = 'f';
            item.size = status.st_size;
            const UniqueFd file(::openat(folderFd, name.c_str(), O_RDONLY | O_NOATIME | O_NOFOLLOW | O_CLOEXEC));
            ASSERT_TRUE(file.valid()) << prefix << name;
            item.extents = dataExtents(file.get());
            std::string content(static_cast<std::size_t>(status.st_size), '\0');
            ASSERT_EQ(::pread(file.get(), content.data(), content.size(), 0), static_cast<ssize_t>(content.size()));
            item.contentOrTarget = std::move(content);
        } else if (S_ISDIR(status.st_mode)) {
            item.type = 'd';
            const UniqueFd inner(::openat(folderFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            ASSERT_TRUE(inner.valid()) << prefix << name;
            snapshotFolder(inner.get(), prefix + name + "/", items);
        } else if (S_ISLNK(status.st_mode)) {
            item.type = 'l';
            std::string target(4096, '\0');
            const ssize_t length = ::readlinkat(folderFd, name.c_str(), target.data(), target.size());
            ASSERT_GE(length, 0);
            target.resize(static_cast<std::size_t>(length));
            item.contentOrTarget = std::move(target);
        }
        // The key is the path below the root, such as a/b/four.txt. The map sorts by it, so the
        // order in which readdir() returns names does not affect a comparison.
        items.emplace(prefix + name, std::move(item));
    }
}

std::map<std::string, Item> snapshot(const fs::path& root)
{
    std::map<std::string, Item> items;
    const UniqueFd rootFd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    EXPECT_TRUE(rootFd.valid()) << root;
    snapshotFolder(rootFd.get(), "", items);
    return items;
}

// Says which differences between two trees are allowed. Cases fill it by position, so the order of
// the fields matters: { true, true, false, true } sets policyChangesModes and leaves folderTimes
// off.
struct Comparison {
    bool times = true; // mtime always, atime when `accessTimes`
    bool accessTimes = true;
    bool folderTimes = false; // folders made on the way get the time they were made
    bool policyChangesModes = false; // GNU tar restores the archive's modes, unsanitised
    // While the extractions ran (0: not known): an entry without an access time
    // gets the time it was written, which may differ between two writers.
    std::int64_t extractionsFromNs = 0;
    std::int64_t extractionsUntilNs = 0;
};

std::int64_t nowNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Both ends count as inside. A start of 0 makes this false for any time, and then access times
// have to match exactly.
bool writtenDuring(std::int64_t timeNs, const Comparison& comparison)
{
    return comparison.extractionsFromNs != 0 && timeNs >= comparison.extractionsFromNs
        && timeNs <= comparison.extractionsUntilNs;
}

void expectSameTree(const std::map<std::string, Item>& expected, const std::map<std::string, Item>& actual,
    const Comparison& comparison, const char* reference)
{
    SCOPED_TRACE(reference);
    std::vector<std::string> expectedNames, actualNames;
    for (const auto& [name, item] : expected) {
        expectedNames.push_back(name);
    }
    for (const auto& [name, item] : actual) {
        actualNames.push_back(name);
    }
    // Stops here if the names differ, so that actual.at() below cannot throw for a missing one.
    ASSERT_EQ(actualNames, expectedNames);
    for (const auto& [name, item] : expected) {
        SCOPED_TRACE(name);
        const Item& mine = actual.at(name);
        EXPECT_EQ(mine.type, item.type);
        if (!comparison.policyChangesModes) {
            EXPECT_EQ(mine.mode, item.mode) << std::oct << mine.mode << " vs " << item.mode;
        }
        EXPECT_EQ(mine.size, item.size);
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both contents on a failure,
        // and a file here can have 300000 bytes.
        EXPECT_TRUE(mine.contentOrTarget == item.contentOrTarget) << "contents differ";
        EXPECT_EQ(mine.extents, item.extents) << "holes differ";
        if (comparison.times && (item.type == 'f' || comparison.folderTimes)) {
            EXPECT_EQ(mine.mtimeNs, item.mtimeNs);
            // Unequal access times pass only if both lie in the window of the extractions. Two
            // files written one second apart while the writers ran are accepted; if one has
            // 1600000000 s from the archive and the other the current time, the check fails.
            if (comparison.accessTimes
                && !(writtenDuring(mine.atimeNs, comparison) && writtenDuring(item.atimeNs, comparison))) {
                EXPECT_EQ(mine.atimeNs, item.atimeNs);
            }
        }
    }
}

std::string paxTime(std::int64_t seconds, long nanoseconds)
{
    // Nine digits with leading zeros, as the text after the point is a decimal fraction:
    // (4102444800, 1) gives 4102444800.000000001, where an unpadded .1 would mean a tenth of a
    // second.
    return std::to_string(seconds) + "." + fmt::format("{:09d}", nanoseconds);
}

// A regular file with pax records for its times (nanoseconds) and anything else.
Bytes paxFile(const std::string& path, const Bytes& content, unsigned mode,
    const std::vector<std::pair<std::string, std::string>>& records)
{
    test::RawTarMember member;
    // The name field of a tar header holds 100 bytes. A longer path goes into a pax "path" record,
    // which overrides the placeholder in the header.
    member.name = path.size() <= 100 ? path : "long-name";
    member.mode = mode;
    member.body = content;
    std::vector<std::pair<std::string, std::string>> all = records;
    if (path.size() > 100) {
        all.emplace_back("path", path);
    }
    // pax records apply to the member that follows, so their header must come directly before it.
    // No end of archive is added; callers join such members and close with endOfArchive().
    return test::concatenated({ test::paxHeader(all), test::rawTarMember(member) });
}

// Items made before an extraction get one time everywhere, so that trees can
// be compared with their times.
void fixTimesBelow(const fs::path& root)
{
    // utimensat() takes the access time first and the modification time second. With
    // AT_SYMLINK_NOFOLLOW a link gets the times itself, so a dangling link works and a target is
    // not touched through it.
    const timespec fixed[2] = { { 1111111111, 111 }, { 1222222222, 222 } };
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        EXPECT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), fixed, AT_SYMLINK_NOFOLLOW), 0) << entry.path();
    }
}

// One archive, the state of the folder before it, and the result expected. If completes is false,
// failureText and refused must fit the failure of the disk writer as well as that of
// RegularFileWriter.
struct WriterCase {
    const char* name;
    std::function<Bytes()> archive;
    // Items in the folder before the extraction starts (`decoy` lies outside it).
    std::function<void(const fs::path& folder, const fs::path& decoy)> prepare;
    bool completes = true;
    std::string failureText; // the start of the message of the entry that fails
    bool refused = false;
    bool compareWithGnuTar = true;
    Comparison comparison {};
};

// runWriterCase() calls prepare for every case, and calling an empty std::function would throw, so
// cases that need nothing beforehand pass this.
void noPreparation(const fs::path&, const fs::path&)
{ }

std::string component(char letter, std::size_t length = 255)
{
    return std::string(length, letter);
}

std::vector<WriterCase> writerCases()
{
    std::vector<WriterCase> cases;
    // The paths leave a folder, come back to it and change depth, so a writer that goes on from
    // the folder it used last has to find the right one again. "./a//b/./five.txt" must land as
    // a/b/five.txt.
    cases.push_back({ "small files in and out of folders, back and forth",
        [] {
            test::TarBuilder tar(test::TarFormat::ustar);
            tar.addFile("top.txt", "top\n")
                .addFile("a/one.txt", "one\n")
                .addFile("a/b/c/deep.txt", "deep\n")
                .addFile("b/two.txt", "two\n")
                .addFile("a/three.txt", "three\n")
                .addFile("a/b/four.txt", "four\n")
                .addFile("./a//b/./five.txt", "five\n")
                .addFile("empty", "")
                .addFile("a/b/c/d/e/f/g/h/nested.bin", test::deterministicBytes(300000, 3));
            return tar.finish();
        },
        noPreparation, true, {}, false, true, {} });
    // policyChangesModes is set here because GNU tar does not apply the policy to the archive's
    // modes. runWriterCase() clears it for the comparison with the disk writer, where modes must
    // be equal.
    cases.push_back({ "modes, the umask's bits and the sticky bit included",
        [] {
            test::TarBuilder tar(test::TarFormat::ustar);
            for (unsigned mode : { 0000U, 0400U, 0600U, 0640U, 0644U, 0666U, 0700U, 0755U, 0777U, 01644U, 04755U,
                     02755U, 06777U, 07777U }) {
                tar.addFile(fmt::format("mode-{:04o}", mode), "m\n", mode);
            }
            return tar.finish();
        },
        noPreparation, true, {}, false, true, { true, true, false, true } });
    // -86400 is one day before 1970, and 4102444800 is the start of 2100 in UTC. Fractions of 1
    // and 999999999 nanoseconds would show a rounding on the way, for example through a
    // floating-point number.
    cases.push_back({ "times to the nanosecond, before 1970 and far ahead",
        [] {
            return test::concatenated({
                paxFile("both", bytesOf("b"), 0644,
                    { { "mtime", paxTime(1700000000, 123456789) }, { "atime", paxTime(1600000000, 987654321) } }),
                paxFile("old", bytesOf("o"), 0644, { { "mtime", "-86400" }, { "atime", "-2" } }),
                paxFile("future", bytesOf("f"), 0644,
                    { { "mtime", paxTime(4102444800, 1) }, { "atime", paxTime(4102444800, 999999999) } }),
                paxFile("whole-seconds", bytesOf("w"), 0644, { { "mtime", "1234567890" }, { "atime", "1234567891" } }),
                test::endOfArchive(),
            });
        },
        noPreparation, true, {}, false, true, {} });
    cases.push_back({ "names that exist already: file, empty folder, links (never followed)",
        [] {
            test::TarBuilder tar(test::TarFormat::ustar);
            tar.addFile("was-a-file", "new\n")
                .addFile("was-an-empty-folder", "new\n")
                .addFile("was-a-link-to-a-file", "new\n")
                .addFile("was-a-link-to-a-folder", "new\n")
                .addFile("was-a-dangling-link", "new\n")
                .addFile("twice", "first\n")
                .addFile("twice", "second, longer\n");
            return tar.finish();
        },
        [](const fs::path& folder, const fs::path& decoy) {
            // Longer than the new contents, so writing over the old file without emptying it would
            // leave a tail behind.
            test::writeFile(folder / "was-a-file", "old contents, longer than the new\n");
            fs::create_directory(folder / "was-an-empty-folder");
            test::writeFile(decoy / "target", "outside\n");
            // The link texts are relative, and decoy lies beside folder in each root, so the same
            // text leads to that root's own decoy.
            fs::create_symlink("../decoy/target", folder / "was-a-link-to-a-file");
            fs::create_symlink("../decoy", folder / "was-a-link-to-a-folder");
            fs::create_symlink("../decoy/nothing", folder / "was-a-dangling-link");
        },
        true, {}, false, true, {} });
    // "before" must be there and "after" must not, since an extraction stops at the first entry
    // that fails, and "inside" must be kept. The failure is no path refusal, so refused is false.
    cases.push_back({ "a folder with contents where the file belongs",
        [] {
            test::TarBuilder tar(test::TarFormat::ustar);
            tar.addFile("before", "b\n").addFile("full", "f\n").addFile("after", "a\n");
            return tar.finish();
        },
        [](const fs::path& folder, const fs::path&) {
            fs::create_directory(folder / "full");
            test::writeFile(folder / "full" / "inside", "kept\n");
        },
        false, "Can't replace existing directory with non-directory", false, false, {} });
    cases.push_back({ "a symbolic link to a folder outside as a parent",
        [] {
            test::TarBuilder tar(test::TarFormat::ustar);
            tar.addFile("first", "1\n").addFile("escape/inside.txt", "escaped\n").addFile("never", "n\n");
            return tar.finish();
        },
        [](const fs::path& folder, const fs::path&) { fs::create_symlink("../decoy", folder / "escape"); }, false,
        "Cannot extract through symlink escape/inside.txt", true, false, {} });
    cases.push_back({ "a symbolic link deeper down the path",
        [] {
            test::TarBuilder tar(test::TarFormat::ustar);
            tar.addFile("a/b/ok", "ok\n").addFile("a/b/link/c/escaped.txt", "escaped\n");
            return tar.finish();
        },
        [](const fs::path& folder, const fs::path& decoy) {
            fs::create_directories(folder / "a" / "b");
            // decoy/c exists so that following the link would work: the escaped file would appear
            // there, and the snapshot of the decoy would show it. From a/b the three ".." lead up
            // through a and folder to the root that holds decoy.
            fs::create_directory(decoy / "c");
            fs::create_symlink("../../../decoy", folder / "a" / "b" / "link");
        },
        false, "Cannot extract through symlink a/b/link/c/escaped.txt", true, false, {} });
    cases.push_back({ "a regular file as a parent",
        [] {
            test::TarBuilder tar(test::TarFormat::ustar);
            tar.addFile("plain", "p\n").addFile("plain/child", "c\n");
            return tar.finish();
        },
        noPreparation, false, "Could not stat plain/child", false, false, {} });
    cases.push_back({ "'..' and absolute paths",
        [] {
            test::TarBuilder tar(test::TarFormat::ustar);
            tar.addFile("fine", "f\n").addFile("a/../../up", "u\n");
            return tar.finish();
        },
        noPreparation, false, "Path contains '..'", true, false, {} });
    cases.push_back({ "an absolute path",
        [] {
            return test::concatenated(
                { paxFile("/tmp/ufw-absolute-never-written", bytesOf("x"), 0644, {}), test::endOfArchive() });
        },
        noPreparation, false, "Path is absolute", true, false, {} });
    // Twenty components of 255 bytes, each with a slash, make 5120 bytes, so a single call with
    // the whole path would exceed the 4096 of PATH_MAX. The cut at 256 * 3 falls just after the
    // third slash, which brings the writer back from depth 20 to depth 3 before it goes down
    // again.
    cases.push_back({ "paths longer than PATH_MAX, components of 255 bytes",
        [] {
            std::string deep;
            for (char letter = 'a'; letter < 'a' + 20; ++letter) {
                deep += component(letter) + "/";
            }
            Bytes archive;
            for (const std::string& path :
                { deep + component('z'), deep + "short", deep.substr(0, 256 * 3) + "mid", deep + component('y') }) {
                const Bytes member
                    = paxFile(path, test::deterministicBytes(1000, static_cast<std::uint32_t>(path.size())), 0644,
                        // An access time of their own: without one each writer gives the time it wrote.
                        { { "mtime", "1700000000" }, { "atime", "1600000000" } });
                archive.insert(archive.end(), member.begin(), member.end());
            }
            const Bytes end = test::endOfArchive();
            archive.insert(archive.end(), end.begin(), end.end());
            return archive;
        },
        // GNU tar stops at PATH_MAX.
        noPreparation, true, {}, false, false, {} });
    return cases;
}

// Runs one archive through the disk writer, RegularFileWriter and, where the case allows it, GNU
// tar, each in its own copy of the prepared folder, and compares outcomes and trees. The decoy is
// also compared with its state before, so a write through a link shows even if both writers made
// the same mistake.
void runWriterCase(const WriterCase& c)
{
    SCOPED_TRACE(c.name);
    const Bytes tar = c.archive();
    test::TemporaryDirectory work;
    // Each extraction in a root of its own, the decoy beside the folder, so that
    // links made before can point the same way in each.
    std::map<std::string, fs::path> folders;
    std::map<std::string, fs::path> decoys;
    for (const char* name : { "libarchive", "ours", "gnu" }) {
        fs::create_directory(work / name);
        const fs::path& folder = folders[name] = work / name / "folder";
        fs::create_directory(folder);
        decoys[name] = work / name / "decoy";
        fs::create_directory(decoys[name]);
        c.prepare(folder, decoys[name]);
        fixTimesBelow(folder);
        fixTimesBelow(decoys[name]);
    }
    const auto decoyBefore = snapshot(decoys.at("ours"));

    Comparison exact = c.comparison;
    exact.policyChangesModes = false;
    // Whole seconds, as some file systems keep them.
    exact.extractionsFromNs = (nowNs() / 1'000'000'000) * 1'000'000'000;
    const Outcome reference = extractWithDiskWriter(folders.at("libarchive"), tar);
    const Outcome ours = extractWithRegularFileWriter(folders.at("ours"), tar);
    exact.extractionsUntilNs = nowNs();

    EXPECT_EQ(reference.completed, c.completes) << reference.failedEntry << ": " << reference.text;
    EXPECT_EQ(ours.completed, c.completes) << ours.failedEntry << ": " << ours.text;
    if (!c.completes) {
        EXPECT_EQ(ours.failedEntry, reference.failedEntry);
        EXPECT_EQ(reference.text.rfind(c.failureText, 0), 0U) << reference.text;
        EXPECT_EQ(ours.text.rfind(c.failureText, 0), 0U) << ours.text;
        EXPECT_EQ(reference.refused, c.refused);
        EXPECT_EQ(ours.refused, c.refused);
        // libarchive uses -1 for errors that have no system error number; RegularFileWriter is
        // expected to report 0 for them.
        EXPECT_EQ(ours.error, reference.error == -1 ? 0 : reference.error);
    }
    expectSameTree(snapshot(folders.at("libarchive")), snapshot(folders.at("ours")), exact, "libarchive");
    expectSameTree(snapshot(decoys.at("libarchive")), snapshot(decoys.at("ours")), exact, "libarchive decoy");
    expectSameTree(decoyBefore, snapshot(decoys.at("ours")), exact, "the decoy stays as it was");
    if (c.compareWithGnuTar) {
        ASSERT_TRUE(extractWithGnuTar(folders.at("gnu"), tar, work.path()));
        Comparison gnu = c.comparison;
        gnu.accessTimes = false; // GNU tar gives files without one the time of extraction
        gnu.policyChangesModes = c.comparison.policyChangesModes;
        expectSameTree(snapshot(folders.at("gnu")), snapshot(folders.at("ours")), gnu, "GNU tar");
    }
}

TEST(RegularFileWriter, writesWhatTheDiskWriterAndGnuTarWrite)
{
    for (const WriterCase& c : writerCases()) {
        runWriterCase(c);
    }
}

// Sparse files as GNU tar and bsdtar store them: the same data, the same holes.
TEST(RegularFileWriter, keepsTheHolesOfSparseFiles)
{
    test::TemporaryDirectory work;
    const fs::path source = work / "source";
    fs::create_directory(source);
    constexpr off_t kMiB = 1024 * 1024;
    struct Shape {
        const char* name;
        off_t size;
        std::vector<std::pair<off_t, off_t>> extents; // offset, length
    };
    const Shape shapes[] = {
        { "ends-in-a-hole", 8 * kMiB, { { 0, 4096 } } },
        { "all-hole", 4 * kMiB, {} },
        { "several", 9 * kMiB, { { 4096, 8192 }, { 3 * kMiB, 4096 }, { 5 * kMiB, 70000 } } },
        { "ends-in-data", 6 * kMiB, { { 1 * kMiB, 4096 }, { 6 * kMiB - 4096, 4096 } } },
    };
    std::uint32_t seed = 1;
    for (const Shape& shape : shapes) {
        const UniqueFd fd(::open((source / shape.name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        for (const auto& [offset, length] : shape.extents) {
            const Bytes data = test::deterministicBytes(static_cast<std::size_t>(length), seed++);
            ASSERT_EQ(::pwrite(fd.get(), data.data(), data.size(), offset), static_cast<ssize_t>(data.size()));
        }
        // Sets the final size and leaves what pwrite() did not touch as holes. Without it
        // "all-hole" would be empty and "ends-in-a-hole" only 4096 bytes long.
        ASSERT_EQ(::ftruncate(fd.get(), shape.size), 0);
    }
    for (const char* create :
        { "tar --sparse --format=posix --sparse-version=1.0", "tar --sparse --format=gnu", "bsdtar --format=pax" }) {
        SCOPED_TRACE(create);
        const fs::path archivePath = work / "sparse.tar";
        fs::remove(archivePath);
        ASSERT_EQ(runShell(std::string(create) + " -cf '" + archivePath.string() + "' -C '" + source.string() + "' "
                      + "ends-in-a-hole all-hole several ends-in-data"),
            0);
        const Bytes tar = test::readFile(archivePath);
        const fs::path reference = work / "libarchive";
        const fs::path ours = work / "ours";
        fs::remove_all(reference);
        fs::remove_all(ours);
        fs::create_directory(reference);
        fs::create_directory(ours);
        ASSERT_TRUE(extractWithDiskWriter(reference, tar).completed);
        ASSERT_TRUE(extractWithRegularFileWriter(ours, tar).completed);
        const auto mine = snapshot(ours);
        expectSameTree(snapshot(reference), mine, { true, false, false }, "libarchive");
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(shape.name);
            EXPECT_EQ(mine.at(shape.name).size, shape.size);
            // At most the data (file systems may round extents to blocks).
            off_t stored = 0;
            for (const auto& [start, end] : mine.at(shape.name).extents) {
                stored += end - start;
            }
            off_t data = 0;
            for (const auto& [offset, length] : shape.extents) {
                // Rounds a length up to whole 4096-byte blocks: 70000 becomes 18 blocks, or 73728.
                // For "several" the sum is 8192 + 4096 + 73728 = 86016, and with the slack of 8192
                // at most 94208 bytes of its 9 MiB may be stored.
                data += (length + 4095) / 4096 * 4096;
            }
            EXPECT_LE(stored, data + 8192);
        }
        // Compares with the source files themselves, so an error that both writers share would
        // still be found.
        EXPECT_EQ(runShell("diff -r '" + source.string() + "' '" + ours.string() + "'"), 0);
    }
}

TEST(RegularFileWriter, aMissingAccessTimeBecomesTheStartTime)
{
    test::TemporaryDirectory work;
    fs::create_directory(work / "ours");
    fs::create_directory(work / "libarchive");
    test::TarBuilder builder(test::TarFormat::ustar);
    const Bytes tar = builder.addFile("file", "f\n", 0644, 1500000000).finish();
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(extractWithDiskWriter(work / "libarchive", tar).completed);
    const std::time_t after = std::time(nullptr);
    // Far from the current time, so a matching access time can only have come from this argument
    // and not from the clock.
    constexpr std::time_t kStart = 1650000000;
    ASSERT_TRUE(extractWithRegularFileWriter(work / "ours", tar, kStart).completed);
    const auto reference = snapshot(work / "libarchive").at("file");
    const auto mine = snapshot(work / "ours").at("file");
    EXPECT_EQ(reference.mtimeNs, 1500000000LL * 1'000'000'000);
    EXPECT_EQ(mine.mtimeNs, reference.mtimeNs);
    // The disk writer's start is the second it was made, without nanoseconds.
    EXPECT_GE(reference.atimeNs, static_cast<std::int64_t>(before) * 1'000'000'000);
    EXPECT_LE(reference.atimeNs, static_cast<std::int64_t>(after) * 1'000'000'000);
    EXPECT_EQ(reference.atimeNs % 1'000'000'000, 0);
    EXPECT_EQ(mine.atimeNs, static_cast<std::int64_t>(kStart) * 1'000'000'000);
}

// With a umask that lets others write, folders made on the way stay at 0775
// until the end, as the disk writer keeps them, then get 0777.
TEST(RegularFileWriter, foldersMadeOnTheWayGetTheirModeAtTheEnd)
{
    test::TemporaryDirectory work;
    const UniqueFd folder(::open(work.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const mode_t mask : { 0000, 0002, 0022, 0077 }) {
        SCOPED_TRACE(mask);
        // mkdirat() applies the process's umask, which the writer is told.
        const mode_t previousMask = ::umask(mask);
        const std::string top = fmt::format("umask-{:03o}", mask);
        RegularFileWriter writer(folder.get(), mask, 0);
        const std::string path = top + "/inner/file";
        ASSERT_TRUE(writer.begin({ path, 0644, 1, {}, {} }));
        ASSERT_TRUE(writer.write(bytesOf("x"), 0));
        ASSERT_TRUE(writer.finish());
        const mode_t finalMode = 0777 & ~mask;
        // With mask 0000 the folders end at 0777 but stay at 0775 until then, the only mask here
        // for which the two differ. 0002 gives 0775, 0022 gives 0755 and 0077 gives 0700 both
        // times. The 0700 term lets the owner go on writing into the folder meanwhile.
        const mode_t during = (finalMode | 0700) & 0775;
        EXPECT_EQ(fs::status(work / top).permissions(), static_cast<fs::perms>(during));
        EXPECT_EQ(fs::status(work / top / "inner").permissions(), static_cast<fs::perms>(during));
        ASSERT_TRUE(writer.restoreFolderModes());
        EXPECT_EQ(fs::status(work / top).permissions(), static_cast<fs::perms>(finalMode));
        EXPECT_EQ(fs::status(work / top / "inner").permissions(), static_cast<fs::perms>(finalMode));
        // Restored exactly, whatever the umask.
        EXPECT_EQ(fs::status(work / path).permissions(), static_cast<fs::perms>(0644));
        ::umask(previousMask);
    }
}

TEST(RegularFileWriter, dataBeyondTheDeclaredSizeIsAnError)
{
    test::TemporaryDirectory work;
    const UniqueFd folder(::open(work.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    RegularFileWriter writer(folder.get(), 022, 0);
    // Four bytes are declared and six offered. The write fails, yet the four that fit are in the
    // file and stay there after abandon().
    ASSERT_TRUE(writer.begin({ "short", 0644, 4, {}, {} }));
    const auto written = writer.write(bytesOf("123456"), 0);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text, "Write request too large");
    EXPECT_FALSE(written.error().refusal);
    writer.abandon();
    EXPECT_EQ(test::textOf(test::readFile(work / "short")), "1234");
}

TEST(RegularFileWriter, anAbandonedFileKeepsOnlyTheDataWritten)
{
    test::TemporaryDirectory work;
    const UniqueFd folder(::open(work.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    RegularFileWriter writer(folder.get(), 022, 0);
    ASSERT_TRUE(writer.begin({ "cut", 0644, 100000, {}, {} }));
    ASSERT_TRUE(writer.write(test::deterministicBytes(1000, 5), 0));
    // Leaves a gap from 1000 to 5000. Abandoning ends the file after the last byte written, 5000 +
    // 1000 = 6000, and not at the declared 100000.
    ASSERT_TRUE(writer.write(test::deterministicBytes(1000, 6), 5000));
    writer.abandon();
    EXPECT_EQ(fs::file_size(work / "cut"), 6000U);
    // The next file goes on as usual, and so does the destructor's abandon.
    ASSERT_TRUE(writer.begin({ "next", 0644, 10, {}, {} }));
    ASSERT_TRUE(writer.write(bytesOf("abc"), 0));
    ASSERT_TRUE(writer.finish());
    // finish(), unlike abandon(), brings the file to its declared size: 3 bytes were written and
    // 10 are there. The last file below gets neither call, so it is still begun when the writer is
    // destroyed.
    EXPECT_EQ(fs::file_size(work / "next"), 10U);
    ASSERT_TRUE(writer.begin({ "left", 0644, 10, {}, {} }));
    ASSERT_TRUE(writer.write(bytesOf("abc"), 0));
}

// Any user can make a write fail part way: a file size limit cuts the piece
// that crosses it short (EFBIG then). What was written of it goes again.
TEST(RegularFileWriter, aPieceCutShortIsCutOffWhenAbandoned)
{
    test::TemporaryDirectory work;
    const pid_t child = ::fork();
    if (child == 0) {
        // Crossing the limit raises SIGXFSZ, which ends the process by default; with the signal
        // ignored the write returns EFBIG instead. Both settings are made in a child so that the
        // test process keeps its own.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit { 10000, 10000 };
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            ::_exit(90);
        }
        const UniqueFd folder(::open(work.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        RegularFileWriter writer(folder.get(), 022, 0);
        if (!writer.begin({ "limited", 0644, 50000, {}, {} }) || !writer.write(test::deterministicBytes(6000, 1), 0)) {
            ::_exit(91);
        }
        // The piece would run from 6000 to 26000 and the limit is 10000, so up to 4000 of its
        // bytes can go in before the error. abandon() must take these away again, which the parent
        // checks as a size of 6000.
        const auto crossing = writer.write(test::deterministicBytes(20000, 2), 6000);
        if (crossing || crossing.error().error != EFBIG || crossing.error().isOutOfSpace()) {
            ::_exit(92);
        }
        writer.abandon();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fs::file_size(work / "limited"), 6000U);
}

// A full volume: the error says so (ENOSPC), and the file keeps the data that
// went in. Needs a small tmpfs of its own: root, or unprivileged user namespaces.
TEST(RegularFileWriter, aFullVolumeIsToldApart)
{
    test::TemporaryDirectory work;
    fs::create_directory(work / "volume");
    const pid_t child = ::fork();
    if (child == 0) {
        // Read before unshare(), because in a new user namespace without a mapping both calls give
        // the overflow id instead.
        const uid_t user = ::getuid();
        const gid_t group = ::getgid();
        const bool root = ::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0;
        if (!root) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
                ::_exit(77);
            }
            const auto writeText = [](const char* path, const std::string& text) {
                const UniqueFd fd(::open(path, O_WRONLY | O_CLOEXEC));
                return fd.valid() && ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
            };
            // The kernel lets an unprivileged process write gid_map only after setgroups is
            // denied, so the order counts. The maps turn the user's own ids into 0 inside the
            // namespace.
            if (!writeText("/proc/self/setgroups", "deny")
                || !writeText("/proc/self/uid_map", "0 " + std::to_string(user) + " 1")
                || !writeText("/proc/self/gid_map", "0 " + std::to_string(group) + " 1")) {
                ::_exit(77);
            }
        }
        // The mounts are made private first, so that the tmpfs does not spread to the outer
        // namespace. The volume is visible only in the child's namespace, which is why the child
        // and not the parent checks the file.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("ufw-test", (work / "volume").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0) {
            ::_exit(77);
        }
        // Opened after mounting, as a descriptor from before would refer to the folder underneath
        // the tmpfs.
        const UniqueFd folder(::open((work / "volume").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        RegularFileWriter writer(folder.get(), 022, 0);
        const Bytes piece = test::deterministicBytes(64 * 1024, 9);
        if (auto begun = writer.begin({ "sub/big", 0644, 4 * 1024 * 1024, {}, {} }); !begun) {
            std::fprintf(stderr, "%s: %s\n", begun.error().text.c_str(), std::strerror(begun.error().error));
            ::_exit(91);
        }
        std::int64_t offset = 0;
        // At most four pieces of 64 KiB fit into 256 KiB, so the error must come long before the
        // declared 4 MiB. offset counts only pieces that went in whole; a part of the failed one
        // must be gone after abandon(), which the size check below tests.
        for (;;) {
            const auto written = writer.write(piece, offset);
            if (!written) {
                if (!written.error().isOutOfSpace() || written.error().error != ENOSPC
                    || written.error().text != "Write failed" || written.error().refusal) {
                    ::_exit(92);
                }
                break;
            }
            offset += static_cast<std::int64_t>(piece.size());
            if (offset >= 4 * 1024 * 1024) {
                ::_exit(93); // the volume never filled up
            }
        }
        writer.abandon();
        struct stat status { };
        if (::stat((work / "volume" / "sub" / "big").c_str(), &status) != 0 || status.st_size != offset) {
            ::_exit(94);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no small volume can be mounted here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "91: begin failed, 92: not ENOSPC, 93: never full, 94: not cut back";
}

// One writer per thread, in folders they make at the same time: each finds a
// folder another one has just made and goes on in it.
TEST(RegularFileWriter, writersOnSeveralThreadsShareTheFoldersTheyMake)
{
    test::TemporaryDirectory work;
    const UniqueFd folder(::open(work.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    constexpr int kThreads = 4;
    constexpr int kFilesEach = 300;
    const auto pathOf = [](int thread, int file) {
        // 7, 5 and 3 share no factor, so the 300 files of a thread reach all 105 innermost
        // folders, and file 0 of every thread goes to d0/e0/f0. The threads thus compete for the
        // same folders, while the thread number keeps their files apart.
        return fmt::format("d{}/e{}/f{}/t{}-{}", file % 7, file % 5, file % 3, thread, file);
    };
    // A thread counts only in its own element, so no lock is needed, and the main thread reads the
    // counts after join().
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&, thread] {
            RegularFileWriter writer(folder.get(), currentUmask(), 0);
            for (int file = 0; file < kFilesEach; ++file) {
                const std::string path = pathOf(thread, file);
                if (!writer.begin({ path, 0644, static_cast<std::int64_t>(path.size()), {}, {} })
                    || !writer.write(bytesOf(path), 0) || !writer.finish()) {
                    ++failures[static_cast<std::size_t>(thread)];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int thread = 0; thread < kThreads; ++thread) {
        EXPECT_EQ(failures[static_cast<std::size_t>(thread)], 0) << thread;
        for (int file = 0; file < kFilesEach; ++file) {
            const std::string path = pathOf(thread, file);
            ASSERT_EQ(test::textOf(test::readFile(work / path)), path);
        }
    }
}

// Someone else replaces the folder the writer wrote into last with a link to
// a folder outside: once told, the writer walks the path again and sees the link.
TEST(RegularFileWriter, aFolderReplacedByALinkIsSeenOnceFoldersMayHaveChanged)
{
    test::TemporaryDirectory work;
    fs::create_directories(work / "dest");
    fs::create_directories(work / "outside");
    const UniqueFd folder(::open((work / "dest").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    RegularFileWriter writer(folder.get(), 022, 0);
    ASSERT_TRUE(writer.begin({ "d/first", 0644, 0, {}, {} }));
    ASSERT_TRUE(writer.finish());
    fs::remove_all(work / "dest/d");
    fs::create_directory_symlink("../outside", work / "dest/d");
    // Must follow a change to the folders that the writer did not make itself. The next begin()
    // then has to look at "d" again and refuse the link, with nothing written outside.
    writer.foldersMayHaveChanged();
    const auto begun = writer.begin({ "d/second", 0644, 0, {}, {} });
    ASSERT_FALSE(begun);
    EXPECT_TRUE(begun.error().refusal) << begun.error().text;
    EXPECT_TRUE(fs::is_empty(work / "outside"));
    // A folder made again under the same name is written into.
    fs::remove(work / "dest/d");
    fs::create_directory(work / "dest/d");
    writer.foldersMayHaveChanged();
    ASSERT_TRUE(writer.begin({ "d/third", 0644, 0, {}, {} }));
    ASSERT_TRUE(writer.finish());
    EXPECT_TRUE(fs::exists(work / "dest/d/third"));
}

TEST(RegularFileWriter, aFileNameLongerThanAComponentMayBeFails)
{
    test::TemporaryDirectory work;
    const UniqueFd folder(::open(work.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    RegularFileWriter writer(folder.get(), 022, 0);
    // 256 bytes is one more than a component may have. The error is the system's ENAMETOOLONG and
    // no refusal for the file name here. The folder name below gives the same error, on a writer
    // whose last begin() failed and was not abandoned.
    const auto begun = writer.begin({ "folder/" + std::string(256, 'n'), 0644, 0, {}, {} });
    ASSERT_FALSE(begun);
    EXPECT_EQ(begun.error().error, ENAMETOOLONG);
    EXPECT_FALSE(begun.error().refusal);
    const auto longFolder = writer.begin({ std::string(256, 'n') + "/file", 0644, 0, {}, {} });
    ASSERT_FALSE(longFolder);
    EXPECT_EQ(longFolder.error().error, ENAMETOOLONG);
}

} // namespace
} // namespace ufw

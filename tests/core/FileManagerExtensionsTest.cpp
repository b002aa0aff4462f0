/*
 * Runs the file operations on real files in temporary folders and checks what is on disk
 * afterwards together with the returned value, the PlatformError and the log. Unique naming comes
 * first because moving and copying build on it, followed by sizes and then the smaller operations.
 * The order of the log lines is part of what is checked: a failure is recorded by the innermost
 * step first and then by its callers. Races are provoked with threads. Descriptor limits and a
 * change of user affect the whole process, so those tests fork and the child reports through its
 * exit code.
 */
#include "FileManagerExtensions.h"
#include "FileText.h"
#include "Log.h"
#include "LogCapture.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <thread>

namespace ufw::fm {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Creates missing parents and replaces existing contents. The temporary stream is closed when the
// statement ends, so the next line of a test already sees the complete file.
void writeFile(const fs::path& path, const std::string& contents)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// The expected text of one error record, with the wording of the log kept in one place. The
// selector tells which step wrote it, and that is how tests check the order of nested failures.
std::string recordLine(const std::string& selector, const std::string& description)
{
    return "==Error. Class: NSFileManager. Selector: " + selector + ". Description: " + description + "==";
}

// Sum over everything below `folder` except folders, computed by GNU find.
std::int64_t sizeByFind(const fs::path& folder, bool logical)
{
    // Folders are left out because the walk under test counts only what lies in them. The format
    // prints either the length in bytes or the number of allocated 512-byte blocks, one number to
    // a line.
    const std::string command = "find '" + folder.string() + "' ! -type d -printf '" + (logical ? "%s" : "%b") + "\\n'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::int64_t total = 0;
    long long value = 0;
    // Reading stops at the end of the output, so a tree without files gives 0.
    while (std::fscanf(pipe.get(), "%lld", &value) == 1) {
        total += value;
    }
    // Blocks become bytes here: 8 blocks are 4096 bytes.
    return logical ? total : total * 512;
}

bool runningAsRoot()
{
    // The effective user is the one that the kernel's permission checks go by.
    return ::geteuid() == 0;
}

// ---- Unique names ----------------------------------------------------------------------

TEST(file_manager_extensions, unique_name_rule)
{
    struct Case {
        Lines existing;
        std::string wanted;
        std::string expected;
    };
    // Taken names match regardless of case and of composed or decomposed accents, while the result
    // keeps the spelling that was asked for. Counting starts at 2 and takes the first gap: with
    // "report.pdf" and "REPORT 3.PDF" present, 2 is free. The number goes before the last
    // extension only, giving "archive.tar 2.gz". A leading dot or a trailing dot does not start an
    // extension, and a number already in the name is not counted up, hence "report 2 2.pdf".
    const Case cases[] = {
        { {}, "report.pdf", "report.pdf" },
        { { "other.pdf" }, "report.pdf", "report.pdf" },
        { { "Report.PDF" }, "report.pdf", "report 2.pdf" },
        { { "Report.PDF", "report 2.pdf" }, "report.pdf", "report 3.pdf" },
        { { "report.pdf", "REPORT 3.PDF" }, "report.pdf", "report 2.pdf" },
        { { "Notes" }, "Notes", "Notes 2" },
        { { "archive.tar.gz" }, "archive.tar.gz", "archive.tar 2.gz" },
        { { ".hidden" }, ".hidden", ".hidden 2" },
        { { "name." }, "name.", "name. 2" },
        { { "report 2.pdf" }, "report 2.pdf", "report 2 2.pdf" },
        { { "Caf\xC3\xA9" }, "cafe\xCC\x81", "cafe\xCC\x81 2" },
    };
    for (const auto& c : cases) {
        // Each case gets a folder of its own, since a file left by another case would count as a
        // taken name.
        test::TemporaryDirectory folder;
        for (const auto& name : c.existing) {
            writeFile(folder / name, "x");
        }
        PlatformError error;
        EXPECT_EQ(filenameBySuffixingIfNeeded(folder.string(), c.wanted, &error), c.expected) << c.wanted;
    }
}

// A free name must fit where the taken one did (255 bytes, NAME_MAX): the base
// name gives way, the extension and the number stay, and no character is cut
// in two.
TEST(file_manager_extensions, unique_names_of_the_longest_names_still_fit)
{
    const std::string cjk = "\xe6\x9d\xb1"; // three bytes
    std::string cjkStem;
    for (int i = 0; i < 83; ++i) {
        cjkStem += cjk; // 249 bytes
    }
    struct Case {
        const char* label;
        std::string wanted;
        std::string expected;
    };
    // The suffix " 2" needs two bytes. With ".txt" that leaves 255 - 4 - 2 = 249 bytes for the
    // base name. In the third case byte 249 falls inside a character, so the cut moves back to 1 +
    // 82 * 3 = 247. In the fourth, 253 bytes have room for 84 whole characters, or 252 bytes. In
    // the last, the extension takes 253 bytes and leaves nothing for the base, so the whole name
    // is treated as having no extension and is cut to 253.
    const Case cases[] = {
        { "ASCII with an extension", std::string(251, 'a') + ".txt", std::string(249, 'a') + " 2.txt" },
        { "ASCII without one", std::string(255, 'n'), std::string(253, 'n') + " 2" },
        // 250 bytes of base name with room for 249: the character across the cut goes whole.
        { "CJK with an extension", "x" + cjkStem + ".pdf", "x" + cjkStem.substr(0, 246) + " 2.pdf" },
        { "CJK without one", cjkStem + cjk + cjk, cjkStem + cjk + " 2" },
        { "an extension that leaves no room", "a." + std::string(252, 'e'), "a." + std::string(251, 'e') + " 2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Guards the table itself: a wanted name over the limit could not be created, and the case
        // would fail for the wrong reason.
        ASSERT_LE(c.wanted.size(), 255U);
        test::TemporaryDirectory folder;
        writeFile(folder / c.wanted, "x");
        PlatformError error;
        const auto name = filenameBySuffixingIfNeeded(folder.string(), c.wanted, &error);
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(*name, c.expected);
        EXPECT_LE(name->size(), 255U);
        // The system takes it.
        writeFile(folder / *name, "y");
        EXPECT_TRUE(fs::exists(folder / *name));
    }
}

TEST(file_manager_extensions, unique_name_counts_up_past_many_taken_names)
{
    test::TemporaryDirectory folder;
    writeFile(folder / "a.txt", "x");
    // Takes "a 2.txt" to "a 120.txt" besides "a.txt", so the count has to pass from one digit to
    // two and then three. The answer 121 shows that it goes by number and has no small upper
    // bound.
    for (int n = 2; n <= 120; ++n) {
        writeFile(folder / ("a " + std::to_string(n) + ".txt"), "x");
    }
    EXPECT_EQ(filenameBySuffixingIfNeeded(folder.string(), "a.txt", nullptr), "a 121.txt");
}

TEST(file_manager_extensions, unique_name_of_an_unlistable_folder_fails_with_its_record)
{
    test::TemporaryDirectory folder;
    test::LogCapture log;
    PlatformError error;
    EXPECT_FALSE(filenameBySuffixingIfNeeded((folder / "missing").string(), "a", &error).has_value());
    // The cause from the system is passed on unchanged in the error, while the log line says only
    // which step failed.
    EXPECT_EQ(error.code, ENOENT);
    EXPECT_EQ(error.domain, "POSIX");
    EXPECT_EQ(log.lines(),
        (Lines { recordLine(
            "filenameBySuffixingIfNeededAtDirectory:basedOnFilename:error:", "Getting contents of directory.") }));
}

// ---- Moving and copying ----------------------------------------------------------------

TEST(file_manager_extensions, move_failure_in_the_unique_name_step_writes_three_records_in_order)
{
    test::TemporaryDirectory folder;
    writeFile(folder / "source", "data");
    test::LogCapture log;
    PlatformError error;
    // The target's parent does not exist, so listing it for taken names fails before anything is
    // moved. That one cause is then recorded by three nested steps, from the inside out.
    EXPECT_FALSE(moveFileBySuffixingIfNeeded((folder / "source").string(), (folder / "missing" / "x").string(), &error)
                     .has_value());
    EXPECT_EQ(log.lines(),
        (Lines { recordLine(
                     "filenameBySuffixingIfNeededAtDirectory:basedOnFilename:error:", "Getting contents of directory."),
            recordLine(
                "shouldMove:fileBySuffixingIfNeededAtUrl:toUrl:error:", "Getting filename by suffixing if needed."),
            recordLine("moveFileBySuffixingIfNeededAtUrl:toUrl:error:", "Moving file.") }));
    // The source must be untouched, since the failure came before the move.
    EXPECT_EQ(test::fileText(folder / "source"), "data");
}

TEST(file_manager_extensions, move_or_copy_under_a_free_or_suffixed_name)
{
    struct Case {
        bool move;
        bool clash;
        std::string expectedName;
    };
    const Case cases[] = {
        { true, false, "item.txt" },
        { true, true, "item 2.txt" },
        { false, false, "item.txt" },
        { false, true, "item 2.txt" },
    };
    for (const auto& c : cases) {
        test::TemporaryDirectory folder;
        writeFile(folder / "src" / "item.txt", "payload");
        fs::create_directories(folder / "dest");
        if (c.clash) {
            // The existing name differs in case, so a case-sensitive file system would accept
            // "item.txt" beside it. The suffix therefore comes from the naming rule and not from a
            // refused move.
            writeFile(folder / "dest" / "ITEM.txt", "existing");
        }
        test::LogCapture log;
        PlatformError error;
        const auto result = moveOrCopyFileBySuffixingIfNeeded(
            c.move, (folder / "src" / "item.txt").string(), (folder / "dest" / "item.txt").string(), &error);
        ASSERT_TRUE(result.has_value()) << error.description;
        // Callers have to use the returned path, because it can differ from the one they asked
        // for.
        EXPECT_EQ(*result, (folder / "dest" / c.expectedName).string());
        EXPECT_EQ(test::fileText(*result), "payload");
        // The only difference between the two modes: a move takes the source away and a copy
        // leaves it.
        EXPECT_EQ(fs::exists(folder / "src" / "item.txt"), !c.move);
        if (c.clash) {
            EXPECT_EQ(test::fileText(folder / "dest" / "ITEM.txt"), "existing");
        }
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(file_manager_extensions, copying_a_folder_keeps_its_tree_links_and_modes)
{
    test::TemporaryDirectory folder;
    writeFile(folder / "src" / "tree" / "a.txt", "A");
    writeFile(folder / "src" / "tree" / "sub" / "b.bin", std::string(100000, '\x7f'));
    writeFile(folder / "outside.txt", "outside");
    // The link points outside the copied tree. If the copy followed it, a regular file with the
    // text "outside" would appear in its place.
    fs::create_symlink(folder / "outside.txt", folder / "src" / "tree" / "link");
    // Mode 0640 is not what a new file gets under the usual umask of 022, which would be 0644, so
    // a copy that ignored modes would show.
    fs::permissions(folder / "src" / "tree" / "a.txt", fs::perms(0640));
    fs::create_directories(folder / "dest");

    const auto result = moveOrCopyFileBySuffixingIfNeeded(
        false, (folder / "src" / "tree").string(), (folder / "dest" / "tree").string(), nullptr);
    ASSERT_TRUE(result.has_value());
    const fs::path copy = *result;
    EXPECT_EQ(test::fileText(copy / "a.txt"), "A");
    EXPECT_EQ(test::fileText(copy / "sub" / "b.bin"), std::string(100000, '\x7f'));
    EXPECT_TRUE(fs::is_symlink(copy / "link"));
    // The stored target is compared as it stands, so the copied link still leads to the same
    // outside file.
    EXPECT_EQ(fs::read_symlink(copy / "link"), folder / "outside.txt");
    EXPECT_EQ(fs::status(copy / "a.txt").permissions(), fs::perms(0640));
    EXPECT_TRUE(fs::exists(folder / "src" / "tree" / "a.txt"));
}

TEST(file_manager_extensions, a_copy_that_fails_midway_leaves_no_partial_item)
{
    test::TemporaryDirectory folder;
    writeFile(folder / "src" / "tree" / "a.txt", "A");
    // A socket cannot be copied, whoever runs the test.
    const std::string socketPath = (folder / "src" / "tree" / "z.sock").string();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address structure holds the path in a short fixed array. Strictly less leaves room for
    // the terminating null, and a longer temporary path stops the test here instead of being cut.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // Binding is what creates the socket file. It stays in the folder after the descriptor is
    // closed, so nothing has to be kept open during the copy.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    fs::create_directories(folder / "dest");

    test::LogCapture log;
    PlatformError error;
    EXPECT_FALSE(moveOrCopyFileBySuffixingIfNeeded(
        false, (folder / "src" / "tree").string(), (folder / "dest" / "tree").string(), &error)
                     .has_value());
    // Looks at the whole destination folder and not just at "tree", so a half-copied item left
    // under another name would be found as well.
    EXPECT_TRUE(fs::is_empty(folder / "dest"));
    EXPECT_TRUE(
        log.contains(recordLine("shouldMove:fileBySuffixingIfNeededAtUrl:toUrl:error:", "Moving or copying item.")));
    EXPECT_TRUE(fs::exists(folder / "src" / "tree" / "a.txt"));
}

TEST(file_manager_extensions, moves_never_replace_an_existing_item)
{
    struct Case {
        std::string name;
        bool sourceIsFolder;
        bool targetIsFolder;
        bool targetIsEmpty;
    };
    // rename(2) alone would replace the file and the empty folder.
    const Case cases[] = {
        { "file onto file", false, false, false },
        { "folder onto empty folder", true, true, true },
        { "folder onto folder", true, true, false },
        { "file onto folder", false, true, true },
        { "folder onto file", true, false, false },
    };
    for (const auto& c : cases) {
        test::TemporaryDirectory folder;
        const fs::path source = folder / "source";
        const fs::path target = folder / "target";
        if (c.sourceIsFolder) {
            writeFile(source / "inner", "source");
        } else {
            writeFile(source, "source");
        }
        if (c.targetIsFolder) {
            fs::create_directories(target);
            if (!c.targetIsEmpty) {
                writeFile(target / "kept", "target");
            }
        } else {
            writeFile(target, "target");
        }
        PlatformError error;
        EXPECT_FALSE(moveItemWithoutReplacing(source.string(), target.string(), &error)) << c.name;
        // One code for the whole table. A plain rename would report a file onto a folder as EISDIR
        // and a folder onto a file as ENOTDIR, so callers would have to know several codes for a
        // taken name.
        EXPECT_EQ(error.code, EEXIST) << c.name;
        // Checked along with the target below: a refused move must leave both sides as they were.
        EXPECT_TRUE(fs::exists(source)) << c.name;
        EXPECT_EQ(fs::is_directory(target), c.targetIsFolder) << c.name;
        if (!c.targetIsFolder) {
            EXPECT_EQ(test::fileText(target), "target") << c.name;
        } else if (!c.targetIsEmpty) {
            EXPECT_EQ(test::fileText(target / "kept"), "target") << c.name;
        } else {
            EXPECT_TRUE(fs::is_empty(target)) << c.name;
        }
    }
}

TEST(file_manager_extensions, a_name_taken_between_the_check_and_the_move_is_never_overwritten)
{
    // A second writer creates the wanted name (exclusively) while the move runs.
    // Whoever wins, neither the source's data nor the other writer's is lost.
    constexpr int kRounds = 300;
    test::TemporaryDirectory folder;
    fs::create_directories(folder / "src");
    fs::create_directories(folder / "dest");
    int collisions = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string name = "item" + std::to_string(round) + ".txt";
        const fs::path source = folder / "src" / name;
        const fs::path wanted = folder / "dest" / name;
        writeFile(source, "source");
        std::atomic<bool> go { false };
        // A plain bool is enough: the racer writes it before it ends, and the test reads it only
        // after the join.
        bool racerWrote = false;
        std::thread racer([&] {
            // Spinning instead of sleeping lets the racer start within moments of the move, which
            // keeps the window for a collision small but reachable.
            while (!go.load()) { }
            // Exclusive creation fails if the move already took the name. The racer therefore
            // cannot write into the moved file, and racerWrote means that the name was really its
            // own.
            const int fd = ::open(wanted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd >= 0) {
                racerWrote = ::write(fd, "racer", 5) == 5;
                ::close(fd);
            }
        });
        test::LogCapture log;
        go = true;
        const auto result = moveFileBySuffixingIfNeeded(source.string(), wanted.string(), nullptr);
        racer.join();
        if (racerWrote) {
            EXPECT_EQ(test::fileText(wanted), "racer");
        }
        // A lost race only means the next free name.
        ASSERT_TRUE(result) << round;
        EXPECT_EQ(test::fileText(*result), "source");
        EXPECT_FALSE(fs::exists(source));
        // Another name is acceptable only if the racer had the wanted one. The suffix must then be
        // 2, the next free number in the folder.
        if (*result != wanted.string()) {
            EXPECT_TRUE(racerWrote);
            EXPECT_EQ(*result, (folder / "dest" / ("item" + std::to_string(round) + " 2.txt")).string());
            ++collisions;
        }
        // Losing the race is handled by trying again and is not a failure, so no error record may
        // appear.
        EXPECT_FALSE(log.contains("Moving or copying item."));
    }
    // The number is reported and not asserted, because a run in which the move won every round is
    // also correct.
    RecordProperty("collisions", collisions);
}

TEST(file_manager_extensions, concurrent_moves_to_one_name_all_get_free_names)
{
    // Many movers want the same name at the same moment, for files and for folders:
    // each item lands under its own name of the unique-name rule, none is replaced.
    constexpr int kMovers = 16;
    constexpr int kRounds = 10;
    for (const bool folders : { false, true }) {
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(std::string(folders ? "folders" : "files") + " round " + std::to_string(round));
            test::TemporaryDirectory folder;
            fs::create_directories(folder / "dest");
            std::vector<fs::path> sources;
            for (int mover = 0; mover < kMovers; ++mover) {
                // All sources must be called "Notes", so each one sits in its own numbered parent
                // folder.
                const fs::path source = folder / ("src" + std::to_string(mover)) / "Notes";
                // Files and folders can behave differently when a name is taken, so both are
                // tried. The mover's number is written into the item so that it can be recognised
                // later.
                writeFile(folders ? source / "inside" : source, std::to_string(mover));
                sources.push_back(source);
            }
            // Holds the threads until the last of them has arrived, so that their calls overlap
            // instead of running one after another as the threads are created.
            std::latch start(kMovers);
            // Sized in advance with one slot for each mover. The threads write to different
            // elements and the vector does not grow, so no lock is needed.
            std::vector<std::optional<std::string>> results(kMovers);
            std::vector<std::thread> movers;
            const std::string wanted = (folder / "dest" / "Notes").string();
            for (int mover = 0; mover < kMovers; ++mover) {
                // The index is captured by value, because the loop variable changes while earlier
                // threads are still running.
                movers.emplace_back([&, mover] {
                    start.arrive_and_wait();
                    results[static_cast<std::size_t>(mover)] = moveFileBySuffixingIfNeeded(
                        sources[static_cast<std::size_t>(mover)].string(), wanted, nullptr);
                });
            }
            for (auto& mover : movers) {
                mover.join();
            }
            // Sixteen movers must fill "Notes" and "Notes 2" to "Notes 16" without a gap. A
            // missing name would mean that an item was replaced or that a number was skipped.
            std::set<std::string> expectedNames { "Notes" };
            for (int n = 2; n <= kMovers; ++n) {
                expectedNames.insert("Notes " + std::to_string(n));
            }
            std::set<std::string> names;
            for (const auto& entry : fs::directory_iterator(folder / "dest")) {
                names.insert(entry.path().filename().string());
            }
            EXPECT_EQ(names, expectedNames);
            for (int mover = 0; mover < kMovers; ++mover) {
                const auto& result = results[static_cast<std::size_t>(mover)];
                ASSERT_TRUE(result) << mover;
                // Matches contents to the mover: the returned path must lead to that mover's own
                // item, not merely to one of the sixteen.
                EXPECT_EQ(
                    test::fileText(folders ? fs::path(*result) / "inside" : fs::path(*result)), std::to_string(mover));
            }
        }
    }
}

// ---- Sizes -----------------------------------------------------------------------------

TEST(file_manager_extensions, total_size_cases)
{
    test::TemporaryDirectory folder;
    writeFile(folder / "one", "1");
    writeFile(folder / "tree" / "a", std::string(5000, 'a'));
    writeFile(folder / "tree" / "sub" / "b", std::string(300, 'b'));
    fs::create_directories(folder / "tree" / "empty");
    fs::create_directories(folder / "empties" / "x" / "y");
    fs::create_directories(folder / "empties" / "z");
    const std::string one = (folder / "one").string();
    const std::string tree = (folder / "tree").string();
    struct Case {
        std::vector<std::string> paths;
        std::int64_t limit;
        std::int64_t expected;
    };
    // Files of 1, 5000 and 300 bytes give 5301 in either order, and folders add nothing
    // themselves. A limit of 0 or below means no limit: with -5 taken as a real limit, the sum
    // would stop after the first file.
    const Case cases[] = {
        { {}, 0, 0 },
        { { one }, 0, 1 },
        { { one, tree }, 0, 5301 },
        { { tree, one }, 0, 5301 },
        { { (folder / "empties").string() }, 0, 0 },
        { { one, tree }, -5, 5301 },
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        EXPECT_EQ(totalSizeOfFilesOrFolders(c.paths, c.limit, true, true), c.expected);
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(file_manager_extensions, total_size_agrees_with_find_for_logical_and_physical_sizes)
{
    test::TemporaryDirectory folder;
    writeFile(folder / "tree" / "a", std::string(5000, 'a'));
    writeFile(folder / "tree" / "sub" / "b", std::string(70000, 'b'));
    writeFile(folder / "tree" / "sub" / "deeper" / "c", "");
    writeFile(folder / "tree" / ".hidden", "hidden");
    writeFile(folder / "big-target", std::string(100000, 't'));
    fs::create_symlink(folder / "big-target", folder / "tree" / "link"); // counts as itself
    for (const bool logical : { true, false }) {
        // The walk is compared with find because allocated sizes depend on the file system and
        // cannot be written down as constants.
        EXPECT_EQ(totalSizeOfFilesOrFolders({ (folder / "tree").string() }, 0, logical, false),
            sizeByFind(folder / "tree", logical))
            << logical;
    }
    // The files in the tree hold 5000 + 70000 + 6 bytes and the link adds only the length of its
    // target path. Following the link would add another 100000 and break the bound.
    EXPECT_LT(totalSizeOfFilesOrFolders({ (folder / "tree").string() }, 0, true, false), 100000);
}

TEST(file_manager_extensions, physical_size_of_a_one_byte_file_is_its_allocation)
{
    test::TemporaryDirectory folder;
    writeFile(folder / "one", "1");
    const std::int64_t physical = totalSizeOfFilesOrFolders({ (folder / "one").string() }, 0, false, true);
    // The folder holds just this one file, so the sum that find gives for the folder is the
    // allocation of the file.
    EXPECT_EQ(physical, sizeByFind(folder.path(), false));
    EXPECT_EQ(totalSizeOfFilesOrFolders({ (folder / "one").string() }, 0, true, true), 1);
}

TEST(file_manager_extensions, a_limit_stops_the_walk_early)
{
    test::TemporaryDirectory folder;
    writeFile(folder / "first", std::string(1000, 'x'));
    writeFile(folder / "second", std::string(1000, 'y'));
    writeFile(folder / "tree" / "a", std::string(600, 'a'));
    writeFile(folder / "tree" / "b", std::string(600, 'b'));
    writeFile(folder / "tree" / "c", std::string(600, 'c'));
    {
        test::LogCapture log;
        // The first file brings the sum to 1000, which is past the limit of 10, so the second is
        // not added. The limit is tested after adding: the result is the sum so far and may exceed
        // the limit.
        EXPECT_EQ(
            totalSizeOfFilesOrFolders({ (folder / "first").string(), (folder / "second").string() }, 10, true, true),
            1000);
        EXPECT_EQ(log.lines(), (Lines { "Breaking out at 1000." }));
    }
    {
        // Inside a folder the walk stops at the first item past the limit, silently.
        test::LogCapture log;
        // The three files are equally large, so the order in which the folder is listed does not
        // matter: 600 is below the limit, 1200 is past it, and the third file is left out.
        EXPECT_EQ(sizeOfFolder((folder / "tree").string(), 1000, true, true), 1200);
        EXPECT_TRUE(log.lines().empty());
        EXPECT_EQ(sizeOfFolder((folder / "tree").string(), 0, true, true), 1800);
    }
    {
        test::LogCapture log;
        // The folder walk stops at 1200 by itself, and the outer loop then finds that this is past
        // the limit as well. It skips the second path and writes the one line.
        EXPECT_EQ(
            totalSizeOfFilesOrFolders({ (folder / "tree").string(), (folder / "first").string() }, 1000, true, true),
            1200);
        EXPECT_EQ(log.lines(), (Lines { "Breaking out at 1200." }));
    }
}

TEST(file_manager_extensions, size_of_a_missing_path_is_minus_one)
{
    test::TemporaryDirectory folder;
    writeFile(folder / "one", "1");
    const std::string missing = (folder / "missing").string();
    test::LogCapture log;
    // The byte already counted for the first file is discarded, so a caller cannot mistake a
    // partial sum for the total.
    EXPECT_EQ(totalSizeOfFilesOrFolders({ (folder / "one").string(), missing }, 0, true, true), -1);
    EXPECT_EQ(log.lines(), (Lines { "Path " + missing + " doesn't exist. Aborting." }));
    log.clear();
    // Asked directly, the folder walk reports the missing path in words of its own, so the log
    // shows which of the two functions met it.
    EXPECT_EQ(sizeOfFolder(missing, 0, true, true), -1);
    EXPECT_EQ(log.lines(), (Lines { "Couldn't obtain file reference for path " + missing + ". Aborting." }));
}

TEST(file_manager_extensions, a_subfolder_that_cannot_be_opened_fails_the_walk)
{
    // Without free descriptors the subfolder cannot be opened (as with a folder
    // that may not be read, but independent of who runs the test).
    test::TemporaryDirectory folder;
    writeFile(folder / "tree" / "sub" / "a", "a");
    const std::string tree = (folder / "tree").string();
    const std::string sub = (folder / "tree" / "sub").string();
    // The descriptor limit cannot be raised again by an ordinary process once the hard limit is
    // down, so it is lowered in a child and the test runner keeps its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        test::LogCapture log;
        // Sanitizer runtimes need spare descriptors the first time they check a
        // type; format one line before the limit so they never have to.
        ufw::nsLog("{}", std::string("warm-up"));
        log.clear();
        // The system hands out the lowest free number, so opening and closing once reveals which
        // number comes next.
        const int lowestFree = ::open("/dev/null", O_RDONLY);
        ::close(lowestFree);
        // The limit is one above the highest number allowed. If 3 is the lowest free, a limit of 4
        // leaves only 3: enough to open the tree, but not the subfolder inside it.
        const rlimit limit { static_cast<rlim_t>(lowestFree + 1), static_cast<rlim_t>(lowestFree + 1) };
        ::setrlimit(RLIMIT_NOFILE, &limit);
        // The records run from the inside out: the failed open, the subfolder, then the path the
        // caller gave. The child leaves by _exit so that it does not run the parent's cleanup,
        // which would delete the folder still in use there.
        const bool ok = totalSizeOfFilesOrFolders({ tree }, 0, true, true) == -1
            && log.lines()
                == Lines { "Opening error at " + sub + ". Aborting.",
                       "Couldn't get size of folder " + sub + ". Aborting.",
                       "Couldn't find size of folder " + tree + ". Aborting." };
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Asking for a normal exit first makes a crash of the child count as a failure too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(file_manager_extensions, an_unreadable_subfolder_fails_the_walk_for_a_user)
{
    // Root reads every folder, so as root the walk runs in a child that has
    // dropped to an unprivileged user: the failure is the one users meet.
    test::TemporaryDirectory folder;
    writeFile(folder / "tree" / "sub" / "a", "a");
    // After the switch of user the child falls under the permissions for others. It needs to read
    // and enter the two upper folders, or the walk would fail before it reached the subfolder
    // under test.
    fs::permissions(folder.path(),
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
            | fs::perms::others_exec);
    fs::permissions(folder / "tree", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // Without permission bits even the owner cannot list the folder, so the test also works when
    // an ordinary user runs it and no switch takes place.
    fs::permissions(folder / "tree" / "sub", fs::perms::none);
    const std::string tree = (folder / "tree").string();
    const std::string expectedLine = "Opening error at " + (folder / "tree" / "sub").string() + ". Aborting.";

    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (runningAsRoot()) {
            constexpr uid_t kNobody = 65534;
            // The order matters: groups can be changed only while the process is still privileged,
            // so the user goes last. Setting the real, effective and saved ids together leaves no
            // way back to root.
            if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0
                || ::setresuid(kNobody, kNobody, kNobody) != 0) {
                ::_exit(3);
            }
        }
        test::LogCapture log;
        // The two findings are kept apart so that the exit code can tell a walk that did not fail
        // from one that failed without its log line.
        const bool failed = sizeOfFolder(tree, 0, true, true) == -1;
        const bool logged = log.contains(expectedLine);
        ::_exit(failed ? (logged ? 0 : 2) : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the walk did not fail, 2: the line was not written, 3: no user switch";
}

// ---- Small operations ------------------------------------------------------------------

TEST(file_manager_extensions, file_exists_follows_links)
{
    test::TemporaryDirectory folder;
    writeFile(folder / "file", "x");
    fs::create_directories(folder / "dir");
    fs::create_symlink(folder / "dir", folder / "dir-link");
    fs::create_symlink(folder / "nowhere", folder / "dangling");
    struct Case {
        std::string name;
        bool exists;
        bool isDirectory;
    };
    // The kind is that of the link's target, so a link to a folder counts as a folder. A link to
    // nothing counts as missing, although the link itself is there.
    const Case cases[] = {
        { "file", true, false },
        { "dir", true, true },
        { "dir-link", true, true },
        { "dangling", false, false },
        { "missing", false, false },
    };
    for (const auto& c : cases) {
        const auto kind = fileExists((folder / c.name).string());
        EXPECT_EQ(kind.exists, c.exists) << c.name;
        EXPECT_EQ(kind.isDirectory, c.isDirectory) << c.name;
    }
    EXPECT_TRUE(isWritable(folder.string()));
    EXPECT_FALSE(isWritable((folder / "missing").string()));
}

TEST(file_manager_extensions, contents_of_a_directory_include_hidden_items_sorted)
{
    test::TemporaryDirectory folder;
    writeFile(folder / "b", "");
    writeFile(folder / ".hidden", "");
    fs::create_directories(folder / "a");
    const auto contents = contentsOfDirectory(folder.string(), nullptr);
    ASSERT_TRUE(contents.has_value());
    // The items were created in another order, so this one comes from sorting: a dot sorts before
    // letters. The entries are full paths and not bare names.
    EXPECT_EQ(*contents, (Lines { (folder / ".hidden").string(), (folder / "a").string(), (folder / "b").string() }));
    PlatformError error;
    EXPECT_FALSE(contentsOfDirectory((folder / "missing").string(), &error).has_value());
    EXPECT_EQ(error.code, ENOENT);
}

TEST(file_manager_extensions, remove_item_removes_locked_folders_but_never_follows_links)
{
    test::TemporaryDirectory folder;
    writeFile(folder / "outside" / "keep.txt", "keep");
    writeFile(folder / "victim" / "ro" / "inner" / "f", "f");
    writeFile(folder / "victim" / "none" / "g", "g");
    fs::create_symlink(folder / "outside", folder / "victim" / "link");
    // Items cannot be removed from a folder without write permission, and one without permissions
    // cannot even be listed. For an ordinary user, removal therefore has to open up such folders
    // on the way down.
    fs::permissions(folder / "victim" / "ro" / "inner", fs::perms(0555));
    fs::permissions(folder / "victim" / "ro", fs::perms(0555));
    fs::permissions(folder / "victim" / "none", fs::perms::none);
    PlatformError error;
    EXPECT_TRUE(removeItem((folder / "victim").string(), &error)) << error.description;
    EXPECT_FALSE(fs::exists(folder / "victim"));
    // The link inside the removed tree led here. Following it would have deleted this file.
    EXPECT_EQ(test::fileText(folder / "outside" / "keep.txt"), "keep");

    // The same rule for the item itself: when the path given is a link, the link goes and its
    // target stays.
    fs::create_symlink(folder / "outside", folder / "top-link");
    EXPECT_TRUE(removeItem((folder / "top-link").string(), &error));
    EXPECT_EQ(test::fileText(folder / "outside" / "keep.txt"), "keep");

    EXPECT_FALSE(removeItem((folder / "missing").string(), &error));
    EXPECT_EQ(error.code, ENOENT);
}

// A chain of `depth` folders named "d" below `root`, made without holding a
// descriptor per level; at the bottom a file, a FIFO, a link to `linkTarget` and
// a folder without permissions. The top folder of the chain is returned.
fs::path makeFolderChain(const fs::path& root, int depth, const fs::path& linkTarget)
{
    fs::create_directories(root);
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Each level is made relative to the open descriptor of the one above. A full path would pass
    // PATH_MAX long before the bottom and be refused.
    for (int level = 0; level < depth && fd >= 0; ++level) {
        (void)::mkdirat(fd, "d", 0755);
        // The child folder is opened before its parent is closed, so at most two descriptors are
        // open at a time.
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    EXPECT_GE(fd, 0);
    const int file = ::openat(fd, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(::write(file, "x", 1), 1);
    ::close(file);
    EXPECT_EQ(::mkfifoat(fd, "fifo", 0600), 0);
    EXPECT_EQ(::symlinkat(linkTarget.c_str(), fd, "link"), 0);
    // A folder without permissions at the very bottom makes the removal deal with locked folders,
    // FIFOs and links at a depth where full paths no longer work.
    EXPECT_EQ(::mkdirat(fd, "locked", 0), 0);
    ::close(fd);
    return root / "d";
}

TEST(file_manager_extensions, remove_item_takes_trees_of_any_depth_with_few_descriptors)
{
    // Removal holds no descriptor per level: with only a handful free, a chain far
    // deeper than the descriptor limit goes (and one far deeper than PATH_MAX).
    struct Case {
        const char* name;
        int depth;
        int spareDescriptors; // 0: no limit
    };
    // 3000 levels with 5 spare descriptors rule out keeping one open for each level. At 12000
    // levels the path alone takes about 24000 bytes, against a PATH_MAX of 4096 on Linux, so it
    // cannot be passed to a system call as one string.
    const Case cases[] = {
        { "deeper than the descriptor limit", 3000, 5 },
        { "far deeper than PATH_MAX", 12000, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TemporaryDirectory folder;
        writeFile(folder / "outside" / "keep.txt", "keep");
        const fs::path top = makeFolderChain(folder / "tree", c.depth, folder / "outside");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ufw::nsLog("{}", std::string("warm-up")); // see a_subfolder_that_cannot_be_opened_fails_the_walk
            if (c.spareDescriptors > 0) {
                const int lowestFree = ::open("/dev/null", O_RDONLY);
                ::close(lowestFree);
                // With 4 as the lowest free number and 5 to spare, the limit is 9 and the numbers
                // 4 to 8 can be used.
                const auto limit = static_cast<rlim_t>(lowestFree + c.spareDescriptors);
                const rlimit limits { limit, limit };
                ::setrlimit(RLIMIT_NOFILE, &limits);
            }
            PlatformError error;
            // A reported success is not enough: the child also looks for the top folder itself and
            // accepts only ENOENT, so another error is not taken for absence.
            const bool removed = removeItem(top.string(), &error);
            struct stat status { };
            ::_exit(removed && ::lstat(top.c_str(), &status) != 0 && errno == ENOENT ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Checked again by the parent, which still has its normal limits: nothing may be left
        // under another name beside the chain.
        EXPECT_TRUE(fs::is_empty(folder / "tree"));
        EXPECT_EQ(test::fileText(folder / "outside" / "keep.txt"), "keep") << "links are never followed";
    }
}

TEST(file_manager_extensions, remove_item_in_an_open_folder_finds_it_after_a_rename)
{
    test::TemporaryDirectory folder;
    writeFile(folder / "before" / "item" / "inner" / "f", "f");
    // The descriptor stands for the folder itself and not for its path, so it stays valid across
    // the rename below.
    const int fd = ::open((folder / "before").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    fs::rename(folder / "before", folder / "after");
    PlatformError error;
    // The path given here no longer exists, so the removal can succeed only by going through the
    // descriptor.
    EXPECT_TRUE(removeItemIn(fd, "item", (folder / "before" / "item").string(), &error)) << error.description;
    EXPECT_TRUE(fs::is_empty(folder / "after"));
    EXPECT_FALSE(removeItemIn(fd, "item", "item", &error));
    EXPECT_EQ(error.code, ENOENT);
    // The name must be a single entry of the open folder. These four would mean the folder itself,
    // its parent or something deeper, so they are refused as invalid before a lookup, with EINVAL
    // and not ENOENT.
    for (const char* name : { "", ".", "..", "a/b" }) {
        EXPECT_FALSE(removeItemIn(fd, name, name, &error)) << name;
        EXPECT_EQ(error.code, EINVAL) << name;
    }
    ::close(fd);
    EXPECT_TRUE(fs::exists(folder / "after"));
}

TEST(file_manager_extensions, replacement_directory_is_a_fresh_hidden_folder_next_to_the_result)
{
    test::TemporaryDirectory folder;
    PlatformError error;
    const auto first = makeItemReplacementDirectory((folder / "result").string(), &error);
    const auto second = makeItemReplacementDirectory((folder / "result").string(), &error);
    ASSERT_TRUE(first && second);
    // Both calls name the same result, so two replacements under way at once do not share a
    // folder.
    EXPECT_NE(*first, *second);
    // The match covers the whole name: the leading dot that hides the folder, the fixed prefix and
    // six varying characters.
    const std::regex pattern(R"(\.unfogwinder-[A-Za-z0-9]{6})");
    for (const auto& made : { *first, *second }) {
        // A folder beside the result is normally on the same file system, so a finished item can
        // be put in place with a rename instead of a copy.
        EXPECT_EQ(fs::path(made).parent_path(), folder.path());
        EXPECT_TRUE(std::regex_match(fs::path(made).filename().string(), pattern)) << made;
        EXPECT_TRUE(fs::is_directory(made));
        EXPECT_TRUE(fs::is_empty(made));
        // Only the owner may enter, so other users cannot reach an unfinished item.
        EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all);
    }
    // The parent of the result must exist already. It is not created, and the error from the
    // system is passed on.
    EXPECT_FALSE(makeItemReplacementDirectory((folder / "missing" / "result").string(), &error).has_value());
    EXPECT_EQ(error.code, ENOENT);
}

} // namespace
} // namespace ufw::fm

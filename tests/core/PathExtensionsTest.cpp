/*
 * Checks a set of path functions that treat paths as text: standardizing, splitting and joining,
 * extensions, common parents, folder prefixes and name lookup without regard to case. Most tests
 * walk a table of inputs and expected results, and none of them creates a file. Home folders are
 * the one outside input, taken from HOME or from the system's user accounts. Where a function has
 * a contract, the tests expect an InternalInconsistency exception together with a description in
 * the log.
 */
#include "PathExtensions.h"
#include "InternalInconsistency.h"
#include "LogCapture.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ufw::path {
namespace {

using Paths = std::vector<std::string>;

// Each ".." removes the component before it: "/Users/ann/x/y/../../b" loses "y", then "x", and
// ends as "/Users/ann/b". At the root there is nothing to remove, so "/../a" is "/a". In a
// relative path the surplus stays, so "a/../../b" becomes "../b". Names that merely begin with
// dots, like "..x", are left alone.
TEST(path_extensions, standardizing_removes_dots_repeated_and_trailing_separators)
{
    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        { "/", "/" },
        { "//", "/" },
        { "/Users/ann/", "/Users/ann" },
        { "/Users//ann///a.txt", "/Users/ann/a.txt" },
        { "/Users/./ann/.", "/Users/ann" },
        { "/Users/ann/x/../a.txt", "/Users/ann/a.txt" },
        { "/Users/ann/x/y/../../b", "/Users/ann/b" },
        { "/..", "/" },
        { "/../a", "/a" },
        { "/Users/Ann/A.TXT", "/Users/Ann/A.TXT" },
        { "a//b/", "a/b" },
        { "../a", "../a" },
        { "a/../../b", "../b" },
        { "", "" },
        { "/a/.hidden/..x", "/a/.hidden/..x" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stringByStandardizingPath(c.path), c.expected) << c.path;
    }
}

TEST(path_extensions, standardizing_expands_the_home_folder)
{
    // Fixes the value of "~", so the expected paths do not depend on who runs the tests.
    const test::ScopedEnvironment home("HOME", "/home/ann");
    EXPECT_EQ(stringByStandardizingPath("~"), "/home/ann");
    EXPECT_EQ(stringByStandardizingPath("~/"), "/home/ann");
    EXPECT_EQ(stringByStandardizingPath("~/Documents/../a.txt"), "/home/ann/a.txt");
    // Only a tilde at the very start is expanded; elsewhere it is an ordinary name.
    EXPECT_EQ(stringByStandardizingPath("/x/~"), "/x/~");
    // "~name" stands for that account's home folder, so this line relies on root's home being
    // "/root".
    EXPECT_EQ(stringByStandardizingPath("~root/a"), "/root/a");
    // An unknown account is no error: the text comes back unchanged.
    EXPECT_EQ(stringByStandardizingPath("~no-such-user-here/a"), "~no-such-user-here/a");
}

// The root is kept as a component of its own, "/", which is how joining can tell "/a" from "a". An
// empty path has no components, and joining none gives an empty path again.
TEST(path_extensions, components_and_their_inverse)
{
    struct Case {
        std::string path;
        Paths components;
        std::string joined;
    };
    const Case cases[] = {
        { "/Users/ann/a.txt", { "/", "Users", "ann", "a.txt" }, "/Users/ann/a.txt" },
        { "/", { "/" }, "/" },
        { "/a", { "/", "a" }, "/a" },
        { "a/b", { "a", "b" }, "a/b" },
        { "", {}, "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathComponents(c.path), c.components) << c.path;
        EXPECT_EQ(pathWithComponents(c.components), c.joined) << c.path;
    }
}

TEST(path_extensions, last_component_deleting_and_appending)
{
    struct Case {
        std::string path;
        std::string last;
        std::string parent;
    };
    // The root is its own last component and its own parent, so code that climbs upwards must stop
    // when the path no longer changes. A single relative name has an empty parent.
    const Case cases[] = {
        { "/a/b", "b", "/a" },
        { "/a", "a", "/" },
        { "/", "/", "/" },
        { "a", "a", "" },
        { "a/b/", "b", "a" },
        { "/a/b//", "b", "/a" },
        { "", "", "" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lastPathComponent(c.path), c.last) << c.path;
        EXPECT_EQ(stringByDeletingLastPathComponent(c.path), c.parent) << c.path;
    }
    EXPECT_EQ(stringByAppendingPathComponent("/a", "b"), "/a/b");
    EXPECT_EQ(stringByAppendingPathComponent("/", "b"), "/b");
    EXPECT_EQ(stringByAppendingPathComponent("/a/", "b"), "/a/b");
    EXPECT_EQ(stringByAppendingPathComponent("", "b"), "b");
    // Separators at the joint and at the end are collapsed, so a component that starts with a
    // slash is still appended and does not replace the path.
    EXPECT_EQ(stringByAppendingPathComponent("/a", "/b/"), "/a/b");
}

// A dot counts only with text on both sides of it inside the last component. ".bashrc" and "name."
// therefore have no extension, while ".config.old" splits at its second dot into ".config" and
// "old". A dot in a folder's name, as in "/folder.d/file", is ignored.
TEST(path_extensions, extension_is_the_text_after_a_last_dot_inside_the_name)
{
    struct Case {
        std::string name;
        std::string extension;
        std::string stem;
    };
    const Case cases[] = {
        { "report.pdf", "pdf", "report" },
        { "archive.tar.gz", "gz", "archive.tar" },
        { "Notes", "", "Notes" },
        { ".bashrc", "", ".bashrc" },
        { "name.", "", "name." },
        { ".config.old", "old", ".config" },
        { "a..b", "b", "a." },
        { "..", "", ".." },
        { "/folder.d/file", "", "/folder.d/file" },
        { "/folder/x.fogwound", "fogwound", "/folder/x" },
        { "/folder/x.txt/", "txt", "/folder/x" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pathExtension(c.name), c.extension) << c.name;
        EXPECT_EQ(stringByDeletingPathExtension(c.name), c.stem) << c.name;
    }
}

TEST(path_extensions, arrays_have_same_count)
{
    struct Case {
        std::vector<Paths> arrays;
        bool expected;
    };
    // Only the counts matter, not the contents. The last case has counts 1, 1 and 2, so comparing
    // just the first two arrays would wrongly give true.
    const Case cases[] = {
        { { { "a" } }, true },
        { { { "a", "b" }, { "c", "d" } }, true },
        { { { "a", "b" }, { "c" } }, false },
        { { {}, {} }, true },
        { { { "a" }, { "b" }, { "c", "d" } }, false },
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        EXPECT_EQ(arraysHaveSameCount(c.arrays), c.expected);
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(path_extensions, arrays_have_same_count_of_no_arrays_warns_and_is_true)
{
    test::LogCapture log;
    // With nothing to compare, the answer is true, but the call is logged because it probably
    // points to a mistake in the caller.
    EXPECT_TRUE(arraysHaveSameCount({}));
    EXPECT_EQ(log.lines(), std::vector<std::string> { "Warning: Checking if no arrays have the same count." });
}

// All paths must have the same direct parent; a shared ancestor higher up is not enough.
// "/Users/ann/a.txt" and "/Users/bob/b.txt" share "/Users" but give no result. Paths are
// standardized first, so "/Users/ann/x/../a.txt" counts as lying in "/Users/ann", and the
// comparison is case-sensitive.
TEST(path_extensions, common_parent_folder)
{
    struct Case {
        Paths paths;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        { {}, std::nullopt },
        { { "/Users/ann/a.txt" }, "/Users/ann" },
        { { "/a.txt" }, "/" },
        { { "/" }, "/" },
        { { "/Users/ann/a.txt", "/Users/ann/b" }, "/Users/ann" },
        { { "/Users/ann/a.txt", "/Users/bob/b.txt" }, std::nullopt },
        { { "/Users/ann/a.txt", "/Users/ann/sub/b.txt" }, std::nullopt },
        { { "/", "/a.txt" }, std::nullopt },
        { { "/Users/ann/x/../a.txt", "/Users/ann/b.txt" }, "/Users/ann" },
        { { "/Users/Ann/a", "/Users/ann/b" }, std::nullopt },
        { { "/Users/ann/a/", "/Users/ann//b" }, "/Users/ann" },
        { { "/x/a", "/x/b", "/x/c" }, "/x" },
        { { "/x/a", "/x/b", "/y/c" }, std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(commonParentFolder(c.paths), c.expected) << (c.paths.empty() ? "(empty)" : c.paths[0]);
    }
}

TEST(path_extensions, common_parent_folder_checks_for_absolute_paths)
{
    test::LogCapture log;
    // The cast discards the result on purpose; only the exception matters here.
    EXPECT_THROW((void)commonParentFolder({ "relative/a.txt" }), InternalInconsistency);
    EXPECT_TRUE(log.contains("absolute path expected"));
}

// Both arguments are standardized before the folder is taken off, so a trailing slash on the
// folder changes nothing and "/Users/ann/x/../y" leaves "y". With "/" as the folder only the
// leading slash goes.
TEST(path_extensions, removing_a_leading_folder)
{
    struct Case {
        std::string full;
        std::string folder;
        std::string expected;
    };
    const Case cases[] = {
        { "/Users/ann/x/y.txt", "/Users/ann", "x/y.txt" },
        { "/Users/ann/x/y.txt", "/Users/ann/", "x/y.txt" },
        { "/a/b", "/", "a/b" },
        { "/a", "/", "a" },
        { "/Users/ann/x/../y", "/Users/ann", "y" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stringByRemovingPathFromBeginningMakingSureResultDoesNotStartWithSlash(c.full, c.folder), c.expected)
            << c.full;
    }
}

TEST(path_extensions, removing_a_leading_folder_checks_its_contract)
{
    struct Case {
        std::string full;
        std::string folder;
        std::string description;
    };
    // The order of the checks shows in the descriptions. "/a/b" and "/a/b/" are equal once
    // standardized. "/a" has fewer components than "/a/b", so it cannot lie inside it. "/a/b" is
    // long enough for "/c", but its components differ.
    const Case cases[] = {
        { "/a/b", "/a/b/", "non-equal paths expected" },
        { "a/b", "/a", "absolute path expected" },
        { "/a/b", "a", "absolute path expected" },
        { "/a", "/a/b", "invalid count comparison" },
        { "/a/b", "/c", "invalid arrays" },
    };
    for (const auto& c : cases) {
        test::LogCapture log;
        EXPECT_THROW((void)stringByRemovingPathFromBeginningMakingSureResultDoesNotStartWithSlash(c.full, c.folder),
            InternalInconsistency)
            << c.full;
        // The description is checked as well, because every case throws the same exception type
        // and would otherwise pass for the wrong reason.
        EXPECT_TRUE(log.contains(c.description)) << c.full;
    }
}

TEST(path_extensions, is_in_folder_is_a_character_prefix_test)
{
    struct Case {
        std::string path;
        std::string folder;
        bool expected;
    };
    // "/Users/ann/Documents2/f" begins with the characters "/Users/ann/Documents" and so counts as
    // inside, although it lies in a sibling folder. A path also counts as being in itself. Callers
    // must not read the result as real containment.
    const Case cases[] = {
        { "/Users/ann", "/Users/ann/", true },
        { "/Users/an", "/Users/ann", false },
        { "/Users/ann/Documents2/f", "/Users/ann/Documents", true },
        { "/Users/ann/a", "/Users/ann", true },
        { "/Users/ann", "/Users/ann", true },
        { "/Users/Ann/a", "/Users/ann", false },
        { "/Users/ann/x/../a", "/Users/ann", true },
        { "/etc/passwd", "/", true },
        { "/Users", "/Users/ann", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isInFolder(c.path, c.folder), c.expected) << c.path << " in " << c.folder;
    }
}

// Whole strings are compared after normalizing and case folding, so "report.pd" does not match
// "report.pdf". Bytes that are not valid UTF-8 must match exactly, though ASCII letters around
// them still fold: "name\xFF" matches "NAME\xFF" but not "name\xFE".
TEST(path_extensions, contains_string_ignoring_case_and_unicode_form)
{
    struct Case {
        Paths strings;
        std::string wanted;
        bool expected;
    };
    const Case cases[] = {
        { { "report.pdf" }, "REPORT.PDF", true },
        { { "a", "Report.PDF" }, "report.pdf", true },
        { {}, "a", false },
        { { "report.pdf" }, "report.pd", false },
        { { "report 2.pdf" }, "report.pdf", false },
        { { "Caf\xC3\xA9" }, "cafe\xCC\x81", true }, // precomposed vs decomposed e-acute
        { { "CAFE\xCC\x81" }, "caf\xC3\xA9", true }, // and with case folded too
        { { "\xC3\x84rger" }, "\xC3\xA4RGER", true }, // A-umlaut
        { { "cafe" }, "caf\xC3\xA9", false },
        { { "\xCE\xA3\xCE\x99\xCE\xA3" }, "\xCF\x83\xCE\xB9\xCF\x82", true }, // Greek sigma forms
        { { "name\xFF" }, "NAME\xFF", true }, // not UTF-8: ASCII letters still fold
        { { "name\xFF" }, "name\xFE", false },
        { { "name\xFF" }, "name", false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(containsStringIgnoringCase(c.strings, c.wanted), c.expected) << c.wanted;
    }
}

} // namespace
} // namespace ufw::path

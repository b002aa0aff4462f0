/*
 * Feeds small made-up archive listings, entry by entry, to a ListingReview and checks the verdict
 * it writes into each ArchiveListingEntry. The table gives each path, kind and link target
 * together with the refusal text expected for it. Order within an archive matters, because a
 * verdict can depend on earlier entries: a symbolic link makes later paths beneath it refusable,
 * and a hard link is accepted only once its target has been listed as a regular file. One review
 * therefore serves a whole archive, and the next archive starts with a new one.
 */
#include "ListingReview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ufw {
namespace {

using Kind = EntryPolicy::Kind;

// The refusal text doubles as the verdict: the expected refused flag is derived from it, so a row
// cannot expect a refusal without also naming its reason.
struct Listed {
    std::string path;
    Kind kind = Kind::regularFile;
    std::string linkTarget;
    std::string expectedRefusal; // empty: accepted
};

// The defaults let an accepted regular file be written as a path alone. A refused row has to spell
// out the kind and link target before it can reach the reason.
Listed entry(
    std::string path, Kind kind = Kind::regularFile, std::string linkTarget = {}, std::string expectedRefusal = {})
{
    return Listed { std::move(path), kind, std::move(linkTarget), std::move(expectedRefusal) };
}

// Reordering the entries changes the meaning of a case. A hard link to b.txt is refused, for
// example, because b.txt is listed only after it.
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
    { "a hard link to a folder",
        { entry("d", Kind::directory),
            entry("h", Kind::hardLink, "d", "hard link to something other than a regular file of this archive") } },
};

TEST(ListingReview, marks_what_the_extraction_refuses)
{
    for (const Case& testCase : kCases) {
        SCOPED_TRACE(testCase.label);
        // Paths remembered from one archive must not affect the verdicts of the next.
        ListingReview review;
        for (const Listed& listed : testCase.entries) {
            SCOPED_TRACE(listed.path);
            ArchiveListingEntry entry;
            entry.path = listed.path;
            entry.kind = listed.kind;
            entry.linkTarget = listed.linkTarget;
            // The verdict is written into the entry itself. Review goes on after a refusal, so the
            // later rows also check that a refused entry does not spoil the ones that follow.
            review.review(entry);
            EXPECT_EQ(entry.refused, !listed.expectedRefusal.empty());
            EXPECT_EQ(entry.refusalReason, listed.expectedRefusal);
        }
    }
}

} // namespace
} // namespace ufw

// The listing of .fogwound files: what it reports for archives that real tar
// programs write, whatever the locale of the process or the thread.

#include "ArchiveLister.h"

#include "FixtureWriter.h"
#include "JobError.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <locale.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ufw {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::TarBuilder;
using test::TarEntry;

// Used both to write the archive and to open it, so the two sides agree.
constexpr const char* kPassword = "listing";

// The entries listed, or none when the listing failed.
std::optional<std::vector<ArchiveListingEntry>> listingOf(const fs::path& folder, const Bytes& tar)
{
    const fs::path path = folder / "archive.fogwound";
    // The tar is gzipped first and then wrapped with the password. The bytes passed in are
    // deterministic, which keeps the fixture repeatable.
    test::writeFile(path, test::makeFogwinder0000001File(kPassword, test::deterministicBytes(16, 5), test::gzip(tar)));
    const std::atomic<bool> neverCancelled { false };
    const std::string password(kPassword);
    JobError failure = JobError::unknown;
    const auto lister = ArchiveLister::create(path.string(), static_cast<std::int64_t>(fs::file_size(path)),
        SecureBytes(password.begin(), password.end()), &failure);
    if (!lister) {
        return std::nullopt;
    }
    std::vector<ArchiveListingEntry> entries;
    // Entries are appended as they are reported, so tests can address them by index. A failure
    // part-way discards what was collected, and an empty vector therefore means a successful
    // listing without entries.
    if (!lister->listEntries(
            [&entries](const ArchiveListingEntry& entry) { entries.push_back(entry); }, &failure, &neverCancelled)) {
        return std::nullopt;
    }
    return entries;
}

// The calling thread runs in `name` while it lives (the listing must not depend on it).
class ThreadLocale {
public:
    // newlocale returns null for a locale it cannot provide. The thread's locale is then left
    // untouched, and isActive() tells the test so.
    explicit ThreadLocale(const char* name)
        : _locale(newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr)))
        , _previous(_locale != static_cast<locale_t>(nullptr) ? uselocale(_locale) : static_cast<locale_t>(nullptr))
    { }
    ~ThreadLocale()
    {
        // The previous locale goes back before the free, because a locale still in use must not be
        // freed. uselocale acts on the calling thread, so the object has to die on the thread that
        // made it.
        if (_locale != static_cast<locale_t>(nullptr)) {
            uselocale(_previous);
            freelocale(_locale);
        }
    }
    // A copy would free the same locale twice.
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;
    [[nodiscard]] bool isActive() const { return _locale != static_cast<locale_t>(nullptr); }

private:
    // Must stay declared before _previous, whose initialiser reads it.
    locale_t _locale;
    locale_t _previous;
};

TEST(ArchiveLister, namesAndOwnersFromPaxRecordsAreUtf8InAnyLocale)
{
    // The UTF-8 bytes are spelled out. A hex escape swallows every hex digit after it, so a name
    // with a letter from a to f right behind an escape would need a split literal.
    const std::string photo = "d/\xc3\x89t\xc3\xa9 \xc3\xa0 Paris.jpg"; // "Été à Paris.jpg"
    const std::string owner = "J\xc3\xbcrgen";
    const std::string group = "\xe7\xb5\x84"; // a CJK character
    const std::string target = "caf\xc3\xa9.txt";
    struct Case {
        const char* label;
        TarEntry entry;
        std::vector<std::pair<std::string, std::string>> records;
        std::string path, owner, group, linkTarget;
    };
    TarEntry file;
    // The placeholders go into the entry itself while the expected values come from the pax
    // records. A record that was ignored would show up as "placeholder" in the result.
    file.path = "placeholder";
    file.content = test::bytesOf("photo\n");
    TarEntry link;
    link.path = "placeholder";
    link.type = TarEntry::Type::symbolicLink;
    link.linkTarget = "placeholder";
    const std::vector<Case> cases = {
        { "path", file, { { "path", photo } }, photo, "0", "0", "" },
        { "owner and group", file, { { "path", "plain.txt" }, { "uname", owner }, { "gname", group } }, "plain.txt",
            owner, group, "" },
        { "link target", link, { { "path", "link" }, { "linkpath", target } }, "link", "0", "0", target },
    };
    // C and POSIX have no UTF-8 character set, so names converted through the locale would fail or
    // change there. C.UTF-8 is the contrasting case.
    for (const char* localeName : { "C", "C.UTF-8", "POSIX" }) {
        const ThreadLocale locale(localeName);
        ASSERT_TRUE(locale.isActive()) << localeName;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(localeName) + ": " + c.label);
            test::TemporaryDirectory folder;
            TarBuilder tar(test::TarFormat::pax);
            // Three members: the folder, the case under test at index 1, and a plain file. The
            // last one shows that reading goes on correctly after the extended records.
            tar.addDirectory("d").addWithPaxRecords(c.entry, c.records).addFile("after.txt", "after\n");
            const auto listed = listingOf(folder.path(), tar.finish());
            ASSERT_TRUE(listed.has_value());
            ASSERT_EQ(listed->size(), 3U);
            const ArchiveListingEntry& entry = (*listed)[1];
            EXPECT_EQ(entry.path, c.path);
            EXPECT_EQ(entry.owner, c.owner);
            EXPECT_EQ(entry.group, c.group);
            EXPECT_EQ(entry.linkTarget, c.linkTarget);
            EXPECT_FALSE(entry.refused) << entry.refusalReason;
            EXPECT_EQ((*listed)[2].path, "after.txt");
        }
    }
}

// GNU tar's incremental archives keep a list of names as a folder's data (type
// 'D'); a plain folder entry may declare a size, for which tar programs read no
// data. Both are folders; the data is skipped.
TEST(ArchiveLister, foldersThatCarryDataAreListedAsFolders)
{
    test::TemporaryDirectory folder;
    TarEntry incremental;
    incremental.path = "d/";
    incremental.mode = 0755;
    // The length is explicit because the data holds zero bytes: N, a, 0, D, s, u, b, 0, 0 makes 9.
    // Without it the string would end at the first zero, as "Na".
    incremental.content = test::bytesOf(std::string("Na\0Dsub\0\0", 9));
    TarEntry plain;
    plain.path = "e/";
    plain.mode = 0700;
    TarBuilder tar(test::TarFormat::ustar);
    // The second folder declares 1500 bytes but none follow. A reader that skipped them would
    // round up to three 512-byte blocks, 1536 bytes, and so swallow the header and data of d/a and
    // the header of e/b.
    tar.addUstarMember(incremental, 'D').addUstarMember(plain, '5', 1500).addFile("d/a", "a\n").addFile("e/b", "b\n");
    const auto listed = listingOf(folder.path(), tar.finish());
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 4U);
    for (std::size_t i : { 0U, 1U }) {
        EXPECT_EQ((*listed)[i].kind, EntryPolicy::Kind::directory) << (*listed)[i].path;
        EXPECT_FALSE((*listed)[i].refused);
    }
    EXPECT_EQ((*listed)[2].path, "d/a");
    EXPECT_EQ((*listed)[3].path, "e/b");
    // The content "b\n" is two bytes, so the size comes from the file's own header, undisturbed by
    // the folders before it.
    EXPECT_EQ((*listed)[3].size, 2);
}

} // namespace
} // namespace ufw

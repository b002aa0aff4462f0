/*
 * Maps what libarchive reports about an entry to the kinds of EntryPolicy: a hard-link target
 * decides first, then the file type bits.
 */
#include "ArchiveEntryKind.h"

#include <archive_entry.h>

namespace ufw {

EntryPolicy::Kind kindOfArchiveFileType(std::uint32_t fileType)
{
    switch (fileType) {
    case AE_IFREG:
        return EntryPolicy::Kind::regularFile;
    case AE_IFDIR:
        return EntryPolicy::Kind::directory;
    case AE_IFLNK:
        return EntryPolicy::Kind::symbolicLink;
    case AE_IFCHR:
        return EntryPolicy::Kind::characterDevice;
    case AE_IFBLK:
        return EntryPolicy::Kind::blockDevice;
    case AE_IFIFO:
        return EntryPolicy::Kind::fifo;
    case AE_IFSOCK:
        return EntryPolicy::Kind::socket;
    default:
        // Reached by an unset type (0) and by bits that match none of the above.
        return EntryPolicy::Kind::other;
    }
}

EntryPolicy::Kind kindOfArchiveEntry(void* entry)
{
    auto* archiveEntry = static_cast<archive_entry*>(entry);
    // A hard link can carry the bits of a regular file, so going by the bits first would hide it.
    if (archive_entry_hardlink(archiveEntry) != nullptr) {
        return EntryPolicy::Kind::hardLink;
    }
    return kindOfArchiveFileType(archive_entry_filetype(archiveEntry));
}

} // namespace ufw

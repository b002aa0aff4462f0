#include "PlainRegularFile.h"

#include <archive_entry.h>

#include <sys/types.h>

namespace ufw {

bool isPlainRegularFile(void* entry, EntryPolicy::Kind kind)
{
    if (kind != EntryPolicy::Kind::regularFile) {
        return false;
    }
    auto* header = static_cast<archive_entry*>(entry);
    const char* hardLink = archive_entry_hardlink(header);
    if (hardLink != nullptr && *hardLink != '\0') {
        return false;
    }
    unsigned long flagsToSet = 0;
    unsigned long flagsToClear = 0;
    archive_entry_fflags(header, &flagsToSet, &flagsToClear);
    size_t macMetadataSize = 0;
    (void)archive_entry_mac_metadata(header, &macMetadataSize);
    return archive_entry_xattr_count(header) == 0 && archive_entry_acl_types(header) == 0 && flagsToSet == 0
        && flagsToClear == 0 && macMetadataSize == 0;
}

RegularFileWriter::File plainRegularFileOf(void* entry, std::string_view path)
{
    auto* header = static_cast<archive_entry*>(entry);
    RegularFileWriter::File file { path, static_cast<mode_t>(archive_entry_perm(header)), archive_entry_size(header),
        {}, {} };
    if (archive_entry_atime_is_set(header) != 0) {
        file.accessTime = timespec { archive_entry_atime(header), archive_entry_atime_nsec(header) };
    }
    if (archive_entry_mtime_is_set(header) != 0) {
        file.modificationTime = timespec { archive_entry_mtime(header), archive_entry_mtime_nsec(header) };
    }
    return file;
}

} // namespace ufw

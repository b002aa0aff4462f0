#pragma once

#include "FolderUrl.h"
#include "ResolvedGrantedFolder.h"
#include "StringAndBoolean.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ufw {

// The folders the user granted, kept in the settings store under
// OvBookmarkDataArrayUserDefault as a list of [bookmark data, path] records in the
// order they were added. Every listing resolves the whole list, refreshes stale
// records, drops those that cannot be refreshed and writes the list back.
// Main thread only.
class BookmarkHelper {
public:
    BookmarkHelper() = delete;

    // Appends a record for an existing folder (absolute path). False, with the
    // list unchanged, when no bookmark data can be made for it.
    [[nodiscard]] static bool addUrl(const std::string& folderPath);
    [[nodiscard]] static std::size_t numberOfStoredUrls();
    // The index must name a stored record (checked).
    static void removeUrlAtIndex(std::size_t index);
    static void removeAllData();

    // One element per record that remains, in stored order.
    [[nodiscard]] static std::vector<ResolvedGrantedFolder> resolveStoredBookmarksRefreshingStaleOnes();
    [[nodiscard]] static std::vector<StringAndBoolean> resolvePathsOrOldPathsWhereResolutionFailed();

    // The first resolved stored folder that contains `folderPath` (character
    // prefix of the standardised paths), or nothing.
    [[nodiscard]] static std::optional<FolderUrl> findUrlThatGivesAccessToFolder(const std::string& folderPath);
};

} // namespace ufw

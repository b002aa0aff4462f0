#pragma once

#include "PlatformError.h"
#include "SettingsValue.h"

#include <functional>
#include <optional>
#include <string>

namespace ufw::bookmark {

// Bookmark data of a granted folder: a small versioned record of the folder's
// absolute path and its (device, inode) identity when the data was made.
//
//   "UFWB" | version 1 | st_dev (u64 LE) | st_ino (u64 LE) | path length (u32 LE) | path bytes

struct ResolvedBookmark {
    std::string path;
    // The path now names another folder than the one the data was made for.
    bool isStale = false;
};

// Data for an existing folder at an absolute path; nothing (and `error`) otherwise.
[[nodiscard]] std::optional<SettingsBytes> makeBookmarkData(const std::string& folderPath, PlatformError* error);

// The folder the data names, when its path still names a folder; nothing (and
// `error`) when the path is gone, is no folder, or the data is not ours.
[[nodiscard]] std::optional<ResolvedBookmark> resolveBookmarkData(const SettingsBytes& data, PlatformError* error);

// Renders an error the way the bookmark log lines print it.
[[nodiscard]] std::string describeError(const PlatformError& error);

// Replaces the data maker (tests provoke failures that only races produce).
// An empty function restores the real one.
using BookmarkDataMaker
    = std::function<std::optional<SettingsBytes>(const std::string& folderPath, PlatformError* error)>;
void setBookmarkDataMakerForTesting(BookmarkDataMaker maker);

// What makeBookmarkData() uses unless a test replaced it.
[[nodiscard]] std::optional<SettingsBytes> makeBookmarkDataFromFileSystem(
    const std::string& folderPath, PlatformError* error);

} // namespace ufw::bookmark

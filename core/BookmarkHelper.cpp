#include "BookmarkHelper.h"

#include "AutomaticDeletionHelper.h"
#include "BookmarkData.h"
#include "InternalInconsistency.h"
#include "Log.h"
#include "PathExtensions.h"
#include "SettingsStore.h"

namespace ufw {
namespace {

// A list of another type under the key reads as absent; the next write replaces it.
std::optional<SettingsList> storedList()
{
    return standardSettings().arrayForKey(kBookmarkDataArrayUserDefault);
}

void storeList(SettingsList list)
{
    standardSettings().setObject(kBookmarkDataArrayUserDefault, SettingsValue(std::move(list)));
}

// The two elements of a stored record. A record edited into another shape keeps
// whatever path it still carries and counts as data that does not resolve.
struct RecordView {
    const SettingsBytes* data = nullptr;
    std::string oldPath;
};

RecordView viewRecord(const SettingsValue& record)
{
    RecordView view;
    const auto* elements = record.get<SettingsList>();
    if (!elements || elements->size() != 2) {
        return view;
    }
    if (const auto* path = (*elements)[1].get<std::string>()) {
        view.oldPath = *path;
        view.data = (*elements)[0].get<SettingsBytes>();
    }
    return view;
}

// Built element by element: g++ 12 misreads an initializer list of variants that hold maps.
SettingsValue makeRecord(SettingsBytes data, std::string path)
{
    SettingsList record;
    record.reserve(2);
    record.emplace_back(std::move(data));
    record.emplace_back(std::move(path));
    return SettingsValue(std::move(record));
}

PlatformError malformedRecordError()
{
    PlatformError error;
    error.domain = "UfwBookmarkErrorDomain";
    error.code = 2;
    error.description = "The record is not a pair of bookmark data and path";
    error.localizedDescription = error.description;
    return error;
}

} // namespace

bool BookmarkHelper::addUrl(const std::string& folderPath)
{
    PlatformError error;
    const auto data = bookmark::makeBookmarkData(folderPath, &error);
    if (!data) {
        nsLog("Unable to create bookmark data from URL: {}", folderPath);
        nsLog("Error:\n{}", bookmark::describeError(error));
        return false;
    }
    // The path as the data records it (normalised), so that list and data agree.
    PlatformError unused;
    const auto resolved = bookmark::resolveBookmarkData(*data, &unused);
    const std::string path = resolved ? resolved->path : folderPath;

    SettingsList list = storedList().value_or(SettingsList {});
    list.push_back(makeRecord(*data, path));
    storeList(std::move(list));
    return true;
}

std::size_t BookmarkHelper::numberOfStoredUrls()
{
    const auto list = storedList();
    return list ? list->size() : 0;
}

void BookmarkHelper::removeUrlAtIndex(std::size_t index)
{
    auto list = storedList();
    UFW_CHECK(list && !list->empty(), "data expected when calling this method");
    UFW_CHECK(index < list->size(), "invalid index");
    list->erase(list->begin() + static_cast<std::ptrdiff_t>(index));
    storeList(std::move(*list));
}

void BookmarkHelper::removeAllData()
{
    standardSettings().removeObject(kBookmarkDataArrayUserDefault);
}

std::vector<ResolvedGrantedFolder> BookmarkHelper::resolveStoredBookmarksRefreshingStaleOnes()
{
    const auto list = storedList();
    if (!list || list->empty()) {
        return {};
    }

    SettingsList newList;
    std::vector<ResolvedGrantedFolder> results;
    for (const SettingsValue& record : *list) {
        const RecordView view = viewRecord(record);

        PlatformError error;
        std::optional<bookmark::ResolvedBookmark> resolved;
        if (view.data) {
            resolved = bookmark::resolveBookmarkData(*view.data, &error);
        } else {
            error = malformedRecordError();
        }
        if (!resolved) {
            nsLog("Unable to resolve bookmark data. Using old path {}. Error: {}", view.oldPath,
                bookmark::describeError(error));
            newList.push_back(record);
            results.emplace_back(std::nullopt, view.oldPath, false);
            continue;
        }

        const FolderUrl url(resolved->path);
        SettingsBytes data = *view.data;
        if (resolved->isStale) {
            PlatformError makeError;
            auto newData = bookmark::makeBookmarkData(url.path(), &makeError);
            if (!newData) {
                nsLog(
                    "Unable to create new bookmark data for previously stale bookmark data, from URL: {}", url.path());
                nsLog("Error:\n{}", bookmark::describeError(makeError));
                nsLog("Continuing loop.");
                continue;
            }
            data = std::move(*newData);
        }

        newList.push_back(makeRecord(std::move(data), url.path()));
        results.emplace_back(url, url.path(), true);
    }

    UFW_CHECK(newList.size() <= list->size(), "count should stay the same or decrease");
    UFW_CHECK(newList.size() == results.size(), "counts should be same");
    storeList(std::move(newList));
    return results;
}

std::vector<StringAndBoolean> BookmarkHelper::resolvePathsOrOldPathsWhereResolutionFailed()
{
    std::vector<StringAndBoolean> rows;
    for (const auto& result : resolveStoredBookmarksRefreshingStaleOnes()) {
        rows.emplace_back(result.path(), result.resolved());
    }
    return rows;
}

std::optional<FolderUrl> BookmarkHelper::findUrlThatGivesAccessToFolder(const std::string& folderPath)
{
    for (const auto& result : resolveStoredBookmarksRefreshingStaleOnes()) {
        if (result.url() && path::isInFolder(folderPath, result.path())) {
            return result.url();
        }
    }
    return std::nullopt;
}

} // namespace ufw

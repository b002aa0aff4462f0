/*
 * Judges listed archive entries by name alone and marks those that extraction would refuse. The
 * path checks come first, then hard links are checked against the regular files seen so far, and
 * other kinds go to the entry policy. Accepted entries update two sets of normalised paths, so the
 * verdict on an entry depends on the ones before it. Entries must therefore be reviewed in archive
 * order, once each, with the same object.
 */
#include "ListingReview.h"

#include <string_view>
#include <vector>

namespace ufw {
namespace {

// Empty and "." parts are dropped, so "a//./b/" gives "a" and "b". The views point into `path`,
// which must outlive them.
std::vector<std::string_view> componentsOf(std::string_view path)
{
    std::vector<std::string_view> components;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view component = path.substr(0, slash);
        if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    return components;
}

bool hasParentComponent(std::string_view path)
{
    for (std::string_view component : componentsOf(path)) {
        if (component == "..") {
            return true;
        }
    }
    return false;
}

// The text follows from the entry's kind alone, so it is only meaningful once the policy has
// refused the entry.
const char* refusalOfKind(EntryPolicy::Kind kind)
{
    switch (kind) {
    case EntryPolicy::Kind::characterDevice:
        return "character device";
    case EntryPolicy::Kind::blockDevice:
        return "block device";
    case EntryPolicy::Kind::fifo:
        return "FIFO";
    case EntryPolicy::Kind::socket:
        return "socket";
    case EntryPolicy::Kind::symbolicLink:
        return "symbolic link without a target";
    default:
        return "refused by the extraction";
    }
}

} // namespace

// The policy looks at the disk only for hard links, which are judged here by
// their names (a listing writes nothing): no folder is needed.
ListingReview::ListingReview()
    : _policy(std::make_unique<EntryPolicy>(-1))
{ }

ListingReview::~ListingReview() = default;

void ListingReview::review(ArchiveListingEntry& entry)
{
    entry.refused = false;
    entry.refusalReason.clear();
    const auto refuse = [&entry](std::string reason) {
        entry.refused = true;
        entry.refusalReason = std::move(reason);
    };

    if (entry.path.empty()) {
        return refuse("empty name");
    }
    if (entry.path.front() == '/') {
        return refuse("absolute path");
    }
    if (hasParentComponent(entry.path)) {
        return refuse("path with ..");
    }
    const std::string path = EntryPolicy::normalisedPath(entry.path);
    const std::vector<std::string_view> components = componentsOf(path);
    std::string prefix;
    // Only the folders above the entry are tested: for "a/b/c" these are "a" and "a/b". The last
    // part is left out because an entry may replace a link of the same name.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        prefix += prefix.empty() ? "" : "/";
        prefix += components[i];
        if (_symbolicLinks.contains(prefix)) {
            return refuse("path through the symbolic link " + EntryPolicy::printableName(prefix));
        }
    }

    if (entry.kind == EntryPolicy::Kind::hardLink) {
        const std::string target = EntryPolicy::normalisedPath(entry.linkTarget);
        if (target.empty() || entry.linkTarget.front() == '/' || hasParentComponent(entry.linkTarget)
            || !_regularFiles.contains(target)) {
            return refuse("hard link to something other than a regular file of this archive");
        }
        // A link to its own name must not forget the file it names.
        if (path != target) {
            forgetPathAndBelow(path);
        }
        _regularFiles.insert(path);
        return;
    }

    const EntryPolicy::Verdict verdict = _policy->review({ entry.path, entry.kind, entry.linkTarget });
    if (verdict.action == EntryPolicy::Action::refuse) {
        return refuse(refusalOfKind(entry.kind));
    }
    // A skipped entry is not refused, but it leaves the sets as they were, so a later hard link
    // cannot rely on it.
    if (verdict.action == EntryPolicy::Action::skip) {
        return;
    }
    // The new entry takes the place of whatever had this path, so older records must go before the
    // new one is added.
    forgetPathAndBelow(path);
    if (entry.kind == EntryPolicy::Kind::regularFile) {
        _regularFiles.insert(path);
    } else if (entry.kind == EntryPolicy::Kind::symbolicLink) {
        _symbolicLinks.insert(path);
    }
}

void ListingReview::forgetPathAndBelow(const std::string& normalisedPath)
{
    for (auto* paths : { &_regularFiles, &_symbolicLinks }) {
        paths->erase(normalisedPath);
        const std::string prefix = normalisedPath + "/";
        // Names below the path sort next to each other from "a/" on. The slash keeps neighbours:
        // forgetting "a" drops "a/b" but not "a.txt" or "ab".
        for (auto it = paths->lower_bound(prefix); it != paths->end() && it->starts_with(prefix);) {
            it = paths->erase(it);
        }
    }
}

} // namespace ufw

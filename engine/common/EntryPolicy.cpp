/*
 * Judges archive entries by name, kind and link target, and cleans the attributes that would be
 * restored with them. The verdict on an entry comes from its own fields, except for a hard link,
 * whose target is also looked up on disk below the folder descriptor. The path helpers share one
 * splitter, which drops empty and "." components but keeps "..". The permission, attribute and
 * flag functions are static and need no folder.
 */
#include "EntryPolicy.h"

#include "TerminalEscaping.h"
#include "UniqueFd.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace ufw {
namespace {

constexpr std::uint32_t kSetUserAndGroupIdBits = S_ISUID | S_ISGID;
constexpr unsigned long kFlagsThatPinItems = FS_IMMUTABLE_FL | FS_APPEND_FL;
constexpr std::array<std::string_view, 3> kPrivilegedAttributeNamespaces = { "security.", "trusted.", "system." };

// The views point into the caller's text and live no longer than it. A leading slash leaves no
// trace: "/x/./y/" gives "x" and "y", while ".." comes through as a component.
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

} // namespace

EntryPolicy::EntryPolicy(int extractionFolderFd)
    : _extractionFolderFd(extractionFolderFd)
{ }

EntryPolicy::Verdict EntryPolicy::review(const Entry& entry)
{
    if (entry.path.empty()) {
        return { Action::refuse, "Refused an entry with an empty name." };
    }
    // Names come from the archive, so the messages below use the escaped form; the checks work on
    // the raw one.
    const std::string name = escapedForTerminal(entry.path);
    if (entry.path.front() != '/' && namesExtractionFolder(entry.path)) {
        // Its metadata would land on the temporary folder itself.
        return { Action::skip, {} };
    }
    switch (entry.kind) {
    case Kind::hardLink: {
        if (entry.linkTarget.empty()) {
            return { Action::refuse, fmt::format("Refused hard link {}: it has no target.", name) };
        }
        // The lookup happens now, so a hard link is accepted only when its target has already been
        // extracted.
        const std::string target = normalisedPath(entry.linkTarget);
        // Anything else could give a second name to a symbolic link (whose metadata
        // is then applied outside) or to an item outside the folder. A target that
        // ends in "/" names a folder, whatever is there.
        if (target.empty() || entry.linkTarget.back() == '/' || !isRegularFileInsideFolder(target)) {
            return { Action::refuse,
                fmt::format("Refused hard link {}: its target {} is not a regular file extracted from this archive.",
                    name, escapedForTerminal(entry.linkTarget)) };
        }
        return { Action::extract, {} };
    }
    case Kind::characterDevice:
        return { Action::refuse, fmt::format("Refused character device {}.", name) };
    case Kind::blockDevice:
        return { Action::refuse, fmt::format("Refused block device {}.", name) };
    case Kind::fifo:
        return { Action::refuse, fmt::format("Refused FIFO {}.", name) };
    case Kind::socket:
        return { Action::refuse, fmt::format("Refused socket {}.", name) };
    case Kind::symbolicLink:
        // The disk writer would make a regular file of it instead.
        if (entry.linkTarget.empty()) {
            return { Action::refuse, fmt::format("Refused symbolic link {}: it has no target.", name) };
        }
        break;
    case Kind::regularFile:
    case Kind::directory:
    case Kind::other:
        break;
    }
    return { Action::extract, {} };
}

EntryPolicy::OwnerAccess EntryPolicy::requiredOwnerAccess(Kind kind)
{
    if (kind == Kind::directory) {
        return { true, true, true };
    }
    if (kind == Kind::symbolicLink) {
        return {}; // a link's own mode means nothing on Linux
    }
    return { true, true, false };
}

std::uint32_t EntryPolicy::sanitisedPermissions(std::uint32_t permissions, Kind kind)
{
    // The mask comes to 01777, so the sticky bit survives. For a regular file, 06444 becomes 0444
    // here and 0644 once the owner's read and write bits are added.
    permissions &= 07777U & ~kSetUserAndGroupIdBits;
    const OwnerAccess owner = requiredOwnerAccess(kind);
    permissions |= (owner.read ? S_IRUSR : 0U) | (owner.write ? S_IWUSR : 0U) | (owner.execute ? S_IXUSR : 0U);
    return permissions;
}

bool EntryPolicy::keepsExtendedAttribute(std::string_view name)
{
    // The prefixes include the dot, so "security.capability" is dropped but "securityx" is kept.
    for (std::string_view prefix : kPrivilegedAttributeNamespaces) {
        if (name.starts_with(prefix)) {
            return false;
        }
    }
    return !name.empty();
}

unsigned long EntryPolicy::sanitisedFileFlags(unsigned long flagsToSet)
{
    return flagsToSet & ~kFlagsThatPinItems;
}

bool EntryPolicy::namesExtractionFolder(std::string_view path)
{
    // An empty path has no components either, but it names nothing and so must not count as the
    // folder.
    return !path.empty() && componentsOf(path).empty();
}

// Purely textual: ".." is not resolved, so "/a/../b/" gives "a/../b". Dropping "a/.." would be
// wrong where "a" is a symbolic link.
std::string EntryPolicy::normalisedPath(std::string_view path)
{
    std::string normalised;
    for (std::string_view component : componentsOf(path)) {
        if (!normalised.empty()) {
            normalised += '/';
        }
        normalised += component;
    }
    return normalised;
}

// Compares whole components: "a/../b" matches, "..a/b" does not.
bool EntryPolicy::hasParentComponent(std::string_view path)
{
    for (std::string_view component : componentsOf(path)) {
        if (component == "..") {
            return true;
        }
    }
    return false;
}

bool EntryPolicy::isRegularFileInsideFolder(const std::string& normalisedPath) const
{
    // Walk the path from the folder without following any symbolic link, holding
    // one folder open at a time.
    const std::vector<std::string_view> components = componentsOf(normalisedPath);
    if (components.empty()) {
        return false;
    }
    // O_NOFOLLOW does not stop "..", which would let the walk climb out of the folder.
    for (std::string_view component : components) {
        if (component == "..") {
            return false;
        }
    }
    UniqueFd current;
    // Opens only the parents: for "a/b/c" it opens "a", then "b" relative to "a", and leaves "c"
    // to fstatat. A single component opens nothing and is looked up in the extraction folder
    // itself.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        const std::string component(components[i]);
        const int parent = current.get() >= 0 ? current.get() : _extractionFolderFd;
        UniqueFd next(::openat(parent, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            return false;
        }
        // Replaced only after the open, because the parent descriptor may belong to the old value.
        current = std::move(next);
    }
    const int parent = current.get() >= 0 ? current.get() : _extractionFolderFd;
    const std::string last(components.back());
    struct stat status { };
    // A symbolic link in last place is reported as a link, not as the file it points to, so it
    // fails the S_ISREG test, as does a missing item.
    return ::fstatat(parent, last.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

} // namespace ufw

/*
 * Handles paths as text: apart from looking up home folders for a leading tilde, it never asks the
 * system about a path, so symbolic links are not resolved and items need not exist. Paths are
 * split into components, where a leading "/" is a component of its own, and joined again from
 * them. Functions that compare folders standardize their input first, so "/a/./b/" and "/a/b"
 * count as the same path. Case-insensitive name matching goes through one folding function, which
 * also copes with names that are not UTF-8.
 */
#include "PathExtensions.h"

#include "InternalInconsistency.h"
#include "Log.h"

#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

namespace ufw::path {
namespace {

constexpr char kSeparator = '/';

// The home folder for "~" (HOME first, as shells do) or "~name".
std::optional<std::string> homeFolder(const std::string& userName)
{
    if (userName.empty()) {
        // An unset or empty HOME falls through to the user database, where an empty name means the
        // user running the process.
        if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
            return std::string(home);
        }
    }
    // sysconf may return -1 when there is no fixed limit, hence the fallback size. The strings of
    // the found entry point into this buffer, so the folder is copied out before it goes away.
    long bufferSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (bufferSize <= 0) {
        bufferSize = 16384;
    }
    std::string buffer(static_cast<std::size_t>(bufferSize), '\0');
    passwd entry {};
    passwd* found = nullptr;
    const int status = userName.empty() ? ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)
                                        : ::getpwnam_r(userName.c_str(), &entry, buffer.data(), buffer.size(), &found);
    if (status != 0 || found == nullptr || found->pw_dir == nullptr) {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

std::string expandingTilde(const std::string& path)
{
    if (path.empty() || path[0] != '~') {
        return path;
    }
    const auto slash = path.find(kSeparator);
    // For "~name/x" the separator is at 5, so four characters from position 1 give "name". For
    // "~/x" the length is 0 and the empty name selects the current user.
    const std::string userName = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const auto home = homeFolder(userName);
    if (!home) {
        return path; // an unknown user: left as it is, like the platform does
    }
    return slash == std::string::npos ? *home : *home + path.substr(slash);
}

// Non-empty names between separators.
std::vector<std::string> splitNames(const std::string& path)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    // A name that ends the text sets end to the text's size, so start becomes size + 1 and the
    // loop stops. Doubled separators give end == start and add no name.
    while (start <= path.size()) {
        auto end = path.find(kSeparator, start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            names.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return names;
}

// The last component with trailing separators removed (the root stays "/").
std::string withoutTrailingSeparators(const std::string& path)
{
    auto end = path.find_last_not_of(kSeparator);
    if (end == std::string::npos) {
        return path.empty() ? path : std::string(1, kSeparator);
    }
    return path.substr(0, end + 1);
}

// Position of the dot that starts the extension of `name`, or npos.
std::size_t extensionDot(const std::string& name)
{
    // The last dot counts, so "a.tar.gz" has the extension "gz". A leading dot marks a hidden name
    // and a final dot has nothing after it, so ".profile" and "name." have no extension.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
        return std::string::npos;
    }
    return dot;
}

// GLib allocates the strings it returns, and they must be released with g_free; the smart pointer
// does so on every return path.
struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using GString = std::unique_ptr<gchar, GFreeDeleter>;

} // namespace

// Resolves "." and ".." by text alone, using the kept names as a stack: "/a/./b/../c" keeps a and
// b, drops b at "..", then keeps c, giving "/a/c". An empty path stays empty, while other input
// never yields an empty result.
std::string stringByStandardizingPath(const std::string& path)
{
    if (path.empty()) {
        return path;
    }
    const std::string expanded = expandingTilde(path);
    const bool absolute = expanded[0] == kSeparator;
    std::vector<std::string> kept;
    for (auto& name : splitNames(expanded)) {
        if (name == ".") {
            continue;
        }
        if (name == "..") {
            // A ".." already kept cannot be cancelled by the next one: "../../a" must stay as it
            // is, not shrink to "a".
            if (!kept.empty() && kept.back() != "..") {
                kept.pop_back();
            } else if (!absolute) {
                kept.push_back(name); // a relative path keeps what it cannot resolve
            }
            continue; // "/.." is "/"
        }
        kept.push_back(std::move(name));
    }
    std::string result = absolute ? std::string(1, kSeparator) : std::string();
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) {
            result += kSeparator;
        }
        result += kept[i];
    }
    if (result.empty()) {
        return "."; // "./" and "a/.." name the current folder
    }
    return result;
}

// "/a//b/" gives "/", "a", "b". The leading "/" is what tells an absolute path from a relative one
// once it is split, and pathWithComponents relies on it to rebuild the same kind of path.
std::vector<std::string> pathComponents(const std::string& path)
{
    std::vector<std::string> components;
    if (!path.empty() && path[0] == kSeparator) {
        components.emplace_back(1, kSeparator);
    }
    for (auto& name : splitNames(path)) {
        components.push_back(std::move(name));
    }
    return components;
}

std::string pathWithComponents(const std::vector<std::string>& components)
{
    std::string result;
    for (const auto& component : components) {
        if (component.empty()) {
            continue;
        }
        // A "/" counts only while nothing has been joined yet; later ones are skipped, so "a",
        // "/", "b" gives "a/b".
        if (component == "/") {
            if (result.empty()) {
                result = "/";
            }
            continue;
        }
        if (!result.empty() && result.back() != kSeparator) {
            result += kSeparator;
        }
        result += component;
    }
    return result;
}

std::string lastPathComponent(const std::string& path)
{
    const std::string trimmed = withoutTrailingSeparators(path);
    if (trimmed == "/") {
        return trimmed;
    }
    const auto slash = trimmed.rfind(kSeparator);
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string stringByDeletingLastPathComponent(const std::string& path)
{
    const std::string trimmed = withoutTrailingSeparators(path);
    if (trimmed == "/") {
        return trimmed;
    }
    const auto slash = trimmed.rfind(kSeparator);
    if (slash == std::string::npos) {
        return {};
    }
    // The separator is kept in the cut so that the parent of "/a" is "/" and not empty. The trim
    // then removes it elsewhere: "a//b" is cut to "a//" and becomes "a". A lone relative name has
    // the empty string as its parent.
    const std::string parent = withoutTrailingSeparators(trimmed.substr(0, slash + 1));
    return parent;
}

std::string stringByAppendingPathComponent(const std::string& path, const std::string& component)
{
    if (path.empty()) {
        return component;
    }
    std::string result = withoutTrailingSeparators(path);
    // After the trim, only the root still ends in a separator, and adding another would give
    // "//name".
    if (result.back() != kSeparator) {
        result += kSeparator;
    }
    auto firstName = component.find_first_not_of(kSeparator);
    if (firstName != std::string::npos) {
        result += withoutTrailingSeparators(component.substr(firstName));
    } else if (result.size() > 1) {
        // The component was empty or just separators, so the separator added above is taken off
        // again; the size test keeps the root as "/".
        result.pop_back();
    }
    return result;
}

std::string pathExtension(const std::string& path)
{
    const std::string name = lastPathComponent(path);
    const auto dot = extensionDot(name);
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string stringByDeletingPathExtension(const std::string& path)
{
    const std::string trimmed = withoutTrailingSeparators(path);
    const std::string name = lastPathComponent(trimmed);
    const auto dot = extensionDot(name);
    if (dot == std::string::npos) {
        return trimmed;
    }
    // The name is the tail of the trimmed path, so the extension is cut by length from the end.
    // For "a/b.txt" the sizes are 7 and 5 with the dot at 1, so 7 - 4 = 3 characters remain:
    // "a/b".
    return trimmed.substr(0, trimmed.size() - (name.size() - dot));
}

bool arraysHaveSameCount(const std::vector<std::vector<std::string>>& arrays)
{
    if (arrays.empty()) {
        nsLog("Warning: Checking if no arrays have the same count.");
        return true;
    }
    if (arrays.size() == 1) {
        return true;
    }
    UFW_CHECK(arrays.size() > 1, "count > 1 expected");
    const auto count = arrays.front().size();
    for (std::size_t i = 1; i < arrays.size(); ++i) {
        if (arrays[i].size() != count) {
            return false;
        }
    }
    return true;
}

// Yields a folder only when the paths are direct children of the same one: "/a/b" and "/a/c" give
// "/a", but "/a/b" and "/a/c/d" differ in depth and give nothing. The paths must be absolute after
// standardizing. An empty list gives nothing as well.
std::optional<std::string> commonParentFolder(const std::vector<std::string>& paths)
{
    if (paths.empty()) {
        return std::nullopt;
    }
    std::vector<std::vector<std::string>> componentLists;
    componentLists.reserve(paths.size());
    for (const auto& path : paths) {
        auto components = pathComponents(stringByStandardizingPath(path));
        UFW_CHECK(!components.empty() && components.front() == "/", "absolute path expected");
        componentLists.push_back(std::move(components));
    }
    if (!arraysHaveSameCount(componentLists)) {
        return std::nullopt;
    }
    // The set merges equal parents, so one remaining element means that the paths share their
    // folder; duplicate paths do no harm.
    std::set<std::vector<std::string>> parents;
    for (auto& components : componentLists) {
        if (components.size() == 1) {
            // The root is its own parent.
            UFW_CHECK(components.front() == "/", "absolute path expected");
        } else {
            components.pop_back();
        }
        parents.insert(std::move(components));
    }
    UFW_CHECK(!parents.empty(), "at least one array expected");
    if (parents.size() > 1) {
        return std::nullopt;
    }
    UFW_CHECK(parents.size() == 1, "count one expected");
    return pathWithComponents(*parents.begin());
}

// Compares whole components, so "/ab/c" does not pass as being below "/a". Both paths must be
// absolute and the first must lie strictly below the second: "/a/b/c" without "/a" is "b/c".
std::string stringByRemovingPathFromBeginningMakingSureResultDoesNotStartWithSlash(
    const std::string& fullPath, const std::string& leadingFolder)
{
    const std::string full = stringByStandardizingPath(fullPath);
    const std::string leading = stringByStandardizingPath(leadingFolder);
    UFW_CHECK(full != leading, "non-equal paths expected");
    UFW_CHECK(!full.empty() && full[0] == kSeparator, "absolute path expected");
    UFW_CHECK(!leading.empty() && leading[0] == kSeparator, "absolute path expected");
    const auto fullComponents = pathComponents(full);
    const auto leadingComponents = pathComponents(leading);
    UFW_CHECK(leadingComponents.size() < fullComponents.size(), "invalid count comparison");
    for (std::size_t i = 0; i < leadingComponents.size(); ++i) {
        UFW_CHECK(fullComponents[i] == leadingComponents[i], "invalid arrays");
    }
    // The root is the first component of the leading folder too, so it is always among those left
    // out and the joined rest is relative.
    const std::vector<std::string> rest(
        fullComponents.begin() + static_cast<std::ptrdiff_t>(leadingComponents.size()), fullComponents.end());
    return pathWithComponents(rest);
}

bool isInFolder(const std::string& path, const std::string& folder)
{
    const std::string standardizedPath = stringByStandardizingPath(path);
    const std::string standardizedFolder = stringByStandardizingPath(folder);
    return standardizedPath.compare(0, standardizedFolder.size(), standardizedFolder) == 0;
}

// The result is a key for comparing names, not for display: folding can change the length, as when
// "ß" becomes "ss".
std::string foldedForCaseInsensitiveComparison(const std::string& text)
{
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    if (ascii || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        // ASCII folds to its lower case alone. Names on Linux need not be UTF-8:
        // fold ASCII letters only, keep the other bytes.
        std::string folded = text;
        for (auto& c : folded) {
            c = g_ascii_tolower(c);
        }
        return folded; // keeps its invalid bytes, so it never equals the fold of valid UTF-8
    }
    // Decompose first so that precomposed and decomposed letters fold alike, then
    // fold case, then decompose again (folding may produce composable sequences).
    const GString decomposed(g_utf8_normalize(text.data(), static_cast<gssize>(text.size()), G_NORMALIZE_NFD));
    if (!decomposed) {
        return text;
    }
    // Length -1 reads up to the terminating null. Nothing is cut off, because validation with an
    // explicit length has already rejected texts with embedded null bytes.
    const GString caseFolded(g_utf8_casefold(decomposed.get(), -1));
    const GString normalized(g_utf8_normalize(caseFolded.get(), -1, G_NORMALIZE_NFD));
    return normalized ? std::string(normalized.get()) : std::string(caseFolded.get());
}

bool containsStringIgnoringCase(const std::vector<std::string>& strings, const std::string& string)
{
    if (strings.empty()) {
        return false;
    }
    // The wanted name is folded once, outside the loop; the elements are folded one by one until
    // the first match.
    const std::string wanted = foldedForCaseInsensitiveComparison(string);
    for (const auto& element : strings) {
        if (foldedForCaseInsensitiveComparison(element) == wanted) {
            return true;
        }
    }
    return false;
}

} // namespace ufw::path

#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ufw::path {

// Standardised form: "~" expanded, repeated separators and "." removed, ".."
// resolved against the preceding component, no trailing separator. Case kept.
[[nodiscard]] std::string stringByStandardizingPath(const std::string& path);
// "/" first for absolute paths, then one component per name.
[[nodiscard]] std::vector<std::string> pathComponents(const std::string& path);
[[nodiscard]] std::string pathWithComponents(const std::vector<std::string>& components);
[[nodiscard]] std::string lastPathComponent(const std::string& path);
[[nodiscard]] std::string stringByDeletingLastPathComponent(const std::string& path);
[[nodiscard]] std::string stringByAppendingPathComponent(const std::string& path, const std::string& component);
// Text after the last dot of the last component, when that dot is neither its first nor its last character.
[[nodiscard]] std::string pathExtension(const std::string& path);
[[nodiscard]] std::string stringByDeletingPathExtension(const std::string& path);

// All element lists have the same number of elements (an empty list logs a warning and is true).
[[nodiscard]] bool arraysHaveSameCount(const std::vector<std::vector<std::string>>& arrays);
// The one folder that directly contains all the paths, or nullopt.
[[nodiscard]] std::optional<std::string> commonParentFolder(const std::vector<std::string>& paths);
[[nodiscard]] std::string stringByRemovingPathFromBeginningMakingSureResultDoesNotStartWithSlash(
    const std::string& fullPath, const std::string& leadingFolder);
// Character-prefix test on standardised paths.
[[nodiscard]] bool isInFolder(const std::string& path, const std::string& folder);
// Case-insensitive comparison in which canonically equivalent Unicode forms are equal.
[[nodiscard]] bool containsStringIgnoringCase(const std::vector<std::string>& strings, const std::string& string);
// The form under which containsStringIgnoringCase compares: two strings are equal
// for it exactly when their folded forms are equal (for lookups in large sets).
[[nodiscard]] std::string foldedForCaseInsensitiveComparison(const std::string& text);

} // namespace ufw::path

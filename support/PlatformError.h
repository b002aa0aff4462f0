#pragma once

#include <map>
#include <optional>
#include <string>

namespace ufw {

// What a failed system or library call tells about itself. Produced by file
// operations; callers only log it (ErrorHelper::logError).
struct PlatformError {
    std::string domain; // "POSIX" for errno values, "GIO" for GLib errors
    long code = 0; // errno, or the library's own code
    std::string description; // one-line summary
    std::map<std::string, std::string> userInfo; // e.g. "FilePath"
    std::optional<std::string> localizedDescription;
    std::optional<std::string> localizedFailureReason;

    // An error for an errno value and the path(s) involved.
    [[nodiscard]] static PlatformError fromErrno(
        int errorNumber, const std::string& operation, const std::string& path = {});
};

} // namespace ufw

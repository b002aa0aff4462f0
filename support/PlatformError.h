#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ufw {

// What a failed platform call tells about itself (the analogue of an NSError).
// Produced by file operations; callers only log it.
struct PlatformError {
    std::string domain; // "NSPOSIXErrorDomain" for errno values, "GIO" for GLib errors
    long code = 0; // errno, or the library's own code
    std::string description; // one-line summary
    std::map<std::string, std::string> userInfo; // e.g. "NSFilePath"
    std::optional<std::string> localizedDescription;
    std::optional<std::string> localizedFailureReason;
    std::optional<std::string> localizedRecoverySuggestion;
    std::vector<std::string> localizedRecoveryOptions;

    // An error for an errno value and the path(s) involved.
    [[nodiscard]] static PlatformError fromErrno(
        int errorNumber, const std::string& operation, const std::string& path = {});
};

} // namespace ufw

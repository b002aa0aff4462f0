/*
 * Builds the error from an errno value: the system's text for it becomes the failure reason, and
 * the summary puts the operation and any path before it.
 */
#include "PlatformError.h"

#include <fmt/format.h>

#include <cstring>

namespace ufw {

PlatformError PlatformError::fromErrno(int errorNumber, const std::string& operation, const std::string& path)
{
    PlatformError error;
    error.domain = "POSIX";
    error.code = errorNumber;
    const std::string reason = std::strerror(errorNumber);
    // ENOENT from "open" on /tmp/a gives: open "/tmp/a": No such file or directory.
    error.description = path.empty() ? fmt::format("{}: {}", operation, reason)
                                     : fmt::format("{} \"{}\": {}", operation, path, reason);
    if (!path.empty()) {
        error.userInfo["FilePath"] = path;
    }
    error.localizedDescription = error.description;
    error.localizedFailureReason = reason;
    return error;
}

} // namespace ufw

#pragma once

#include "FileIdentity.h"
#include "PlatformError.h"

#include <functional>
#include <optional>
#include <string>

namespace ufw {

// Moves items to the user's Trash (freedesktop.org Trash specification, through
// GIO) on a thread of its own from the thread budget; the caller does not wait
// (unless no thread can be had: then the hand-over runs on the caller's).
class Trash {
public:
    Trash() = delete;

    // Completion: the new location on success, or the error. Runs on the Trash thread (or the caller's).
    using Completion = std::function<void(const std::optional<std::string>& newLocation, const PlatformError* error)>;

    // With `expected`, only that very file goes: an item that has taken its name
    // meanwhile is left where it is and the completion gets an error.
    static void recycle(
        const std::string& path, Completion completion, std::optional<FileIdentity> expected = std::nullopt);

    // Blocks until every hand-over started so far has completed (the command line
    // waits before it exits).
    static void waitForPendingHandOvers();
};

} // namespace ufw

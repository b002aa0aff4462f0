#pragma once

#include <chrono>
#include <thread>

namespace ufw::test {

// How long a wait for something that must happen may take before it fails: long
// enough for a loaded two-core machine under a sanitizer. A wait that succeeds
// ends at once.
inline constexpr std::chrono::seconds kPatientWait { 60 };

// Polls `condition` until it holds (true) or `timeout` passes (false).
template <typename Condition>
[[nodiscard]] bool waitUntil(Condition&& condition, std::chrono::milliseconds timeout = kPatientWait)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace ufw::test

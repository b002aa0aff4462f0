#pragma once

#include "Log.h"

namespace ufw {

inline constexpr const char* kShouldLogRegularUsageToConsoleUserDefault = "OvShouldLogRegularUsageToConsoleUserDefault";

class ConsoleLoggingHelper {
public:
    ConsoleLoggingHelper() = delete;

    // Read at each call; an absent value is false and nothing is stored.
    [[nodiscard]] static bool shouldLogRegularUsageToConsole();
};

// Writes a regular-usage line only while the switch is on.
template <typename... Args> void logRegularUsage(fmt::format_string<Args...> format, Args&&... args)
{
    if (ConsoleLoggingHelper::shouldLogRegularUsageToConsole()) {
        nsLog(format, std::forward<Args>(args)...);
    }
}

} // namespace ufw

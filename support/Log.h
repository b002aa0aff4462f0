#pragma once

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>

namespace ufw {

// Destination of diagnostic lines. The default writes one whole line
// "YYYY-MM-DD HH:MM:SS.mmm <process>[pid:tid] text" with a single write(2) to
// standard error, so lines from several threads never interleave.
using LogSink = std::function<void(std::string_view text)>;

// Replaces the sink for the whole process (tests capture lines, the command line
// drops them unless asked to show them). An empty function restores the default.
void setLogSink(LogSink sink);

// Writes one entry. Embedded line feeds stay inside the one entry; other control
// characters and invalid UTF-8 are escaped (escapedForLog).
void logText(std::string_view text);

// printf-like logging with {fmt} placeholders. Arguments are always data, never
// a format: a "%" in a description is printed as it is.
template <typename... Args> void nsLog(fmt::format_string<Args...> format, Args&&... args)
{
    logText(fmt::format(format, std::forward<Args>(args)...));
}

// Renders the line prefix as the default sink writes it (exposed for tests).
[[nodiscard]] std::string formatLogLine(std::string_view text);

} // namespace ufw

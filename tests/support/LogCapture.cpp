/*
 * Keeps log text in memory by installing a sink, with a mutex so that lines can be written on one
 * thread and read on another.
 */
#include "LogCapture.h"

#include "Log.h"

namespace ufw::test {

LogCapture::LogCapture()
{
    setLogSink([this](std::string_view text) {
        std::lock_guard lock(_mutex);
        _lines.emplace_back(text);
    });
}

LogCapture::~LogCapture()
{
    // The installed sink holds this object's address, so it must be replaced before the members
    // are destroyed.
    setLogSink({});
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard lock(_mutex);
    return _lines;
}

bool LogCapture::contains(const std::string& fragment) const
{
    // Takes no lock here: count() locks the same non-recursive mutex.
    return count(fragment) > 0;
}

std::size_t LogCapture::count(const std::string& fragment) const
{
    std::lock_guard lock(_mutex);
    std::size_t n = 0;
    for (const auto& line : _lines) {
        if (line.find(fragment) != std::string::npos) {
            ++n;
        }
    }
    return n;
}

void LogCapture::clear()
{
    std::lock_guard lock(_mutex);
    _lines.clear();
}

} // namespace ufw::test

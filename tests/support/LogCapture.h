#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace ufw::test {

// Collects every log line written while it lives (the process-wide sink is
// restored afterwards).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] std::vector<std::string> lines() const;
    // True when some line contains `fragment`.
    [[nodiscard]] bool contains(const std::string& fragment) const;
    [[nodiscard]] std::size_t count(const std::string& fragment) const;
    void clear();

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _lines;
};

} // namespace ufw::test

/*
 * Turns a text into one escaped log entry and hands it to the sink set for the process; with no
 * sink set, the entry gets a time and thread prefix and goes to standard error. One mutex covers
 * both reading the sink and delivering the entry. Entries from several threads therefore come out
 * one after another, and replacing the sink waits for an entry in progress.
 */
#include "Log.h"

#include "TerminalEscaping.h"

#include <fmt/chrono.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>

namespace ufw {
namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

LogSink& currentSink()
{
    static LogSink sink;
    return sink;
}

// The name shown in the line prefix: the program's short name.
const std::string& processName()
{
    static const std::string name = program_invocation_short_name;
    return name;
}

void writeAll(int fd, const std::string& line)
{
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        // A signal may interrupt the write before any byte went out, so it is tried again; other
        // errors drop the rest of the line.
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace

std::string formatLogLine(std::string_view text)
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()) % 1000;
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local {};
    localtime_r(&seconds, &local);
    return fmt::format("{:%Y-%m-%d %H:%M:%S}.{:03d} {}[{}:{}] {}\n", local, millis.count(), processName(), ::getpid(),
        static_cast<long>(::syscall(SYS_gettid)), text);
}

void setLogSink(LogSink sink)
{
    std::lock_guard lock(sinkMutex());
    currentSink() = std::move(sink);
}

void logText(std::string_view text)
{
    // Log texts quote names from archives and from users: whatever a caller
    // forgot to escape never reaches a terminal raw.
    const std::string safe = escapedForLog(text);
    // The lock is held while the sink runs, so a sink must not log or replace the sink itself: the
    // mutex is not recursive.
    std::lock_guard lock(sinkMutex());
    if (currentSink()) {
        currentSink()(safe);
        return;
    }
    writeAll(STDERR_FILENO, formatLogLine(safe));
}

} // namespace ufw

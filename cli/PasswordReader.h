#pragma once

#include "SecureBytes.h"

#include <atomic>
#include <string>

namespace ufw::cli {

// Where the password of a decryption comes from. It is never an argument (it
// would show in the process list) and never printed.
class PasswordReader {
public:
    PasswordReader() = delete;

    enum class Status { ok, interrupted, unavailable };

    // Everything up to the first line feed, or to the end of the input; a carriage
    // return before the line feed is dropped too. The descriptor is read one byte at
    // a time so that nothing after the line is consumed. On a terminal the echo is
    // off while the line is typed.
    [[nodiscard]] static Status readLine(
        int fd, SecureBytes* password, std::string* error, const std::atomic<bool>* interrupted = nullptr);

    // The first line of the file at `path`.
    [[nodiscard]] static Status readFirstLineOfFile(const std::string& path, SecureBytes* password, std::string* error,
        const std::atomic<bool>* interrupted = nullptr);

    // Asks "Password: " on the controlling terminal with echo off. Without a
    // terminal: `unavailable`.
    [[nodiscard]] static Status promptOnTerminal(
        SecureBytes* password, std::string* error, const std::atomic<bool>* interrupted = nullptr);

private:
    // readLine's loop; `echoIsOff` says whether the caller turned a terminal's echo off.
    [[nodiscard]] static Status readLineAsEchoed(
        int fd, bool echoIsOff, SecureBytes* password, std::string* error, const std::atomic<bool>* interrupted);

public:
    // Longest password accepted (a runaway input must not fill the memory).
    static constexpr std::size_t kMaximumLength = 1 << 20;
};

} // namespace ufw::cli

#include "PasswordReader.h"

#include "UniqueFd.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace ufw::cli {
namespace {

// Puts the terminal's echo back however the prompt ends.
class EchoOff {
public:
    explicit EchoOff(int fd)
        : _fd(fd)
    {
        if (::tcgetattr(fd, &_saved) == 0) {
            termios quiet = _saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
            _active = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~EchoOff()
    {
        if (_active) {
            ::tcsetattr(_fd, TCSAFLUSH, &_saved);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    int _fd;
    termios _saved {};
    bool _active = false;
};

void writeText(int fd, const char* text);

struct LineEnder {
    int fd;
    bool active;
    ~LineEnder()
    {
        if (active) {
            writeText(fd, "\n");
        }
    }
};

void writeText(int fd, const char* text)
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(fd, text, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace

PasswordReader::Status PasswordReader::readLine(
    int fd, SecureBytes* password, std::string* error, const std::atomic<bool>* interrupted)
{
    // A person typing at a terminal: the password must not show.
    std::optional<EchoOff> echoOff;
    if (::isatty(fd) == 1) {
        echoOff.emplace(fd);
    }
    return readLineAsEchoed(fd, echoOff.has_value(), password, error, interrupted);
}

PasswordReader::Status PasswordReader::readLineAsEchoed(
    int fd, bool echoIsOff, SecureBytes* password, std::string* error, const std::atomic<bool>* interrupted)
{
    // The typed line feed was not echoed either; the next output starts a line of its own.
    const LineEnder lineEnder { fd, echoIsOff };
    SecureBytes line;
    for (;;) {
        // The signal may be delivered to another thread and leave read() waiting,
        // so the wait polls the flag.
        if (interrupted != nullptr) {
            pollfd waiting { fd, POLLIN, 0 };
            const int ready = ::poll(&waiting, 1, 100);
            if (interrupted->load()) {
                return Status::interrupted;
            }
            if (ready == 0 || (ready < 0 && errno == EINTR)) {
                continue;
            }
        }
        std::uint8_t byte = 0;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got < 0) {
            if (errno == EINTR) {
                if (interrupted != nullptr && interrupted->load()) {
                    return Status::interrupted;
                }
                continue;
            }
            *error = fmt::format("unable to read the password: {}", std::strerror(errno));
            return Status::unavailable;
        }
        if (got == 0 || byte == '\n') {
            break;
        }
        if (line.size() >= kMaximumLength) {
            *error = "the password is too long";
            return Status::unavailable;
        }
        line.push_back(byte);
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    *password = std::move(line);
    return Status::ok;
}

PasswordReader::Status PasswordReader::readFirstLineOfFile(
    const std::string& path, SecureBytes* password, std::string* error, const std::atomic<bool>* interrupted)
{
    // Opening a FIFO waits for a writer; SIGINT and SIGTERM end the wait (they are
    // installed without SA_RESTART) like any other wait for the password.
    UniqueFd file;
    for (;;) {
        file.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (file.valid() || errno != EINTR) {
            break;
        }
        if (interrupted != nullptr && interrupted->load()) {
            return Status::interrupted;
        }
    }
    if (!file.valid()) {
        *error = fmt::format("unable to read the password file {}: {}", path, std::strerror(errno));
        return Status::unavailable;
    }
    return readLine(file.get(), password, error, interrupted);
}

PasswordReader::Status PasswordReader::promptOnTerminal(
    SecureBytes* password, std::string* error, const std::atomic<bool>* interrupted)
{
    const UniqueFd terminal(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY));
    if (terminal.get() < 0 || ::isatty(terminal.get()) != 1) {
        *error = "no password source: use --password-stdin or --password-file, or run on a terminal";
        return Status::unavailable;
    }
    // Echo goes off before the prompt shows, so that nothing typed right after it is echoed.
    const EchoOff echoOff(terminal.get());
    writeText(terminal.get(), "Password: ");
    return readLineAsEchoed(terminal.get(), true, password, error, interrupted);
}

} // namespace ufw::cli

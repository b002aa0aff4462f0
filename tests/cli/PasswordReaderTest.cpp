/*
 * Checks how a password is read from a descriptor or from the first line of a file. Most inputs
 * come from a pipe filled beforehand, so a test can also look at what the reader left in it. The
 * status tells a password from an interrupted wait and from an unusable source, and the last of
 * these comes with an error text.
 */
#include "PasswordReader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace ufw::cli {
namespace {

// A pipe holding `content`, its writing end closed (or kept open).
class Pipe {
public:
    // Writes before anyone reads, so the content has to fit into the pipe's buffer or the
    // constructor would block.
    explicit Pipe(const std::string& content, bool closeWriter = true)
    {
        EXPECT_EQ(::pipe(_fds), 0);
        EXPECT_EQ(::write(_fds[1], content.data(), content.size()), static_cast<ssize_t>(content.size()));
        if (closeWriter) {
            ::close(_fds[1]);
            // Marks the end as closed, so that the destructor does not close the same number
            // twice.
            _fds[1] = -1;
        }
    }
    ~Pipe()
    {
        for (int fd : _fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    [[nodiscard]] int reader() const { return _fds[0]; }
    // Reads up to the end of input, so it returns only if the writing end is closed.
    [[nodiscard]] std::string rest() const
    {
        std::string text;
        char c = 0;
        while (::read(_fds[0], &c, 1) == 1) {
            text += c;
        }
        return text;
    }

private:
    int _fds[2] = { -1, -1 };
};

std::string text(const SecureBytes& bytes)
{
    return { bytes.begin(), bytes.end() };
}

TEST(PasswordReader, readsUpToTheFirstLineFeedAndDropsACarriageReturnBeforeIt)
{
    struct Case {
        std::string input, password, rest;
    };
    // Only a single carriage return directly before the line feed goes: "secret\r\r\n" gives
    // "secret\r". A missing line feed is fine, and an empty input is an empty password, not an
    // error.
    const std::vector<Case> cases = {
        { "secret\n", "secret", "" },
        { "secret", "secret", "" },
        { "secret\r\n", "secret", "" },
        { "secret\nsecond\n", "secret", "second\n" },
        { "sec\rret\n", "sec\rret", "" },
        { "secret\r\r\n", "secret\r", "" },
        { " spaced out \n", " spaced out ", "" },
        { "\n", "", "" },
        { "", "", "" },
        { "p\xc3\xa4ss\n", "p\xc3\xa4ss", "" },
    };
    for (const Case& testCase : cases) {
        // Each input is read without and with an interrupt flag to watch; the results must be the
        // same.
        for (const bool polled : { false, true }) {
            Pipe pipe(testCase.input);
            SecureBytes password;
            std::string error;
            const std::atomic<bool> notInterrupted { false };
            ASSERT_EQ(PasswordReader::readLine(pipe.reader(), &password, &error, polled ? &notInterrupted : nullptr),
                PasswordReader::Status::ok);
            EXPECT_EQ(text(password), testCase.password);
            EXPECT_EQ(pipe.rest(), testCase.rest) << "nothing after the line is consumed";
        }
    }
}

TEST(PasswordReader, stopsWaitingWhenInterrupted)
{
    Pipe pipe("", false); // the writer stays open: a read would wait for ever
    const std::atomic<bool> interrupted { true };
    SecureBytes password;
    std::string error;
    EXPECT_EQ(
        PasswordReader::readLine(pipe.reader(), &password, &error, &interrupted), PasswordReader::Status::interrupted);
}

TEST(PasswordReader, refusesARunawayInput)
{
    // Yields zero bytes without end and never a line feed, so only a limit on the length can stop
    // the reading.
    const int devZero = ::open("/dev/zero", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(devZero, 0);
    SecureBytes password;
    std::string error;
    EXPECT_EQ(PasswordReader::readLine(devZero, &password, &error), PasswordReader::Status::unavailable);
    EXPECT_EQ(error, "the password is too long");
    // The part already read must not be handed out.
    EXPECT_TRUE(password.empty());
    ::close(devZero);
}

TEST(PasswordReader, readsTheFirstLineOfAFileAndNamesAMissingOne)
{
    // A writable array, because mkstemp() puts the real name in place of the X's.
    char path[] = "/tmp/ufw-password-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string content = "from file\r\nignored\n";
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
    SecureBytes password;
    std::string error;
    EXPECT_EQ(PasswordReader::readFirstLineOfFile(path, &password, &error), PasswordReader::Status::ok);
    EXPECT_EQ(text(password), "from file");
    ::unlink(path);
    // The same call again after the file is gone; the error gives the path and the system's
    // reason.
    EXPECT_EQ(PasswordReader::readFirstLineOfFile(path, &password, &error), PasswordReader::Status::unavailable);
    EXPECT_EQ(error, std::string("unable to read the password file ") + path + ": No such file or directory");
}

} // namespace
} // namespace ufw::cli

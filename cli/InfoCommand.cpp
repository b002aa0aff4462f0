#include "InfoCommand.h"

#include "ExitStatus.h"
#include "FormatRecognition.h"
#include "JobJournal.h"
#include "OptionParser.h"
#include "UniqueFd.h"

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ufw::cli {
namespace {

constexpr std::size_t kHeaderLength = FormatRecognition::kRecognitionBytes;

bool readHeader(int fd, std::array<std::uint8_t, kHeaderLength>& header)
{
    std::size_t got = 0;
    while (got < header.size()) {
        const ssize_t n = ::read(fd, header.data() + got, header.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string InfoCommand::summary() const
{
    return "Show the format and size of a .fogwound file.";
}

std::string InfoCommand::usage() const
{
    return "Usage: unfogwinder-cli info FILE\n"
           "\n"
           "Prints \"format: old\" or \"format: fogwinder0000001\", then \"size: N\" (bytes).\n";
}

InfoCommand::Format InfoCommand::formatOfHeader(const std::uint8_t* header, std::size_t length)
{
    switch (FormatRecognition::fileVersionOf({ header, length }).value_or(-1)) {
    case 0:
        return Format::old;
    case 1:
        return Format::fogwinder0000001;
    default:
        return Format::unknown;
    }
}

int InfoCommand::execute(const std::vector<std::string>& arguments, CommandIo& io)
{
    std::string usageError;
    const auto parsed = OptionParser({ { "help", 'h', false } }).parse(name(), arguments, &usageError);
    if (!parsed) {
        return fail(io, usageError, kExitUsage);
    }
    if (parsed->has("help")) {
        io.out << usage() << std::flush;
        return kExitSuccess;
    }
    if (parsed->operands.size() != 1) {
        return fail(
            io, parsed->operands.empty() ? "missing FILE argument for 'info'" : "'info' takes one FILE", kExitUsage);
    }
    // Every start of the command line removes what killed jobs left behind.
    JobJournal::removeLeftoversOfDeadJobs();
    const std::string& path = parsed->operands.front();

    struct stat status { };
    if (::stat(path.c_str(), &status) != 0) {
        return fail(io, errno == ENOENT || errno == ENOTDIR ? "File does not exist" : "Unable to calculate size",
            kExitBadInput);
    }
    // The decryption job's own refusals: a folder, or too short to hold a header.
    if (S_ISDIR(status.st_mode) || status.st_size < static_cast<off_t>(kHeaderLength)) {
        return fail(io, "Preparation failed", kExitJobFailed);
    }
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    std::array<std::uint8_t, kHeaderLength> header {};
    if (file.get() < 0 || !readHeader(file.get(), header)) {
        return fail(io, "Preparation failed", kExitJobFailed);
    }
    switch (formatOfHeader(header.data(), header.size())) {
    case Format::old:
        io.out << "format: old\n";
        break;
    case Format::fogwinder0000001:
        io.out << "format: fogwinder0000001\n";
        break;
    case Format::unknown:
        return fail(io, "App upgrade needed (or file corrupted)", kExitUpgradeNeeded);
    }
    io.out << "size: " << status.st_size << '\n' << std::flush;
    return kExitSuccess;
}

} // namespace ufw::cli

#include "ListCommand.h"

#include "ExitStatus.h"
#include "InterruptGuard.h"
#include "JobJournal.h"
#include "Log.h"
#include "OptionParser.h"
#include "PasswordReader.h"
#include "TerminalEscaping.h"
#include "TopLevelProcessor.h"

#include <fmt/format.h>

#include <ctime>
#include <exception>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace ufw::cli {
namespace {

const OptionParser& listOptions()
{
    static const OptionParser parser({
        { "long", 'l', false },
        { "password-stdin", 0, false },
        { "password-file", 0, true },
        { "verbose", 'v', false },
        { "help", 'h', false },
    });
    return parser;
}

char typeLetter(EntryPolicy::Kind kind)
{
    switch (kind) {
    case EntryPolicy::Kind::regularFile:
        return '-';
    case EntryPolicy::Kind::directory:
        return 'd';
    case EntryPolicy::Kind::symbolicLink:
        return 'l';
    case EntryPolicy::Kind::hardLink:
        return 'h';
    case EntryPolicy::Kind::characterDevice:
        return 'c';
    case EntryPolicy::Kind::blockDevice:
        return 'b';
    case EntryPolicy::Kind::fifo:
        return 'p';
    case EntryPolicy::Kind::socket:
        return 's';
    case EntryPolicy::Kind::other:
        break;
    }
    return '?';
}

// "drwxr-xr-x", with s/S and t/T as ls and tar show them.
std::string modeString(const ArchiveListingEntry& entry)
{
    std::string text(10, '-');
    text[0] = typeLetter(entry.kind);
    const std::uint32_t mode = entry.mode;
    const char* letters = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) {
        if ((mode & (0400U >> i)) != 0) {
            text[static_cast<std::size_t>(i) + 1] = letters[i];
        }
    }
    const auto special = [&text, mode](std::size_t position, std::uint32_t bit, char set, char setWithoutExecute) {
        if ((mode & bit) != 0) {
            text[position] = text[position] == '-' ? setWithoutExecute : set;
        }
    };
    special(3, S_ISUID, 's', 'S');
    special(6, S_ISGID, 's', 'S');
    special(9, S_ISVTX, 't', 'T');
    return text;
}

std::string localTime(std::int64_t seconds)
{
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts {};
    if (::localtime_r(&time, &parts) == nullptr) {
        return fmt::format("{}", seconds);
    }
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts) == 0) {
        return fmt::format("{}", seconds);
    }
    return text;
}

bool obtainPassword(const OptionParser::Result& parsed, CommandIo& io, SecureBytes* password, int* status)
{
    std::string error;
    PasswordReader::Status read;
    const std::atomic<bool>* interrupted = &InterruptGuard::interruptedFlag();
    if (parsed.has("password-stdin")) {
        read = PasswordReader::readLine(io.inputFd, password, &error, interrupted);
    } else if (const auto file = parsed.value("password-file")) {
        read = PasswordReader::readFirstLineOfFile(*file, password, &error, interrupted);
    } else {
        read = PasswordReader::promptOnTerminal(password, &error, interrupted);
    }
    switch (read) {
    case PasswordReader::Status::ok:
        *status = kExitSuccess;
        return true;
    case PasswordReader::Status::interrupted:
        *status = kExitInterrupted;
        error = "Interrupted";
        break;
    case PasswordReader::Status::unavailable:
        *status = kExitUsage;
        break;
    }
    io.err << kProgramName << ": " << error << '\n' << std::flush;
    return false;
}

} // namespace

std::string ListCommand::summary() const
{
    return "List the contents of a .fogwound file without extracting it.";
}

std::string ListCommand::usage() const
{
    return "Usage: unfogwinder-cli list [options] FILE.fogwound\n"
           "\n"
           "Prints the names of the archive's entries, one a line, without extracting anything.\n"
           "Entries that a decryption would refuse are marked \"[refused: reason]\".\n"
           "\n"
           "Options:\n"
           "  -l, --long             also mode, owner/group, size and modification time, as tar -tv\n"
           "      --password-stdin   read the password from standard input, up to the first line feed\n"
           "      --password-file F  read the password from the first line of file F\n"
           "                         (neither given: prompt on the terminal with echo off)\n"
           "  -v, --verbose          also show the diagnostic log lines on standard error\n"
           "  -h, --help             show this help\n";
}

std::string ListCommand::lineOf(const ArchiveListingEntry& entry, bool longForm)
{
    std::string line;
    const std::string name = escapedForTerminal(entry.path);
    if (longForm) {
        line = fmt::format("{} {}/{} {:>8} {} {}", modeString(entry), escapedForTerminal(entry.owner),
            escapedForTerminal(entry.group), entry.size, localTime(entry.modificationTime), name);
        if (entry.kind == EntryPolicy::Kind::symbolicLink) {
            line += " -> " + escapedForTerminal(entry.linkTarget);
        } else if (entry.kind == EntryPolicy::Kind::hardLink) {
            line += " link to " + escapedForTerminal(entry.linkTarget);
        }
    } else {
        line = name;
    }
    if (entry.refused) {
        line += fmt::format("  [refused: {}]", entry.refusalReason);
    }
    return line;
}

int ListCommand::execute(const std::vector<std::string>& arguments, CommandIo& io)
{
    std::string usageError;
    const auto parsed = listOptions().parse(name(), arguments, &usageError);
    if (!parsed) {
        return fail(io, usageError, kExitUsage);
    }
    if (parsed->has("help")) {
        io.out << usage() << std::flush;
        return kExitSuccess;
    }
    if (parsed->operands.empty()) {
        return fail(io, "missing FILE argument for 'list'", kExitUsage);
    }
    if (parsed->has("password-stdin") && parsed->has("password-file")) {
        return fail(io, "use either --password-stdin or --password-file", kExitUsage);
    }
    if (const auto file = parsed->value("password-file"); file && file->empty()) {
        return fail(io, "option '--password-file' requires a file", kExitUsage);
    }
    const bool longForm = parsed->has("long");

    std::atomic<bool> cancel { false };
    InterruptGuard interruptGuard(&cancel);
    if (parsed->count("verbose") >= 1) {
        setLogSink({});
    } else {
        setLogSink([](std::string_view) {});
    }

    // Every start of the command line removes what killed jobs left behind.
    JobJournal::removeLeftoversOfDeadJobs();

    // The same checks of the input as a decryption.
    std::vector<std::string> paths;
    for (const std::string& operand : parsed->operands) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(operand, error);
        paths.push_back(error ? operand : absolute.lexically_normal().string());
    }
    // Failure lines name the file they are about, when there is one.
    const std::string shownName = paths.size() == 1 ? escapedForTerminal(parsed->operands.front()) : "";
    const auto failAbout = [&io, &shownName](std::string_view text, int status) {
        return fail(io, shownName.empty() ? std::string(text) : fmt::format("{}: {}", shownName, text), status);
    };
    const auto created = TopLevelProcessor::create(paths);
    if (!created) {
        return failAbout(failureText(created.error()), exitStatusFor(created.error()));
    }
    const TopLevelProcessor& processor = *created.value();
    if (processor.direction() != TopLevelProcessor::Decryption) {
        return failAbout(kEncryptionNotSupportedText, kExitBadInput);
    }
    if (processor.sourceIsStream()) {
        // The listing opens the file more than once.
        return failAbout("Preparation failed", kExitJobFailed);
    }
    const std::string& path = processor.paths().front();

    SecureBytes password;
    int passwordStatus = kExitSuccess;
    if (!obtainPassword(*parsed, io, &password, &passwordStatus)) {
        return passwordStatus;
    }
    if (InterruptGuard::interrupted()) {
        return fail(io, "Interrupted", kExitInterrupted);
    }

    bool listed = false;
    JobError failure = JobError::unknown;
    try {
        struct stat status { };
        if (::stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) {
            return failAbout("Preparation failed", kExitJobFailed);
        }
        auto lister = ArchiveLister::create(path, processor.totalSize(), password, &failure);
        if (lister) {
            listed = lister->listEntries(
                [&io, longForm](const ArchiveListingEntry& entry) { io.out << lineOf(entry, longForm) << '\n'; },
                &failure, &cancel);
        }
    } catch (const std::exception& exception) {
        nsLog("Listing ended by an exception: {}", exception.what());
        failure = JobError::unknown;
        listed = false;
    }
    io.out << std::flush;
    if (!listed) {
        return failAbout(failureText(failure), exitStatusFor(failure));
    }
    if (cancel.load() || InterruptGuard::interrupted()) {
        return fail(io, "Interrupted", kExitInterrupted);
    }
    return kExitSuccess;
}

} // namespace ufw::cli

#include "DecryptCommand.h"

#include "EntryPolicy.h"
#include "ExitStatus.h"
#include "InterruptGuard.h"
#include "JobJournal.h"
#include "Log.h"
#include "OptionParser.h"
#include "PasswordReader.h"
#include "ProgressReporter.h"
#include "TopLevelProcessor.h"
#include "Trash.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>

#include <sys/stat.h>

namespace ufw::cli {
namespace {

namespace fs = std::filesystem;

const OptionParser& decryptOptions()
{
    static const OptionParser parser({
        { "output", 'o', true },
        { "password-stdin", 0, false },
        { "password-file", 0, true },
        { "delete", 0, false },
        { "trash", 0, false },
        { "progress", 0, false },
        { "jobs", 'j', true },
        { "quiet", 'q', false },
        { "verbose", 'v', false },
        { "help", 'h', false },
    });
    return parser;
}

// Absolute, without "." components, repeated or trailing slashes. ".." stays: through
// a symbolic link it does not mean what dropping the previous component would.
std::string absolutePath(const std::string& path)
{
    std::error_code error;
    const fs::path made = fs::absolute(path, error);
    const std::string absolute = error ? path : made.string();
    std::string clean;
    std::size_t start = 0;
    while (start <= absolute.size()) {
        const std::size_t slash = std::min(absolute.find('/', start), absolute.size());
        const std::string_view component(absolute.data() + start, slash - start);
        if (!component.empty() && component != ".") {
            clean += '/';
            clean += component;
        }
        start = slash + 1;
    }
    return clean.empty() ? "/" : clean;
}

// What the command says about a failed job. A refused entry is named after the text.
std::string failureLine(const JobFailure& failure)
{
    if (failure.error == JobError::unsafeItemRefused && !failure.refusedEntry.empty()) {
        return fmt::format("{}: {}", failure.text(), failure.refusedEntry);
    }
    if (!failure.detail.empty()) {
        return fmt::format("{}: {}", failure.text(), failure.detail);
    }
    return std::string(failure.text());
}

constexpr unsigned kMostWriters = 64;

// A --jobs value: a whole number from 1 to kMostWriters, nothing around it.
std::optional<unsigned> writerCountFrom(const std::string& text)
{
    unsigned count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error != std::errc {} || end != text.data() + text.size() || count < 1 || count > kMostWriters) {
        return std::nullopt;
    }
    return count;
}

AfterSuccess afterSuccessFromOptions(bool deleteFile, bool trashFile)
{
    if (trashFile) {
        return AfterSuccess::moveToTrash;
    }
    return deleteFile ? AfterSuccess::remove : AfterSuccess::keep;
}

} // namespace

struct DecryptCommand::Options {
    std::vector<std::string> files;
    std::optional<std::string> output;
    bool passwordFromStdin = false;
    std::optional<std::string> passwordFile;
    bool deleteFile = false;
    bool trashFile = false;
    bool progress = false;
    unsigned writerCount = 0; // 0: the engine's default
    bool quiet = false;
    bool verbose = false;
};

std::string DecryptCommand::summary() const
{
    return "Decrypt a .fogwound file.";
}

std::string DecryptCommand::usage() const
{
    return "Usage: unfogwinder-cli decrypt [options] FILE.fogwound\n"
           "\n"
           "Decrypts FILE.fogwound and prints the path of the result.\n"
           "\n"
           "Options:\n"
           "  -o, --output DIR       destination folder (default: the folder of FILE)\n"
           "      --password-stdin   read the password from standard input, up to the first line feed\n"
           "      --password-file F  read the password from the first line of file F\n"
           "                         (neither given: prompt on the terminal with echo off)\n"
           "      --delete           delete FILE after a successful decryption\n"
           "      --trash            move FILE to the Trash after a successful decryption\n"
           "                         (the tray application's deletion settings do not apply here)\n"
           "      --progress         report progress on standard error\n"
           "  -j, --jobs N           write the extracted items with N threads (1 to 64;\n"
           "                         default: up to 4, two cores left for decrypting)\n"
           "  -q, --quiet            no progress, no result line\n"
           "  -v, --verbose          also show the diagnostic log lines on standard error\n"
           "  -h, --help             show this help\n";
}

int DecryptCommand::execute(const std::vector<std::string>& arguments, CommandIo& io)
{
    std::string usageError;
    const auto parsed = decryptOptions().parse(name(), arguments, &usageError);
    if (!parsed) {
        return fail(io, usageError, kExitUsage);
    }
    if (parsed->has("help")) {
        io.out << usage() << std::flush;
        return kExitSuccess;
    }
    Options options;
    options.files = parsed->operands;
    options.output = parsed->value("output");
    options.passwordFromStdin = parsed->has("password-stdin");
    options.passwordFile = parsed->value("password-file");
    options.deleteFile = parsed->has("delete");
    options.trashFile = parsed->has("trash");
    options.progress = parsed->has("progress");
    options.quiet = parsed->has("quiet");
    options.verbose = parsed->has("verbose");

    if (options.files.empty()) {
        return fail(io, "missing FILE argument for 'decrypt'", kExitUsage);
    }
    if (options.passwordFromStdin && options.passwordFile) {
        return fail(io, "use either --password-stdin or --password-file", kExitUsage);
    }
    if (options.output && options.output->empty()) {
        return fail(io, "option '--output' requires a folder", kExitUsage);
    }
    if (const auto jobs = parsed->value("jobs")) {
        const auto count = writerCountFrom(*jobs);
        if (!count) {
            return fail(io, fmt::format("option '--jobs' requires a number from 1 to {}", kMostWriters), kExitUsage);
        }
        options.writerCount = *count;
    }
    if (options.passwordFile && options.passwordFile->empty()) {
        return fail(io, "option '--password-file' requires a file", kExitUsage);
    }

    // From here on SIGINT and SIGTERM end the command through its own cleanup, with
    // status 130: they raise the flag the job's cancel token looks at.
    InterruptGuard interruptGuard;
    const CancelToken cancel = CancelToken::observing(InterruptGuard::interruptedFlag());
    // Failure lines name the file they are about, when there is one.
    const std::string fileName = options.files.size() == 1 ? EntryPolicy::printableName(options.files.front()) : "";
    const auto failAbout = [&io, &fileName](std::string_view text, int status) {
        return fail(io, fileName.empty() ? std::string(text) : fmt::format("{}: {}", fileName, text), status);
    };

    // Diagnostic lines only on request.
    if (options.verbose) {
        setLogSink({});
    } else {
        setLogSink([](std::string_view) {});
    }

    JobJournal::removeLeftoversOfDeadJobs();

    // Absolute paths: the extraction changes the working directory while it runs.
    std::vector<std::string> paths;
    for (const std::string& file : options.files) {
        paths.push_back(absolutePath(file));
    }
    auto created = TopLevelProcessor::create(paths);
    if (!created) {
        return failAbout(failureText(created.error()), exitStatusFor(created.error()));
    }
    TopLevelProcessor& processor = *created.value();
    if (processor.direction() != TopLevelProcessor::Decryption) {
        return failAbout(kEncryptionNotSupportedText, kExitBadInput);
    }
    JobRequest request = processor.request();
    request.afterSuccess = afterSuccessFromOptions(options.deleteFile, options.trashFile);
    request.writerCount = options.writerCount;
    if (options.output) {
        const std::string destination = absolutePath(*options.output);
        struct stat status { };
        if (::stat(destination.c_str(), &status) != 0) {
            return failAbout(fmt::format("Extraction folder {} does not exist", destination), kExitBadInput);
        }
        if (!S_ISDIR(status.st_mode)) {
            return failAbout(fmt::format("Extraction folder {} is not a directory", destination), kExitBadInput);
        }
        request.destination = destination;
    }

    SecureBytes password;
    if (const int status = obtainPassword(options, io, &password); status != kExitSuccess) {
        return status;
    }
    if (InterruptGuard::interrupted()) {
        return fail(io, "Interrupted", kExitInterrupted);
    }

    ProgressReporter::Style style = ProgressReporter::Style::none;
    if (options.progress && !options.quiet) {
        style = io.errorIsTerminal ? ProgressReporter::Style::bar : ProgressReporter::Style::lines;
    }
    ProgressReporter progress(io.err, style);
    const PercentageBlock percentageBlock = [&progress](std::int32_t percentage) { progress.report(percentage); };

    // A signal that comes after the job's last look at the flag does not undo a
    // finished decryption: only a job without a result was cancelled.
    const JobResult result = processor.performProcessing(request, password, percentageBlock, cancel);
    progress.finish();
    // A --trash hand-over must reach the Trash first.
    Trash::waitForPendingHandOvers();

    if (!result) {
        if (result.error().error == JobError::cancelled) {
            return fail(io, "Interrupted", kExitInterrupted);
        }
        return failAbout(failureLine(result.error()), exitStatusFor(result.error().error));
    }
    if (!options.quiet) {
        io.out << absolutePath(result.value()) << '\n' << std::flush;
    }
    // The job's removal of the file is best effort; the result is there all the
    // same, so a failed one is a warning, not a failure.
    struct stat remaining { };
    if ((options.deleteFile || options.trashFile) && ::lstat(paths.front().c_str(), &remaining) == 0) {
        io.err << fmt::format("{}: warning: {} was decrypted but could not be {}\n", kProgramName, paths.front(),
            options.trashFile ? "moved to the Trash" : "deleted")
               << std::flush;
    }
    return kExitSuccess;
}

int DecryptCommand::obtainPassword(const Options& options, CommandIo& io, SecureBytes* password)
{
    std::string error;
    PasswordReader::Status status;
    const std::atomic<bool>* interrupted = &InterruptGuard::interruptedFlag();
    if (options.passwordFromStdin) {
        status = PasswordReader::readLine(io.inputFd, password, &error, interrupted);
    } else if (options.passwordFile) {
        status = PasswordReader::readFirstLineOfFile(*options.passwordFile, password, &error, interrupted);
    } else {
        status = PasswordReader::promptOnTerminal(password, &error, interrupted);
    }
    switch (status) {
    case PasswordReader::Status::ok:
        return kExitSuccess;
    case PasswordReader::Status::interrupted:
        return fail(io, "Interrupted", kExitInterrupted);
    case PasswordReader::Status::unavailable:
        break;
    }
    return fail(io, error, kExitUsage);
}

} // namespace ufw::cli

#include "DecryptCommand.h"

#include "AutomaticDeletionHelper.h"
#include "ConsoleLoggingHelper.h"
#include "ExitStatus.h"
#include "InMemorySettingsStore.h"
#include "InterruptGuard.h"
#include "JobJournal.h"
#include "Log.h"
#include "OptionParser.h"
#include "PasswordReader.h"
#include "ProgressReporter.h"
#include "QSettingsStore.h"
#include "TopLevelProcessor.h"
#include "Trash.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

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

// The settings of this one run: the deletion pair from the options, the
// regular-usage switch from the user's settings, nothing else.
void installRunSettings(bool deleteFile, bool trashFile)
{
    auto runSettings = std::make_shared<InMemorySettingsStore>();
    runSettings->setBool(kDeleteAfterDecryptionUserDefault, deleteFile || trashFile);
    runSettings->setBool(kMoveToTrashAfterDecryptionUserDefault, trashFile);
    if (const auto logging = openUserSettingsStore()->object(kShouldLogRegularUsageToConsoleUserDefault)) {
        runSettings->setObject(kShouldLogRegularUsageToConsoleUserDefault, *logging);
    }
    setStandardSettings(std::move(runSettings));
}

struct JobOutcome {
    bool succeeded = false;
    std::string failureString = "Unknown error";
};

// Runs the job on a thread of its own. The job lowers the cancel flag when it
// starts; an interruption that came earlier is re-raised here until it ends.
JobOutcome runJob(TopLevelProcessor& processor, const SecureBytes& password, const PercentageBlock& percentageBlock,
    std::atomic<bool>& cancel)
{
    JobOutcome outcome;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread job([&] {
        try {
            outcome.succeeded = processor.performProcessing(password, percentageBlock, &outcome.failureString, &cancel);
        } catch (const std::exception& exception) {
            nsLog("Job ended by an exception: {}", exception.what());
            outcome.succeeded = false;
            outcome.failureString = "Unknown error";
        }
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_one();
    });
    {
        std::unique_lock lock(mutex);
        while (!finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) {
            if (InterruptGuard::interrupted()) {
                cancel.store(true);
            }
        }
    }
    job.join();
    return outcome;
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
    if (options.passwordFile && options.passwordFile->empty()) {
        return fail(io, "option '--password-file' requires a file", kExitUsage);
    }

    // From here on SIGINT and SIGTERM end the command through its own cleanup, with status 130.
    std::atomic<bool> cancel { false };
    InterruptGuard interruptGuard(&cancel);

    // Diagnostic lines only on request.
    if (options.verbose) {
        setLogSink({});
    } else {
        setLogSink([](std::string_view) {});
    }

    // Before the job is made: it logs through the regular-usage switch from its start.
    installRunSettings(options.deleteFile, options.trashFile);
    JobJournal::removeLeftoversOfDeadJobs();

    // Absolute paths: the extraction changes the working directory while it runs.
    std::vector<std::string> paths;
    for (const std::string& file : options.files) {
        paths.push_back(absolutePath(file));
    }
    std::string failureString;
    auto processor = TopLevelProcessor::create(paths, &failureString);
    if (!processor) {
        return fail(io, failureString, exitStatusForFailure(failureString));
    }
    if (processor->direction() != TopLevelProcessor::Decryption) {
        return fail(io, kEncryptionNotSupportedText, kExitBadInput);
    }
    if (options.output) {
        const std::string destination = absolutePath(*options.output);
        struct stat status { };
        if (::stat(destination.c_str(), &status) != 0) {
            return fail(io, fmt::format("Extraction folder {} does not exist", destination), kExitBadInput);
        }
        if (!S_ISDIR(status.st_mode)) {
            return fail(io, fmt::format("Extraction folder {} is not a directory", destination), kExitBadInput);
        }
        processor->setResultFolder(destination);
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

    const JobOutcome outcome = runJob(*processor, password, percentageBlock, cancel);
    progress.finish();
    // A --trash hand-over must reach the Trash first.
    Trash::waitForPendingHandOvers();

    if (!outcome.succeeded) {
        return fail(io, outcome.failureString, exitStatusForFailure(outcome.failureString));
    }
    // A signal that came after the job's last look at the flag does not undo a
    // finished decryption: only a job without a result was cancelled.
    if (!processor->resultPath()) {
        return cancel.load() ? fail(io, "Interrupted", kExitInterrupted) : fail(io, "Unknown error", kExitJobFailed);
    }
    if (!options.quiet) {
        io.out << absolutePath(*processor->resultPath()) << '\n' << std::flush;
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

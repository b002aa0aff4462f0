/*
 * Carries out the decrypt command: it parses and checks the options, prepares a job for each file,
 * obtains one password and runs the jobs in order. The steps are arranged so that whatever can be
 * refused without the password is refused before the user is asked for it. Each file keeps its own
 * status, so one failure does not stop the others, while an interruption ends the whole command.
 * The exit status is that of the first failed file in argument order.
 */
#include "DecryptCommand.h"

#include "ExitStatus.h"
#include "InterruptGuard.h"
#include "JobJournal.h"
#include "Log.h"
#include "OptionParser.h"
#include "PasswordReader.h"
#include "ProgressReporter.h"
#include "TerminalEscaping.h"
#include "TopLevelProcessor.h"
#include "Trash.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace ufw::cli {
namespace {

namespace fs = std::filesystem;

// Each entry gives the long name, the short letter (0 for none) and whether a value follows. The
// long names are also the keys execute looks up, so the two must change together. The table is
// built once, on first use.
const OptionParser& decryptOptions()
{
    static const OptionParser parser({
        { "output", 'o', true },
        { "password-stdin", 0, false },
        { "password-file", 0, true },
        { "delete", 0, false },
        { "trash", 0, false },
        { "to-stdout", 0, false },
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
    // Walks the components between slashes; a missing slash is clamped to the end of the text, so
    // the last component is handled like the others. "/a/./b//" yields "", "a", ".", "b", "" and
    // "", of which "a" and "b" are kept, giving "/a/b".
    while (start <= absolute.size()) {
        const std::size_t slash = std::min(absolute.find('/', start), absolute.size());
        const std::string_view component(absolute.data() + start, slash - start);
        if (!component.empty() && component != ".") {
            clean += '/';
            clean += component;
        }
        start = slash + 1;
    }
    // The root folder has no components at all and would otherwise come out as an empty path.
    return clean.empty() ? "/" : clean;
}

// What the command says about a failed job. A refused entry is named after the
// text (the job has escaped it).
std::string failureLine(const JobFailure& failure)
{
    // For a refused item the entry's name takes precedence over any detail, because it tells the
    // user which item to look at.
    if (failure.error == JobError::unsafeItemRefused && !failure.refusedEntry.empty()) {
        return fmt::format("{}: {}", failure.text(), failure.refusedEntry);
    }
    if (!failure.detail.empty()) {
        return fmt::format("{}: {}", failure.text(), failure.detail);
    }
    return std::string(failure.text());
}

constexpr std::string_view kStandardInput = "-";

// The failure line about one file, "unfogwinder-cli: <file>: <text>".
int failAbout(CommandIo& io, const std::string& shownName, std::string_view text, int status)
{
    io.err << fmt::format("{}: {}: {}\n", kProgramName, shownName, text) << std::flush;
    return status;
}

constexpr unsigned kMostWriters = 64;

// A --jobs value: a whole number from 1 to kMostWriters, nothing around it.
std::optional<unsigned> writerCountFrom(const std::string& text)
{
    unsigned count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // from_chars accepts neither leading spaces nor a sign, and reports an empty or overflowing
    // number as an error. Comparing end with the end of the text rejects "8x", and the range check
    // rejects "0" and "65".
    if (error != std::errc {} || end != text.data() + text.size() || count < 1 || count > kMostWriters) {
        return std::nullopt;
    }
    return count;
}

// When both options are given, the Trash wins over deletion, the choice that can still be undone.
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
    bool toStdout = false;
    bool progress = false;
    unsigned writerCount = 0; // 0: the engine's default
    bool quiet = false;
    int verbosity = 0; // 1: the items extracted; 2: also the diagnostic log lines
};

std::string DecryptCommand::summary() const
{
    return "Decrypt .fogwound files.";
}

std::string DecryptCommand::usage() const
{
    return "Usage: unfogwinder-cli decrypt [options] FILE.fogwound...\n"
           "\n"
           "Decrypts each FILE.fogwound, one after the other with one password, and prints\n"
           "the path of each result on its own line. FILE \"-\" reads the encrypted data\n"
           "from standard input (needs -o, and --password-file or the terminal).\n"
           "\n"
           "Options:\n"
           "  -o, --output DIR       destination folder (default: the folder of FILE)\n"
           "      --password-stdin   read the password from standard input, up to the first line feed\n"
           "      --password-file F  read the password from the first line of file F\n"
           "                         (neither given: prompt on the terminal with echo off)\n"
           "      --delete           delete FILE after a successful decryption\n"
           "      --trash            move FILE to the Trash after a successful decryption\n"
           "                         (the tray application's deletion settings do not apply here)\n"
           "      --to-stdout        write the decrypted gzip-compressed tar to standard output\n"
           "                         instead of extracting it (one FILE; not to a terminal)\n"
           "      --progress         report progress on standard error (bytes read when the\n"
           "                         size is unknown)\n"
           "  -j, --jobs N           write the extracted items with N threads (1 to 64;\n"
           "                         default: up to 4, two cores left for decrypting)\n"
           "  -q, --quiet            no progress, no result line\n"
           "  -v, --verbose          list each extracted item on standard error\n"
           "  -vv                    also show the diagnostic log lines\n"
           "  -h, --help             show this help\n"
           "\n"
           "Names are printed with control characters and invalid UTF-8 escaped as \\ooo.\n"
           "With several files the exit status is the first failure's.\n";
}

// Returns the first problem found, or nothing when the options fit together. It needs no file to
// exist; its only look outside the options is whether the input and output descriptors are
// terminals.
std::optional<std::string> DecryptCommand::usageErrorOf(const Options& options, const CommandIo& io)
{
    if (options.files.empty()) {
        return "missing FILE argument for 'decrypt'";
    }
    if (options.passwordFromStdin && options.passwordFile) {
        return "use either --password-stdin or --password-file";
    }
    if (options.output && options.output->empty()) {
        return "option '--output' requires a folder";
    }
    if (options.passwordFile && options.passwordFile->empty()) {
        return "option '--password-file' requires a file";
    }
    // "-" may stand among ordinary files, but the stream can supply only one of them. The rules
    // below then hold for the whole command, so --delete is refused even if the other operands are
    // real files.
    const auto fromStandardInput = std::count(options.files.begin(), options.files.end(), kStandardInput);
    if (fromStandardInput > 1) {
        return "standard input ('-') can be read only once";
    }
    if (fromStandardInput == 1) {
        // The password and the encrypted data cannot share one stream: reading one would take
        // bytes from the other.
        if (options.passwordFromStdin) {
            return "standard input ('-') carries the encrypted data: use --password-file or the terminal";
        }
        // Data from a stream has no folder of its own to extract into, so the destination must be
        // named unless nothing is extracted.
        if (!options.output && !options.toStdout) {
            return "reading from standard input ('-') needs --output";
        }
        if (options.deleteFile || options.trashFile) {
            return "--delete and --trash do not apply to standard input ('-')";
        }
        if (::isatty(io.inputFd) == 1) {
            return "standard input ('-') is a terminal: pipe the encrypted data into it";
        }
    }
    // Standard output carries a single archive here, so a second FILE, a destination folder or the
    // removal of FILE has no place beside it.
    if (options.toStdout) {
        if (options.files.size() != 1) {
            return "--to-stdout takes one FILE";
        }
        if (options.output) {
            return "--to-stdout extracts nothing: --output does not apply";
        }
        if (options.deleteFile || options.trashFile) {
            return "--to-stdout keeps FILE: --delete and --trash do not apply";
        }
        if (::isatty(io.outputFd) == 1) {
            return "standard output is a terminal: redirect --to-stdout to a file or a pipe";
        }
    }
    return std::nullopt;
}

int DecryptCommand::execute(const std::vector<std::string>& arguments, CommandIo& io)
{
    std::string usageError;
    const auto parsed = decryptOptions().parse(name(), arguments, &usageError);
    if (!parsed) {
        return fail(io, usageError, kExitUsage);
    }
    // Answered before the options are checked, so that "decrypt --help" works without a FILE.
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
    options.toStdout = parsed->has("to-stdout");
    options.progress = parsed->has("progress");
    options.quiet = parsed->has("quiet");
    // The option is counted rather than tested: -v gives 1 and -vv gives 2.
    options.verbosity = parsed->count("verbose");
    if (const auto jobs = parsed->value("jobs")) {
        const auto count = writerCountFrom(*jobs);
        if (!count) {
            return fail(io, fmt::format("option '--jobs' requires a number from 1 to {}", kMostWriters), kExitUsage);
        }
        options.writerCount = *count;
    }
    if (const auto error = usageErrorOf(options, io)) {
        return fail(io, *error, kExitUsage);
    }

    // From here on SIGINT and SIGTERM end the command through its own cleanup, with
    // status 130: they raise the flag the job's cancel token looks at.
    InterruptGuard interruptGuard;

    // Diagnostic lines only on request.
    if (options.verbosity >= 2) {
        // CommandLine::run has already installed a silent sink; an empty one takes its place here
        // so that -vv can show the lines.
        setLogSink({});
    } else {
        setLogSink([](std::string_view) {});
    }

    JobJournal::removeLeftoversOfDeadJobs();

    if (options.output) {
        // A folder that is not there fails every file alike: named when there is one.
        const std::string destination = absolutePath(*options.output);
        struct stat status { };
        std::string problem;
        // stat follows symbolic links, so a link to a folder is accepted as the destination.
        if (::stat(destination.c_str(), &status) != 0) {
            problem = fmt::format("Extraction folder {} does not exist", escapedForTerminal(destination));
        } else if (!S_ISDIR(status.st_mode)) {
            problem = fmt::format("Extraction folder {} is not a directory", escapedForTerminal(destination));
        }
        if (!problem.empty()) {
            return options.files.size() == 1
                ? failAbout(io, escapedForTerminal(options.files.front()), problem, kExitBadInput)
                : fail(io, problem, kExitBadInput);
        }
    }

    // Every file is checked before the password is asked for; one that cannot
    // make a job has its line now, and the others still run.
    std::vector<PreparedFile> prepared;
    bool anyJob = false;
    for (const std::string& file : options.files) {
        prepared.push_back(prepare(file, io));
        anyJob = anyJob || prepared.back().processor != nullptr;
    }
    // Goes by argument order, not by the time of the failure. If the second file has a wrong
    // password (1) and the third is missing (6), the line about the third is printed first, during
    // preparation, yet the exit status is 1.
    const auto firstFailure = [&prepared] {
        for (const PreparedFile& file : prepared) {
            if (file.status != kExitSuccess) {
                return file.status;
            }
        }
        return static_cast<int>(kExitSuccess);
    };
    // With no job left to run, the user is not asked for a password that nothing would use.
    if (!anyJob) {
        return firstFailure();
    }

    SecureBytes password;
    if (const int status = obtainPassword(options, io, &password); status != kExitSuccess) {
        return status;
    }
    for (PreparedFile& file : prepared) {
        // Catches a signal that arrived during the password entry or between two jobs, before the
        // next job starts.
        if (InterruptGuard::interrupted()) {
            return fail(io, "Interrupted", kExitInterrupted);
        }
        if (file.processor) {
            file.status = run(file, options, password, io);
            // Only an interruption ends the loop early, and run has already printed its line. Any
            // other failure stays in file.status while the remaining files go on.
            if (file.status == kExitInterrupted) {
                return kExitInterrupted;
            }
        }
    }
    return firstFailure();
}

// Either sets a processor, or prints the failure line and sets a status; execute relies on this to
// tell which files have a job.
DecryptCommand::PreparedFile DecryptCommand::prepare(const std::string& file, CommandIo& io)
{
    PreparedFile prepared;
    prepared.shownName = escapedForTerminal(file);
    // absolutePath stays empty for standard input, which later tells run that there is no file
    // whose removal could be checked.
    if (file == kStandardInput) {
        prepared.processor = TopLevelProcessor::createForStandardInput();
        return prepared;
    }
    // Absolute paths: the extraction changes the working directory while it runs.
    prepared.absolutePath = absolutePath(file);
    auto created = TopLevelProcessor::create({ prepared.absolutePath });
    if (!created) {
        prepared.status
            = failAbout(io, prepared.shownName, failureText(created.error()), exitStatusFor(created.error()));
        return prepared;
    }
    // The processor may also settle on the other direction for a path; this command takes
    // decryption only and refuses the file before any work is done.
    if (created.value()->direction() != TopLevelProcessor::Decryption) {
        prepared.status = failAbout(io, prepared.shownName, kEncryptionNotSupportedText, kExitBadInput);
        return prepared;
    }
    prepared.processor = std::move(created).value();
    return prepared;
}

// Starts from the processor's own request and overrides only what the options ask for. After the
// job, the progress display is closed and pending Trash moves are awaited before anything is
// reported.
int DecryptCommand::run(PreparedFile& file, const Options& options, const SecureBytes& password, CommandIo& io)
{
    TopLevelProcessor& processor = *file.processor;
    JobRequest request = processor.request();
    request.afterSuccess = afterSuccessFromOptions(options.deleteFile, options.trashFile);
    request.writerCount = options.writerCount;
    // Without --output the destination already in the request stays in force.
    if (options.output) {
        request.destination = absolutePath(*options.output);
    }
    if (options.toStdout) {
        request.plaintextOutputFd = io.outputFd;
    }

    ProgressReporter::Style style = ProgressReporter::Style::none;
    // --quiet wins over --progress. A bar is drawn only on a terminal; a redirected error stream
    // gets separate lines.
    if (options.progress && !options.quiet) {
        style = io.errorIsTerminal ? ProgressReporter::Style::bar : ProgressReporter::Style::lines;
    }
    // The callbacks below hold references to this object, so it must outlive performProcessing.
    // Item names also go through it, which keeps them and the progress display under one writer.
    ProgressReporter progress(io.err, style);
    const PercentageBlock percentageBlock = [&progress](std::int32_t percentage) { progress.report(percentage); };
    request.bytesReadBlock = [&progress](std::uint64_t bytes) { progress.reportBytes(bytes); };
    if (options.verbosity >= 1) {
        // As tar -v: the name of each item as it is extracted.
        request.itemBlock = [&progress](std::string_view name) { progress.writeLine(escapedForTerminal(name)); };
    }

    // A signal that comes after the job's last look at the flag does not undo a
    // finished decryption: only a job without a result was cancelled.
    const CancelToken cancel = CancelToken::observing(InterruptGuard::interruptedFlag());
    const JobResult result = processor.performProcessing(request, password, percentageBlock, cancel);
    // Closes the progress display before failure lines or warnings go to the same error stream.
    progress.finish();
    // A --trash hand-over must reach the Trash first.
    Trash::waitForPendingHandOvers();

    if (!result) {
        if (result.error().error == JobError::cancelled) {
            return fail(io, "Interrupted", kExitInterrupted);
        }
        return failAbout(io, file.shownName, failureLine(result.error()), exitStatusFor(result.error().error));
    }
    // With --to-stdout, standard output holds the archive, and a path printed there would end up
    // in the middle of the data or after it.
    if (!options.quiet && !options.toStdout) {
        io.out << escapedForTerminal(absolutePath(result.value())) << '\n' << std::flush;
    }
    // The job's removal of the file is best effort; the result is there all the
    // same, so a failed one is a warning, not a failure.
    struct stat remaining { };
    // lstat looks at the name itself: a symbolic link that is still there counts as not removed,
    // even if its target is gone.
    if ((options.deleteFile || options.trashFile) && !file.absolutePath.empty()
        && ::lstat(file.absolutePath.c_str(), &remaining) == 0) {
        io.err << fmt::format("{}: warning: {} was decrypted but could not be {}\n", kProgramName,
            escapedForTerminal(file.absolutePath), options.trashFile ? "moved to the Trash" : "deleted")
               << std::flush;
    }
    return kExitSuccess;
}

// usageErrorOf has already ruled out two password sources, so the order of the branches decides
// nothing. Each reader receives the interrupt flag, so that a signal can end the wait for input.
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
    // The reader has put the reason into error, and it is reported below as a usage error. No
    // password means that no job starts, and this status replaces any failure found during
    // preparation.
    case PasswordReader::Status::unavailable:
        break;
    }
    return fail(io, error, kExitUsage);
}

} // namespace ufw::cli

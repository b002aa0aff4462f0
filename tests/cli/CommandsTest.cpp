/*
 * Tests the subcommands of the command line tool by calling them inside the test process and
 * comparing exit status, output and error text; value parsing and header recognition are also
 * called directly. Every run writes into a Captured of its own, which has no input descriptor
 * unless a test sets one. Tests that decrypt or use the journal first create a ScratchHome, which
 * points the process's environment into a temporary folder, and a password reaches the command
 * through a pipe. The interrupt test also depends on state of the whole process, the SIGINT
 * handler and the InterruptGuard flag, and resets that flag afterwards.
 */
#include "CommandLine.h"
#include "DefaultsCommand.h"
#include "ExitStatus.h"
#include "InMemorySettingsStore.h"
#include "InfoCommand.h"
#include "InterruptGuard.h"
#include "JobJournal.h"

#include "BuildInfo.h"
#include "ScopedEnvironment.h"
#include "TemporaryDirectory.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace ufw::cli {
namespace {

// The two streams stand before io because members are initialised in order and io refers to them.
// A Captured therefore has to stay where it was made, and it must outlive the run that writes to
// it.
struct Captured {
    std::ostringstream out;
    std::ostringstream err;
    CommandIo io { out, err, -1, false };
};

// Settings, journal and Trash of the process go to a scratch home while it lives.
class ScratchHome {
public:
    // Only names three subfolders of the temporary folder; it does not create them. Create this
    // object before the first command runs, so that paths are looked up under the changed
    // variables.
    ScratchHome()
        : _config("XDG_CONFIG_HOME", _home.string() + "/config")
        , _state("XDG_STATE_HOME", _home.string() + "/state")
        , _data("XDG_DATA_HOME", _home.string() + "/data")
    { }

private:
    // Must remain the first member: the constructor builds the three paths from it, and members
    // are initialised in the order of declaration. Destruction runs the other way round, so the
    // variables are let go before the folder is.
    test::TemporaryDirectory _home;
    test::ScopedEnvironment _config;
    test::ScopedEnvironment _state;
    test::ScopedEnvironment _data;
};

// The words true, false, yes and no become booleans in any of the cases tried here, and an
// optional sign followed by digits becomes an integer. Whatever fits neither form is kept as text
// and is no error.
TEST(DefaultsCommand, parsesBooleansIntegersAndText)
{
    // The edges matter most: "0" is an integer and not false, "y" is no boolean, and a sign alone
    // or two signs are text. 9223372036854775807 is the largest 64-bit signed value; one more does
    // not fit and stays text instead of being clamped or wrapped.
    const std::vector<std::pair<std::string, SettingsValue>> cases = {
        { "true", SettingsValue(true) },
        { "YES", SettingsValue(true) },
        { "No", SettingsValue(false) },
        { "false", SettingsValue(false) },
        { "0", SettingsValue(std::int64_t { 0 }) },
        { "42", SettingsValue(std::int64_t { 42 }) },
        { "-7", SettingsValue(std::int64_t { -7 }) },
        { "+8", SettingsValue(std::int64_t { 8 }) },
        { "9223372036854775807", SettingsValue(std::int64_t { 9223372036854775807 }) },
        { "9223372036854775808", SettingsValue("9223372036854775808") },
        { "4.5", SettingsValue("4.5") },
        { "12abc", SettingsValue("12abc") },
        { "-", SettingsValue("-") },
        { "+", SettingsValue("+") },
        { "+-1", SettingsValue("+-1") },
        { "", SettingsValue("") },
        { "y", SettingsValue("y") },
        { "hello world", SettingsValue("hello world") },
    };
    for (const auto& [text, value] : cases) {
        EXPECT_EQ(DefaultsCommand::parseValue(text), value) << text;
    }
}

TEST(DefaultsCommand, readsWritesAndDeletesThroughTheStore)
{
    // The factory returns this same store whenever it is called, so a value written in one step is
    // there for the next, and the test can look into the store at the end.
    auto store = std::make_shared<InMemorySettingsStore>();
    DefaultsCommand command([store] { return store; });
    struct Step {
        std::vector<std::string> arguments;
        int status;
        std::string out, err;
    };
    // The order of the steps is part of the test, since each one works on what the earlier ones
    // left. Bogus is deleted before the full listing, which comes out sorted by key although
    // OvFirstLaunchDoneUserDefault was written first. Status 1 stands for a key that does not
    // exist, 2 for wrong usage.
    const std::vector<Step> steps = {
        { { "read" }, 0, "", "" },
        { { "write", "OvFirstLaunchDoneUserDefault", "-5" }, 0, "", "" },
        { { "write", "OvAlwaysAskUserDefault", "yes" }, 0, "", "" },
        { { "write", "OvUsageInformationUserDefault", "some text" }, 0, "", "" },
        // Not a key of this version: written, with a warning.
        { { "write", "Bogus", "1" }, 0, "",
            "unfogwinder-cli: warning: Bogus is not a key this version knows; written anyway\n" },
        { { "delete", "Bogus" }, 0, "", "" },
        { { "read" }, 0,
            "OvAlwaysAskUserDefault = 1\nOvFirstLaunchDoneUserDefault = -5\nOvUsageInformationUserDefault = some "
            "text\n",
            "" },
        { { "read", "OvFirstLaunchDoneUserDefault" }, 0, "OvFirstLaunchDoneUserDefault = -5\n", "" },
        { { "delete", "OvFirstLaunchDoneUserDefault" }, 0, "", "" },
        { { "read", "OvFirstLaunchDoneUserDefault" }, 1, "",
            "unfogwinder-cli: The key OvFirstLaunchDoneUserDefault does not exist\n" },
        { { "delete", "OvFirstLaunchDoneUserDefault" }, 1, "",
            "unfogwinder-cli: The key OvFirstLaunchDoneUserDefault does not exist\n" },
        { {}, 2, "", "unfogwinder-cli: missing 'read', 'write' or 'delete' for 'defaults'\n" },
        { { "write", "OvAlwaysAskUserDefault" }, 2, "", "unfogwinder-cli: 'defaults write' takes KEY and VALUE\n" },
        { { "read", "a", "b" }, 2, "", "unfogwinder-cli: 'defaults read' takes at most one KEY\n" },
        { { "delete" }, 2, "", "unfogwinder-cli: 'defaults delete' takes one KEY\n" },
        { { "erase", "OvAlwaysAskUserDefault" }, 2, "", "unfogwinder-cli: unknown action 'erase' for 'defaults'\n" },
        { { "write", "", "1" }, 2, "", "unfogwinder-cli: KEY must not be empty\n" },
    };
    for (const Step& step : steps) {
        // A new capture for each step, so that the texts compared are those of this step alone.
        Captured captured;
        EXPECT_EQ(command.execute(step.arguments, captured.io), step.status);
        EXPECT_EQ(captured.out.str(), step.out);
        EXPECT_EQ(captured.err.str(), step.err);
    }
    // Looks past the printed form: "yes" was stored as a boolean, although read shows it as 1. The
    // refused write and the unknown action further down the list have not changed it.
    EXPECT_EQ(store->object("OvAlwaysAskUserDefault"), SettingsValue(true));
    EXPECT_EQ(store->object("OvUsageInformationUserDefault"), SettingsValue("some text"));
}

TEST(InfoCommand, recognisesTheGenerationFromTheFirst32Bytes)
{
    // Builds a header of the newer format: the 16 tag bytes with every bit inverted, then 16 zero
    // bytes, 32 in all.
    std::string version1(32, '\0');
    const std::string tag = "Fogwinder0000001";
    for (std::size_t i = 0; i < tag.size(); ++i) {
        // The operand of ~ is widened to int, and the outer cast keeps its low eight bits: 'F' is
        // 0x46 and becomes 0xB9.
        version1[i] = static_cast<char>(~static_cast<unsigned char>(tag[i]));
    }
    // The same tag without the inversion, filled up to 32 bytes; it must not be taken for the
    // newer format.
    const std::string plainTag = tag + std::string(16, 'x');
    const std::string old = "U2FsdGVkX19hYmNkZWZnaGlqa2xtbm9w";
    // Differs from the old header in the case of its first letter only, which shows that the
    // comparison is exact.
    const std::string oldOtherCase = "u2FsdGVkX19hYmNkZWZnaGlqa2xtbm9w";
    using Format = InfoCommand::Format;
    // The last two rows pass good headers with too small a length. The length given decides, not
    // what lies in the buffer: with 16 bytes the whole inverted tag is there, and the answer is
    // still unknown.
    const std::vector<std::tuple<std::string, std::size_t, Format>> cases = {
        { version1, 32, Format::fogwinder0000001 },
        { old, 32, Format::old },
        { plainTag, 32, Format::unknown },
        { oldOtherCase, 32, Format::unknown },
        { old, 31, Format::unknown },
        { version1, 16, Format::unknown },
    };
    for (const auto& [header, length, format] : cases) {
        EXPECT_EQ(InfoCommand::formatOfHeader(reinterpret_cast<const std::uint8_t*>(header.data()), length), format)
            << header;
    }
}

TEST(InfoCommand, printsFormatAndSizeOfTheExamples)
{
    for (const auto& [name, format] : std::vector<std::pair<std::string, std::string>> {
             { "hello.fogwound", "fogwinder0000001" }, { "hello-old.fogwound", "old" } }) {
        const std::string path = std::string(UFW_SOURCE_DIR) + "/examples/" + name;
        // Opened at its end, so that tellg() below gives the size to expect without a fixed number
        // in the test.
        std::ifstream file(path, std::ios::binary | std::ios::ate);
        Captured captured;
        EXPECT_EQ(InfoCommand().execute({ path }, captured.io), 0);
        EXPECT_EQ(captured.out.str(), "format: " + format + "\nsize: " + std::to_string(file.tellg()) + "\n");
        EXPECT_EQ(captured.err.str(), "");
    }
}

// A bare call and a call with --help both print the usage text, but the first is an error (status
// 2, error stream) and the second a success (status 0, standard output).
TEST(CommandLine, versionHelpAndUnknownCommands)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
        // Only the beginnings of the two texts. An empty string matches any text, so it demands
        // nothing of that stream.
        std::string outStart, errStart;
    };
    const std::vector<Case> cases = {
        { { "--version" }, 0, std::string("unfogwinder-cli ") + build::kVersion + "\n", "" },
        { { "--help" }, 0, "Usage: unfogwinder-cli COMMAND", "" },
        { {}, 2, "", "Usage: unfogwinder-cli COMMAND" },
        { { "encrypt" }, 2, "", "unfogwinder-cli: unknown command 'encrypt'" },
        { { "decrypt" }, 2, "", "unfogwinder-cli: missing FILE argument for 'decrypt'\n" },
        { { "decrypt", "--help" }, 0, "Usage: unfogwinder-cli decrypt", "" },
        { { "info", "--nope" }, 2, "", "unfogwinder-cli: unknown option '--nope' for 'info'\n" },
        { { "--version", "extra" }, 2, "", "unfogwinder-cli: '--version' takes no arguments\n" },
        { { "-V", "--help" }, 2, "", "unfogwinder-cli: '-V' takes no arguments\n" },
        { { "list" }, 2, "", "unfogwinder-cli: missing FILE argument for 'list'\n" },
        { { "list", "--help" }, 0, "Usage: unfogwinder-cli list", "" },
    };
    for (const Case& testCase : cases) {
        Captured captured;
        EXPECT_EQ(CommandLine::run(testCase.arguments, captured.io), testCase.status);
        // Searching backwards from position 0 can match only at the very start, so the result is 0
        // for a text with this prefix and npos otherwise.
        EXPECT_EQ(captured.out.str().rfind(testCase.outStart, 0), 0u) << captured.out.str();
        EXPECT_EQ(captured.err.str().rfind(testCase.errStart, 0), 0u) << captured.err.str();
    }
}

TEST(DecryptCommand, refusesAnythingButFogwoundFilesBeforeAskingForAPassword)
{
    ScratchHome home;
    test::TemporaryDirectory folder;
    // The ending is compared with its case: a.FOGWOUND is refused just like d.txt.
    for (const char* name : { "a.FOGWOUND", "d.txt" }) {
        std::ofstream(folder / name) << std::string(64, 'x');
    }
    // A folder whose name contains the ending without finishing on it.
    std::filesystem::create_directory(folder / "e.fogwound.d");
    const std::vector<std::vector<std::string>> cases = {
        { (folder / "a.FOGWOUND").string() },
        { (folder / "d.txt").string() },
        { (folder / "a.FOGWOUND").string(), (folder / "d.txt").string(), (folder / "e.fogwound.d").string() },
    };
    // With several bad files the command does not stop at the first one. The third case expects
    // three lines, in the order of the arguments.
    for (const auto& files : cases) {
        Captured captured; // no password source at all: it is never needed
        std::vector<std::string> arguments = { "decrypt" };
        arguments.insert(arguments.end(), files.begin(), files.end());
        EXPECT_EQ(CommandLine::run(arguments, captured.io), kExitBadInput);
        // One line for each file, naming it.
        std::string expected;
        for (const std::string& file : files) {
            expected += "unfogwinder-cli: " + file + ": " + kEncryptionNotSupportedText + "\n";
        }
        EXPECT_EQ(captured.err.str(), expected);
        EXPECT_EQ(captured.out.str(), "");
    }
}

// Runs `decrypt OPTIONS --password-stdin -o DESTINATION` on the example, its
// password on the command's input.
int decryptTheExample(
    const std::vector<std::string>& options, const std::filesystem::path& destination, Captured& captured)
{
    // Returns -1, which is none of the statuses the callers expect, when the pipe cannot be made
    // or the password is not written in full.
    int fds[2];
    if (::pipe(fds) != 0) {
        return -1;
    }
    const std::string password = "fogwinder-example\n";
    // The password is written before the command starts, with no second thread. That works because
    // its 18 bytes fit into the pipe's buffer; closing the writing end then gives the reader an
    // end of input.
    const bool written = ::write(fds[1], password.data(), password.size()) == static_cast<ssize_t>(password.size());
    ::close(fds[1]);
    // The descriptor is closed again before this function returns but its number stays in
    // captured.io, so the same Captured must not be used for another run.
    captured.io.inputFd = fds[0];
    std::vector<std::string> arguments = { "decrypt" };
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(),
        { "--password-stdin", "-o", destination.string(), std::string(UFW_SOURCE_DIR) + "/examples/hello.fogwound" });
    const int status = written ? CommandLine::run(arguments, captured.io) : -1;
    ::close(fds[0]);
    return status;
}

TEST(DecryptCommand, decryptsTheExampleWithThePasswordFromItsInput)
{
    ScratchHome home;
    test::TemporaryDirectory destination;
    Captured captured;
    const int status = decryptTheExample({}, destination.path(), captured);
    EXPECT_EQ(status, 0) << captured.err.str();
    // Standard output carries just the path of the folder that was made, named after the example
    // without its ending.
    EXPECT_EQ(captured.out.str(), (destination / "hello").string() + "\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(destination / "hello" / "hello.txt"));
}

TEST(DecryptCommand, takesAWriterCountFromOneToSixtyFour)
{
    ScratchHome home;
    const std::string example = std::string(UFW_SOURCE_DIR) + "/examples/hello.fogwound";
    // 0 and 65 lie just outside the range. The others show that the whole word has to be a number:
    // trailing letters, a leading space and an empty word are refused.
    for (const char* bad : { "0", "65", "-1", "4x", " 4", "", "four" }) {
        Captured captured; // refused before any password is asked for
        EXPECT_EQ(CommandLine::run({ "decrypt", "--jobs", bad, example }, captured.io), kExitUsage) << bad;
        EXPECT_NE(captured.err.str().find("option '--jobs' requires a number from 1 to 64"), std::string::npos)
            << captured.err.str();
    }
    // Both ends of the range and a value between them. Each run gets an empty destination, so a
    // file left by an earlier count cannot make a later one pass.
    for (const char* good : { "1", "3", "64" }) {
        test::TemporaryDirectory destination;
        Captured captured;
        const int status = decryptTheExample({ "-j", good }, destination.path(), captured);
        EXPECT_EQ(status, 0) << good << ": " << captured.err.str();
        EXPECT_TRUE(std::filesystem::is_regular_file(destination / "hello" / "hello.txt")) << good;
    }
}

// Passing no new action makes sigaction() a mere query, so polling this changes nothing. It turns
// true once SIGINT has a handler that is neither the default nor "ignore".
bool interruptHandlerInstalled()
{
    struct sigaction current { };
    return ::sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler != SIG_DFL
        && current.sa_handler != SIG_IGN;
}

TEST(DecryptCommand, anInterruptBeforeTheJobOrDuringKeyDerivationLeavesTheDestinationAsItWas)
{
    // The password arrives and SIGINT follows at once: the job starts (or is
    // deriving its key) with the flag already raised. Nothing re-raises it: the
    // job must honour it as it found it.
    ScratchHome home;
    test::TemporaryDirectory destination;
    // Stands for the user's own files, which have to survive the interrupted job.
    std::ofstream(destination / "existing.txt") << "keep me";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Runs beside the command, which is blocked reading the pipe on the main thread until the
    // password comes.
    std::thread interrupter([writeEnd = fds[1]] {
        // The signal must not be sent before the handler is in place: the default action of SIGINT
        // would end the whole test process.
        EXPECT_TRUE(test::waitUntil(interruptHandlerInstalled));
        const std::string password = "fogwinder-example\n";
        (void)::write(writeEnd, password.data(), password.size());
        ::close(writeEnd);
        ::kill(::getpid(), SIGINT);
    });
    Captured captured;
    captured.io.inputFd = fds[0];
    const int status = CommandLine::run({ "decrypt", "--password-stdin", "-o", destination.string(),
                                            std::string(UFW_SOURCE_DIR) + "/examples/hello.fogwound" },
        captured.io);
    // Joined before the flag is reset; otherwise the signal could arrive after the reset and leave
    // the flag raised.
    interrupter.join();
    ::close(fds[0]);
    // The flag belongs to the process and not to one run, so without this a later test would start
    // out interrupted.
    InterruptGuard::reset();
    EXPECT_EQ(status, kExitInterrupted) << captured.err.str();
    EXPECT_EQ(captured.err.str(), "unfogwinder-cli: Interrupted\n");
    EXPECT_EQ(captured.out.str(), "");
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(destination.path())) {
        names.push_back(item.path().filename().string());
    }
    // Nothing but the earlier file may be there: neither a result nor a working folder.
    EXPECT_EQ(names, std::vector<std::string> { "existing.txt" });
}

TEST(DecryptCommand, removesWhatDeadJobsLeftBehindBeforeItStarts)
{
    ScratchHome home;
    test::TemporaryDirectory destination;
    // The working folder of a job that never finished, with a file in it, so that removing it has
    // to be recursive.
    const auto leftover = destination / ".unfogwinder-Ab12Cd";
    std::filesystem::create_directory(leftover);
    std::ofstream(leftover / "partial.bin") << "half a file";

    // A process that has ended: a child that exited and was reaped.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which skips exit handlers and stream flushing; it must not
    // go on to run the tests a second time.
    if (child == 0) {
        ::_exit(0);
    }
    // Reaping matters: until it is waited for, an ended child remains as a zombie and its process
    // number still exists.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    // Starts from the description of this process and replaces the number alone, so the entry
    // names an owner that is no longer running.
    JobJournal::Owner dead = JobJournal::currentProcess();
    dead.pid = child;
    const JobJournal::Entry entry = JobJournal::record(leftover.string(), dead);
    ASSERT_TRUE(entry.isRecorded());

    Captured captured;
    // The file is missing on purpose. The run ends with that error before it needs a password, and
    // the leftover still has to be gone, so the clean-up does not depend on a successful job.
    const std::string missing = (destination / "missing.fogwound").string();
    EXPECT_EQ(CommandLine::run({ "decrypt", "--password-stdin", missing }, captured.io), kExitBadInput);
    EXPECT_EQ(captured.err.str(), "unfogwinder-cli: " + missing + ": File does not exist\n");
    EXPECT_FALSE(std::filesystem::exists(leftover));
}

} // namespace
} // namespace ufw::cli

#include "CommandLine.h"
#include "ExitStatus.h"
#include "QSettingsStore.h"
#include "SettingsStore.h"

#include <exception>
#include <iostream>

#include <unistd.h>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    ufw::cli::CommandIo io { std::cout, std::cerr, STDIN_FILENO, ::isatty(STDERR_FILENO) == 1 };
    try {
        // The user's settings, as the tray application reads them (the regular-usage
        // switch); the job itself takes what it is to do from the command's options.
        ufw::setStandardSettings(ufw::openUserSettingsStore());
        return ufw::cli::CommandLine::run(arguments, io);
    } catch (const std::exception&) {
        // The job boundary already turns the job's own exceptions into failure texts.
        std::cerr << ufw::cli::kProgramName << ": Unknown error\n";
        return ufw::cli::kExitJobFailed;
    }
}

#include "CommandLine.h"

#include <iostream>

#include <unistd.h>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    ufw::cli::CommandIo io{std::cout, std::cerr, STDIN_FILENO, ::isatty(STDERR_FILENO) == 1};
    return ufw::cli::CommandLine::run(arguments, io);
}

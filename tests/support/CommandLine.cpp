#include "CommandLine.h"

#include <cstdio>
#include <memory>
#include <sys/wait.h>

namespace ufw::test {

CommandResult runCommandLine(const std::string& commandLine)
{
    CommandResult result;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(commandLine.c_str(), "r"), pclose);
    if (!pipe) {
        return result;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) {
        result.output.append(buffer, n);
    }
    const int status = pclose(pipe.release());
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string shellQuoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

} // namespace ufw::test

#pragma once

#include <stdexcept>
#include <string>

namespace ufw {

// Raised by a failed internal-consistency check: a programming error, never a
// user-visible outcome. Job boundaries catch it, log it and report "Unknown error".
class InternalInconsistency : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Logs "*** Assertion failure in <function>, <file>:<line>: <description>" and throws.
[[noreturn]] void handleAssertionFailure(
    const char* function, const char* file, int line, const std::string& description);

} // namespace ufw

// Checks stay in release builds.
#define UFW_CHECK(condition, description)                                                                              \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            ::ufw::handleAssertionFailure(__func__, __FILE__, __LINE__, (description));                                \
        }                                                                                                              \
    } while (false)

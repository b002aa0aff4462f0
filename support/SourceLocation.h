#pragma once

// Where in the source something happened, for log records that name the function.
// std::source_location where the standard library has it; clang 14 over
// libstdc++ 12 (the fuzzers, clang-tidy) lacks it, and there the compiler's
// builtins give the function's plain name, file and line.

#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace ufw {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
class SourceLocation {
public:
    [[nodiscard]] static constexpr SourceLocation current(const char* function = __builtin_FUNCTION(),
        const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) noexcept
    {
        SourceLocation location;
        location._function = function;
        location._file = file;
        location._line = line;
        return location;
    }
    [[nodiscard]] constexpr const char* function_name() const noexcept { return _function; }
    [[nodiscard]] constexpr const char* file_name() const noexcept { return _file; }
    [[nodiscard]] constexpr unsigned line() const noexcept { return _line; }

private:
    const char* _function = "";
    const char* _file = "";
    unsigned _line = 0;
};
#endif

} // namespace ufw

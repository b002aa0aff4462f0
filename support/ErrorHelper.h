#pragma once

#include "PlatformError.h"
#include "SourceLocation.h"

#include <string>
#include <string_view>

namespace ufw {

class ErrorHelper {
public:
    ErrorHelper() = delete;

    // "==Error. Class: <className>. Selector: <selector>. Description: <description>=="
    static void logErrorInObject(std::string_view className, std::string_view selector, std::string_view description);

    // The same record for the function at `where`: its class (or, for a free
    // function, the file it lives in) and its name.
    static void logErrorAt(const SourceLocation& where, std::string_view description);

    // The class and the function name of a compiler-given function signature
    // ("bool ufw::Extracter::run(int)" gives "Extracter" and "run").
    struct FunctionName {
        std::string className;
        std::string selector;
    };
    [[nodiscard]] static FunctionName functionNameAt(const SourceLocation& where);
    [[nodiscard]] static FunctionName functionNameFrom(std::string_view signature, std::string_view file);

    // The ten-line dump of a platform error; an absent error prints "(null)" values.
    static void logError(const PlatformError* error, std::string_view description);
};

} // namespace ufw

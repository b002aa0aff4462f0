#pragma once

#include "PlatformError.h"

#include <string_view>

namespace ufw {

class ErrorHelper {
public:
    ErrorHelper() = delete;

    // "==Error. Class: <className>. Selector: <selector>. Description: <description>=="
    static void logErrorInObject(std::string_view className, std::string_view selector, std::string_view description);

    // The ten-line dump of a platform error; an absent error prints "(null)" values.
    static void logError(const PlatformError* error, std::string_view description);
};

} // namespace ufw

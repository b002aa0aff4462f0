#include "ErrorHelper.h"

#include "Log.h"

#include <fmt/ranges.h>

namespace ufw {
namespace {

constexpr std::string_view kNull = "(null)";
constexpr std::string_view kRule = "--------------------";

std::string orNull(const std::optional<std::string>& text)
{
    return text ? *text : std::string(kNull);
}

} // namespace

void ErrorHelper::logErrorInObject(std::string_view className, std::string_view selector, std::string_view description)
{
    nsLog("==Error. Class: {}. Selector: {}. Description: {}==", className, selector, description);
}

void ErrorHelper::logError(const PlatformError* error, std::string_view description)
{
    nsLog("{}", kRule);
    if (error == nullptr) {
        nsLog("An error occurred. Error domain: {}. Error code: {}.", kNull, 0);
        nsLog("Log description: {}", description);
        nsLog("Error: {}", kNull);
        nsLog("Error userInfo: {}", kNull);
        nsLog("Localized description: {}", kNull);
        nsLog("Localized failure reason: {}", kNull);
        nsLog("Localized recovery suggestion: {}", kNull);
        nsLog("Localized recovery options: {}", kNull);
    } else {
        nsLog("An error occurred. Error domain: {}. Error code: {}.", error->domain, error->code);
        nsLog("Log description: {}", description);
        nsLog("Error: {}", error->description);
        nsLog("Error userInfo: {}", error->userInfo);
        nsLog("Localized description: {}", orNull(error->localizedDescription));
        nsLog("Localized failure reason: {}", orNull(error->localizedFailureReason));
        // No error here carries recovery advice; the lines keep the record's ten-line format.
        nsLog("Localized recovery suggestion: {}", kNull);
        nsLog("Localized recovery options: {}", kNull);
    }
    nsLog("{}", kRule);
}

} // namespace ufw

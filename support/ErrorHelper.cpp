/*
 * Writes error records to the log in fixed text formats. One kind is a single line naming a class
 * and a function; when only a source location is known, both names are parsed out of the function
 * signature, with the file name standing in where no class is found. The other kind dumps a
 * platform error over several lines framed by rules.
 */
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

// A namespace rather than a class: the project's namespaces are lower case.
bool isNamespace(std::string_view component)
{
    // An empty component or one starting with a brace, as in "{anonymous}", counts as a namespace
    // too. A class with a lower case name would also be taken for one, and its records would carry
    // the file name instead.
    return component.empty() || component.front() == '{' || (component.front() >= 'a' && component.front() <= 'z');
}

std::string fileStem(std::string_view file)
{
    // Cuts at the first dot of the last path component: "src/Tools.test.cpp" gives "Tools".
    const auto slash = file.rfind('/');
    std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
    return std::string(name.substr(0, name.find('.')));
}

} // namespace

ErrorHelper::FunctionName ErrorHelper::functionNameAt(const SourceLocation& where)
{
    return functionNameFrom(where.function_name(), where.file_name());
}

ErrorHelper::FunctionName ErrorHelper::functionNameFrom(std::string_view signature, std::string_view file)
{
    // The qualified name ends at the parameter list and starts after the return
    // type: the last space outside template brackets before it.
    const auto open = signature.find('(');
    // Without a parenthesis the position is npos, and the whole signature is kept.
    std::string_view qualified = signature.substr(0, open);
    int depth = 0;
    // Runs from right to left, so a closing bracket raises the depth and an opening one lowers it.
    // In "void Box<int, long>::put(int)" the space after the comma is at depth 1 and is passed
    // over; the one after "void" ends the scan, leaving "Box<int, long>::put".
    for (std::size_t i = qualified.size(); i-- > 0;) {
        const char c = qualified[i];
        if (c == '>') {
            ++depth;
        } else if (c == '<') {
            --depth;
        } else if (c == ' ' && depth == 0) {
            qualified = qualified.substr(i + 1);
            break;
        }
    }
    FunctionName name;
    const auto lastColons = qualified.rfind("::");
    if (lastColons == std::string_view::npos) {
        name.selector = std::string(qualified);
    } else {
        name.selector = std::string(qualified.substr(lastColons + 2));
        const std::string_view scope = qualified.substr(0, lastColons);
        // Only the innermost scope can be the class: "ufw::Extracter::run" gives the owner
        // "Extracter".
        const auto scopeColons = scope.rfind("::");
        const std::string_view owner = scopeColons == std::string_view::npos ? scope : scope.substr(scopeColons + 2);
        if (!isNamespace(owner)) {
            name.className = std::string(owner);
        }
    }
    // Reached with an empty name by functions without a scope and by those directly in a
    // namespace: "ufw::count" in "src/Tools.cpp" is logged under "Tools".
    if (name.className.empty()) {
        name.className = fileStem(file);
    }
    return name;
}

void ErrorHelper::logErrorAt(const SourceLocation& where, std::string_view description)
{
    const FunctionName name = functionNameAt(where);
    logErrorInObject(name.className, name.selector, description);
}

void ErrorHelper::logErrorInObject(std::string_view className, std::string_view selector, std::string_view description)
{
    nsLog("==Error. Class: {}. Selector: {}. Description: {}==", className, selector, description);
}

void ErrorHelper::logError(const PlatformError* error, std::string_view description)
{
    nsLog("{}", kRule);
    // Both branches write the same eight lines in the same order, so a record keeps its shape with
    // or without an error; keep them in step.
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

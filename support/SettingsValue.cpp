/*
 * Turns a stored value into a boolean or into readable text. boolValue() tries the boolean, number
 * and text alternatives in turn; dates, bytes, lists and maps fall through to false. description()
 * visits the alternative held, and lists and maps call it again on their elements, so nested
 * values render recursively.
 */
#include "SettingsValue.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace ufw {

bool SettingsValue::boolValue() const
{
    if (const auto* b = get<bool>()) {
        return *b;
    }
    if (const auto* i = get<std::int64_t>()) {
        return *i != 0;
    }
    if (const auto* d = get<double>()) {
        return *d != 0.0;
    }
    if (const auto* s = get<std::string>()) {
        // Leading white space is skipped, as the platform's conversion does.
        const auto first = s->find_first_not_of(" \t\n");
        // Empty or all-blank text has no first character to judge.
        if (first == std::string::npos) {
            return false;
        }
        const char c = (*s)[first];
        // One character decides: "10" and "yes" are true, while "01", "-1" and "on" are false.
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    return false;
}

std::string SettingsValue::description() const
{
    struct Visitor {
        std::string operator()(bool b) const { return b ? "1" : "0"; }
        std::string operator()(std::int64_t i) const { return fmt::format("{}", i); }
        std::string operator()(double d) const { return fmt::format("{}", d); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const SettingsDate& d) const
        {
            // Casting to whole seconds keeps fractions out of the text; the system clock counts in
            // UTC, hence the fixed offset.
            return fmt::format("{:%Y-%m-%d %H:%M:%S} +0000", std::chrono::time_point_cast<std::chrono::seconds>(d));
        }
        std::string operator()(const SettingsBytes& b) const
        {
            std::string out = "{length = " + std::to_string(b.size()) + ", bytes = 0x";
            // Long data is cut: 40 bytes show length = 40, then 64 hex digits and the dots.
            for (std::size_t i = 0; i < b.size() && i < 32; ++i) {
                out += fmt::format("{:02x}", b[i]);
            }
            if (b.size() > 32) {
                out += "...";
            }
            return out + "}";
        }
        std::string operator()(const SettingsList& l) const
        {
            std::string out = "(";
            for (std::size_t i = 0; i < l.size(); ++i) {
                out += (i ? ", " : "") + l[i].description();
            }
            return out + ")";
        }
        std::string operator()(const SettingsMap& m) const
        {
            std::string out = "{";
            bool first = true;
            for (const auto& [key, v] : m) {
                out += (first ? "" : "; ") + key + " = " + v.description();
                first = false;
            }
            return out + "}";
        }
    };
    return std::visit(Visitor {}, value);
}

} // namespace ufw

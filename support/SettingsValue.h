#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ufw {

struct SettingsValue;
using SettingsList = std::vector<SettingsValue>;
using SettingsMap = std::map<std::string, SettingsValue>;
using SettingsDate = std::chrono::system_clock::time_point;
using SettingsBytes = std::vector<std::uint8_t>;

// One property-list value of the settings store: booleans, numbers, strings,
// dates, binary data, and lists and maps of these.
struct SettingsValue {
    using Storage
        = std::variant<bool, std::int64_t, double, std::string, SettingsDate, SettingsBytes, SettingsList, SettingsMap>;
    Storage value;

    SettingsValue()
        : value(false)
    { }
    SettingsValue(bool b)
        : value(b)
    { }
    SettingsValue(int i)
        : value(static_cast<std::int64_t>(i))
    { }
    SettingsValue(std::int64_t i)
        : value(i)
    { }
    SettingsValue(double d)
        : value(d)
    { }
    SettingsValue(std::string s)
        : value(std::move(s))
    { }
    SettingsValue(const char* s)
        : value(std::string(s))
    { }
    SettingsValue(SettingsDate d)
        : value(d)
    { }
    SettingsValue(SettingsBytes b)
        : value(std::move(b))
    { }
    SettingsValue(SettingsList l)
        : value(std::move(l))
    { }
    SettingsValue(SettingsMap m)
        : value(std::move(m))
    { }

    template <typename T> [[nodiscard]] bool is() const { return std::holds_alternative<T>(value); }
    template <typename T> [[nodiscard]] const T* get() const { return std::get_if<T>(&value); }

    // The store's own boolean conversion: numbers are true when non-zero; text is
    // true when it begins with Y, y, T, t or a digit 1-9; anything else is false.
    [[nodiscard]] bool boolValue() const;

    // Readable rendering for `defaults read` and log lines.
    [[nodiscard]] std::string description() const;

    friend bool operator==(const SettingsValue&, const SettingsValue&) = default;
};

} // namespace ufw

#pragma once

#include "SettingsValue.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ufw {

// The per-user settings store (the application's user defaults). Safe to use from
// any thread. Implementations: an in-memory store (tests, scratch use) and the
// QSettings file backend of the application and the command line.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    [[nodiscard]] virtual std::optional<SettingsValue> object(const std::string& key) const = 0;
    virtual void setObject(const std::string& key, const SettingsValue& value) = 0;
    virtual void removeObject(const std::string& key) = 0;
    [[nodiscard]] virtual std::vector<std::string> keys() const = 0;
    // Makes memory and disk agree (reads what others wrote, writes what we changed).
    virtual void synchronize() = 0;

    // Typed reads with the store's conversions: a value of another type reads as absent.
    [[nodiscard]] std::optional<SettingsList> arrayForKey(const std::string& key) const;
    [[nodiscard]] std::optional<SettingsMap> dictionaryForKey(const std::string& key) const;
    [[nodiscard]] bool boolForKey(const std::string& key) const; // absent reads as false
    void setBool(const std::string& key, bool value) { setObject(key, SettingsValue(value)); }
};

// The process-wide store that the helpers read and write at each call. Until one
// is installed an in-memory store is used.
[[nodiscard]] SettingsStore& standardSettings();
void setStandardSettings(std::shared_ptr<SettingsStore> store);

} // namespace ufw

/*
 * Implements the typed reads shared by the settings stores, the process-wide store and the
 * in-memory one. The typed reads go through the virtual object(), so they work the same on
 * whichever backend is installed. One mutex guards the choice of installed store, while each
 * in-memory store locks its own values.
 */
#include "SettingsStore.h"

#include "InMemorySettingsStore.h"

#include <atomic>

namespace ufw {

std::optional<SettingsList> SettingsStore::arrayForKey(const std::string& key) const
{
    auto value = object(key);
    if (!value || !value->is<SettingsList>()) {
        return std::nullopt;
    }
    return *value->get<SettingsList>();
}

std::optional<SettingsMap> SettingsStore::dictionaryForKey(const std::string& key) const
{
    auto value = object(key);
    if (!value || !value->is<SettingsMap>()) {
        return std::nullopt;
    }
    return *value->get<SettingsMap>();
}

bool SettingsStore::boolForKey(const std::string& key) const
{
    const auto value = object(key);
    return value && value->boolValue();
}

namespace {

std::shared_ptr<SettingsStore>& installedStore()
{
    // Built on the first call, so a caller that runs before setStandardSettings() still finds a
    // store.
    static std::shared_ptr<SettingsStore> store = std::make_shared<InMemorySettingsStore>();
    return store;
}

std::mutex& installMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

SettingsStore& standardSettings()
{
    std::lock_guard lock(installMutex());
    return *installedStore();
}

void setStandardSettings(std::shared_ptr<SettingsStore> store)
{
    std::lock_guard lock(installMutex());
    // A null argument installs a fresh, empty in-memory store, so the pointer that
    // standardSettings() dereferences is not null.
    installedStore() = store ? std::move(store) : std::make_shared<InMemorySettingsStore>();
}

std::optional<SettingsValue> InMemorySettingsStore::object(const std::string& key) const
{
    std::lock_guard lock(_mutex);
    const auto it = _values.find(key);
    if (it == _values.end()) {
        return std::nullopt;
    }
    // Returns a copy made under the lock, so a later setObject() or removeObject() does not affect
    // what the caller holds.
    return it->second;
}

void InMemorySettingsStore::setObject(const std::string& key, const SettingsValue& value)
{
    std::lock_guard lock(_mutex);
    _values[key] = value;
}

void InMemorySettingsStore::removeObject(const std::string& key)
{
    std::lock_guard lock(_mutex);
    _values.erase(key);
}

std::vector<std::string> InMemorySettingsStore::keys() const
{
    std::lock_guard lock(_mutex);
    std::vector<std::string> result;
    for (const auto& entry : _values) {
        result.push_back(entry.first);
    }
    return result;
}

} // namespace ufw

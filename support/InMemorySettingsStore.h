/*
 * Keeps settings in a map for the life of the object; the mutex is mutable so const reads can lock
 * it too, and synchronize() has nothing to flush.
 */
#pragma once

#include "SettingsStore.h"

#include <map>
#include <mutex>

namespace ufw {

class InMemorySettingsStore final : public SettingsStore {
public:
    [[nodiscard]] std::optional<SettingsValue> object(const std::string& key) const override;
    void setObject(const std::string& key, const SettingsValue& value) override;
    void removeObject(const std::string& key) override;
    [[nodiscard]] std::vector<std::string> keys() const override;
    void synchronize() override { }

private:
    mutable std::mutex _mutex;
    std::map<std::string, SettingsValue> _values;
};

} // namespace ufw

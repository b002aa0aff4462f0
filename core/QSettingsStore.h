#pragma once

#include "SettingsStore.h"

#include <memory>
#include <mutex>
#include <string>

class QSettings;

namespace ufw {

// The settings store of the application and the command line: an INI file read
// and written through QSettings. Values keep their types: booleans, integers,
// doubles, strings, dates (UTC), binary data, lists and maps. Scalars are stored
// as plain text so the file can be edited by hand; text that reads as true/false,
// an integer or a decimal number is read as that value. Every write reaches the
// disk at once; a change made to the file by another process is picked up at the
// next read. Safe to use from any thread.
class QSettingsStore final : public SettingsStore {
public:
    explicit QSettingsStore(std::string filePath);
    ~QSettingsStore() override;
    QSettingsStore(const QSettingsStore&) = delete;
    QSettingsStore& operator=(const QSettingsStore&) = delete;

    [[nodiscard]] std::optional<SettingsValue> object(const std::string& key) const override;
    void setObject(const std::string& key, const SettingsValue& value) override;
    void removeObject(const std::string& key) override;
    [[nodiscard]] std::vector<std::string> keys() const override;
    void synchronize() override;

    [[nodiscard]] const std::string& filePath() const { return _filePath; }

private:
    struct DiskStamp {
        long long seconds = -1;
        long long nanoseconds = -1;
        long long size = -1;
        unsigned long long inode = 0;
        friend bool operator==(const DiskStamp&, const DiskStamp&) = default;
    };
    [[nodiscard]] DiskStamp currentDiskStamp() const;
    void syncLocked() const;
    void refreshIfChangedOnDiskLocked() const;

    std::string _filePath;
    mutable std::mutex _mutex;
    std::unique_ptr<QSettings> _settings;
    mutable DiskStamp _lastSeen;
};

// $XDG_CONFIG_HOME/unfogwinder/unfogwinder.conf (XDG_CONFIG_HOME defaults to ~/.config).
[[nodiscard]] std::string userSettingsFilePath();
// The user's settings store at userSettingsFilePath().
[[nodiscard]] std::shared_ptr<SettingsStore> openUserSettingsStore();

} // namespace ufw

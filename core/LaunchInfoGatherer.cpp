#include "LaunchInfoGatherer.h"

#include "AutomaticDeletionHelper.h"
#include "BuildInfo.h"
#include "SettingsStore.h"

namespace ufw {

void LaunchInfoGatherer::recordLaunchOfThisVersionIfItHasNotBeenRecordedAlready()
{
    recordLaunchOfVersionIfItHasNotBeenRecordedAlready(build::kVersion);
}

std::optional<SettingsDate> LaunchInfoGatherer::firstLaunchDateOfCurrentVersion()
{
    return firstLaunchDateOfVersion(build::kVersion);
}

void LaunchInfoGatherer::recordLaunchOfVersionIfItHasNotBeenRecordedAlready(const std::string& version)
{
    if (version.empty()) {
        return;
    }
    auto& settings = standardSettings();
    settings.synchronize();
    SettingsMap launches = settings.dictionaryForKey(kLaunchInformationUserDefault).value_or(SettingsMap {});
    if (launches.find(version) == launches.end()) {
        launches.emplace(version, SettingsValue(std::chrono::system_clock::now()));
    }
    settings.setObject(kLaunchInformationUserDefault, launches);
}

std::optional<SettingsDate> LaunchInfoGatherer::firstLaunchDateOfVersion(const std::string& version)
{
    if (version.empty()) {
        return std::nullopt;
    }
    auto& settings = standardSettings();
    settings.synchronize();
    const auto launches = settings.dictionaryForKey(kLaunchInformationUserDefault);
    if (!launches) {
        return std::nullopt;
    }
    const auto entry = launches->find(version);
    if (entry == launches->end() || !entry->second.is<SettingsDate>()) {
        return std::nullopt;
    }
    return *entry->second.get<SettingsDate>();
}

} // namespace ufw

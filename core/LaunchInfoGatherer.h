#pragma once

#include "SettingsValue.h"

#include <optional>
#include <string>

namespace ufw {

// The date of the first launch of each version (OvLaunchInformationUserDefault:
// version string to date; entries of earlier versions are kept).
class LaunchInfoGatherer {
public:
    LaunchInfoGatherer() = delete;

    // Called first thing when the application has finished launching.
    static void recordLaunchOfThisVersionIfItHasNotBeenRecordedAlready();
    // The stored date for the running version, or nullopt.
    [[nodiscard]] static std::optional<SettingsDate> firstLaunchDateOfCurrentVersion();

    // The same for a given version string (the running one is the project's version);
    // an empty version does nothing and has no date.
    static void recordLaunchOfVersionIfItHasNotBeenRecordedAlready(const std::string& version);
    [[nodiscard]] static std::optional<SettingsDate> firstLaunchDateOfVersion(const std::string& version);
};

} // namespace ufw

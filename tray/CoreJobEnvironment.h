#pragma once

#include "StatusItemPlatform.h"

namespace ufw {

// The controller's jobs and settings over the real core: TopLevelProcessor,
// BookmarkHelper, AlwaysAskHelper, UsageGatherer and the standard settings store.
class CoreJobEnvironment final : public JobEnvironment {
public:
    [[nodiscard]] std::unique_ptr<DecryptionJob> createJob(
        const std::vector<std::string>& paths, std::string* failureString) override;
    [[nodiscard]] std::optional<std::string> findUrlThatGivesAccessToFolder(const std::string& folder) override;
    [[nodiscard]] bool alwaysAsk() override;
    [[nodiscard]] bool canWriteIntoFolder(const std::string& folder) override;
    void recordDecryption() override;
    void synchronizeSettings() override;
};

} // namespace ufw

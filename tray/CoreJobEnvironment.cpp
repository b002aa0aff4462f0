#include "CoreJobEnvironment.h"

#include "AlwaysAskHelper.h"
#include "BookmarkHelper.h"
#include "FolderUrl.h"
#include "SettingsStore.h"
#include "TopLevelProcessor.h"
#include "UsageGatherer.h"

namespace ufw {

namespace {

class TopLevelJob final : public DecryptionJob {
public:
    explicit TopLevelJob(std::unique_ptr<TopLevelProcessor> processor)
        : _processor(std::move(processor))
    { }

    const std::vector<std::string>& paths() const override { return _processor->paths(); }
    const std::string& commonFolder() const override { return _processor->commonFolder(); }
    std::int32_t direction() const override { return _processor->direction(); }
    void setResultFolder(const std::string& folder) override { _processor->setResultFolder(folder); }
    bool performProcessing(const SecureBytes& password, const PercentageBlock& percentageBlock,
        std::string* failureString, std::atomic<bool>* cancelProgress) override
    {
        return _processor->performProcessing(password, percentageBlock, failureString, cancelProgress);
    }
    std::optional<std::string> resultPath() const override { return _processor->resultPath(); }
    PasswordVerdict checkPassword(const SecureBytes& password) const override
    {
        return _processor->checkPassword(password);
    }

private:
    std::unique_ptr<TopLevelProcessor> _processor;
};

} // namespace

std::unique_ptr<DecryptionJob> CoreJobEnvironment::createJob(
    const std::vector<std::string>& paths, std::string* failureString)
{
    auto processor = TopLevelProcessor::create(paths, failureString);
    if (!processor) {
        return nullptr;
    }
    return std::make_unique<TopLevelJob>(std::move(processor));
}

// A granted folder's "URL" is its path: access on this platform needs no grant, but
// the calls still bracket the job.
std::optional<std::string> CoreJobEnvironment::findUrlThatGivesAccessToFolder(const std::string& folder)
{
    const auto url = BookmarkHelper::findUrlThatGivesAccessToFolder(folder);
    if (!url) {
        return std::nullopt;
    }
    return url->path();
}

bool CoreJobEnvironment::alwaysAsk()
{
    return AlwaysAskHelper::alwaysAsk();
}

void CoreJobEnvironment::recordDecryption()
{
    UsageGatherer::recordDecryption();
}

void CoreJobEnvironment::synchronizeSettings()
{
    standardSettings().synchronize();
}

} // namespace ufw

#include "CoreJobEnvironment.h"

#include "AlwaysAskHelper.h"
#include "AutomaticDeletionHelper.h"
#include "BookmarkHelper.h"
#include "FileManagerExtensions.h"
#include "FolderUrl.h"
#include "SettingsStore.h"
#include "TopLevelProcessor.h"
#include "UsageGatherer.h"

namespace ufw {

namespace {

// What the preferences say becomes of the encrypted file after a decryption.
AfterSuccess afterSuccessFromSettings()
{
    if (!AutomaticDeletionHelper::deleteAfterDecryption()) {
        return AfterSuccess::keep;
    }
    return AutomaticDeletionHelper::moveToTrashAfterDecryption() ? AfterSuccess::moveToTrash : AfterSuccess::remove;
}

class TopLevelJob final : public DecryptionJob {
public:
    explicit TopLevelJob(std::unique_ptr<TopLevelProcessor> processor)
        : _processor(std::move(processor))
        , _request(_processor->request())
    { }

    const std::vector<std::string>& paths() const override { return _processor->paths(); }
    const std::string& commonFolder() const override { return _processor->commonFolder(); }
    std::int32_t direction() const override { return _processor->direction(); }
    void setResultFolder(const std::string& folder) override { _request.destination = folder; }
    JobResult performProcessing(
        const SecureBytes& password, const PercentageBlock& percentageBlock, const CancelToken& cancel) override
    {
        JobRequest request = _request;
        request.afterSuccess = afterSuccessFromSettings();
        return _processor->performProcessing(request, password, percentageBlock, cancel);
    }
    PasswordVerdict checkPassword(const SecureBytes& password) const override
    {
        return _processor->checkPassword(password);
    }

private:
    std::unique_ptr<TopLevelProcessor> _processor;
    JobRequest _request; // set on the GUI thread before the run starts
};

} // namespace

std::unique_ptr<DecryptionJob> CoreJobEnvironment::createJob(
    const std::vector<std::string>& paths, std::string* failureString)
{
    auto processor = TopLevelProcessor::create(paths);
    if (!processor) {
        *failureString = failureText(processor.error());
        return nullptr;
    }
    return std::make_unique<TopLevelJob>(std::move(processor).value());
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

// The job's own check of the destination, asked before there is a job.
bool CoreJobEnvironment::canWriteIntoFolder(const std::string& folder)
{
    return fm::isWritable(folder);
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

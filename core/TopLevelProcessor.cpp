#include "TopLevelProcessor.h"

#include "ConsoleLoggingHelper.h"
#include "DecryptionTopLevelProcessor.h"
#include "ErrorHelper.h"
#include "FileManagerExtensions.h"
#include "InternalInconsistency.h"
#include "Log.h"
#include "PathExtensions.h"

#include <exception>

namespace ufw {
namespace {

constexpr std::string_view kClassName = "TopLevelProcessor";
constexpr std::string_view kRunSelector = "performProcessingWithPassword:percentageBlock:failureString:cancelProgress:";

constexpr const char* kFogwoundExtension = "fogwound";

} // namespace

std::unique_ptr<TopLevelProcessor> TopLevelProcessor::create(
    const std::vector<std::string>& paths, std::string* failureString)
{
    // A failed check is a programming error; the caller learns of it as a
    // refusal instead of losing the application to it.
    try {
        if (paths.empty()) {
            *failureString = "No file supplied";
            return nullptr;
        }

        std::unique_ptr<TopLevelProcessor> job(new TopLevelProcessor);
        job->_paths.reserve(paths.size());
        for (const auto& path : paths) {
            job->_paths.push_back(path::stringByStandardizingPath(path));
        }

        for (const auto& path : job->_paths) {
            if (!fm::fileExists(path).exists) {
                nsLog("Path doesn't exist: {}", path);
                if (job->_paths.size() == 1) {
                    *failureString = "File does not exist";
                } else {
                    UFW_CHECK(job->_paths.size() >= 2, "invalid count");
                    *failureString = "Some file(s) do not exist";
                }
                return nullptr;
            }
        }

        auto commonFolder = path::commonParentFolder(job->_paths);
        if (!commonFolder) {
            *failureString = "Files not in same folder";
            return nullptr;
        }
        job->_commonFolder = std::move(*commonFolder);

        job->_totalSize = fm::totalSizeOfFilesOrFolders(job->_paths, 0, true, false);
        logRegularUsage("Total size of file(s): {} bytes.", job->_totalSize);
        if (job->_totalSize == -1) {
            *failureString = "Unable to calculate size";
            return nullptr;
        }

        const bool isOneFogwoundItem
            = job->_paths.size() == 1 && path::pathExtension(job->_paths.front()) == kFogwoundExtension;
        job->_direction = isOneFogwoundItem ? Decryption : Encryption;
        return job;
    } catch (const InternalInconsistency& inconsistency) {
        nsLog("Validating the dropped items stopped at an internal inconsistency: {}", inconsistency.what());
    } catch (const std::exception& exception) {
        nsLog("Validating the dropped items stopped at an exception: {}", exception.what());
    }
    *failureString = "Unknown error";
    return nullptr;
}

std::optional<std::string> TopLevelProcessor::resultFolder() const
{
    std::lock_guard lock(_resultFolderMutex);
    return _resultFolder;
}

void TopLevelProcessor::setResultFolder(std::optional<std::string> folder)
{
    std::lock_guard lock(_resultFolderMutex);
    _resultFolder = std::move(folder);
}

PasswordVerdict TopLevelProcessor::checkPassword(const SecureBytes& password) const
{
    if (_direction != Decryption || _paths.size() != 1 || password.empty()) {
        return PasswordVerdict::Undecided;
    }
    try {
        // Recognition and key derivation only; the folder is not touched.
        auto decryption
            = DecryptionTopLevelProcessor::create(_paths.front(), _totalSize, _commonFolder, password, nullptr);
        return decryption ? decryption->checkPassword() : PasswordVerdict::Undecided;
    } catch (const std::exception& exception) {
        nsLog("Checking the password stopped at an exception: {}", exception.what());
        return PasswordVerdict::Undecided;
    }
}

bool TopLevelProcessor::performProcessing(const SecureBytes& password, const PercentageBlock& percentageBlock,
    std::string* failureString, std::atomic<bool>* cancelProgress)
{
    *failureString = "Unknown error";
    _resultPath.reset();

    // The job boundary: a failed internal-consistency check (or any other
    // exception) ends this run with "Unknown error", never the application.
    try {
        if (password.empty()) {
            ErrorHelper::logErrorInObject(
                kClassName, kRunSelector, "No password or zero-length password. Should not have happened!");
            *failureString = "Preparation failed";
            return false;
        }

        const std::string targetFolder = resultFolder().value_or(_commonFolder);
        if (!fm::isWritable(targetFolder)) {
            *failureString = "No write access to location";
            return false;
        }

        UFW_CHECK(_direction == Decryption, "invalid direction");
        UFW_CHECK(_paths.size() == 1, "invalid count");
        UFW_CHECK(path::pathExtension(_paths.front()) == kFogwoundExtension, "invalid extension");

        bool appUpgradeMayBeRequired = false;
        auto decryption = DecryptionTopLevelProcessor::create(
            _paths.front(), _totalSize, targetFolder, password, &appUpgradeMayBeRequired);
        if (!decryption) {
            *failureString = appUpgradeMayBeRequired ? "App upgrade needed (or file corrupted)" : "Preparation failed";
            return false;
        }

        if (!decryption->performProcessing(percentageBlock, failureString, cancelProgress)) {
            ErrorHelper::logErrorInObject(kClassName, kRunSelector, "Decryption failed");
            return false;
        }
        _resultPath = decryption->resultPath();
        return true;
    } catch (const InternalInconsistency& inconsistency) {
        nsLog("Processing stopped at an internal inconsistency: {}", inconsistency.what());
    } catch (const std::exception& exception) {
        nsLog("Processing stopped at an exception: {}", exception.what());
    }
    *failureString = "Unknown error";
    _resultPath.reset();
    return false;
}

} // namespace ufw

/*
 * Validates a set of paths, or takes standard input, as one job and runs the decryption for it.
 * create() fills in the job's direction, total size, common folder and stream flag; request()
 * turns them into a request that the caller may adjust. checkPassword() can try a password
 * beforehand, and performProcessing() passes the request to a DecryptionTopLevelProcessor after
 * checking it against the fields set at creation. Standard exceptions raised in create(), in
 * checkPassword() or during the run end there as an error value or Undecided.
 */
#include "TopLevelProcessor.h"

#include "ConsoleLoggingHelper.h"
#include "DecryptionTopLevelProcessor.h"
#include "ErrorHelper.h"
#include "FileManagerExtensions.h"
#include "InternalInconsistency.h"
#include "Log.h"
#include "PathExtensions.h"

#include <exception>

#include <sys/stat.h>

namespace ufw {
namespace {

constexpr const char* kFogwoundExtension = "fogwound";

} // namespace

Expected<std::unique_ptr<TopLevelProcessor>, JobError> TopLevelProcessor::create(const std::vector<std::string>& paths)
{
    // A failed check is a programming error; the caller learns of it as a
    // refusal instead of losing the application to it.
    try {
        if (paths.empty()) {
            return Unexpected(JobError::noFileSupplied);
        }

        // The constructor is private, so std::make_unique could not reach it.
        std::unique_ptr<TopLevelProcessor> job(new TopLevelProcessor);
        job->_paths.reserve(paths.size());
        for (const auto& path : paths) {
            // The standardized form is what the job keeps, and decrypt() later compares the
            // request's source with it, so callers should take the path from request() or paths().
            job->_paths.push_back(path::stringByStandardizingPath(path));
        }

        for (const auto& path : job->_paths) {
            // The first missing path ends the validation. One missing path out of one gives
            // fileDoesNotExist; one missing out of three gives someFilesDoNotExist.
            if (!fm::fileExists(path).exists) {
                nsLog("Path doesn't exist: {}", path);
                if (job->_paths.size() == 1) {
                    return Unexpected(JobError::fileDoesNotExist);
                }
                UFW_CHECK(job->_paths.size() >= 2, "invalid count");
                return Unexpected(JobError::someFilesDoNotExist);
            }
        }

        auto commonFolder = path::commonParentFolder(job->_paths);
        if (!commonFolder) {
            return Unexpected(JobError::filesNotInSameFolder);
        }
        job->_commonFolder = std::move(*commonFolder);

        // A pipe or a FIFO is read once and has no size to calculate.
        struct stat status { };
        // stat() follows symbolic links, so a link to a FIFO counts as a stream too. If stat()
        // fails, the path goes on to the size calculation below.
        if (job->_paths.size() == 1 && ::stat(job->_paths.front().c_str(), &status) == 0
            && (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode))) {
            // Returning here leaves the total size at 0 and keeps the size calculation away from
            // the stream.
            job->_sourceIsStream = true;
            job->_direction = path::pathExtension(job->_paths.front()) == kFogwoundExtension ? Decryption : Encryption;
            return job;
        }

        job->_totalSize = fm::totalSizeOfFilesOrFolders(job->_paths, 0, true, false);
        logRegularUsage("Total size of file(s): {} bytes.", job->_totalSize);
        // A size of -1 means failure, while 0 is accepted as a real size.
        if (job->_totalSize == -1) {
            return Unexpected(JobError::unableToCalculateSize);
        }

        // Only a single path can select decryption: one .fogwound file gives Decryption, but two
        // of them together give Encryption.
        const bool isOneFogwoundItem
            = job->_paths.size() == 1 && path::pathExtension(job->_paths.front()) == kFogwoundExtension;
        job->_direction = isOneFogwoundItem ? Decryption : Encryption;
        return job;
    } catch (const InternalInconsistency& inconsistency) {
        nsLog("Validating the dropped items stopped at an internal inconsistency: {}", inconsistency.what());
    } catch (const std::exception& exception) {
        nsLog("Validating the dropped items stopped at an exception: {}", exception.what());
    }
    // Reached only from the two handlers above, after they have logged the cause.
    return Unexpected(JobError::unknown);
}

std::unique_ptr<TopLevelProcessor> TopLevelProcessor::createForStandardInput()
{
    std::unique_ptr<TopLevelProcessor> job(new TopLevelProcessor);
    // The common folder stays empty, so the write check in decrypt() needs a destination from the
    // caller or a plaintextOutputFd of 0 or more.
    job->_paths = { "/dev/stdin" };
    job->_direction = Decryption;
    job->_sourceIsStream = true;
    return job;
}

JobRequest TopLevelProcessor::request() const
{
    // Calling front() on an empty vector is undefined, hence the fallback to an empty source.
    JobRequest request { _paths.empty() ? std::string() : _paths.front(), _commonFolder, AfterSuccess::keep };
    request.sourceIsStream = _sourceIsStream;
    return request;
}

JobResult TopLevelProcessor::performProcessing(const JobRequest& request, const SecureBytes& password,
    const PercentageBlock& percentageBlock, const CancelToken& cancel)
{
    // decrypt() has many ways to fail and logs none of them itself; logging at this one place
    // gives one log entry for each failed run.
    JobResult result = decrypt(request, password, percentageBlock, cancel);
    if (!result) {
        logJobFailure(result.error());
    }
    return result;
}

PasswordVerdict TopLevelProcessor::checkPassword(const SecureBytes& password) const
{
    // A stream is read once: by the run, not by a check before it.
    if (_direction != Decryption || _paths.size() != 1 || password.empty() || _sourceIsStream) {
        // Undecided says nothing about the password, so the caller must not treat it as a wrong
        // one.
        return PasswordVerdict::Undecided;
    }
    try {
        // Recognition and key derivation only; the folder is not touched.
        auto decryption = DecryptionTopLevelProcessor::create(request(), _totalSize, password);
        return decryption ? decryption.value()->checkPassword() : PasswordVerdict::Undecided;
    } catch (const std::exception& exception) {
        nsLog("Checking the password stopped at an exception: {}", exception.what());
        return PasswordVerdict::Undecided;
    }
}

JobResult TopLevelProcessor::decrypt(const JobRequest& request, const SecureBytes& password,
    const PercentageBlock& percentageBlock, const CancelToken& cancel)
{
    // The job boundary: a failed internal-consistency check (or any other
    // exception) ends this run with "Unknown error", never the application.
    try {
        if (password.empty()) {
            return jobFailure(
                JobError::preparationFailed, "No password or zero-length password. Should not have happened!");
        }

        // A plaintextOutputFd of 0 or more skips the check of the destination folder.
        if (request.plaintextOutputFd < 0 && !fm::isWritable(request.destination)) {
            return jobFailure(
                JobError::noWriteAccess, fmt::format("No write access to location {}", request.destination));
        }

        UFW_CHECK(_direction == Decryption, "invalid direction");
        // This must come before the checks below, which read the first path.
        UFW_CHECK(_paths.size() == 1, "invalid count");
        // A stream is exempt because a path such as /dev/stdin has no extension to compare.
        UFW_CHECK(_sourceIsStream || path::pathExtension(_paths.front()) == kFogwoundExtension, "invalid extension");
        // The size and the stream flag were determined for the validated path, so a request for
        // another file would run with the wrong values.
        UFW_CHECK(request.source == _paths.front(), "request for the validated file expected");

        auto decryption = DecryptionTopLevelProcessor::create(request, _totalSize, password);
        if (!decryption) {
            return Unexpected(std::move(decryption).error());
        }
        // Deriving the key takes a while: a cancel raised meanwhile counts.
        return decryption.value()->performProcessing(percentageBlock, cancel);
    } catch (const InternalInconsistency& inconsistency) {
        return jobFailure(JobError::unknown,
            fmt::format("Processing stopped at an internal inconsistency: {}", inconsistency.what()));
    } catch (const std::exception& exception) {
        return jobFailure(JobError::unknown, fmt::format("Processing stopped at an exception: {}", exception.what()));
    }
}

} // namespace ufw

#include "DecryptionTopLevelProcessor.h"

#include "ExtractionFromRun.h"
#include "PlaintextOutputFromRun.h"

#include "ConsoleLoggingHelper.h"
#include "ErrorHelper.h"
#include "Extracter.h"
#include "FileManagerExtensions.h"
#include "FormatRecognition.h"
#include "InternalInconsistency.h"
#include "JobJournal.h"
#include "Log.h"
#include "PathExtensions.h"
#include "PlaintextStream.h"
#include "Trash.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <utility>

namespace ufw {
namespace {

constexpr std::string_view kClassName = "DecryptionTopLevelProcessor";
constexpr std::string_view kRunSelector = "performProcessingWithPercentageBlock:failureString:cancelProgress:";

constexpr std::string_view kOldSelector
    = "performOldProcessingIntoTemporaryFolder:withPercentageBlock:failureString:cancelProgress:";
constexpr std::string_view kFogwinder0000001Selector
    = "performFogwinder0000001ProcessingIntoTemporaryFolder:withPercentageBlock:failureString:cancelProgress:";

constexpr std::int64_t kMinimumFileSize = 32;

template <typename... Args>
void logErrorIn(std::string_view selector, fmt::format_string<Args...> format, Args&&... args)
{
    ErrorHelper::logErrorInObject(kClassName, selector, fmt::format(format, std::forward<Args>(args)...));
}

// The permissions a folder made by the user would get. The temporary folder is
// made private (0700); when it becomes the result folder it should look like
// any other folder the user creates.
mode_t defaultFolderMode()
{
    mode_t umaskValue = 022;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            try {
                umaskValue = static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
            } catch (const std::exception&) { }
            break;
        }
    }
    return 0777 & ~umaskValue;
}

// The access and modification times of the destination folder, which making and
// removing the temporary folder in it would otherwise change: after a failure or
// a cancellation the destination is to look exactly as before.
class FolderTimes {
public:
    explicit FolderTimes(const std::string& folder)
    {
        struct stat status { };
        if (::stat(folder.c_str(), &status) == 0) {
            _times = { status.st_atim, status.st_mtim };
            _known = true;
        }
    }
    // `folderFd`: the destination, open.
    void restore(int folderFd) const
    {
        if (_known) {
            // Best effort: only the folder's owner may set its times.
            (void)::futimens(folderFd, _times.data());
        }
    }

private:
    std::array<timespec, 2> _times {};
    bool _known = false;
};

// The hidden temporary folder of one run and its crash-safety journal entry.
// Unless the run hands it on (success), it is removed when the run ends, so that
// a failed or cancelled run leaves the destination as it was. It is found through
// the destination held open, so a destination renamed meanwhile loses it all the
// same; a folder that cannot be removed keeps its journal entry for a later start.
class TemporaryFolder {
public:
    TemporaryFolder(JobJournal::RecordedFolder recorded, FolderTimes destinationTimes)
        : _path(std::move(recorded.path))
        , _entry(std::move(recorded.entry))
        , _destination(std::move(recorded.folder))
        , _name(std::move(recorded.name))
        , _destinationTimes(destinationTimes)
    {
        if (::fstatat(_destination.get(), _name.c_str(), &_identity, AT_SYMLINK_NOFOLLOW) != 0) {
            _identity = {};
        }
    }
    ~TemporaryFolder()
    {
        if (!_handedOn) {
            try {
                (void)remove(true);
            } catch (...) {
                // Clean-up runs while a failure unwinds; it must not raise another.
            }
        }
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    [[nodiscard]] const std::string& path() const { return _path; }

    // The folder is no longer ours to remove (it became the result).
    JobJournal::Entry handOn()
    {
        _handedOn = true;
        return std::move(_entry);
    }

    // Removes the folder and lets its entry go; after a failure or a cancellation
    // (`restoreTimes`) the destination's times are put back. False (logged) when
    // it could not be removed: the entry then stays for a later start.
    [[nodiscard]] bool remove(bool restoreTimes)
    {
        _handedOn = true;
        struct stat status { };
        PlatformError error;
        if (::fstatat(_destination.get(), _name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                _entry.forget(); // gone already
                return true;
            }
            error = PlatformError::fromErrno(errno, "Removing", _path);
        } else if (status.st_dev != _identity.st_dev || status.st_ino != _identity.st_ino) {
            error = PlatformError::fromErrno(ESTALE, "Removing", _path); // not the folder this run made
        } else if (fm::removeItemIn(_destination.get(), _name, _path, &error)) {
            if (restoreTimes) {
                _destinationTimes.restore(_destination.get());
            }
            logRegularUsage("Temporary folder deleted: {}", _path);
            _entry.forget();
            return true;
        }
        logErrorIn(kRunSelector, "Unable to remove temporary folder. Error: {}", error.description);
        keepEntryForLaterStart();
        return false;
    }

private:
    // The entry names the folder by path: when the destination was renamed, a new
    // entry under its present path replaces it.
    void keepEntryForLaterStart()
    {
        const std::string link = "/proc/self/fd/" + std::to_string(_destination.get());
        std::array<char, 4096> target {};
        const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
        if (length > 0 && target[0] == '/') {
            const std::string present = path::stringByAppendingPathComponent(
                std::string(target.data(), static_cast<std::size_t>(length)), _name);
            if (present != _path && fm::fileExists(present).isDirectory) {
                auto moved = JobJournal::record(present);
                if (moved.isRecorded()) {
                    _entry.forget();
                    _entry = std::move(moved);
                }
            }
        }
        _entry.keepForLaterStart();
    }

    std::string _path;
    JobJournal::Entry _entry;
    UniqueFd _destination;
    std::string _name;
    struct stat _identity { };
    FolderTimes _destinationTimes;
    bool _handedOn = false;
};

// Only the file that was decrypted goes: one that took its name during the run
// (`identity` differs) is left alone.
void removeEncryptedFileIfWanted(
    const std::string& fogwoundFilePath, AfterSuccess afterSuccess, const std::optional<FileIdentity>& identity)
{
    if (afterSuccess == AfterSuccess::keep) {
        return;
    }
    if (afterSuccess == AfterSuccess::moveToTrash) {
        Trash::recycle(
            fogwoundFilePath,
            [fogwoundFilePath](const std::optional<std::string>& newLocation, const PlatformError* error) {
                if (error != nullptr) {
                    nsLog("Trashing of fogwound file {} failed. Error: {}", fogwoundFilePath, error->description);
                } else {
                    logRegularUsage("Fogwound file {} trashed successfully:  {{\n    \"{}\" = \"{}\";\n}}",
                        fogwoundFilePath, fogwoundFilePath, newLocation.value_or(""));
                }
            },
            identity);
        return;
    }
    logRegularUsage("Removing .fogwound file {}", fogwoundFilePath);
    PlatformError error;
    const std::string folder = path::stringByDeletingLastPathComponent(fogwoundFilePath);
    const UniqueFd folderFd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string name = path::lastPathComponent(fogwoundFilePath);
    struct stat status { };
    if (!folderFd.valid() || ::fstatat(folderFd.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        error = PlatformError::fromErrno(errno, "Removing", fogwoundFilePath);
    } else if (!identity || FileIdentity::of(status) != *identity) {
        error = PlatformError::fromErrno(ESTALE, "Removing", fogwoundFilePath);
        error.description
            = fmt::format("\"{}\" is another file than the one decrypted; it was left alone", fogwoundFilePath);
    } else if (fm::removeItemIn(folderFd.get(), name, fogwoundFilePath, &error)) {
        return;
    }
    nsLog("Unable to remove file {} Error:\n{}", fogwoundFilePath, error.description);
}

} // namespace

DecryptionTopLevelProcessor::~DecryptionTopLevelProcessor() = default;

Expected<std::unique_ptr<DecryptionTopLevelProcessor>, JobFailure> DecryptionTopLevelProcessor::create(
    const JobRequest& request, std::int64_t fogwoundFileSize, const SecureBytes& password)
{
    const std::string& fogwoundFilePath = request.source;
    const std::string& extractionFolderPath = request.destination;
    constexpr JobError kPreparation = JobError::preparationFailed;
    if (!request.sourceIsStream && path::pathExtension(fogwoundFilePath) != "fogwound") {
        return jobFailure(kPreparation,
            fmt::format("Fogwound file {} does not have the proper .fogwound extension", fogwoundFilePath));
    }
    const auto file = fm::fileExists(fogwoundFilePath);
    if (!file.exists) {
        return jobFailure(kPreparation, fmt::format("Fogwound file {} does not exist", fogwoundFilePath));
    }
    if (file.isDirectory) {
        return jobFailure(kPreparation, fmt::format("Fogwound file {} is a directory", fogwoundFilePath));
    }
    // The plaintext output makes nothing in a folder.
    const auto folder = fm::fileExists(extractionFolderPath);
    if (request.plaintextOutputFd < 0 && !folder.exists) {
        return jobFailure(kPreparation, fmt::format("Extraction folder {} does not exist", extractionFolderPath));
    }
    if (request.plaintextOutputFd < 0 && !folder.isDirectory) {
        return jobFailure(kPreparation, fmt::format("Extraction folder {} is not a directory", extractionFolderPath));
    }
    // A stream's size is unknown: a short one fails when its head is read.
    if (!request.sourceIsStream && fogwoundFileSize < kMinimumFileSize) {
        return jobFailure(kPreparation,
            fmt::format("Size of fogwound file {} is too small: {} bytes", fogwoundFilePath, fogwoundFileSize));
    }
    if (password.empty()) {
        return jobFailure(kPreparation, "No or zero-length password data");
    }

    std::unique_ptr<DecryptionTopLevelProcessor> job(new DecryptionTopLevelProcessor);
    job->_fogwoundFilePath = fogwoundFilePath;
    job->_extractionFolderPath = extractionFolderPath;
    job->_afterSuccess = request.afterSuccess;
    job->_writerCount = request.writerCount != 0 ? request.writerCount : defaultWriterCount();
    job->_fogwoundFileSize = fogwoundFileSize;
    job->_password = password;
    job->_sourceIsStream = request.sourceIsStream;
    job->_plaintextOutputFd = request.plaintextOutputFd;
    job->_itemBlock = request.itemBlock;
    job->_bytesReadBlock = request.bytesReadBlock;
    if (auto recognised = job->setKeyIvAndFogwoundFileVersion(); !recognised) {
        return Unexpected(std::move(recognised).error());
    }
    return job;
}

JobStep DecryptionTopLevelProcessor::setKeyIvAndFogwoundFileVersion()
{
    auto recognised = FormatRecognition::recogniseFile(_fogwoundFilePath, _password);
    if (!recognised) {
        return Unexpected(std::move(recognised).error());
    }
    _fogwoundFileVersion = recognised->fileVersion;
    _key = std::move(recognised->key);
    _iv = std::move(recognised->iv);
    _fogwoundFileIdentity = recognised->identity;
    _streamReader = std::move(recognised->streamReader);
    return {};
}

PlaintextSource DecryptionTopLevelProcessor::plaintextSource() const
{
    return { _fogwoundFilePath, _fogwoundFileSize, _fogwoundFileVersion, _key, _iv };
}

JobStep DecryptionTopLevelProcessor::unpackPlaintext(std::string_view selector, const std::string& temporaryFolder,
    const PercentageBlock& percentageBlock, const CancelToken& cancel, const SourceLocation& where)
{
    auto plaintext = PlaintextStream::open(openSource(), plaintextSource(), selector, percentageBlock, where);
    if (!plaintext) {
        return Unexpected(std::move(plaintext).error());
    }
    return finishRun(**plaintext, temporaryFolder, cancel);
}

JobStep DecryptionTopLevelProcessor::performOldProcessing(
    const std::string& temporaryFolder, const PercentageBlock& percentageBlock, const CancelToken& cancel)
{
    return unpackPlaintext(kOldSelector, temporaryFolder, percentageBlock, cancel);
}

JobStep DecryptionTopLevelProcessor::performFogwinder0000001Processing(
    const std::string& temporaryFolder, const PercentageBlock& percentageBlock, const CancelToken& cancel)
{
    return unpackPlaintext(kFogwinder0000001Selector, temporaryFolder, percentageBlock, cancel);
}

PasswordVerdict DecryptionTopLevelProcessor::checkPassword() const
{
    if (_streamReader) {
        return verifyFirstCipherBlocks(_streamReader->fromStart(), _fogwoundFileVersion, _key, _iv);
    }
    return verifyFirstCipherBlocks(_fogwoundFilePath, _fogwoundFileVersion, _key, _iv);
}

std::unique_ptr<FileReader> DecryptionTopLevelProcessor::openSource() const
{
    return _streamReader ? _streamReader->fromStart() : FileReader::create(_fogwoundFilePath);
}

JobStep DecryptionTopLevelProcessor::finishRun(
    PlaintextStream& plaintext, const std::string& temporaryFolder, const CancelToken& cancel) const
{
    if (_bytesReadBlock && _sourceIsStream) {
        plaintext.reportBytesReadTo(_bytesReadBlock);
    }
    if (_plaintextOutputFd >= 0) {
        return detail::copyThenFinalize(plaintext, _plaintextOutputFd, cancel);
    }
    return detail::extractThenFinalize(plaintext, temporaryFolder, cancel, _writerCount, _itemBlock);
}

JobResult DecryptionTopLevelProcessor::performProcessingToOutput(
    const PercentageBlock& percentageBlock, const CancelToken& cancel)
{
    logRegularUsage("Starting decryption process to the plaintext output.");
    auto copied = _fogwoundFileVersion == 0 ? performOldProcessing({}, percentageBlock, cancel)
                                            : performFogwinder0000001Processing({}, percentageBlock, cancel);
    if (!copied) {
        return Unexpected(std::move(copied).error());
    }
    if (cancel.isRaised()) {
        return jobFailure(JobError::cancelled, "Cancelled while copying.");
    }
    removeEncryptedFileIfWanted(_fogwoundFilePath, _afterSuccess, _fogwoundFileIdentity);
    return std::string("-");
}

JobResult DecryptionTopLevelProcessor::performProcessing(
    const PercentageBlock& percentageBlock, const CancelToken& cancel)
{
    // Raised before the run (or while the key was derived): nothing is made.
    if (cancel.isRaised()) {
        return jobFailure(JobError::cancelled, "Cancelled before the run started.");
    }
    if (checkPassword() == PasswordVerdict::Wrong) {
        auto failure = jobFailure(JobError::decryptionFailed,
            "The first cipher blocks do not decrypt to a gzip header: the password does not open the file.");
        failure.error().detail = kWrongPasswordDetail;
        return failure;
    }
    if (_plaintextOutputFd >= 0) {
        return performProcessingToOutput(percentageBlock, cancel);
    }
    FolderTimes destinationTimes(_extractionFolderPath);

    const std::string baseName = path::stringByDeletingPathExtension(path::lastPathComponent(_fogwoundFilePath));
    PlatformError nameError;
    const auto resultName = fm::filenameBySuffixingIfNeeded(_extractionFolderPath, baseName, &nameError);
    if (!resultName) {
        return jobFailure(JobError::preparationFailed, "Unable to deduce extraction folder name.", nameError);
    }
    const std::string resultPath = path::stringByAppendingPathComponent(_extractionFolderPath, *resultName);

    PlatformError folderError;
    auto recorded = JobJournal::makeRecordedItemReplacementDirectory(resultPath, &folderError);
    if (!recorded) {
        return jobFailure(JobError::preparationFailed, "Unable to deduce temporary folder.", folderError);
    }
    TemporaryFolder temporaryFolder(std::move(*recorded), destinationTimes);
    const std::string& temporaryPath = temporaryFolder.path();

    logRegularUsage("Temporary folder where data will first be extracted: {}", temporaryPath);
    logRegularUsage("Starting decryption process.");

    auto unpacked = _fogwoundFileVersion == 0
        ? performOldProcessing(temporaryPath, percentageBlock, cancel)
        : performFogwinder0000001Processing(temporaryPath, percentageBlock, cancel);
    if (!unpacked) {
        return Unexpected(std::move(unpacked).error());
    }

    if (cancel.isRaised()) {
        // What was unpacked so far is removed with the folder (its guard does it): it
        // is decrypted data that nobody asked for, so it never goes to the Trash.
        return jobFailure(JobError::cancelled, "Cancelled while unpacking.");
    }

    PlatformError listError;
    const auto extracted = fm::contentsOfDirectory(temporaryPath, &listError);
    if (!extracted) {
        return jobFailure(JobError::finalizationFailed, "Unable to get extracted urls.", listError);
    }
    if (extracted->empty()) {
        // An archive without entries: nothing to place, and nothing to show for it.
        return jobFailure(JobError::finalizationFailed, "The archive holds no items.");
    }

    std::string placed;
    if (extracted->size() == 1) {
        const std::string& item = extracted->front();
        std::string name = path::lastPathComponent(item);
        if (!name.empty() && name.front() == '.') {
            name = fmt::format("-{}", name);
        }
        const std::string wanted = path::stringByAppendingPathComponent(_extractionFolderPath, name);
        PlatformError moveError;
        auto moved = fm::moveFileBySuffixingIfNeeded(item, wanted, &moveError);
        if (!moved) {
            return jobFailure(JobError::finalizationFailed,
                fmt::format("Moving single file from {} to {} failed.", item, wanted), moveError);
        }
        if (!temporaryFolder.remove(false)) {
            return jobFailure(JobError::finalizationFailed,
                fmt::format("The temporary folder {} could not be removed.", temporaryPath));
        }
        placed = std::move(*moved);
    } else {
        // Several items arrive together: the temporary folder itself becomes the
        // result folder, in one rename. The free name is made from the base name
        // again: another job may have taken the one found at the start meanwhile
        // (the next is then "Notes 3", not "Notes 2 2").
        (void)::chmod(temporaryPath.c_str(), defaultFolderMode());
        const std::string wanted = path::stringByAppendingPathComponent(_extractionFolderPath, baseName);
        PlatformError moveError;
        auto moved = fm::moveFileBySuffixingIfNeeded(temporaryPath, wanted, &moveError);
        if (!moved) {
            return jobFailure(JobError::finalizationFailed,
                fmt::format("Moving folder from {} to {} failed.", temporaryPath, resultPath), moveError);
        }
        temporaryFolder.handOn().forget();
        placed = std::move(*moved);
    }

    removeEncryptedFileIfWanted(_fogwoundFilePath, _afterSuccess, _fogwoundFileIdentity);
    return placed;
}

} // namespace ufw

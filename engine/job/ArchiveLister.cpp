#include "ArchiveLister.h"

#include "ArchiveEntryListing.h"
#include "ConsoleLoggingHelper.h"
#include "ErrorHelper.h"
#include "ExtractionLocale.h"
#include "FileReader.h"
#include "FormatRecognition.h"
#include "ListingReview.h"

#include <fmt/format.h>

#include <string_view>

namespace ufw {
namespace {

constexpr std::string_view kClassName = "ArchiveLister";
constexpr std::string_view kSelector = "listEntriesWithBlock:failureString:cancelProgress:";

constexpr auto kRecognitionBytes = static_cast<std::int64_t>(FormatRecognition::kRecognitionBytes);

void logError(std::string_view description)
{
    ErrorHelper::logErrorInObject(kClassName, kSelector, description);
}

// The listing reports a failure as its JobError and logs it at once.
bool failWith(const JobFailure& failure, JobError* error)
{
    logJobFailure(failure);
    *error = failure.error;
    return false;
}

} // namespace

ArchiveLister::~ArchiveLister() = default;

std::unique_ptr<ArchiveLister> ArchiveLister::create(
    const std::string& fogwoundFilePath, std::int64_t fogwoundFileSize, const SecureBytes& password, JobError* failure)
{
    *failure = JobError::preparationFailed;
    if (password.empty()) {
        logError("No or zero-length password data");
        return nullptr;
    }
    if (fogwoundFileSize < kRecognitionBytes) {
        logError(fmt::format("Size of fogwound file is too small: {} bytes", fogwoundFileSize));
        return nullptr;
    }
    auto recognised = FormatRecognition::recogniseFile(fogwoundFilePath, password);
    if (!recognised) {
        failWith(recognised.error(), failure);
        return nullptr;
    }
    std::unique_ptr<ArchiveLister> lister(new ArchiveLister);
    lister->_source = { fogwoundFilePath, fogwoundFileSize, recognised->fileVersion, std::move(recognised->key),
        std::move(recognised->iv) };
    return lister;
}

bool ArchiveLister::listEntries(
    const ArchiveEntryBlock& block, JobError* failure, const std::atomic<bool>* cancelProgress)
{
    *failure = JobError::preparationFailed;
    // Names in pax records are UTF-8: they are converted in the locale the
    // extraction uses, whatever the process's own is.
    const ExtractionLocale locale;
    if (!locale.isActive()) {
        logError("setlocale() failed to set locale before listing.");
        return false;
    }
    auto opened = PlaintextStream::open(FileReader::create(_source.path), _source, kSelector, PercentageBlock {});
    if (!opened) {
        return failWith(opened.error(), failure);
    }
    PlaintextStream& plaintext = **opened;

    ListingReview review;
    const auto listing = ArchiveEntryListing::listEntries(
        plaintext.readInBlock(),
        [&review, &block](ArchiveListingEntry& entry) {
            review.review(entry);
            block(entry);
        },
        cancelProgress);
    switch (listing.outcome) {
    case ArchiveEntryListing::Outcome::setUpFailed:
        return failWith(plaintext.failPreparation(listing.failure).error(), failure);
    case ArchiveEntryListing::Outcome::readFailed:
        *failure = JobError::decryptionFailed;
        plaintext.rethrowCapturedException();
        logError(listing.failure);
        plaintext.releaseStages();
        return false;
    case ArchiveEntryListing::Outcome::cancelled:
        plaintext.releaseStages();
        return true;
    case ArchiveEntryListing::Outcome::listed:
        break;
    }
    plaintext.rethrowCapturedException();
    if (auto finished = plaintext.finishReading(); !finished) {
        *failure = JobError::finalizationFailed;
        logError("Unable to finalize file reader");
        return false;
    }
    logRegularUsage("Listed the entries of {}", _source.path);
    return true;
}

} // namespace ufw

#include "ArchiveLister.h"

#include "ArchiveEntryKind.h"
#include "Base64Decoder.h"
#include "ConsoleLoggingHelper.h"
#include "Crypter.h"
#include "DataExtensions.h"
#include "ErrorHelper.h"
#include "ExtractionLocale.h"
#include "FileReader.h"
#include "FormatReaderRun.h"
#include "FormatRecognition.h"
#include "InflatingReader.h"
#include "IsalInflater.h"
#include "ListingReview.h"
#include "MallocBuffer.h"
#include "TerminalEscaping.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <string_view>
#include <vector>

namespace ufw {
namespace {

using detail::MallocBuffer;

constexpr std::string_view kClassName = "ArchiveLister";
constexpr std::string_view kSelector = "listEntriesWithBlock:failureString:cancelProgress:";

constexpr auto kRecognitionBytes = static_cast<std::int64_t>(FormatRecognition::kRecognitionBytes);

// The heads the two format readers consume before the cipher text stream: version 1
// tag and salt; Old format "U2FsdGVk" + 16 characters (magic, salt and the first two
// cipher text bytes, which are decrypted here).
constexpr std::int64_t kFogwinder0000001HeadBytes = 32;
constexpr std::int64_t kOldHeadCharacters = 24;
constexpr std::int64_t kOldHeadDecodedBytes = 18;
constexpr std::int64_t kOldCipherTextOffsetInHead = 16;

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

struct ReaderFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;

std::string errorTextOf(archive* a)
{
    const char* text = archive_error_string(a);
    // The text often quotes an entry's name.
    return text != nullptr ? escapedForTerminal(text) : "(null)";
}

// The client data of the tar reader: the gzip stage, and an exception thrown
// below it, kept to be raised again once libarchive is out of the way.
struct ReadContext {
    InflatingReader reader;
    std::exception_ptr exception;
};

la_ssize_t readCallback(archive* a, void* clientData, const void** buffer)
{
    auto* context = static_cast<ReadContext*>(clientData);
    *buffer = nullptr;
    try {
        const InflatingReader::Result result = context->reader.read();
        switch (result.outcome) {
        case InflatingReader::Outcome::data:
            *buffer = result.bytes.data();
            return static_cast<la_ssize_t>(result.bytes.size());
        case InflatingReader::Outcome::end:
            return 0;
        case InflatingReader::Outcome::readInFailed:
            logError("Failed to obtain buffer in read callback.");
            archive_set_error(a, EIO, "Failed to obtain buffer in read callback");
            return ARCHIVE_FATAL;
        case InflatingReader::Outcome::corrupt:
            logError(fmt::format("Damaged or not gzip-compressed data: {}.", context->reader.errorText()));
            archive_set_error(a, EILSEQ, "Damaged or not gzip-compressed data");
            return ARCHIVE_FATAL;
        }
    } catch (...) {
        context->exception = std::current_exception();
    }
    archive_set_error(a, EIO, "Failed to obtain buffer in read callback");
    return ARCHIVE_FATAL;
}

ArchiveListingEntry listingEntryOf(archive_entry* entry)
{
    const auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
    ArchiveListingEntry listed;
    listed.path = text(archive_entry_pathname(entry));
    listed.kind = kindOfArchiveEntry(entry);
    listed.linkTarget = listed.kind == EntryPolicy::Kind::hardLink ? text(archive_entry_hardlink(entry))
                                                                   : text(archive_entry_symlink(entry));
    listed.size = archive_entry_size_is_set(entry) != 0 ? archive_entry_size(entry) : 0;
    listed.mode = static_cast<std::uint32_t>(archive_entry_mode(entry));
    listed.modificationTime = archive_entry_mtime(entry);
    const char* owner = archive_entry_uname(entry);
    listed.owner = owner != nullptr && *owner != '\0' ? owner : std::to_string(archive_entry_uid(entry));
    const char* group = archive_entry_gname(entry);
    listed.group = group != nullptr && *group != '\0' ? group : std::to_string(archive_entry_gid(entry));
    return listed;
}

} // namespace

// The stages of one listing run, as a format reader sets them up.
struct ArchiveLister::Stream {
    std::unique_ptr<FileReader> fileReader;
    std::unique_ptr<Crypter> crypter;
    Base64Decoder decoder;
    PercentageBlock noProgress;
    std::unique_ptr<detail::FormatReaderRun> run;
};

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
    auto fileReader = FileReader::create(fogwoundFilePath);
    if (!fileReader) {
        logError("failed obtaining the beginning of fogwound file");
        return nullptr;
    }
    std::uint8_t* rawBeginning = nullptr;
    std::int64_t count = 0;
    const bool read = fileReader->obtainChunkOfLength(kRecognitionBytes, &rawBeginning, &count);
    const MallocBuffer beginning(rawBeginning);
    if (!read || count < kRecognitionBytes || !fileReader->finalize()) {
        logError("32 bytes not available in fogwound file");
        return nullptr;
    }

    std::unique_ptr<ArchiveLister> lister(new ArchiveLister);
    lister->_fogwoundFilePath = fogwoundFilePath;
    lister->_fogwoundFileSize = fogwoundFileSize;
    const std::span<const std::uint8_t, FormatRecognition::kRecognitionBytes> head(
        beginning.get(), FormatRecognition::kRecognitionBytes);
    switch (FormatRecognition::recogniseAndDeriveKey(head, password, lister->_key, lister->_iv)) {
    case FormatRecognition::Outcome::oldFormat:
        lister->_fogwoundFileVersion = 0;
        return lister;
    case FormatRecognition::Outcome::fogwinder0000001:
        lister->_fogwoundFileVersion = 1;
        return lister;
    case FormatRecognition::Outcome::oldFormatSaltMissing:
        logError("At least 16 bytes should be available in Old format after decoding");
        return nullptr;
    case FormatRecognition::Outcome::keyDerivationFailed:
        logError("Unable to derive key and iv");
        return nullptr;
    case FormatRecognition::Outcome::unknownFormat:
        break;
    }
    *failure = JobError::appUpgradeNeeded;
    return nullptr;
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
    Stream stream;
    stream.fileReader = FileReader::create(_fogwoundFilePath);
    if (!stream.fileReader) {
        logError("Unable to obtain a fileReader");
        return false;
    }
    stream.crypter = Crypter::create(CrypterModeDecrypt, _key, _iv);
    if (!stream.crypter) {
        logError("Unable to obtain decrypter");
        (void)stream.fileReader->closeFileDescriptorAndSetToMinusOnePossiblyLoggingError();
        return false;
    }
    const bool old = _fogwoundFileVersion == 0;
    stream.run = std::make_unique<detail::FormatReaderRun>(kSelector, *stream.fileReader, *stream.crypter,
        old ? &stream.decoder : nullptr, _fogwoundFileSize, stream.noProgress);
    detail::FormatReaderRun& run = *stream.run;

    MallocBuffer head;
    if (!old) {
        if (auto read = run.readHead(kFogwinder0000001HeadBytes, "Unable to read the first 32 bytes of file",
                "The data in the beginning is not 32 bytes", head);
            !read) {
            return failWith(read.error(), failure);
        }
    } else {
        if (auto read = run.readHead(kOldHeadCharacters, "Unable to read the first 24 bytes of file",
                "The encoded data in the beginning is not 24 bytes", head);
            !read) {
            return failWith(read.error(), failure);
        }
        std::uint8_t* rawDecoded = nullptr;
        std::int64_t decodedLength = 0;
        stream.decoder.decodeBuffer(head.get(), kOldHeadCharacters, &rawDecoded, &decodedLength);
        MallocBuffer decoded(rawDecoded);
        if (decodedLength != kOldHeadDecodedBytes) {
            return failWith(
                run.failPreparation("The encrypted data in the beginning is not 18 bytes").error(), failure);
        }
        std::uint8_t* rawPlain = nullptr;
        std::uint64_t plainLength = 0;
        const bool decrypted = stream.crypter->processBuffer(decoded.get() + kOldCipherTextOffsetInHead,
            kOldHeadDecodedBytes - kOldCipherTextOffsetInHead, &rawPlain, &plainLength);
        MallocBuffer plain(rawPlain);
        if (!decrypted) {
            return failWith(run.failPreparation("Initial decryption failed").error(), failure);
        }
        if (plainLength > 0) {
            run.setPendingOutput(ReadInPiece::copyOf({ plain.get(), static_cast<std::size_t>(plainLength) }));
        }
    }
    head.reset();

    std::unique_ptr<Inflater> inflater = makePreferredInflater();
    if (!inflater) {
        return failWith(run.failPreparation("Unable to set up gzip decoding.").error(), failure);
    }
    const ReadInBlock readInBlock = [&run](ReadInPiece& piece) { return run.readIn(piece); };
    // Declared before the reader, which uses it until it is freed.
    ReadContext context { InflatingReader(readInBlock, std::move(inflater)), nullptr };
    Reader reader(archive_read_new());
    if (!reader || archive_read_support_format_tar(reader.get()) != ARCHIVE_OK) {
        return failWith(run.failPreparation("Unable to set up the tar reader.").error(), failure);
    }
    *failure = JobError::decryptionFailed;
    const auto failRead = [&](std::string_view description) {
        reader.reset();
        if (context.exception) {
            std::rethrow_exception(context.exception);
        }
        run.rethrowCapturedException();
        logError(description);
        run.releaseStages();
        return false;
    };
    if (archive_read_open(reader.get(), &context, nullptr, readCallback, nullptr) != ARCHIVE_OK) {
        return failRead(fmt::format("archive_read_open() failed: {}", errorTextOf(reader.get())));
    }

    ListingReview review;
    for (;;) {
        if (cancelProgress != nullptr && cancelProgress->load()) {
            run.releaseStages();
            return true;
        }
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            return failRead(fmt::format("archive_read_next_header() problem: {}", errorTextOf(reader.get())));
        }
        ArchiveListingEntry listed = listingEntryOf(entry);
        review.review(listed);
        block(listed);
        if (archive_read_data_skip(reader.get()) != ARCHIVE_OK) {
            return failRead(fmt::format("archive_read_data_skip() problem: {}", errorTextOf(reader.get())));
        }
    }
    // The tar stream ends before the gzip stream does: the trailer (CRC-32 and
    // length) and the cipher's padding are checked as in a decryption.
    if (!context.reader.drainToEnd()) {
        return failRead("The compressed stream did not end cleanly after the last entry.");
    }
    reader.reset();
    run.rethrowCapturedException();
    if (!stream.fileReader->finalize()) {
        logError("Unable to finalize file reader");
        *failure = JobError::finalizationFailed;
        stream.crypter->abort();
        return false;
    }
    if (!stream.crypter->hasBeenFinalized()) {
        stream.crypter->abort();
    }
    logRegularUsage("Listed the entries of {}", _fogwoundFilePath);
    return true;
}

} // namespace ufw

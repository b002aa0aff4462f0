#include "FormatRecognition.h"

#include "Base64Decoder.h"
#include "BitInversion.h"
#include "FileReader.h"
#include "KeyDerivation.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace ufw {
namespace {

constexpr std::string_view kOldFormatMagic = "U2FsdGVk";
constexpr std::string_view kFogwinder0000001Tag = "Fogwinder0000001";

// The Old format's decoded bytes before the cipher text: "Salted__" and the salt.
constexpr std::size_t kOldSaltStart = 8;
constexpr std::size_t kOldSaltEnd = 16;
// Version 1: the tag, then the salt up to the end of the recognised bytes.
constexpr std::size_t kFogwinder0000001SaltStart = 16;

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view text)
{
    return bytes.size() >= text.size()
        && std::equal(text.begin(), text.end(), bytes.begin(),
            [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

} // namespace

std::optional<std::int32_t> FormatRecognition::fileVersionOf(std::span<const std::uint8_t> beginning)
{
    if (beginning.size() < kRecognitionBytes) {
        return std::nullopt;
    }
    // The Old test runs first, on the raw bytes: no version-1 file can pass it.
    if (startsWith(beginning, kOldFormatMagic)) {
        return 0;
    }
    if (startsWith(dataByInvertingBits(beginning.first(kFogwinder0000001Tag.size())), kFogwinder0000001Tag)) {
        return 1;
    }
    return std::nullopt;
}

FormatRecognition::Outcome FormatRecognition::recogniseAndDeriveKey(
    std::span<const std::uint8_t, kRecognitionBytes> beginning, const SecureBytes& password, SecureBytes& key,
    SecureBytes& iv)
{
    const auto version = fileVersionOf(beginning);
    if (version == 0) {
        Base64Decoder decoder;
        const std::vector<std::uint8_t> decoded = decoder.decode(beginning);
        if (decoded.size() < kOldSaltEnd) {
            return Outcome::oldFormatSaltMissing;
        }
        const std::vector<std::uint8_t> salt(decoded.begin() + kOldSaltStart, decoded.begin() + kOldSaltEnd);
        if (!KeyDerivation::deriveOld32ByteKey(key, iv, password, salt)) {
            return Outcome::keyDerivationFailed;
        }
        return Outcome::oldFormat;
    }
    if (version == 1) {
        const std::vector<std::uint8_t> salt(beginning.begin() + kFogwinder0000001SaltStart, beginning.end());
        if (!KeyDerivation::deriveFogwinder000000132ByteKey(key, iv, password, salt)) {
            return Outcome::keyDerivationFailed;
        }
        return Outcome::fogwinder0000001;
    }
    return Outcome::unknownFormat;
}

Expected<RecognisedFile, JobFailure> FormatRecognition::recogniseFile(
    const std::string& path, const SecureBytes& password, const SourceLocation& where)
{
    constexpr JobError kPreparation = JobError::preparationFailed;
    const auto fail = [&](JobError error, std::string description) {
        return jobFailure(error, std::move(description), std::nullopt, where);
    };

    auto fileReader = FileReader::create(path);
    if (!fileReader) {
        return fail(kPreparation, fmt::format("failed obtaining the beginning of fogwound file {}", path));
    }
    RecognisedFile recognised;
    recognised.identity = FileIdentity::ofDescriptor(fileReader->fileDescriptor());
    std::array<std::uint8_t, kRecognitionBytes> beginning {};
    std::int64_t count = 0;
    if (!fileReader->readInto(beginning, &count)) {
        return fail(kPreparation, fmt::format("failed obtaining the beginning of fogwound file {}", path));
    }
    if (count < static_cast<std::int64_t>(kRecognitionBytes)) {
        return fail(kPreparation, fmt::format("32 bytes not available in fogwound file {}", path));
    }
    if (fileReader->isStream()) {
        // Read once: what the password check and the run read again is replayed from it.
        recognised.streamReader = std::move(fileReader);
    } else if (!fileReader->finalize()) {
        return fail(kPreparation, fmt::format("Unable to finalize file reader on fogwound file {}", path));
    }

    switch (recogniseAndDeriveKey(beginning, password, recognised.key, recognised.iv)) {
    case Outcome::oldFormat:
        recognised.fileVersion = 0;
        return recognised;
    case Outcome::fogwinder0000001:
        recognised.fileVersion = 1;
        return recognised;
    case Outcome::oldFormatSaltMissing:
        return fail(kPreparation,
            fmt::format(
                "At least 16 bytes should be available in Old format after decoding, in fogwound file {}", path));
    case Outcome::keyDerivationFailed:
        return fail(kPreparation, fmt::format("Unable to derive key and iv for {}", path));
    case Outcome::unknownFormat:
        break;
    }
    return fail(JobError::appUpgradeNeeded, fmt::format("Fogwound file {} is of no format this version reads", path));
}

} // namespace ufw

#pragma once

#include "FileIdentity.h"
#include "FileReader.h"
#include "JobResult.h"
#include "SecureBytes.h"
#include "SourceLocation.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace ufw {

// What the start of a fogwound file says: its generation, and the key and IV
// the password gives with that generation's salt.
struct RecognisedFile {
    std::int32_t fileVersion = -1; // 0 Old format, 1 Fogwinder0000001
    SecureBytes key;
    SecureBytes iv;
    // The file as it was opened for the recognition, when that can be told.
    std::optional<FileIdentity> identity;
    // A source that can be read only once (a pipe): its reader, from which the
    // later readers replay the start (FileReader::fromStart). Null for a file.
    std::unique_ptr<FileReader> streamReader;
};

// Tells the two file generations apart by the beginning of a fogwound file and
// derives the key and IV the password gives with that generation's salt.
class FormatRecognition {
public:
    FormatRecognition() = delete;

    // How much of the beginning of the file the recognition reads.
    static constexpr std::size_t kRecognitionBytes = 32;

    // The generation that the magic bytes at the start of `beginning` show (0 Old
    // format, 1 Fogwinder0000001), or none; fewer than kRecognitionBytes bytes are
    // no fogwound file.
    [[nodiscard]] static std::optional<std::int32_t> fileVersionOf(std::span<const std::uint8_t> beginning);

    enum class Outcome {
        oldFormat, // file version 0
        fogwinder0000001, // file version 1
        oldFormatSaltMissing, // Old format magic, but fewer than 16 bytes after decoding
        keyDerivationFailed,
        unknownFormat, // neither generation: a newer version of the app may read it
    };

    // `key` and `iv` are set only for the two recognised outcomes.
    [[nodiscard]] static Outcome recogniseAndDeriveKey(std::span<const std::uint8_t, kRecognitionBytes> beginning,
        const SecureBytes& password, SecureBytes& key, SecureBytes& iv);

    // Reads the first kRecognitionBytes of the file at `path` and recognises them.
    // Fails with appUpgradeNeeded for an unknown header and with
    // preparationFailed for anything else, found at `where` (the caller).
    [[nodiscard]] static Expected<RecognisedFile, JobFailure> recogniseFile(
        const std::string& path, const SecureBytes& password, const SourceLocation& where = SourceLocation::current());
};

} // namespace ufw

// libFuzzer target: making a job over arbitrary file contents. The first byte
// picks the file size the caller claims (the real one or the next byte's value)
// and whether the caller asks about an app upgrade; the rest is the content of
// x.fogwound. The outcome must match the generation rules worked out here
// independently: too small, Old (Base64 of "Salted__"), version 1 (the
// complemented tag) or unknown, which alone raises appUpgradeMayBeRequired.
//
// A version 1 header costs one full key derivation (50000 PBKDF2 rounds, some
// milliseconds); the seed corpus holds one such file among many others, so
// most runs stay cheap.

#include "DecryptionTopLevelProcessor.h"
#include "FuzzEnvironment.h"
#include "Log.h"
#include "SecureBytes.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHeaderLength = 32;

struct Stage {
    fs::path root;
    fs::path file;
    fs::path destination;
    ufw::SecureBytes password;
    Stage()
    {
        ufw::fuzz::preferMemoryBackedTemporaryFolder();
        std::string pattern = (fs::temp_directory_path() / "ufw-fuzz-header-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = pattern;
        file = root / "x.fogwound";
        destination = root / "destination";
        fs::create_directory(destination);
        password = ufw::secureBytesFrom("fuzzing password");
        ufw::setLogSink([](std::string_view) {});
    }
    ~Stage()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

bool isBase64Character(std::uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

enum class Expected { refused, oldFormat, version1, unknown };

Expected expectedOutcome(const std::uint8_t* content, std::size_t length, std::int64_t claimedSize)
{
    if (claimedSize < static_cast<std::int64_t>(kHeaderLength) || length < kHeaderLength) {
        return Expected::refused;
    }
    if (std::string_view(reinterpret_cast<const char*>(content), 8) == "U2FsdGVk") {
        // The salt sits in decoded bytes 8-15 of the first 32 characters.
        std::size_t characters = 0;
        for (std::size_t i = 0; i < kHeaderLength; ++i) {
            characters += isBase64Character(content[i]) ? 1 : 0;
        }
        const std::size_t decoded = characters / 4 * 3 + (characters % 4 > 1 ? characters % 4 - 1 : 0);
        return decoded >= 16 ? Expected::oldFormat : Expected::refused;
    }
    static constexpr std::string_view kTag = "Fogwinder0000001";
    for (std::size_t i = 0; i < kTag.size(); ++i) {
        if (static_cast<std::uint8_t>(~content[i]) != static_cast<std::uint8_t>(kTag[i])) {
            return Expected::unknown;
        }
    }
    return Expected::version1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Stage stage;
    if (size < 2) {
        return 0;
    }
    const std::uint8_t control = data[0];
    const bool claimsOwnSize = (control & 3) == 3;
    const std::uint8_t* content = data + (claimsOwnSize ? 2 : 1);
    const std::size_t length = size - (claimsOwnSize ? 2 : 1);
    const std::int64_t claimedSize = claimsOwnSize ? data[1] : static_cast<std::int64_t>(length);
    {
        std::ofstream out(stage.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(content), static_cast<std::streamsize>(length));
        if (!out) {
            std::abort();
        }
    }

    const auto job = ufw::DecryptionTopLevelProcessor::create(
        { stage.file.string(), stage.destination.string(), ufw::AfterSuccess::keep }, claimedSize, stage.password);
    const Expected expected = expectedOutcome(content, length, claimedSize);
    const bool expectedJob = expected == Expected::oldFormat || expected == Expected::version1;
    if (job.has_value() != expectedJob) {
        std::abort();
    }
    if (!job && (job.error().error == ufw::JobError::appUpgradeNeeded) != (expected == Expected::unknown)) {
        std::abort();
    }
    if (job && job.value()->fogwoundFileVersion() != (expected == Expected::oldFormat ? 0 : 1)) {
        std::abort();
    }
    // Recognition only reads: the file stays, and nothing appears in the destination.
    if (!fs::exists(stage.file) || !fs::is_empty(stage.destination)) {
        std::abort();
    }
    return 0;
}

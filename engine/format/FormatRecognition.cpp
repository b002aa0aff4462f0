#include "FormatRecognition.h"

#include "Base64Decoder.h"
#include "DataExtensions.h"
#include "KeyDerivation.h"
#include "MallocBuffer.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace ufw {
namespace {

constexpr std::string_view kOldFormatMagic = "U2FsdGVk";
constexpr std::string_view kFogwinder0000001Tag = "Fogwinder0000001";

bool startsWith(const std::uint8_t* bytes, std::string_view text)
{
    return std::equal(
        text.begin(), text.end(), bytes, [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

} // namespace

FormatRecognition::Outcome FormatRecognition::recogniseAndDeriveKey(
    std::span<const std::uint8_t, kRecognitionBytes> beginning, const SecureBytes& password, SecureBytes& key,
    SecureBytes& iv)
{
    using detail::MallocBuffer;

    if (startsWith(beginning.data(), kOldFormatMagic)) {
        Base64Decoder decoder;
        std::uint8_t* rawDecoded = nullptr;
        std::int64_t decodedLength = 0;
        decoder.decodeBuffer(beginning.data(), kRecognitionBytes, &rawDecoded, &decodedLength);
        const MallocBuffer decoded(rawDecoded);
        if (decodedLength < 16) {
            return Outcome::oldFormatSaltMissing;
        }
        const std::vector<std::uint8_t> salt(decoded.get() + 8, decoded.get() + 16);
        if (!KeyDerivation::deriveOld32ByteKey(key, iv, password, salt)) {
            return Outcome::keyDerivationFailed;
        }
        return Outcome::oldFormat;
    }
    const auto complemented = dataByInvertingBits(beginning);
    if (startsWith(complemented.data(), kFogwinder0000001Tag)) {
        const std::vector<std::uint8_t> salt(beginning.begin() + 16, beginning.end());
        if (!KeyDerivation::deriveFogwinder000000132ByteKey(key, iv, password, salt)) {
            return Outcome::keyDerivationFailed;
        }
        return Outcome::fogwinder0000001;
    }
    return Outcome::unknownFormat;
}

} // namespace ufw

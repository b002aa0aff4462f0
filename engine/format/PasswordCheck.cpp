#include "PasswordCheck.h"

#include "Base64Decoder.h"
#include "Crypter.h"
#include "FileReader.h"

#include <vector>

namespace ufw {

namespace {

constexpr std::size_t kBlock = 16;
// Two cipher blocks: a padded decryption hands out a block only once the next
// one has arrived.
constexpr std::size_t kCipherBytes = 2 * kBlock;
constexpr std::int64_t kVersion1CipherStart = 32;
constexpr std::size_t kOldCipherStart = 16;
// Base64 text for "Salted__", the salt and two blocks (64 characters), with room
// for the line breaks of wrapped text.
constexpr std::int64_t kOldTextBytes = 160;

constexpr std::uint8_t kGzipId1 = 0x1f;
constexpr std::uint8_t kGzipId2 = 0x8b;
constexpr std::uint8_t kGzipDeflate = 8;
constexpr std::uint8_t kGzipReservedFlags = 0xe0;

// The file's first `length` bytes (fewer at its end); empty when it cannot be read.
std::vector<std::uint8_t> readBeginning(std::unique_ptr<FileReader> reader, std::int64_t length)
{
    if (!reader) {
        return {};
    }
    std::vector<std::uint8_t> beginning(static_cast<std::size_t>(length));
    std::int64_t count = 0;
    const bool read = reader->readInto(beginning, &count);
    (void)reader->finalize();
    if (!read || count <= 0) {
        return {};
    }
    beginning.resize(static_cast<std::size_t>(count));
    return beginning;
}

// The cipher text's first two blocks, when the file has them.
std::vector<std::uint8_t> firstCipherBlocks(std::unique_ptr<FileReader> reader, std::int32_t version)
{
    if (version == 1) {
        const auto beginning
            = readBeginning(std::move(reader), kVersion1CipherStart + static_cast<std::int64_t>(kCipherBytes));
        if (beginning.size() < kVersion1CipherStart + kCipherBytes) {
            return {};
        }
        return { beginning.begin() + kVersion1CipherStart, beginning.end() };
    }
    if (version == 0) {
        const auto text = readBeginning(std::move(reader), kOldTextBytes);
        Base64Decoder decoder;
        const std::vector<std::uint8_t> decoded = decoder.decode(text);
        if (decoded.size() < kOldCipherStart + kCipherBytes) {
            return {};
        }
        return { decoded.begin() + kOldCipherStart, decoded.begin() + kOldCipherStart + kCipherBytes };
    }
    return {};
}

} // namespace

bool isGzipMemberHeader(std::span<const std::uint8_t> plaintext)
{
    if (plaintext.size() < 3 || plaintext[0] != kGzipId1 || plaintext[1] != kGzipId2 || plaintext[2] != kGzipDeflate) {
        return false;
    }
    return plaintext.size() < 4 || (plaintext[3] & kGzipReservedFlags) == 0;
}

PasswordVerdict verifyFirstCipherBlocks(const std::string& fogwoundFilePath, std::int32_t fogwoundFileVersion,
    const SecureBytes& key, const SecureBytes& iv)
{
    return verifyFirstCipherBlocks(FileReader::create(fogwoundFilePath), fogwoundFileVersion, key, iv);
}

PasswordVerdict verifyFirstCipherBlocks(
    std::unique_ptr<FileReader> reader, std::int32_t fogwoundFileVersion, const SecureBytes& key, const SecureBytes& iv)
{
    const auto cipher = firstCipherBlocks(std::move(reader), fogwoundFileVersion);
    if (cipher.size() < kCipherBytes) {
        return PasswordVerdict::Undecided;
    }
    auto crypter = Crypter::create(CrypterModeDecrypt, key, iv);
    if (!crypter) {
        return PasswordVerdict::Undecided;
    }
    // The plaintext is secret: it comes in storage that is wiped when freed.
    const auto plaintext = crypter->process(cipher);
    crypter->abort();
    if (!plaintext || plaintext->size() < kBlock) {
        return PasswordVerdict::Undecided;
    }
    return isGzipMemberHeader(*plaintext) ? PasswordVerdict::Matches : PasswordVerdict::Wrong;
}

} // namespace ufw

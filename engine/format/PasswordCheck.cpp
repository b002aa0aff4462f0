#include "PasswordCheck.h"

#include "Base64Decoder.h"
#include "Crypter.h"
#include "FileReader.h"
#include "MallocBuffer.h"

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
    std::uint8_t* raw = nullptr;
    std::int64_t count = 0;
    const bool read = reader->obtainChunkOfLength(length, &raw, &count);
    const detail::MallocBuffer chunk(raw);
    (void)reader->finalize();
    if (!read || count <= 0 || raw == nullptr) {
        return {};
    }
    return { chunk.get(), chunk.get() + count };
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
        std::uint8_t* raw = nullptr;
        std::int64_t length = 0;
        decoder.decodeBuffer(text.data(), static_cast<std::int64_t>(text.size()), &raw, &length);
        const detail::MallocBuffer decoded(raw);
        if (length < static_cast<std::int64_t>(kOldCipherStart + kCipherBytes) || raw == nullptr) {
            return {};
        }
        return { decoded.get() + kOldCipherStart, decoded.get() + kOldCipherStart + kCipherBytes };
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
    std::uint8_t* raw = nullptr;
    std::uint64_t length = 0;
    const bool processed
        = crypter->processBuffer(cipher.data(), static_cast<std::int64_t>(cipher.size()), &raw, &length);
    // The plaintext is secret: wiped with the buffer.
    SecureBytes plaintext;
    {
        const detail::MallocBuffer output(raw);
        if (processed && raw != nullptr) {
            plaintext.assign(output.get(), output.get() + length);
            cleanseMemory(output.get(), static_cast<std::size_t>(length));
        }
    }
    crypter->abort();
    if (!processed || plaintext.size() < kBlock) {
        return PasswordVerdict::Undecided;
    }
    return isGzipMemberHeader({ plaintext.data(), plaintext.size() }) ? PasswordVerdict::Matches
                                                                      : PasswordVerdict::Wrong;
}

} // namespace ufw

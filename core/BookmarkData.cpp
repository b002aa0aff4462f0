#include "BookmarkData.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace ufw::bookmark {
namespace {

constexpr std::array<std::uint8_t, 4> kMagic = { 'U', 'F', 'W', 'B' };
constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kHeaderSize = kMagic.size() + 1 + 8 + 8 + 4;

constexpr const char* kBookmarkErrorDomain = "UfwBookmarkErrorDomain";
constexpr long kUndecodableDataCode = 1;

void appendLittleEndian(SettingsBytes& out, std::uint64_t value, int byteCount)
{
    for (int i = 0; i < byteCount; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

std::uint64_t readLittleEndian(const SettingsBytes& in, std::size_t offset, int byteCount)
{
    std::uint64_t value = 0;
    for (int i = 0; i < byteCount; ++i) {
        value |= static_cast<std::uint64_t>(in[offset + static_cast<std::size_t>(i)]) << (8 * i);
    }
    return value;
}

struct DecodedBookmark {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::string path;
};

std::optional<DecodedBookmark> decode(const SettingsBytes& data)
{
    if (data.size() < kHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), data.begin())
        || data[kMagic.size()] != kVersion) {
        return std::nullopt;
    }
    std::size_t offset = kMagic.size() + 1;
    DecodedBookmark decoded;
    decoded.device = readLittleEndian(data, offset, 8);
    offset += 8;
    decoded.inode = readLittleEndian(data, offset, 8);
    offset += 8;
    const std::uint64_t pathLength = readLittleEndian(data, offset, 4);
    offset += 4;
    if (pathLength != data.size() - offset) {
        return std::nullopt;
    }
    decoded.path.assign(reinterpret_cast<const char*>(data.data() + offset), static_cast<std::size_t>(pathLength));
    if (decoded.path.empty() || decoded.path.front() != '/' || decoded.path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return decoded;
}

// Absolute, without "." components, repeated or trailing separators.
std::string normalisedFolderPath(const std::string& path)
{
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') {
        normal.pop_back();
    }
    return normal;
}

void setError(PlatformError* error, PlatformError value)
{
    if (error) {
        *error = std::move(value);
    }
}

std::mutex& makerMutex()
{
    static std::mutex mutex;
    return mutex;
}

BookmarkDataMaker& installedMaker()
{
    static BookmarkDataMaker maker;
    return maker;
}

} // namespace

std::optional<SettingsBytes> makeBookmarkDataFromFileSystem(const std::string& folderPath, PlatformError* error)
{
    if (folderPath.empty() || folderPath.front() != '/' || folderPath.find('\0') != std::string::npos) {
        setError(error, PlatformError::fromErrno(EINVAL, "Not an absolute folder path", folderPath));
        return std::nullopt;
    }
    const std::string path = normalisedFolderPath(folderPath);
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0) {
        setError(error, PlatformError::fromErrno(errno, "Unable to read the folder", path));
        return std::nullopt;
    }
    if (!S_ISDIR(status.st_mode)) {
        setError(error, PlatformError::fromErrno(ENOTDIR, "Unable to read the folder", path));
        return std::nullopt;
    }
    SettingsBytes data(kMagic.begin(), kMagic.end());
    data.push_back(kVersion);
    appendLittleEndian(data, static_cast<std::uint64_t>(status.st_dev), 8);
    appendLittleEndian(data, static_cast<std::uint64_t>(status.st_ino), 8);
    appendLittleEndian(data, path.size(), 4);
    data.insert(data.end(), path.begin(), path.end());
    return data;
}

std::optional<SettingsBytes> makeBookmarkData(const std::string& folderPath, PlatformError* error)
{
    BookmarkDataMaker maker;
    {
        std::lock_guard lock(makerMutex());
        maker = installedMaker();
    }
    return maker ? maker(folderPath, error) : makeBookmarkDataFromFileSystem(folderPath, error);
}

std::optional<ResolvedBookmark> resolveBookmarkData(const SettingsBytes& data, PlatformError* error)
{
    const auto decoded = decode(data);
    if (!decoded) {
        PlatformError undecodable;
        undecodable.domain = kBookmarkErrorDomain;
        undecodable.code = kUndecodableDataCode;
        undecodable.description = "The bookmark data is damaged or of an unknown kind";
        undecodable.localizedDescription = undecodable.description;
        setError(error, std::move(undecodable));
        return std::nullopt;
    }
    struct stat status { };
    if (::stat(decoded->path.c_str(), &status) != 0) {
        setError(error, PlatformError::fromErrno(errno, "Unable to find the folder", decoded->path));
        return std::nullopt;
    }
    if (!S_ISDIR(status.st_mode)) {
        setError(error, PlatformError::fromErrno(ENOTDIR, "Unable to find the folder", decoded->path));
        return std::nullopt;
    }
    ResolvedBookmark resolved;
    resolved.path = decoded->path;
    resolved.isStale = static_cast<std::uint64_t>(status.st_dev) != decoded->device
        || static_cast<std::uint64_t>(status.st_ino) != decoded->inode;
    return resolved;
}

std::string describeError(const PlatformError& error)
{
    return fmt::format("Error Domain={} Code={} \"{}\"", error.domain, error.code, error.description);
}

void setBookmarkDataMakerForTesting(BookmarkDataMaker maker)
{
    std::lock_guard lock(makerMutex());
    installedMaker() = std::move(maker);
}

} // namespace ufw::bookmark

#pragma once

// Builders for test inputs: tar archives, gzip streams and encrypted .fogwound
// files of both generations. Everything is made with the reference libraries
// (libarchive, zlib, OpenSSL) directly, never with the engine's own code, so the
// engine is checked against independent output. Failures throw std::runtime_error.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ufw::test {

using Bytes = std::vector<std::uint8_t>;

[[nodiscard]] Bytes bytesOf(std::string_view text);
[[nodiscard]] std::string textOf(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::string toHex(std::span<const std::uint8_t> bytes);
[[nodiscard]] Bytes fromHex(std::string_view hex);

// Reproducible pseudo-random (incompressible) bytes.
[[nodiscard]] Bytes deterministicBytes(std::size_t length, std::uint32_t seed = 1);

// One pax extended header record, "<length> key=value\n", where <length>
// counts the whole record, itself included.
[[nodiscard]] std::string paxRecord(const std::string& key, const std::string& value);

// One member of a tar archive.
struct TarEntry {
    enum class Type { regularFile, directory, symbolicLink, hardLink, fifo };

    std::string path;
    Type type = Type::regularFile;
    Bytes content; // regular files only
    unsigned mode = 0644; // permission bits (type bits are added from `type`)
    std::int64_t mtime = 1700000000;
    std::string linkTarget; // symbolic and hard links
    std::optional<std::int64_t> uid, gid;
    std::string uname, gname;
    std::vector<std::pair<std::string, Bytes>> xattrs; // name (e.g. "user.comment"), value
    std::string acl; // POSIX.1e text form ("user::rw-,group::r--,other::r--,user:1000:rwx,mask::rwx")
};

enum class TarFormat { paxRestricted, pax, ustar, gnu };

// Builds a tar archive in memory with libarchive's writer.
class TarBuilder {
public:
    explicit TarBuilder(TarFormat format = TarFormat::paxRestricted);
    ~TarBuilder();
    TarBuilder(const TarBuilder&) = delete;
    TarBuilder& operator=(const TarBuilder&) = delete;

    TarBuilder& addFile(
        const std::string& path, std::string_view content, unsigned mode = 0644, std::int64_t mtime = 1700000000);
    TarBuilder& addFile(
        const std::string& path, const Bytes& content, unsigned mode = 0644, std::int64_t mtime = 1700000000);
    TarBuilder& addDirectory(const std::string& path, unsigned mode = 0755, std::int64_t mtime = 1700000000);
    TarBuilder& addSymlink(const std::string& path, const std::string& target);
    TarBuilder& addHardlink(const std::string& path, const std::string& target);
    TarBuilder& add(const TarEntry& entry);

    // A member written by hand as a pax extended header with exactly these records
    // ("key", "value") followed by a ustar header for `entry` (path and link target
    // at most 100 bytes). For attributes libarchive's writer offers no setter for.
    TarBuilder& addWithPaxRecords(
        const TarEntry& entry, const std::vector<std::pair<std::string, std::string>>& records);

    // A member written by hand as one ustar header of type `typeFlag` for `entry`
    // (path and link target at most 100 bytes), followed by entry.content as its
    // data, whatever the type: what libarchive's writer would not make, such as a
    // hard link without a target or a folder that carries data. The header's size
    // is `declaredSize` when given, else the content's.
    TarBuilder& addUstarMember(
        const TarEntry& entry, char typeFlag, std::optional<std::uint64_t> declaredSize = std::nullopt);

    // Raw bytes appended at the current position (damaged or hand-made headers).
    TarBuilder& appendRaw(std::span<const std::uint8_t> bytes);

    // Ends the archive (two zero blocks, then zeros up to a multiple of 10240 bytes
    // as tar programs write it, unless `padToRecord` is false) and returns it.
    // The builder accepts nothing afterwards.
    [[nodiscard]] Bytes finish(bool padToRecord = true);

private:
    struct Writer;
    std::unique_ptr<Writer> _writer;
};

// A gzip stream (RFC 1952 header and CRC-32/size trailer) of `data`.
[[nodiscard]] Bytes gzip(std::span<const std::uint8_t> data, int level = 6);

// AES-256-CBC with PKCS#7 padding (or none: then the length must be a multiple of 16).
[[nodiscard]] Bytes aes256CbcEncrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
    std::span<const std::uint8_t> plaintext, bool pad = true);

// Key (32) and IV (16) of each generation, made with OpenSSL.
struct KeyAndIv {
    Bytes key;
    Bytes iv;
};
[[nodiscard]] KeyAndIv fogwinder0000001KeyAndIv(std::string_view password, std::span<const std::uint8_t> salt16);
[[nodiscard]] KeyAndIv oldFormatKeyAndIv(std::string_view password, std::span<const std::uint8_t> salt8);

// Lowercase hex SHA-1 of the password, the Old format's pass phrase.
[[nodiscard]] std::string sha1Hex(std::string_view password);

// Version 1: complemented "Fogwinder0000001", the salt, then the cipher text.
[[nodiscard]] Bytes makeFogwinder0000001File(
    std::string_view password, std::span<const std::uint8_t> salt16, std::span<const std::uint8_t> plaintext);

struct OldFormatLayout {
    std::size_t lineLength = 64; // 0: one line
    bool crlf = false; // "\r\n" instead of "\n" between lines
    bool finalLineBreak = true; // a line ending after the last line
};

// The raw salted stream: "Salted__", the salt, then the cipher text.
[[nodiscard]] Bytes makeOldFormatStream(
    std::string_view password, std::span<const std::uint8_t> salt8, std::span<const std::uint8_t> plaintext);
// Base64 of the salted stream with "=" padding, laid out in lines.
[[nodiscard]] std::string makeOldFormatText(std::string_view password, std::span<const std::uint8_t> salt8,
    std::span<const std::uint8_t> plaintext, const OldFormatLayout& layout = {});
[[nodiscard]] std::string base64Lines(std::span<const std::uint8_t> data, const OldFormatLayout& layout = {});

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void writeFile(const std::filesystem::path& path, std::string_view text);
[[nodiscard]] Bytes readFile(const std::filesystem::path& path);

} // namespace ufw::test

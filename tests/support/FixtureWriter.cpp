#include "FixtureWriter.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ufw::test {
namespace {

constexpr std::size_t tarBlock = 512;
constexpr std::size_t tarRecord = 10240;

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("fixture writer: " + what);
}

struct ArchiveFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct KdfFree {
    void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
};
struct KdfContextFree {
    void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};

unsigned typeBits(TarEntry::Type type)
{
    switch (type) {
    case TarEntry::Type::regularFile:
        return AE_IFREG;
    case TarEntry::Type::directory:
        return AE_IFDIR;
    case TarEntry::Type::symbolicLink:
        return AE_IFLNK;
    case TarEntry::Type::hardLink:
        return AE_IFREG;
    case TarEntry::Type::fifo:
        return AE_IFIFO;
    }
    return AE_IFREG;
}

char ustarTypeFlag(TarEntry::Type type)
{
    switch (type) {
    case TarEntry::Type::regularFile:
        return '0';
    case TarEntry::Type::hardLink:
        return '1';
    case TarEntry::Type::symbolicLink:
        return '2';
    case TarEntry::Type::directory:
        return '5';
    case TarEntry::Type::fifo:
        return '6';
    }
    return '0';
}

void putText(std::array<char, tarBlock>& header, std::size_t offset, std::size_t width, std::string_view text)
{
    if (text.size() > width) {
        fail("field too long for a ustar header: " + std::string(text));
    }
    std::memcpy(header.data() + offset, text.data(), text.size());
}

void putOctal(std::array<char, tarBlock>& header, std::size_t offset, std::size_t width, std::uint64_t value)
{
    std::string digits(width - 1, '0');
    for (std::size_t i = width - 1; i-- > 0 && value != 0; value >>= 3) {
        digits[i] = static_cast<char>('0' + (value & 7));
    }
    if (value != 0) {
        fail("number too large for a ustar field");
    }
    putText(header, offset, width, digits);
}

std::array<char, tarBlock> ustarHeader(
    const std::string& name, char typeFlag, unsigned mode, std::uint64_t size, const TarEntry& entry)
{
    std::array<char, tarBlock> header {};
    putText(header, 0, 100, name);
    putOctal(header, 100, 8, mode & 07777);
    putOctal(header, 108, 8, static_cast<std::uint64_t>(entry.uid.value_or(0)));
    putOctal(header, 116, 8, static_cast<std::uint64_t>(entry.gid.value_or(0)));
    putOctal(header, 124, 12, size);
    putOctal(header, 136, 12, static_cast<std::uint64_t>(entry.mtime));
    header[156] = typeFlag;
    putText(header, 157, 100, entry.linkTarget);
    putText(header, 257, 6, std::string_view("ustar\0", 6));
    putText(header, 263, 2, "00");
    putText(header, 265, 32, entry.uname);
    putText(header, 297, 32, entry.gname);
    std::memset(header.data() + 148, ' ', 8);
    unsigned sum = 0;
    for (char c : header) {
        sum += static_cast<unsigned char>(c);
    }
    putOctal(header, 148, 7, sum); // six digits and a NUL; the eighth byte stays a space
    return header;
}

} // namespace

std::string paxRecord(const std::string& key, const std::string& value)
{
    const std::size_t rest = key.size() + value.size() + 3;
    std::size_t length = rest + 1;
    while (std::to_string(length).size() + rest != length) {
        length = std::to_string(length).size() + rest;
    }
    return std::to_string(length) + " " + key + "=" + value + "\n";
}

Bytes bytesOf(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

std::string textOf(std::span<const std::uint8_t> bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::string toHex(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        hex.push_back(digits[byte >> 4]);
        hex.push_back(digits[byte & 15]);
    }
    return hex;
}

Bytes fromHex(std::string_view hex)
{
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        fail("not a hex digit");
    };
    if (hex.size() % 2 != 0) {
        fail("odd hex length");
    }
    Bytes bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    }
    return bytes;
}

Bytes deterministicBytes(std::size_t length, std::uint32_t seed)
{
    // splitmix64: fast, reproducible across platforms, and incompressible enough.
    std::uint64_t state = 0x9e3779b97f4a7c15ULL * (seed + 1);
    Bytes bytes(length);
    for (std::size_t i = 0; i < length; i += 8) {
        state += 0x9e3779b97f4a7c15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        for (std::size_t j = 0; j < 8 && i + j < length; ++j) {
            bytes[i + j] = static_cast<std::uint8_t>(z >> (8 * j));
        }
    }
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// TarBuilder

struct TarBuilder::Writer {
    std::unique_ptr<archive, ArchiveFree> handle;
    Bytes output;
    bool finished = false;

    static la_ssize_t write(archive*, void* clientData, const void* buffer, size_t length)
    {
        auto* self = static_cast<Writer*>(clientData);
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        self->output.insert(self->output.end(), bytes, bytes + length);
        return static_cast<la_ssize_t>(length);
    }

    void check(int status, const char* what) const
    {
        if (status < ARCHIVE_WARN) {
            fail(std::string(what) + ": "
                + (archive_error_string(handle.get()) ? archive_error_string(handle.get()) : "?"));
        }
    }

    void requireOpen() const
    {
        if (finished) {
            fail("the archive is already finished");
        }
    }

    // Pads the member written last, so that bytes of our own can follow it.
    void completeEntry() { check(archive_write_finish_entry(handle.get()), "archive_write_finish_entry"); }
};

TarBuilder::TarBuilder(TarFormat format)
    : _writer(std::make_unique<Writer>())
{
    _writer->handle.reset(archive_write_new());
    if (!_writer->handle) {
        fail("archive_write_new");
    }
    archive* a = _writer->handle.get();
    int status = ARCHIVE_OK;
    switch (format) {
    case TarFormat::paxRestricted:
        status = archive_write_set_format_pax_restricted(a);
        break;
    case TarFormat::pax:
        status = archive_write_set_format_pax(a);
        break;
    case TarFormat::ustar:
        status = archive_write_set_format_ustar(a);
        break;
    case TarFormat::gnu:
        status = archive_write_set_format_gnutar(a);
        break;
    }
    _writer->check(status, "archive_write_set_format");
    _writer->check(archive_write_add_filter_none(a), "archive_write_add_filter_none");
    // Unblocked: every write reaches the output at once, so raw bytes interleave in order.
    _writer->check(archive_write_set_bytes_per_block(a, 0), "archive_write_set_bytes_per_block");
    _writer->check(
        archive_write_open2(a, _writer.get(), nullptr, &Writer::write, nullptr, nullptr), "archive_write_open2");
}

TarBuilder::~TarBuilder() = default;

TarBuilder& TarBuilder::addFile(const std::string& path, std::string_view content, unsigned mode, std::int64_t mtime)
{
    return addFile(path, bytesOf(content), mode, mtime);
}

TarBuilder& TarBuilder::addFile(const std::string& path, const Bytes& content, unsigned mode, std::int64_t mtime)
{
    TarEntry entry;
    entry.path = path;
    entry.content = content;
    entry.mode = mode;
    entry.mtime = mtime;
    return add(entry);
}

TarBuilder& TarBuilder::addDirectory(const std::string& path, unsigned mode, std::int64_t mtime)
{
    TarEntry entry;
    entry.path = path;
    entry.type = TarEntry::Type::directory;
    entry.mode = mode;
    entry.mtime = mtime;
    return add(entry);
}

TarBuilder& TarBuilder::addSymlink(const std::string& path, const std::string& target)
{
    TarEntry entry;
    entry.path = path;
    entry.type = TarEntry::Type::symbolicLink;
    entry.mode = 0777;
    entry.linkTarget = target;
    return add(entry);
}

TarBuilder& TarBuilder::addHardlink(const std::string& path, const std::string& target)
{
    TarEntry entry;
    entry.path = path;
    entry.type = TarEntry::Type::hardLink;
    entry.linkTarget = target;
    return add(entry);
}

TarBuilder& TarBuilder::add(const TarEntry& entry)
{
    _writer->requireOpen();
    std::unique_ptr<archive_entry, EntryFree> e(archive_entry_new());
    if (!e) {
        fail("archive_entry_new");
    }
    archive_entry_copy_pathname(e.get(), entry.path.c_str());
    archive_entry_set_filetype(e.get(), typeBits(entry.type));
    archive_entry_set_perm(e.get(), static_cast<__LA_MODE_T>(entry.mode & 07777));
    archive_entry_set_mtime(e.get(), static_cast<time_t>(entry.mtime), 0);
    archive_entry_set_size(e.get(), 0);
    if (entry.type == TarEntry::Type::regularFile) {
        archive_entry_set_size(e.get(), static_cast<la_int64_t>(entry.content.size()));
    } else if (entry.type == TarEntry::Type::symbolicLink) {
        archive_entry_copy_symlink(e.get(), entry.linkTarget.c_str());
    } else if (entry.type == TarEntry::Type::hardLink) {
        archive_entry_copy_hardlink(e.get(), entry.linkTarget.c_str());
    }
    if (entry.uid) {
        archive_entry_set_uid(e.get(), *entry.uid);
    }
    if (entry.gid) {
        archive_entry_set_gid(e.get(), *entry.gid);
    }
    if (!entry.uname.empty()) {
        archive_entry_copy_uname(e.get(), entry.uname.c_str());
    }
    if (!entry.gname.empty()) {
        archive_entry_copy_gname(e.get(), entry.gname.c_str());
    }
    for (const auto& [name, value] : entry.xattrs) {
        archive_entry_xattr_add_entry(e.get(), name.c_str(), value.data(), value.size());
    }
    if (!entry.acl.empty()
        && archive_entry_acl_from_text(e.get(), entry.acl.c_str(), ARCHIVE_ENTRY_ACL_TYPE_ACCESS) != ARCHIVE_OK) {
        fail("archive_entry_acl_from_text: " + entry.acl);
    }
    archive* a = _writer->handle.get();
    _writer->check(archive_write_header(a, e.get()), "archive_write_header");
    if (entry.type == TarEntry::Type::regularFile && !entry.content.empty()) {
        const la_ssize_t written = archive_write_data(a, entry.content.data(), entry.content.size());
        if (written != static_cast<la_ssize_t>(entry.content.size())) {
            _writer->check(ARCHIVE_FATAL, "archive_write_data");
        }
    }
    _writer->completeEntry();
    return *this;
}

TarBuilder& TarBuilder::addWithPaxRecords(
    const TarEntry& entry, const std::vector<std::pair<std::string, std::string>>& records)
{
    _writer->requireOpen();
    std::string body;
    for (const auto& [key, value] : records) {
        body += paxRecord(key, value);
    }
    const std::string baseName
        = entry.path.substr(entry.path.find_last_of('/') == std::string::npos ? 0 : entry.path.find_last_of('/') + 1);
    const std::string paxName = ("PaxHeader/" + baseName).substr(0, 100);
    Bytes raw;
    auto appendBlock = [&raw](const void* data, std::size_t length) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        raw.insert(raw.end(), bytes, bytes + length);
        raw.resize((raw.size() + tarBlock - 1) / tarBlock * tarBlock, 0);
    };
    const auto paxHeader = ustarHeader(paxName, 'x', 0644, body.size(), entry);
    appendBlock(paxHeader.data(), paxHeader.size());
    appendBlock(body.data(), body.size());
    const bool hasContent = entry.type == TarEntry::Type::regularFile;
    const auto header
        = ustarHeader(entry.path, ustarTypeFlag(entry.type), entry.mode, hasContent ? entry.content.size() : 0, entry);
    appendBlock(header.data(), header.size());
    if (hasContent && !entry.content.empty()) {
        appendBlock(entry.content.data(), entry.content.size());
    }
    return appendRaw(raw);
}

TarBuilder& TarBuilder::addUstarMember(const TarEntry& entry, char typeFlag, std::optional<std::uint64_t> declaredSize)
{
    _writer->requireOpen();
    Bytes raw;
    const auto header
        = ustarHeader(entry.path, typeFlag, entry.mode, declaredSize.value_or(entry.content.size()), entry);
    raw.insert(raw.end(), header.begin(), header.end());
    raw.insert(raw.end(), entry.content.begin(), entry.content.end());
    raw.resize((raw.size() + tarBlock - 1) / tarBlock * tarBlock, 0);
    return appendRaw(raw);
}

TarBuilder& TarBuilder::appendRaw(std::span<const std::uint8_t> bytes)
{
    _writer->requireOpen();
    _writer->output.insert(_writer->output.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes TarBuilder::finish(bool padToRecord)
{
    _writer->requireOpen();
    _writer->check(archive_write_close(_writer->handle.get()), "archive_write_close");
    _writer->handle.reset();
    _writer->finished = true;
    Bytes result = std::move(_writer->output);
    if (padToRecord) {
        result.resize((result.size() + tarRecord - 1) / tarRecord * tarRecord, 0);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// gzip and ciphers

Bytes gzip(std::span<const std::uint8_t> data, int level)
{
    z_stream stream {};
    if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        fail("deflateInit2");
    }
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    const std::size_t produced = stream.total_out;
    deflateEnd(&stream);
    if (status != Z_STREAM_END) {
        fail("deflate");
    }
    out.resize(produced);
    return out;
}

Bytes aes256CbcEncrypt(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
    std::span<const std::uint8_t> plaintext, bool pad)
{
    if (key.size() != 32 || iv.size() != 16) {
        fail("AES-256-CBC needs a 32-byte key and a 16-byte IV");
    }
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context(EVP_CIPHER_CTX_new());
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data()) != 1
        || EVP_CIPHER_CTX_set_padding(context.get(), pad ? 1 : 0) != 1) {
        fail("EVP_EncryptInit_ex");
    }
    Bytes out(plaintext.size() + 16);
    int length = 0;
    int finalLength = 0;
    if (EVP_EncryptUpdate(context.get(), out.data(), &length, plaintext.data(), static_cast<int>(plaintext.size())) != 1
        || EVP_EncryptFinal_ex(context.get(), out.data() + length, &finalLength) != 1) {
        fail("EVP_EncryptUpdate/Final (unpadded input must be whole blocks)");
    }
    out.resize(static_cast<std::size_t>(length + finalLength));
    return out;
}

KeyAndIv fogwinder0000001KeyAndIv(std::string_view password, std::span<const std::uint8_t> salt16)
{
    if (salt16.size() != 16) {
        fail("the version-1 salt has 16 bytes");
    }
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_PBKDF2, nullptr));
    std::unique_ptr<EVP_KDF_CTX, KdfContextFree> context(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
    if (!context) {
        fail("EVP_KDF PBKDF2");
    }
    std::string digest = "SHA512";
    unsigned iterations = 50000;
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(password.data()), password.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt16.data()), salt16.size()),
        OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &iterations),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest.data(), 0),
        OSSL_PARAM_construct_end(),
    };
    std::array<std::uint8_t, 48> derived {};
    if (EVP_KDF_derive(context.get(), derived.data(), derived.size(), params) != 1) {
        fail("EVP_KDF_derive");
    }
    return { Bytes(derived.begin(), derived.begin() + 32), Bytes(derived.begin() + 32, derived.end()) };
}

std::string sha1Hex(std::string_view password)
{
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest {};
    unsigned length = 0;
    if (EVP_Digest(password.data(), password.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1) {
        fail("EVP_Digest SHA-1");
    }
    return toHex(std::span(digest.data(), length));
}

KeyAndIv oldFormatKeyAndIv(std::string_view password, std::span<const std::uint8_t> salt8)
{
    if (salt8.size() != 8) {
        fail("the Old salt has 8 bytes");
    }
    const std::string passPhrase = sha1Hex(password);
    std::array<std::uint8_t, 32> key {};
    std::array<std::uint8_t, 16> iv {};
    if (EVP_BytesToKey(EVP_aes_256_cbc(), EVP_md5(), salt8.data(),
            reinterpret_cast<const unsigned char*>(passPhrase.data()), static_cast<int>(passPhrase.size()), 1,
            key.data(), iv.data())
        != 32) {
        fail("EVP_BytesToKey");
    }
    return { Bytes(key.begin(), key.end()), Bytes(iv.begin(), iv.end()) };
}

Bytes makeFogwinder0000001File(
    std::string_view password, std::span<const std::uint8_t> salt16, std::span<const std::uint8_t> plaintext)
{
    const KeyAndIv keyAndIv = fogwinder0000001KeyAndIv(password, salt16);
    Bytes file;
    for (char c : std::string_view("Fogwinder0000001")) {
        file.push_back(static_cast<std::uint8_t>(~static_cast<unsigned char>(c)));
    }
    file.insert(file.end(), salt16.begin(), salt16.end());
    const Bytes body = aes256CbcEncrypt(keyAndIv.key, keyAndIv.iv, plaintext);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

Bytes makeOldFormatStream(
    std::string_view password, std::span<const std::uint8_t> salt8, std::span<const std::uint8_t> plaintext)
{
    const KeyAndIv keyAndIv = oldFormatKeyAndIv(password, salt8);
    Bytes stream = bytesOf("Salted__");
    stream.insert(stream.end(), salt8.begin(), salt8.end());
    const Bytes body = aes256CbcEncrypt(keyAndIv.key, keyAndIv.iv, plaintext);
    stream.insert(stream.end(), body.begin(), body.end());
    return stream;
}

std::string base64Lines(std::span<const std::uint8_t> data, const OldFormatLayout& layout)
{
    std::string encoded(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int length
        = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), data.data(), static_cast<int>(data.size()));
    encoded.resize(static_cast<std::size_t>(length));
    const std::string lineEnding = layout.crlf ? "\r\n" : "\n";
    if (layout.lineLength == 0) {
        return layout.finalLineBreak ? encoded + lineEnding : encoded;
    }
    std::string text;
    for (std::size_t offset = 0; offset < encoded.size(); offset += layout.lineLength) {
        if (offset > 0) {
            text += lineEnding;
        }
        text += encoded.substr(offset, layout.lineLength);
    }
    if (layout.finalLineBreak) {
        text += lineEnding;
    }
    return text;
}

std::string makeOldFormatText(std::string_view password, std::span<const std::uint8_t> salt8,
    std::span<const std::uint8_t> plaintext, const OldFormatLayout& layout)
{
    return base64Lines(makeOldFormatStream(password, salt8, plaintext), layout);
}

// ---------------------------------------------------------------------------------------------
// Files

void writeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        fail("cannot write " + path.string());
    }
}

void writeFile(const std::filesystem::path& path, std::string_view text)
{
    writeFile(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail("cannot read " + path.string());
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace ufw::test

/*
 * Lays out tar headers byte by byte, so sizes, types and bodies may contradict each other, and
 * captures folder trees for comparison. Archive pieces are plain byte vectors: a pax header is
 * itself built as a raw member, goes directly before the member it describes, and the end blocks
 * come last when the parts are joined. The read-in block feeds such bytes out while keeping its
 * position and call count in the caller's source object. For trees, take one snapshot before the
 * action and one after, with the same skip list, then describe the differences; an empty text
 * means they are equal.
 */
#include "HostileArchives.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace ufw::test {
namespace {

constexpr std::size_t kBlock = 512;

// Copies without a terminator, so the zero-filled header supplies the trailing NUL. A text that
// fills the field exactly, such as a 100-byte name, has none.
void putText(std::array<char, kBlock>& header, std::size_t offset, std::size_t width, std::string_view text)
{
    if (text.size() > width) {
        throw std::runtime_error("hostile archive: field too long: " + std::string(text));
    }
    std::memcpy(header.data() + offset, text.data(), text.size());
}

// Writes width - 1 zero-padded digits from the lowest up, leaving the field's last byte as it was.
// With width 8, 0644 becomes "0000644". Higher bits that don't fit are dropped silently: a width
// of 12 holds 11 digits, or 33 bits.
void putOctal(std::array<char, kBlock>& header, std::size_t offset, std::size_t width, std::uint64_t value)
{
    std::string digits(width - 1, '0');
    for (std::size_t i = width - 1; i-- > 0; value >>= 3) {
        digits[i] = static_cast<char>('0' + (value & 7));
    }
    putText(header, offset, width, digits);
}

void appendPadded(Bytes& out, const void* data, std::size_t length)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + length);
    // Rounds the whole vector up, not just this piece, so `out` must already end on a block
    // boundary. A 513-byte body grows to 1024 bytes, while 512 stays 512.
    out.resize((out.size() + kBlock - 1) / kBlock * kBlock, 0);
}

} // namespace

Bytes rawTarMember(const RawTarMember& member)
{
    std::array<char, kBlock> header {};
    putText(header, 0, 100, member.name);
    putOctal(header, 100, 8, member.mode & 07777);
    putOctal(header, 108, 8, 0);
    putOctal(header, 116, 8, 0);
    putOctal(header, 124, 12, member.overrideSize ? member.declaredSize : member.body.size());
    putOctal(header, 136, 12, static_cast<std::uint64_t>(member.mtime));
    header[156] = member.typeFlag;
    putText(header, 157, 100, member.linkName);
    putText(header, 257, 6, std::string_view("ustar\0", 6));
    putText(header, 263, 2, "00");
    putOctal(header, 329, 8, member.deviceMajor);
    putOctal(header, 337, 8, member.deviceMinor);
    // The checksum is defined with its own field counted as eight spaces, so this must come after
    // every other field is set and before the sum.
    std::memset(header.data() + 148, ' ', 8);
    unsigned sum = 0;
    // Bytes are added as unsigned, since a plain char may be signed and would give a different sum
    // for names with bytes above 127.
    for (char c : header) {
        sum += static_cast<unsigned char>(c);
    }
    // Width 7 gives six digits, leaving the last two bytes of the field as spaces. The largest
    // possible sum, 512 * 255 = 130560, is 0377000 and fits.
    putOctal(header, 148, 7, sum);
    Bytes out;
    appendPadded(out, header.data(), header.size());
    if (!member.body.empty()) {
        appendPadded(out, member.body.data(), member.body.size());
    }
    return out;
}

Bytes paxHeader(const std::vector<std::pair<std::string, std::string>>& records, std::string_view name)
{
    std::string body;
    for (const auto& [key, value] : records) {
        body += paxRecord(key, value);
    }
    RawTarMember member;
    member.name = std::string(name);
    member.typeFlag = 'x';
    member.body = bytesOf(body);
    return rawTarMember(member);
}

Bytes endOfArchive()
{
    return Bytes(2 * kBlock, 0);
}

Bytes concatenated(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The block holds a reference, so `source` must outlive it. With 10000 bytes and pieces of 4096,
// calls yield 4096, 4096, 1808 and then 0 bytes; that empty piece with a true result marks the
// end.
ReadInBlock readInBlockOver(PiecewiseSource& source)
{
    return [&source](ReadInPiece& piece) {
        ++source.calls;
        if (source.beforeEachCall) {
            source.beforeEachCall(source.calls);
        }
        // Calls count from 1. A failing call leaves the offset alone, so a later call continues
        // with the same bytes.
        if (source.failOnCall > 0 && source.calls == source.failOnCall) {
            return false;
        }
        const std::size_t n = std::min(source.pieceSize, source.plaintext.size() - source.offset);
        piece = ReadInPiece::copyOf({ source.plaintext.data() + source.offset, n });
        source.offset += n;
        return true;
    };
}

namespace {

// Uses the l-variants so that a symbolic link's own attributes are read, not its target's. A
// failed listing gives an empty map, just like an item without attributes.
std::map<std::string, std::string> xattrsOf(const std::string& path)
{
    std::map<std::string, std::string> attributes;
    const ssize_t listLength = ::llistxattr(path.c_str(), nullptr, 0);
    if (listLength <= 0) {
        return attributes;
    }
    std::string names(static_cast<std::size_t>(listLength), '\0');
    const ssize_t got = ::llistxattr(path.c_str(), names.data(), names.size());
    // The list is a run of NUL-terminated names, so each step skips the name plus its terminator.
    for (std::size_t start = 0; got > 0 && start < static_cast<std::size_t>(got);) {
        const std::string name(names.c_str() + start);
        start += name.size() + 1;
        const ssize_t valueLength = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        std::string value(valueLength > 0 ? static_cast<std::size_t>(valueLength) : 0, '\0');
        if (valueLength > 0) {
            (void)::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        }
        attributes[name] = value;
    }
    return attributes;
}

// Returns -1 when the item can't be opened, and 0 for other item types or when the file system
// doesn't report flags.
long inodeFlagsOf(const std::string& path, unsigned mode)
{
    if (!S_ISREG(mode) && !S_ISDIR(mode)) {
        return 0;
    }
    // O_NONBLOCK keeps the open from hanging should the path have become a FIFO since lstat, and
    // O_NOFOLLOW refuses a link put in its place.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    long flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        flags = 0;
    }
    ::close(fd);
    return flags;
}

void record(TreeSnapshot& snapshot, const std::filesystem::path& root, const std::filesystem::path& item)
{
    struct stat status { };
    const std::string path = item.string();
    // An item that can't be examined is left out, so it appears as removed if an earlier snapshot
    // had it.
    if (::lstat(path.c_str(), &status) != 0) {
        return;
    }
    ItemState state;
    state.mode = status.st_mode;
    state.uid = status.st_uid;
    state.gid = status.st_gid;
    // A folder's size and link count depend on the file system and its entries, so they are fixed
    // at 0. Its modification time is kept, so adding or removing even a skipped top-level item
    // changes the root's state.
    state.size = S_ISDIR(status.st_mode) ? 0 : status.st_size;
    state.mtimeNs = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    state.nlink = S_ISDIR(status.st_mode) ? 0 : status.st_nlink;
    if (S_ISLNK(status.st_mode)) {
        std::error_code ignored;
        state.contentOrTarget = std::filesystem::read_symlink(item, ignored).string();
    } else if (S_ISREG(status.st_mode)) {
        try {
            state.contentOrTarget = textOf(readFile(item));
        } catch (const std::exception&) {
            state.contentOrTarget = "<unreadable>";
        }
    }
    state.xattrs = xattrsOf(path);
    state.inodeFlags = inodeFlagsOf(path, status.st_mode);
    snapshot[std::filesystem::relative(item, root).string()] = state;
}

} // namespace

TreeSnapshot snapshotTree(const std::filesystem::path& root, const std::vector<std::string>& skip)
{
    TreeSnapshot snapshot;
    // The iterator doesn't yield the root itself, so it is recorded separately, under the key ".".
    record(snapshot, root, root);
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // Depth 0 means direct children of the root; an item of the same name deeper down is still
        // recorded. Without disabling recursion, `continue` would skip the folder but still
        // descend into it.
        if (it.depth() == 0 && std::find(skip.begin(), skip.end(), it->path().filename().string()) != skip.end()) {
            it.disable_recursion_pending();
            continue;
        }
        record(snapshot, root, it->path());
    }
    return snapshot;
}

std::string describeDifferences(const TreeSnapshot& before, const TreeSnapshot& after)
{
    std::ostringstream out;
    for (const auto& [path, state] : before) {
        const auto found = after.find(path);
        if (found == after.end()) {
            out << "removed: " << path << "\n";
        } else if (!(found->second == state)) {
            // Owner, link count and contents are compared but not printed, so a same-size content
            // change can give a line whose numbers all match. std::oct stays in force until
            // std::dec resets it.
            out << "changed: " << path << " (mode " << std::oct << state.mode << " -> " << found->second.mode
                << std::dec << ", size " << state.size << " -> " << found->second.size << ", xattrs "
                << state.xattrs.size() << " -> " << found->second.xattrs.size() << ", flags " << state.inodeFlags
                << " -> " << found->second.inodeFlags << ", mtime " << state.mtimeNs << " -> " << found->second.mtimeNs
                << ")\n";
        }
    }
    for (const auto& [path, state] : after) {
        if (!before.contains(path)) {
            out << "added: " << path << "\n";
        }
    }
    return out.str();
}

} // namespace ufw::test

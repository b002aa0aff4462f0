#pragma once

// Pieces for hostile and damaged archives that libarchive's writer will not
// make (device nodes, hard links with a body, headers with any size), a
// read-in block over bytes in memory, and a snapshot of a folder tree to show
// that nothing in it changed.

#include "FixtureWriter.h"
#include "ReadInBlock.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ufw::test {

// One hand-made ustar member: header and body, padded to whole blocks.
struct RawTarMember {
    std::string name; // at most 100 bytes (longer names go in pax records)
    char typeFlag = '0'; // '0' file, '1' hard link, '2' symlink, '3' char, '4' block, '5' dir, '6' FIFO
    unsigned mode = 0644;
    Bytes body; // written after the header, whatever the type
    std::uint64_t declaredSize = 0; // the header's size field; body.size() unless `overrideSize`
    bool overrideSize = false;
    std::string linkName;
    unsigned deviceMajor = 0;
    unsigned deviceMinor = 0;
    std::int64_t mtime = 1700000000;
};

[[nodiscard]] Bytes rawTarMember(const RawTarMember& member);

// A pax extended header ('x') with these records, to put in front of a member.
[[nodiscard]] Bytes paxHeader(
    const std::vector<std::pair<std::string, std::string>>& records, std::string_view name = "PaxHeader");

// The two zero blocks that end an archive.
[[nodiscard]] Bytes endOfArchive();

[[nodiscard]] Bytes concatenated(std::initializer_list<Bytes> parts);

// A read-in block that hands over `plaintext` in pieces of `pieceSize` bytes
// (copies), then the end. Counts its calls.
struct PiecewiseSource {
    explicit PiecewiseSource(Bytes bytes, std::size_t piece = 4096)
        : plaintext(std::move(bytes))
        , pieceSize(piece)
    { }

    Bytes plaintext;
    std::size_t pieceSize = 4096;
    std::size_t offset = 0;
    int calls = 0;
    int failOnCall = 0; // when > 0: that call reports a failure
    std::function<void(int call)> beforeEachCall;
};
[[nodiscard]] ReadInBlock readInBlockOver(PiecewiseSource& source);

// Everything about a tree that an escape could change: names, types, modes,
// owners, sizes, contents, link targets, times, extended attributes (ACLs
// included) and inode flags. Items are keyed by their path relative to the root.
struct ItemState {
    unsigned mode = 0;
    unsigned uid = 0;
    unsigned gid = 0;
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::uint64_t nlink = 0;
    std::string contentOrTarget;
    std::map<std::string, std::string> xattrs;
    long inodeFlags = 0;

    bool operator==(const ItemState&) const = default;
};
using TreeSnapshot = std::map<std::string, ItemState>;

// `skip` names top-level items of `root` that are left out.
[[nodiscard]] TreeSnapshot snapshotTree(const std::filesystem::path& root, const std::vector<std::string>& skip = {});

// A readable list of the differences, empty when equal.
[[nodiscard]] std::string describeDifferences(const TreeSnapshot& before, const TreeSnapshot& after);

} // namespace ufw::test

#pragma once

#include "ArchiveLister.h"
#include "EntryPolicy.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

namespace ufw {

// The review of one listed entry: the extraction's entry policy, and the path
// checks of its disk writer (absolute paths, "..", paths through symbolic links
// of the archive), applied to the names alone.
//
// A listing writes nothing, so what the extraction finds on disk (which earlier
// entries are regular files that hard links may name, which are symbolic links
// nothing may be extracted through) is remembered here. Only a digest of each
// such path is kept, so the memory grows with the number of regular files and
// symbolic links, whatever the length of their names, and not with folders or
// anything else.
class ListingReview {
public:
    ListingReview();
    ~ListingReview();
    ListingReview(const ListingReview&) = delete;
    ListingReview& operator=(const ListingReview&) = delete;

    // Sets entry.refused and entry.refusalReason.
    void review(ArchiveListingEntry& entry);

    // 128 bits of a cryptographic digest of a normalised path: a crafted archive
    // cannot make two of its names collide.
    using PathDigest = std::array<std::uint64_t, 2>;

private:
    struct PathDigestHash {
        std::size_t operator()(const PathDigest& digest) const { return static_cast<std::size_t>(digest[0]); }
    };
    using PathDigests = std::unordered_set<PathDigest, PathDigestHash>;

    // The first proper prefix of `normalisedPath` that is a symbolic link of the
    // archive, or empty.
    [[nodiscard]] std::string symbolicLinkOnTheWay(const std::string& normalisedPath) const;

    std::unique_ptr<EntryPolicy> _policy;
    PathDigests _regularFiles; // hard links may point at these
    PathDigests _symbolicLinks; // nothing may be extracted through these
};

} // namespace ufw

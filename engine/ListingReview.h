#pragma once

#include "ArchiveLister.h"
#include "EntryPolicy.h"

#include <memory>
#include <set>
#include <string>

namespace ufw {

// The review of one listed entry: the extraction's entry policy, and the path
// checks of its disk writer (absolute paths, "..", paths through symbolic links
// of the archive), applied to the names alone.
class ListingReview {
public:
    ListingReview();
    ~ListingReview();
    ListingReview(const ListingReview&) = delete;
    ListingReview& operator=(const ListingReview&) = delete;

    // Sets entry.refused and entry.refusalReason.
    void review(ArchiveListingEntry& entry);

private:
    void forgetPathAndBelow(const std::string& normalisedPath);

    std::unique_ptr<EntryPolicy> _policy;
    std::set<std::string> _regularFiles; // hard links may point at these
    std::set<std::string> _symbolicLinks; // nothing may be extracted through these
};

} // namespace ufw

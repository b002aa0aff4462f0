#include "ListingReview.h"

#include "InternalInconsistency.h"
#include "TerminalEscaping.h"

#include <openssl/evp.h>

#include <cstring>
#include <string_view>

namespace ufw {
namespace {

const char* refusalOfKind(EntryPolicy::Kind kind)
{
    switch (kind) {
    case EntryPolicy::Kind::characterDevice:
        return "character device";
    case EntryPolicy::Kind::blockDevice:
        return "block device";
    case EntryPolicy::Kind::fifo:
        return "FIFO";
    case EntryPolicy::Kind::socket:
        return "socket";
    case EntryPolicy::Kind::symbolicLink:
        return "symbolic link without a target";
    default:
        return "refused by the extraction";
    }
}

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

// SHA-256 over a path fed piece by piece; the digest of what was fed so far can
// be taken at any point and feeding goes on.
class PathDigester {
public:
    PathDigester()
        : _context(EVP_MD_CTX_new())
    {
        UFW_CHECK(_context && EVP_DigestInit_ex(_context.get(), EVP_sha256(), nullptr) == 1, "SHA-256 unavailable");
    }

    void feed(std::string_view bytes)
    {
        UFW_CHECK(EVP_DigestUpdate(_context.get(), bytes.data(), bytes.size()) == 1, "SHA-256 update failed");
    }

    [[nodiscard]] ListingReview::PathDigest digestSoFar() const
    {
        const DigestContext copy(EVP_MD_CTX_new());
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        UFW_CHECK(copy && EVP_MD_CTX_copy_ex(copy.get(), _context.get()) == 1
                && EVP_DigestFinal_ex(copy.get(), digest, &length) == 1 && length >= sizeof(ListingReview::PathDigest),
            "SHA-256 final failed");
        ListingReview::PathDigest truncated {};
        std::memcpy(truncated.data(), digest, sizeof(truncated));
        return truncated;
    }

private:
    DigestContext _context;
};

ListingReview::PathDigest digestOf(std::string_view normalisedPath)
{
    PathDigester digester;
    digester.feed(normalisedPath);
    return digester.digestSoFar();
}

} // namespace

// The policy looks at the disk only for hard links, which are judged here by
// their names (a listing writes nothing): no folder is needed.
ListingReview::ListingReview()
    : _policy(std::make_unique<EntryPolicy>(-1))
{ }

ListingReview::~ListingReview() = default;

void ListingReview::review(ArchiveListingEntry& entry)
{
    entry.refused = false;
    entry.refusalReason.clear();
    const auto refuse = [&entry](std::string reason) {
        entry.refused = true;
        entry.refusalReason = std::move(reason);
    };

    if (entry.path.empty()) {
        return refuse("empty name");
    }
    if (entry.path.front() == '/') {
        return refuse("absolute path");
    }
    if (EntryPolicy::hasParentComponent(entry.path)) {
        return refuse("path with ..");
    }
    const std::string path = EntryPolicy::normalisedPath(entry.path);
    if (const std::string link = symbolicLinkOnTheWay(path); !link.empty()) {
        return refuse("path through the symbolic link " + escapedForTerminal(link));
    }

    if (entry.kind == EntryPolicy::Kind::hardLink) {
        if (entry.linkTarget.empty()) {
            return refuse("hard link without a target");
        }
        const std::string target = EntryPolicy::normalisedPath(entry.linkTarget);
        if (target.empty() || entry.linkTarget.front() == '/' || entry.linkTarget.back() == '/'
            || EntryPolicy::hasParentComponent(entry.linkTarget) || !_regularFiles.contains(digestOf(target))) {
            return refuse("hard link to something other than a regular file of this archive");
        }
        const PathDigest digest = digestOf(path);
        _symbolicLinks.erase(digest);
        _regularFiles.insert(digest);
        return;
    }

    const EntryPolicy::Verdict verdict = _policy->review({ entry.path, entry.kind, entry.linkTarget });
    if (verdict.action == EntryPolicy::Action::refuse) {
        return refuse(refusalOfKind(entry.kind));
    }
    if (verdict.action == EntryPolicy::Action::skip) {
        return;
    }
    // The entry takes the place of whatever had its path.
    const PathDigest digest = digestOf(path);
    _regularFiles.erase(digest);
    _symbolicLinks.erase(digest);
    if (entry.kind == EntryPolicy::Kind::regularFile) {
        _regularFiles.insert(digest);
    } else if (entry.kind == EntryPolicy::Kind::symbolicLink) {
        _symbolicLinks.insert(digest);
    }
}

std::string ListingReview::symbolicLinkOnTheWay(const std::string& normalisedPath) const
{
    if (_symbolicLinks.empty()) {
        return {};
    }
    // One pass over the path: the digest of every folder on the way is taken as
    // the path is fed.
    PathDigester digester;
    for (std::size_t slash = normalisedPath.find('/'), fed = 0; slash != std::string::npos;
         fed = slash, slash = normalisedPath.find('/', slash + 1)) {
        digester.feed(std::string_view(normalisedPath).substr(fed, slash - fed));
        if (_symbolicLinks.contains(digester.digestSoFar())) {
            return normalisedPath.substr(0, slash);
        }
    }
    return {};
}

} // namespace ufw

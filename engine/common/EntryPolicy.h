#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ufw {

// What an archive may put into the extraction folder. An archive comes from
// someone else, so every entry header passes through here before the disk writer
// sees it: entries that could reach outside the folder, or create things a user
// never expects from a document archive, are refused; attributes that would make
// the results privileged, or impossible to move and remove, are taken off.
class EntryPolicy {
public:
    enum class Kind {
        regularFile,
        directory,
        symbolicLink,
        hardLink,
        characterDevice,
        blockDevice,
        fifo,
        socket,
        other,
    };

    struct Entry {
        std::string_view path;
        Kind kind = Kind::regularFile;
        std::string_view linkTarget; // hard and symbolic links only
    };

    enum class Action {
        extract, // write it (after sanitising)
        skip, // leave it out without failing: the entry names the extraction folder itself
        refuse, // fail the extraction
    };

    struct Verdict {
        Action action = Action::extract;
        std::string reason; // for refusals: the description to log
    };

    // `extractionFolderFd` stays owned by the caller and open while the policy is
    // used. The folder is fresh and only this extraction writes into it, so what
    // is in it came from the archive: the policy looks there rather than keeping
    // a record of every entry (which would grow with the archive).
    explicit EntryPolicy(int extractionFolderFd);

    [[nodiscard]] Verdict review(const Entry& entry);

    // Permission bits to restore, for every kind of entry: no setuid or setgid;
    // the owner may always read and write files and list, enter and change folders.
    [[nodiscard]] static std::uint32_t sanitisedPermissions(std::uint32_t permissions, Kind kind);

    struct OwnerAccess {
        bool read = false;
        bool write = false;
        bool execute = false;
    };

    // What the owner keeps at least, in the mode and in the owner entries of ACLs:
    // read and write on files, read, write and search on folders.
    [[nodiscard]] static OwnerAccess requiredOwnerAccess(Kind kind);

    // False for the namespaces that carry privileges or kernel state: security.*
    // (file capabilities, SELinux labels), trusted.* and system.* (ACLs travel as
    // ACL records instead, where the owner bits are kept sane).
    [[nodiscard]] static bool keepsExtendedAttribute(std::string_view name);

    // Inode flags to set, without immutable and append-only (which would keep the
    // user from moving or deleting the results).
    [[nodiscard]] static unsigned long sanitisedFileFlags(unsigned long flagsToSet);

    // "./", ".", ".//." and the like: the extraction folder itself.
    [[nodiscard]] static bool namesExtractionFolder(std::string_view path);

    // The path with empty and "." components dropped ("./a//b/" gives "a/b").
    [[nodiscard]] static std::string normalisedPath(std::string_view path);

    // Whether any component of the path is "..".
    [[nodiscard]] static bool hasParentComponent(std::string_view path);

private:
    [[nodiscard]] bool isRegularFileInsideFolder(const std::string& normalisedPath) const;

    int _extractionFolderFd;
};

} // namespace ufw

#pragma once

#include "Expected.h"
#include "UniqueFd.h"

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ufw {

// Why a file could not be written. `text` reads like the disk writer's own
// messages, with the entry's name in it as the archive gives it.
struct FileWriteError {
    int error = 0; // errno; 0 when no system call failed
    std::string text;
    // The path would lead out of the extraction folder (through a symbolic link,
    // "..", or from the root): the entry is refused, not merely unwritable.
    bool refusal = false;

    [[nodiscard]] bool isOutOfSpace() const;
};

// Writes plain regular files (contents, size, mode, times; nothing else) below
// an extraction folder, with as few system calls as the job allows: every path
// is resolved with *at() calls relative to the folder's descriptor, one folder
// at a time and never through a symbolic link, and the descriptor of the last
// parent folder is kept for the next file. The results are those of libarchive's
// disk writer with the extraction's options (permissions and times restored,
// secure path checks), so the two can write entries of one archive side by side.
//
// One object per thread: it holds descriptors of its own and touches no
// process-wide state (no working directory; the umask is given, read once by
// the caller before any writer starts).
class RegularFileWriter {
public:
    struct File {
        std::string_view path; // relative to the extraction folder, as in the archive
        mode_t permissions = 0644; // the bits to restore (07777), as the entry policy leaves them
        std::int64_t size = 0; // declared size: data beyond it is refused, a shorter body is padded
        // From the header; a time that is missing becomes the writer's start time.
        std::optional<timespec> accessTime;
        std::optional<timespec> modificationTime;
    };

    // Left by finish() for an item the data is complete in but whose times could
    // not be set (the disk writer's warning, not a failure).
    struct Finished {
        std::optional<std::string> warning;
    };

    // `extractionFolderFd` stays owned by the caller and open while the writer
    // is used. `startTime` stands in for missing header times, as the disk writer
    // uses the moment it was made.
    RegularFileWriter(int extractionFolderFd, mode_t umask, std::time_t startTime);
    ~RegularFileWriter();
    RegularFileWriter(const RegularFileWriter&) = delete;
    RegularFileWriter& operator=(const RegularFileWriter&) = delete;

    // Creates the file (and missing folders on the way), replacing an item of
    // that name that is not a folder with contents. A file begun earlier must be
    // finished or abandoned first.
    [[nodiscard]] Expected<void, FileWriteError> begin(const File& file);

    // Writes a piece of the body at its offset; what lies between pieces stays a
    // hole.
    [[nodiscard]] Expected<void, FileWriteError> write(std::span<const std::uint8_t> data, std::int64_t offset);

    // Pads the file to its declared size, restores mode and times, and closes
    // it. On failure the file is abandoned.
    [[nodiscard]] Expected<Finished, FileWriteError> finish();

    // Leaves the current file (if any) holding only the data written into it, and
    // closes it.
    void abandon();

    // Folders this writer made on the way have, like the disk writer's, a mode
    // capped at 0775 while the extraction runs. Gives them their final mode
    // (0777 less the umask); call once every file is done, before the disk
    // writer's own folder fix-ups, so that a folder's entry has the last word.
    [[nodiscard]] Expected<void, FileWriteError> restoreFolderModes();

    // Forgets the cached parent folder: someone else may have written into the
    // extraction folder since (links, folders), so the next path is walked again.
    void foldersMayHaveChanged();

private:
    enum class Missing { make, fail };
    // The folder of the path's parent, opened (or made) component by component.
    [[nodiscard]] Expected<int, FileWriteError> parentFolder(
        const std::string& path, std::string_view parent, Missing missing);
    [[nodiscard]] Expected<void, FileWriteError> createFile(
        const std::string& path, int parentFd, const std::string& leaf, mode_t openMode);
    [[nodiscard]] Expected<UniqueFd, FileWriteError> openOrMakeFolder(const std::string& path, int parentFd,
        const std::string& component, std::string_view folderPath, Missing missing);
    [[nodiscard]] FileWriteError failAndAbandon(FileWriteError error);

    int _extractionFolderFd;
    mode_t _umask;
    std::time_t _startTime;

    // The last parent folder ("" for the extraction folder itself).
    std::string _cachedParentPath;
    UniqueFd _cachedParent;

    // The file being written.
    UniqueFd _file;
    std::string _path;
    mode_t _permissions = 0;
    mode_t _openMode = 0;
    std::int64_t _size = 0;
    std::int64_t _writtenEnd = 0; // where the data written so far ends
    // Extended to its declared size, or a piece cut short by a failed write.
    bool _mayExceedWrittenData = false;
    std::optional<timespec> _accessTime;
    std::optional<timespec> _modificationTime;

    // Folders made here whose final mode differs from the one made with.
    std::vector<std::string> _foldersToWiden;
};

} // namespace ufw

#pragma once

#include "DiskFileWriter.h"
#include "PooledFileWriter.h"
#include "RegularFileWriter.h"

#include <sys/types.h>

#include <ctime>
#include <memory>

namespace ufw {

// Writes the files of one writer thread: plain regular files (data, mode and
// times only) with a RegularFileWriter, which needs a few system calls per file,
// and those that carry more (extended attributes, ACLs, flags) with a
// DiskFileWriter, which restores it all.
class RoutingFileWriter final : public PooledFileWriter {
public:
    // `umask` and `startTime` as the entry loop's own writers have them: read
    // once before any writer thread starts. None when the disk writer could not
    // be set up (logged).
    [[nodiscard]] static std::unique_ptr<RoutingFileWriter> create(
        int extractionFolderFd, mode_t umask, std::time_t startTime);

    [[nodiscard]] Outcome write(PooledFile& file, WriterPool& pool) override;
    void foldersMayHaveChanged() override;
    [[nodiscard]] bool close(WriterPool& pool) override;

private:
    RoutingFileWriter(
        std::unique_ptr<DiskFileWriter> diskWriter, int extractionFolderFd, mode_t umask, std::time_t startTime);

    [[nodiscard]] Outcome writePlain(PooledFile& file, WriterPool& pool);
    [[nodiscard]] Outcome writePieces(WriterPool& pool, PooledFile& file);

    std::unique_ptr<DiskFileWriter> _diskWriter;
    RegularFileWriter _regularWriter;
};

} // namespace ufw

#pragma once

#include "PooledFileWriter.h"

#include <memory>

namespace ufw {

// Writes the files of one writer thread with libarchive's disk writer, set up
// as the entry loop's own (the same restored metadata, the same path checks).
// The disk writer reads the umask by changing it for a moment, when it is made
// and at every header: each thread that uses one has a umask of its own (the
// pool's threads, like the entry loop's, unshare their file system state).
class DiskFileWriter final : public PooledFileWriter {
public:
    // None when the disk writer could not be set up (logged).
    [[nodiscard]] static std::unique_ptr<DiskFileWriter> create();
    ~DiskFileWriter() override;
    DiskFileWriter(const DiskFileWriter&) = delete;
    DiskFileWriter& operator=(const DiskFileWriter&) = delete;

    [[nodiscard]] Outcome write(PooledFile& file, WriterPool& pool) override;
    [[nodiscard]] bool close(WriterPool& pool) override;

    // Frees a header copy made by copyOfEntry().
    static void freeHeader(void* header);
    // A copy of a libarchive entry (archive_entry*) for a PooledFile; none when out of memory.
    [[nodiscard]] static PooledFile::NativeHeader copyOfEntry(void* entry);

private:
    struct DiskWriter;
    explicit DiskFileWriter(std::unique_ptr<DiskWriter> diskWriter);

    [[nodiscard]] Outcome writeData(PooledFile& file, WriterPool& pool);
    [[nodiscard]] Outcome finish(PooledFile& file, WriterPool& pool);

    std::unique_ptr<DiskWriter> _diskWriter;
    std::int64_t _writtenDataEnd = 0;
};

} // namespace ufw

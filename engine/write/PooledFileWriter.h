#pragma once

#include "PooledFile.h"

namespace ufw {

class WriterPool;

// What a writer thread does with one plain regular file: create it from its
// header facts, write its pieces as they come (WriterPool::nextPieceOf), and
// finish it. One object per writer thread, used on that thread only; before
// the first file the pool gives the thread a working directory (the extraction
// folder) and a umask of its own, and a UTF-8 locale.
class PooledFileWriter {
public:
    enum class Outcome {
        written,
        stopped, // the pool stopped (cancellation, or a failure elsewhere): the file keeps the data written
        failed, // reported through WriterPool::claimFailure()
    };

    virtual ~PooledFileWriter() = default;

    [[nodiscard]] virtual Outcome write(PooledFile& file, WriterPool& pool) = 0;

    // Before the next file: the entry loop waited for every file and then wrote
    // items of its own (links, special files, folders over other items), which
    // may have replaced folders. A writer that keeps folders open drops them.
    virtual void foldersMayHaveChanged() { }

    // After the last file, on the same thread. False on failure (the writer has
    // logged it when WriterPool::claimFailure() let it).
    [[nodiscard]] virtual bool close(WriterPool& pool) = 0;
};

} // namespace ufw

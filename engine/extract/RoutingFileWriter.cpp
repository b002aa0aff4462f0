#include "RoutingFileWriter.h"

#include "DiskWriting.h"
#include "Log.h"
#include "PlainRegularFile.h"
#include "TerminalEscaping.h"
#include "WriterPool.h"

#include <fmt/format.h>

#include <cstring>
#include <string>

namespace ufw {
RoutingFileWriter::RoutingFileWriter(
    std::unique_ptr<DiskFileWriter> diskWriter, int extractionFolderFd, mode_t umask, std::time_t startTime)
    : _diskWriter(std::move(diskWriter))
    , _regularWriter(extractionFolderFd, umask, startTime)
{ }

std::unique_ptr<RoutingFileWriter> RoutingFileWriter::create(
    int extractionFolderFd, mode_t umask, std::time_t startTime)
{
    std::unique_ptr<DiskFileWriter> diskWriter = DiskFileWriter::create();
    if (!diskWriter) {
        return nullptr;
    }
    return std::unique_ptr<RoutingFileWriter>(
        new RoutingFileWriter(std::move(diskWriter), extractionFolderFd, umask, startTime));
}

PooledFileWriter::Outcome RoutingFileWriter::write(PooledFile& file, WriterPool& pool)
{
    // The pool is handed regular files only.
    if (file.plainFile()) {
        return writePlain(file, pool);
    }
    return _diskWriter->write(file, pool);
}

PooledFileWriter::Outcome RoutingFileWriter::writePlain(PooledFile& file, WriterPool& pool)
{
    if (pool.isStopping()) {
        return Outcome::stopped;
    }
    if (auto begun = _regularWriter.begin(*file.plainFile()); !begun) {
        if (pool.claimFailure()) {
            logExtractionError(
                kExtractionWriteSelector, fmt::format("archive_write_header() problem: {}", begun.error().text));
            if (begun.error().refusal) {
                pool.noteRefusal(escapedForTerminal(file.path()));
            } else {
                pool.noteWriteError(begun.error().error, file.path());
            }
        }
        return Outcome::failed;
    }
    if (const Outcome afterData = writePieces(pool, file); afterData != Outcome::written) {
        // What was written stays, and nothing beyond it.
        _regularWriter.abandon();
        return afterData;
    }
    auto finished = _regularWriter.finish();
    if (!finished) {
        if (pool.claimFailure()) {
            logExtractionError(kExtractionWriteSelector,
                fmt::format("archive_write_finish_entry() problem: {}", finished.error().text));
            pool.noteWriteError(finished.error().error, file.path());
        }
        return Outcome::failed;
    }
    if (finished->warning) {
        logMetadataWarning(file.path(), *finished->warning);
    }
    return Outcome::written;
}

PooledFileWriter::Outcome RoutingFileWriter::writePieces(WriterPool& pool, PooledFile& file)
{
    while (const FilePiece* piece = pool.nextPieceOf(file)) {
        auto written = _regularWriter.write({ piece->bytes.get(), piece->size }, piece->offset);
        if (!written) {
            if (pool.claimFailure()) {
                nsLog("archive_write_data_block() problem inside copy_data(): {}", written.error().text);
                if (written.error().isOutOfSpace()) {
                    logExtractionError(kExtractionWriteSelector,
                        fmt::format("No room left for the extracted data: {}.", std::strerror(written.error().error)));
                }
                pool.noteWriteError(written.error().error, file.path());
            }
            return Outcome::failed;
        }
    }
    return pool.isStopping() ? Outcome::stopped : Outcome::written;
}

void RoutingFileWriter::foldersMayHaveChanged()
{
    _regularWriter.foldersMayHaveChanged();
}

bool RoutingFileWriter::close(WriterPool& pool)
{
    // Folders made on the way get their final modes before the entry loop's
    // disk writer applies those of the folders' own entries.
    if (!pool.isStopping()) {
        if (auto restored = _regularWriter.restoreFolderModes(); !restored) {
            if (pool.claimFailure()) {
                logExtractionError(
                    kExtractionCloseSelector, fmt::format("Restoring folder modes failed: {}", restored.error().text));
                pool.noteWriteError(restored.error().error, "");
            }
            return false;
        }
    }
    return _diskWriter->close(pool);
}

} // namespace ufw

#include "DiskFileWriter.h"

#include "DiskWriting.h"
#include "Log.h"
#include "TerminalEscaping.h"
#include "WriterPool.h"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace ufw {
namespace {

std::string errorTextOf(archive* a)
{
    const char* text = archive_error_string(a);
    // The text often quotes an entry's name.
    return text != nullptr ? escapedForTerminal(text) : "(null)";
}

} // namespace

struct DiskFileWriter::DiskWriter {
    struct Free {
        void operator()(archive* a) const { archive_write_free(a); }
    };
    std::unique_ptr<archive, Free> handle;
};

DiskFileWriter::DiskFileWriter(std::unique_ptr<DiskWriter> diskWriter)
    : _diskWriter(std::move(diskWriter))
{ }

DiskFileWriter::~DiskFileWriter() = default;

std::unique_ptr<DiskFileWriter> DiskFileWriter::create()
{
    auto diskWriter = std::make_unique<DiskWriter>();
    diskWriter->handle.reset(archive_write_disk_new());
    if (!setUpExtractionDiskWriter(diskWriter->handle.get(), kExtractionWriteSelector)) {
        return nullptr;
    }
    return std::unique_ptr<DiskFileWriter>(new DiskFileWriter(std::move(diskWriter)));
}

void DiskFileWriter::freeHeader(void* header)
{
    archive_entry_free(static_cast<archive_entry*>(header));
}

PooledFile::NativeHeader DiskFileWriter::copyOfEntry(void* entry)
{
    return { archive_entry_clone(static_cast<archive_entry*>(entry)), freeHeader };
}

PooledFileWriter::Outcome DiskFileWriter::write(PooledFile& file, WriterPool& pool)
{
    if (pool.isStopping()) {
        return Outcome::stopped;
    }
    archive* ext = _diskWriter->handle.get();
    // The size stays on the entry: the disk writer extends a file that ends in a
    // hole to it.
    if (archive_write_header(ext, static_cast<archive_entry*>(file.nativeHeader())) != ARCHIVE_OK) {
        if (pool.claimFailure()) {
            logExtractionError(
                kExtractionWriteSelector, fmt::format("archive_write_header() problem: {}", errorTextOf(ext)));
            if (isSecureExtractionRefusal(errorTextOf(ext))) {
                pool.noteRefusal(escapedForTerminal(file.path()));
            } else {
                pool.noteWriteError(archive_errno(ext), file.path());
            }
        }
        return Outcome::failed;
    }
    const Outcome afterData = writeData(file, pool);
    if (afterData != Outcome::written) {
        (void)archive_write_finish_entry(ext);
        cutToWrittenData(pool.extractionFolderFd(), file.path(), _writtenDataEnd, kExtractionWriteSelector);
        return afterData;
    }
    return finish(file, pool);
}

PooledFileWriter::Outcome DiskFileWriter::writeData(PooledFile& file, WriterPool& pool)
{
    archive* ext = _diskWriter->handle.get();
    _writtenDataEnd = 0;
    while (const FilePiece* piece = pool.nextPieceOf(file)) {
        if (archive_write_data_block(ext, piece->bytes.get(), piece->size, piece->offset) != ARCHIVE_OK) {
            if (pool.claimFailure()) {
                nsLog("archive_write_data_block() problem inside copy_data(): {}", errorTextOf(ext));
                const int error = archive_errno(ext);
                if (error == ENOSPC || error == EDQUOT) {
                    logExtractionError(kExtractionWriteSelector,
                        fmt::format("No room left for the extracted data: {}.", std::strerror(error)));
                }
                pool.noteWriteError(error, file.path());
            }
            return Outcome::failed;
        }
        _writtenDataEnd = std::max(_writtenDataEnd, piece->offset + static_cast<std::int64_t>(piece->size));
    }
    return pool.isStopping() ? Outcome::stopped : Outcome::written;
}

PooledFileWriter::Outcome DiskFileWriter::finish(PooledFile& file, WriterPool& pool)
{
    archive* ext = _diskWriter->handle.get();
    const int status = archive_write_finish_entry(ext);
    const auto permissions = static_cast<mode_t>(archive_entry_perm(static_cast<archive_entry*>(file.nativeHeader())));
    if (status == ARCHIVE_WARN
        && hasItsMode(pool.extractionFolderFd(), file.path(), EntryPolicy::Kind::regularFile, permissions)) {
        logMetadataWarning(file.path(), errorTextOf(ext));
        return Outcome::written;
    }
    if (status != ARCHIVE_OK) {
        if (pool.claimFailure()) {
            logExtractionError(
                kExtractionWriteSelector, fmt::format("archive_write_finish_entry() problem: {}", errorTextOf(ext)));
            pool.noteWriteError(archive_errno(ext), file.path());
        }
        return Outcome::failed;
    }
    return Outcome::written;
}

bool DiskFileWriter::close(WriterPool& pool)
{
    archive* ext = _diskWriter->handle.get();
    if (archive_write_close(ext) != ARCHIVE_OK) {
        if (pool.claimFailure()) {
            logExtractionError(kExtractionCloseSelector,
                fmt::format("archive_write_close() of a writer thread failed: {}", errorTextOf(ext)));
        }
        return false;
    }
    if (archive_write_free(_diskWriter->handle.release()) != ARCHIVE_OK) {
        if (pool.claimFailure()) {
            logExtractionError(kExtractionCloseSelector, "archive_write_free() of a writer thread failed!");
        }
        return false;
    }
    return true;
}

} // namespace ufw

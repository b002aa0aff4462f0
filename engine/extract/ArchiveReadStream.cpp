/*
 * Bridges libarchive's C read callback to the C++ reader: data and end of stream pass through,
 * failures become an error text with ARCHIVE_FATAL, and an exception is kept in the stream object.
 * The code driving the archive calls rethrowPending() after a failure to get that exception back.
 */
#include "ArchiveReadStream.h"

#include "ErrorHelper.h"

#include <archive.h>
#include <fmt/format.h>

#include <cerrno>
#include <utility>

namespace ufw {

void ArchiveReadStream::rethrowPending()
{
    if (exception) {
        // Emptied before the throw, so a second call does nothing.
        std::rethrow_exception(std::exchange(exception, nullptr));
    }
}

ssize_t readArchiveStream(archive* a, void* clientData, const void** buffer)
{
    auto* stream = static_cast<ArchiveReadStream*>(clientData);
    *buffer = nullptr;
    try {
        const InflatingReader::Result result = stream->read();
        switch (result.outcome) {
        case InflatingReader::Outcome::data:
            *buffer = result.bytes.data();
            // libarchive reads the bytes in place, so they must last until the next callback. A
            // count of 0 would mean the end.
            return static_cast<la_ssize_t>(result.bytes.size());
        case InflatingReader::Outcome::end:
            return 0;
        case InflatingReader::Outcome::readInFailed:
            ErrorHelper::logErrorInObject(
                stream->className, stream->selector, "Failed to obtain buffer in read callback.");
            archive_set_error(a, EIO, "Internal Fogwinder error: Failed to obtain buffer in read callback");
            return ARCHIVE_FATAL;
        case InflatingReader::Outcome::corrupt: {
            const std::string errorText = stream->errorText();
            ErrorHelper::logErrorInObject(stream->className, stream->selector,
                fmt::format("Damaged or not gzip-compressed data: {}.", errorText));
            // The text is passed as an argument because it could hold a percent sign.
            archive_set_error(a, EILSEQ, "Damaged or not gzip-compressed data: %s", errorText.c_str());
            return ARCHIVE_FATAL;
        }
        }
    } catch (...) {
        // An exception must not unwind through libarchive's C frames, so it waits here.
        stream->exception = std::current_exception();
    }
    archive_set_error(a, EIO, "Internal Fogwinder error: Failed to obtain buffer in read callback");
    return ARCHIVE_FATAL;
}

} // namespace ufw

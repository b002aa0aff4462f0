#include "FileReader.h"

#include "InternalInconsistency.h"
#include "Log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ufw {
namespace {

// strerror is not thread-safe; the job's thread and the interface may both report errors.
std::string errorText(int errorNumber)
{
    char buffer[256];
    return strerror_r(errorNumber, buffer, sizeof buffer); // the GNU variant: returns the text
}

} // namespace

std::unique_ptr<FileReader> FileReader::create(const std::string& path)
{
    std::unique_ptr<FileReader> reader(new FileReader());
    reader->_fileDescriptor = -1;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        nsLog("Could not open file {} for reading. Error: {}", path, errorText(errno));
        return nullptr;
    }
    reader->_fileDescriptor = descriptor;
    return reader;
}

FileReader::~FileReader()
{
    (void)closeFileDescriptorAndSetToMinusOnePossiblyLoggingError();
}

bool FileReader::obtainChunkOfLength(std::int64_t length, std::uint8_t** outbuf, std::int64_t* outlen)
{
    UFW_CHECK(outbuf != nullptr && outlen != nullptr && length > 0, "invalid count");
    if (_fileDescriptor < 0) {
        nsLog("invalid file descriptor in obtainChunkOfLength:outbuf:outlen:");
        return false;
    }
    *outbuf = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(length), 1));
    if (*outbuf == nullptr) {
        nsLog("Unable to calloc memory in file reader.");
        (void)closeFileDescriptorAndSetToMinusOnePossiblyLoggingError();
        return false;
    }
    if (!readInto({ *outbuf, static_cast<std::size_t>(length) }, outlen)) {
        std::free(*outbuf);
        *outbuf = nullptr;
        return false;
    }
    return true;
}

bool FileReader::readInto(std::span<std::uint8_t> room, std::int64_t* outlen)
{
    UFW_CHECK(outlen != nullptr && !room.empty(), "invalid count");
    if (_fileDescriptor < 0) {
        nsLog("invalid file descriptor in readInto");
        return false;
    }
    ssize_t bytesRead = 0;
    do {
        // A signal arriving before any data is read is no read error.
        bytesRead = ::read(_fileDescriptor, room.data(), room.size());
    } while (bytesRead < 0 && errno == EINTR);
    if (bytesRead < 0) {
        nsLog("Unable to read file. Error: {}", errorText(errno));
        (void)closeFileDescriptorAndSetToMinusOnePossiblyLoggingError();
        return false;
    }
    UFW_CHECK(static_cast<std::size_t>(bytesRead) <= room.size(), "invalid number of bytes");
    *outlen = bytesRead;
    return true;
}

bool FileReader::finalize()
{
    if (_fileDescriptor < 0) {
        nsLog("invalid file descriptor in finalize");
        return false;
    }
    if (!closeFileDescriptorAndSetToMinusOnePossiblyLoggingError()) {
        nsLog("closeFileDescriptorAndSetToMinusOnePossiblyLoggingError failed");
        return false;
    }
    return true;
}

bool FileReader::closeFileDescriptorAndSetToMinusOnePossiblyLoggingError()
{
    if (_fileDescriptor < 0) {
        return true;
    }
    // Never retried: on Linux the descriptor is gone even when close reports EINTR.
    const bool closed = ::close(_fileDescriptor) == 0;
    if (!closed) {
        nsLog("closing file descriptor failed. error: {}", errorText(errno));
    }
    _fileDescriptor = -1;
    return closed;
}

} // namespace ufw

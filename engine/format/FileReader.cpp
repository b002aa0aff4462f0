#include "FileReader.h"

#include "InternalInconsistency.h"
#include "Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ufw {
namespace {

// strerror is not thread-safe; the job's thread and the interface may both report errors.
std::string errorText(int errorNumber)
{
    char buffer[256];
    return strerror_r(errorNumber, buffer, sizeof buffer); // the GNU variant: returns the text
}

} // namespace

// What the readers of one stream share: the descriptor (closed with the last of
// them), the bytes read from it so far up to kReplayableBytes, and where the
// descriptor stands.
struct FileReader::Stream {
    int descriptor = -1;
    std::vector<std::uint8_t> kept;
    std::uint64_t consumed = 0; // bytes read from the descriptor
    bool failed = false;

    Stream() = default;
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream()
    {
        if (descriptor >= 0) {
            (void)::close(descriptor);
        }
    }
};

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
    struct stat status { };
    if (::fstat(descriptor, &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) {
        reader->_stream = std::make_shared<Stream>();
        reader->_stream->descriptor = descriptor;
    }
    return reader;
}

std::unique_ptr<FileReader> FileReader::fromStart() const
{
    if (!_stream || _stream->consumed > _stream->kept.size()) {
        nsLog("The stream cannot be read from its start again.");
        return nullptr;
    }
    std::unique_ptr<FileReader> reader(new FileReader());
    reader->_fileDescriptor = _stream->descriptor;
    reader->_stream = _stream;
    return reader;
}

bool FileReader::readStreamInto(std::span<std::uint8_t> room, std::int64_t* outlen)
{
    Stream& stream = *_stream;
    // First what is kept, then on from the stream: a read fills the room as a
    // read of a regular file would.
    std::size_t replayed = 0;
    if (_streamPosition < stream.kept.size()) {
        replayed = std::min(room.size(), stream.kept.size() - _streamPosition);
        std::copy_n(stream.kept.begin() + static_cast<std::ptrdiff_t>(_streamPosition), replayed, room.begin());
        _streamPosition += replayed;
        room = room.subspan(replayed);
    }
    if (room.empty()) {
        *outlen = static_cast<std::int64_t>(replayed);
        return true;
    }
    if (stream.failed || _streamPosition != stream.consumed) {
        // Another reader of the stream went on past what is kept.
        nsLog("Unable to read file. Error: the stream was read elsewhere");
        (void)closeIfOpen();
        return false;
    }
    // A pipe hands out what its writer has written so far: the room is filled
    // up to the end of the stream.
    std::size_t count = 0;
    while (count < room.size()) {
        const ssize_t bytesRead = ::read(stream.descriptor, room.data() + count, room.size() - count);
        if (bytesRead == 0) {
            break;
        }
        if (bytesRead < 0) {
            if (errno == EINTR) {
                continue;
            }
            nsLog("Unable to read file. Error: {}", errorText(errno));
            stream.failed = true;
            (void)closeIfOpen();
            return false;
        }
        count += static_cast<std::size_t>(bytesRead);
    }
    if (stream.kept.size() == stream.consumed && stream.kept.size() < kReplayableBytes) {
        const std::size_t keep = std::min(count, kReplayableBytes - stream.kept.size());
        stream.kept.insert(stream.kept.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(keep));
    }
    stream.consumed += count;
    _streamPosition += count;
    *outlen = static_cast<std::int64_t>(replayed + count);
    return true;
}

FileReader::~FileReader()
{
    (void)closeIfOpen();
}

std::optional<std::vector<std::uint8_t>> FileReader::obtainChunkOfLength(std::int64_t length)
{
    UFW_CHECK(length > 0, "invalid count");
    if (_fileDescriptor < 0) {
        nsLog("invalid file descriptor in obtainChunkOfLength:outbuf:outlen:");
        return std::nullopt;
    }
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(length));
    std::int64_t count = 0;
    if (!readInto(chunk, &count)) {
        return std::nullopt;
    }
    chunk.resize(static_cast<std::size_t>(count));
    return chunk;
}

bool FileReader::readInto(std::span<std::uint8_t> room, std::int64_t* outlen)
{
    UFW_CHECK(outlen != nullptr && !room.empty(), "invalid count");
    if (_fileDescriptor < 0) {
        nsLog("invalid file descriptor in readInto");
        return false;
    }
    if (_stream) {
        return readStreamInto(room, outlen);
    }
    ssize_t bytesRead = 0;
    do {
        // A signal arriving before any data is read is no read error.
        bytesRead = ::read(_fileDescriptor, room.data(), room.size());
    } while (bytesRead < 0 && errno == EINTR);
    if (bytesRead < 0) {
        nsLog("Unable to read file. Error: {}", errorText(errno));
        (void)closeIfOpen();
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
    if (!closeIfOpen()) {
        nsLog("closeFileDescriptorAndSetToMinusOnePossiblyLoggingError failed");
        return false;
    }
    return true;
}

bool FileReader::closeIfOpen()
{
    if (_fileDescriptor < 0) {
        return true;
    }
    if (_stream) {
        // The descriptor closes with the stream's last reader.
        _stream.reset();
        _fileDescriptor = -1;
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

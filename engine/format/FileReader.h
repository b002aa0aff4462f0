#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ufw {

// Reads a file front to back in chunks of a length chosen per call, each chunk in
// a buffer of its own or in one the caller lends. One read(2) per chunk.
//
// A source that is not a regular file (a pipe, a FIFO, standard input) can be
// read only once. Its reader keeps the first kReplayableBytes it reads, so that
// readers made from it with fromStart() begin at its first byte again, as a
// reader opened anew on a file would: recognition, the password check and the
// run each read the beginning.
class FileReader {
public:
    static constexpr std::size_t kReplayableBytes = 64 * 1024;

    [[nodiscard]] static std::unique_ptr<FileReader> create(const std::string& path);
    // Closes a descriptor that the owner did not finalize, so none leaks.
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // The next chunk of at most `length` bytes, empty at the end of the file; none
    // when the read failed, which closes the file.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> obtainChunkOfLength(std::int64_t length);
    // Reads at most room.size() bytes into `room`; 0 bytes at the end of the file.
    // A failed read closes the file, as obtainChunkOfLength does.
    [[nodiscard]] bool readInto(std::span<std::uint8_t> room, std::int64_t* outlen);
    [[nodiscard]] bool finalize();
    // Closes the file unless it is closed already (true then); false, logged,
    // when close(2) reported an error. The descriptor is gone either way.
    bool closeIfOpen();
    [[nodiscard]] int fileDescriptor() const { return _fileDescriptor; }

    // Whether the source can be read only once (not a regular file).
    [[nodiscard]] bool isStream() const { return _stream != nullptr; }
    // Another reader of the same stream, at its first byte; null (logged) for a
    // regular file, or when this stream has been read past what it keeps.
    [[nodiscard]] std::unique_ptr<FileReader> fromStart() const;

private:
    struct Stream;
    FileReader() = default;
    [[nodiscard]] bool readStreamInto(std::span<std::uint8_t> room, std::int64_t* outlen);

    int _fileDescriptor = -1;
    std::shared_ptr<Stream> _stream; // not a regular file: shared by the readers made from it
    std::size_t _streamPosition = 0;
};

} // namespace ufw

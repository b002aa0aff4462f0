#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace ufw {

// Reads a file front to back in chunks of a length chosen per call, each chunk in
// a new calloc'ed buffer owned (freed) by the caller, or in a buffer the caller
// lends. One read(2) per chunk.
class FileReader {
public:
    [[nodiscard]] static std::unique_ptr<FileReader> create(const std::string& path);
    // Closes a descriptor that the owner did not finalize, so none leaks.
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    [[nodiscard]] bool obtainChunkOfLength(std::int64_t length, std::uint8_t** outbuf, std::int64_t* outlen);
    // Reads at most room.size() bytes into `room`; 0 bytes at the end of the file.
    // A failed read closes the file, as obtainChunkOfLength does.
    [[nodiscard]] bool readInto(std::span<std::uint8_t> room, std::int64_t* outlen);
    [[nodiscard]] bool finalize();
    bool closeFileDescriptorAndSetToMinusOnePossiblyLoggingError();
    [[nodiscard]] int fileDescriptor() const { return _fileDescriptor; }

private:
    FileReader() = default;
    int _fileDescriptor = -1;
};

} // namespace ufw

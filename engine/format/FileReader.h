#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ufw {

// Reads a file front to back in chunks of a length chosen per call, each chunk in
// a buffer of its own or in one the caller lends. One read(2) per chunk.
class FileReader {
public:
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

private:
    FileReader() = default;
    int _fileDescriptor = -1;
};

} // namespace ufw

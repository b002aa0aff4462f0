#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace ufw {

// A piece of a file's data, copied out of the archive reader (whose block is
// only valid until its next read), with the offset it goes to (sparse files
// have holes between pieces).
struct FilePiece {
    std::int64_t offset = 0;
    std::size_t size = 0;
    std::unique_ptr<std::uint8_t[]> bytes;
};

// One plain regular file on its way from the entry loop to a writer thread:
// its header facts, reviewed and sanitised already, and its data as it streams.
// The pieces and their state belong to the writer pool, which guards them.
class PooledFile {
public:
    // A copy of libarchive's entry for the file (archive_entry*), opaque here so
    // that this header stays free of libarchive; freed by `freeHeader`.
    using NativeHeader = std::unique_ptr<void, void (*)(void*)>;

    PooledFile(std::string path, NativeHeader header)
        : _path(std::move(path))
        , _header(std::move(header))
    { }

    // The path as the archive names it, relative to the extraction folder.
    [[nodiscard]] const std::string& path() const { return _path; }
    [[nodiscard]] void* nativeHeader() const { return _header.get(); }

private:
    friend class WriterPool;

    std::string _path;
    NativeHeader _header;
    std::deque<FilePiece> _pieces;
    bool _complete = false; // every piece handed over
    std::size_t _headerBytes = 0;
    std::vector<std::string> _inFlightKeys; // what the pool records for the ordering checks
};

} // namespace ufw

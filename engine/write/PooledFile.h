#pragma once

#include "RegularFileWriter.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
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

// One regular file on its way from the entry loop to a writer thread: its
// header facts, reviewed and sanitised already, and its data as it streams.
// A plain regular file (data, mode and times only) comes with those facts
// alone; any other with a copy of its whole header. The pieces and their state
// belong to the writer pool, which guards them.
class PooledFile {
public:
    // A copy of libarchive's entry for the file (archive_entry*), opaque here so
    // that this header stays free of libarchive; freed by `freeHeader`.
    using NativeHeader = std::unique_ptr<void, void (*)(void*)>;

    PooledFile(std::string path, NativeHeader header)
        : _path(std::move(path))
        , _header(std::move(header))
    { }
    // `plain.path` is ignored: the file's own path() stands in.
    PooledFile(std::string path, const RegularFileWriter::File& plain)
        : _path(std::move(path))
        , _header(nullptr, [](void*) {})
        , _plain(plain)
    { }

    // The path as the archive names it, relative to the extraction folder.
    [[nodiscard]] const std::string& path() const { return _path; }
    [[nodiscard]] void* nativeHeader() const { return _header.get(); }
    // The facts of a plain regular file; none for a file given with its header.
    [[nodiscard]] std::optional<RegularFileWriter::File> plainFile() const
    {
        if (!_plain) {
            return std::nullopt;
        }
        RegularFileWriter::File file = *_plain;
        file.path = _path;
        return file;
    }

private:
    friend class WriterPool;

    std::string _path;
    NativeHeader _header;
    std::optional<RegularFileWriter::File> _plain;
    std::deque<FilePiece> _pieces;
    bool _frontPieceTaken = false; // the first of _pieces is being written
    // Complete when taken, and small: its writer goes through its pieces without the pool's lock.
    bool _takenWhole = false;
    std::size_t _nextPiece = 0; // of a file taken whole
    bool _complete = false; // every piece handed over
    std::size_t _headerBytes = 0;
    std::uint64_t _folderChanges = 0; // of the pool when the file was handed over
    std::optional<std::string> _inFlightKey; // what the pool records for the ordering checks
};

} // namespace ufw

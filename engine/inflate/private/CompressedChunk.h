#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <vector>

namespace ufw::detail {

// Buffers of one size handed back and forth between threads, so that the
// pages stay mapped instead of being faulted in afresh for every chunk.
// A buffer handed back keeps at most `residentBytes` of its pages.
class BufferPool {
public:
    explicit BufferPool(std::size_t bufferSize, std::size_t residentBytes = SIZE_MAX)
        : _bufferSize(bufferSize)
        , _residentBytes(residentBytes)
    { }

    [[nodiscard]] std::size_t bufferSize() const { return _bufferSize; }

    [[nodiscard]] std::unique_ptr<std::uint8_t[]> take()
    {
        {
            const std::lock_guard lock(_mutex);
            if (!_free.empty()) {
                std::unique_ptr<std::uint8_t[]> buffer = std::move(_free.back());
                _free.pop_back();
                return buffer;
            }
        }
        return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[_bufferSize]); // no zeroing: written before read
    }

    // `usedBytes`: how far the buffer may have been written.
    void give(std::unique_ptr<std::uint8_t[]> buffer, std::size_t usedBytes = 0)
    {
        if (buffer && usedBytes > _residentBytes) {
            releasePages(buffer.get() + _residentBytes, std::min(usedBytes, _bufferSize) - _residentBytes);
        }
        if (buffer) {
            const std::lock_guard lock(_mutex);
            try {
                _free.push_back(std::move(buffer));
            } catch (const std::bad_alloc&) {
                // No room to keep it: the buffer goes back to the system instead.
            }
        }
    }

    // The whole pages inside [bytes, bytes + length) go back to the system (their contents with them).
    static void releasePages(std::uint8_t* bytes, std::size_t length)
    {
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(bytes) + page - 1) / page * page;
        const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(bytes) + length) / page * page;
        if (end > first) {
            ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
        }
    }

private:
    std::size_t _bufferSize;
    std::size_t _residentBytes;
    std::mutex _mutex;
    std::vector<std::unique_ptr<std::uint8_t[]>> _free;
};

// A fixed-size stretch of a compressed stream as it arrived, at its offset in
// the stream. Filled on one thread; only read once full (or the input ended).
struct CompressedChunk {
    CompressedChunk(std::uint64_t offsetInStream, std::shared_ptr<BufferPool> buffers)
        : offset(offsetInStream)
        , bytes(buffers->take())
        , capacity(buffers->bufferSize())
        , _buffers(std::move(buffers))
    { }
    ~CompressedChunk() { _buffers->give(std::move(bytes)); }
    CompressedChunk(const CompressedChunk&) = delete;
    CompressedChunk& operator=(const CompressedChunk&) = delete;

    [[nodiscard]] std::span<const std::uint8_t> view() const { return { bytes.get(), size }; }
    [[nodiscard]] std::uint64_t end() const { return offset + size; }

    std::uint64_t offset;
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity;
    std::size_t size = 0;

private:
    std::shared_ptr<BufferPool> _buffers;
};

// Consecutive chunks read as one stream.
class ChunkSequence {
public:
    ChunkSequence() = default;
    explicit ChunkSequence(std::vector<std::shared_ptr<const CompressedChunk>> chunks)
        : _chunks(std::move(chunks))
    { }

    // The bytes from `offset` (in the stream) to the end of the chunk holding
    // it; empty past the end.
    [[nodiscard]] std::span<const std::uint8_t> bytesFrom(std::uint64_t offset) const
    {
        for (const auto& chunk : _chunks) {
            if (offset >= chunk->offset && offset < chunk->end()) {
                return chunk->view().subspan(static_cast<std::size_t>(offset - chunk->offset));
            }
        }
        return {};
    }

    [[nodiscard]] const std::vector<std::shared_ptr<const CompressedChunk>>& chunks() const { return _chunks; }

private:
    std::vector<std::shared_ptr<const CompressedChunk>> _chunks;
};

} // namespace ufw::detail

#pragma once

#include "ReadInPiece.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace ufw {

class PieceBufferPool;

// A buffer taken from a PieceBufferPool, writable by its one holder; goes back
// to the pool when destroyed, or travels on inside the piece made of it.
class PooledBuffer {
public:
    PooledBuffer() noexcept = default;
    ~PooledBuffer();
    PooledBuffer(PooledBuffer&& other) noexcept;
    PooledBuffer& operator=(PooledBuffer&& other) noexcept;
    PooledBuffer(const PooledBuffer&) = delete;
    PooledBuffer& operator=(const PooledBuffer&) = delete;

    // Empty when the pool could not get the memory.
    [[nodiscard]] explicit operator bool() const noexcept { return _storage != nullptr; }
    [[nodiscard]] std::span<std::uint8_t> room() const noexcept { return { _storage, _capacity }; }

    // The piece of `bytes`, which must lie within room(); the buffer goes with
    // it and this object is left empty.
    [[nodiscard]] ReadInPiece intoPiece(std::span<const std::uint8_t> bytes) &&;

private:
    friend class PieceBufferPool;
    PooledBuffer(std::uint8_t* storage, std::size_t capacity, std::shared_ptr<PieceBufferPool> pool) noexcept;
    void giveBack() noexcept;

    std::uint8_t* _storage = nullptr;
    std::size_t _capacity = 0;
    std::shared_ptr<PieceBufferPool> _pool;
};

// A few buffers of one size that the reading side fills, hands downstream as
// pieces and gets back once they are used up, so that a long stream costs no
// allocation, no zeroing and no fresh page per piece. Buffers in use are never
// in the pool: a piece's bytes cannot be overwritten while it is held. Buffers
// beyond `keptBuffers` are freed when given back, so memory stays bounded by
// what the pipeline holds at once. Safe to use from several threads.
class PieceBufferPool : public std::enable_shared_from_this<PieceBufferPool> {
public:
    [[nodiscard]] static std::shared_ptr<PieceBufferPool> create(std::size_t bufferSize, std::size_t keptBuffers);
    ~PieceBufferPool();
    PieceBufferPool(const PieceBufferPool&) = delete;
    PieceBufferPool& operator=(const PieceBufferPool&) = delete;

    // A buffer of bufferSize() bytes of unspecified content: a kept one when
    // there is one, else a new one (empty when memory ran out).
    [[nodiscard]] PooledBuffer take();

    [[nodiscard]] std::size_t bufferSize() const noexcept { return _bufferSize; }
    // Buffers allocated so far, kept or in use or freed again.
    [[nodiscard]] std::size_t buffersAllocated() const;

    void giveBack(std::uint8_t* storage) noexcept;

private:
    PieceBufferPool(std::size_t bufferSize, std::size_t keptBuffers);

    const std::size_t _bufferSize;
    const std::size_t _keptLimit;
    mutable std::mutex _mutex;
    std::vector<std::uint8_t*> _kept; // room for _keptLimit reserved up front
    std::size_t _allocated = 0;
};

} // namespace ufw

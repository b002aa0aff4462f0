#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace ufw {

class PieceBufferPool;
class PooledBuffer;

// A piece of the decrypted stream as a read-in block hands it over. Its bytes
// stay valid while the piece holds them; resetting, assigning over or
// destroying the piece gives its storage back, to the pool it was taken from
// or to the heap. Move-only, so exactly one holder can give it back.
class ReadInPiece {
public:
    ReadInPiece() noexcept = default;
    ~ReadInPiece() { reset(); }
    ReadInPiece(ReadInPiece&& other) noexcept;
    ReadInPiece& operator=(ReadInPiece&& other) noexcept;
    ReadInPiece(const ReadInPiece&) = delete;
    ReadInPiece& operator=(const ReadInPiece&) = delete;

    // A piece holding a copy of `bytes` in storage of its own; empty for no
    // bytes. Throws std::bad_alloc when there is no memory for it.
    [[nodiscard]] static ReadInPiece copyOf(std::span<const std::uint8_t> bytes);

    [[nodiscard]] std::span<const std::uint8_t> bytes() const noexcept { return { _data, _length }; }
    [[nodiscard]] bool empty() const noexcept { return _length == 0; }
    void reset() noexcept;

private:
    friend class PooledBuffer;
    ReadInPiece(
        std::uint8_t* storage, std::span<const std::uint8_t> bytes, std::shared_ptr<PieceBufferPool> pool) noexcept;

    std::uint8_t* _storage = nullptr; // what is given back: a pool's buffer, or heap memory
    const std::uint8_t* _data = nullptr;
    std::size_t _length = 0;
    std::shared_ptr<PieceBufferPool> _pool; // null: _storage is heap memory
};

} // namespace ufw

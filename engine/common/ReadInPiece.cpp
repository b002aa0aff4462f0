/*
 * Passes one block of storage from piece to piece and releases it in reset(), to the pool if the
 * piece has one and with free() if not. A move leaves its source empty, so the same storage is not
 * given back twice.
 */
#include "ReadInPiece.h"

#include "PieceBufferPool.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace ufw {

ReadInPiece::ReadInPiece(
    std::uint8_t* storage, std::span<const std::uint8_t> bytes, std::shared_ptr<PieceBufferPool> pool) noexcept
    : _storage(storage)
    , _data(bytes.data())
    , _length(bytes.size())
    , _pool(std::move(pool))
{ }

ReadInPiece::ReadInPiece(ReadInPiece&& other) noexcept
    : _storage(std::exchange(other._storage, nullptr))
    , _data(std::exchange(other._data, nullptr))
    , _length(std::exchange(other._length, 0))
    , _pool(std::move(other._pool))
{ }

ReadInPiece& ReadInPiece::operator=(ReadInPiece&& other) noexcept
{
    if (this != &other) {
        // What this piece held goes back first, or it would leak; the self check keeps a piece
        // from dropping its own bytes.
        reset();
        _storage = std::exchange(other._storage, nullptr);
        _data = std::exchange(other._data, nullptr);
        _length = std::exchange(other._length, 0);
        _pool = std::move(other._pool);
    }
    return *this;
}

ReadInPiece ReadInPiece::copyOf(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) {
        return {};
    }
    // Must be malloc(), since reset() uses free() when there is no pool.
    auto* storage = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
    if (storage == nullptr) {
        throw std::bad_alloc();
    }
    std::memcpy(storage, bytes.data(), bytes.size());
    return ReadInPiece(storage, { storage, bytes.size() }, nullptr);
}

void ReadInPiece::reset() noexcept
{
    std::uint8_t* storage = std::exchange(_storage, nullptr);
    _data = nullptr;
    _length = 0;
    if (_pool) {
        _pool->giveBack(storage);
        // Dropped after giveBack(), as this may be the last reference keeping the pool alive.
        _pool.reset();
    } else {
        std::free(storage);
    }
}

} // namespace ufw

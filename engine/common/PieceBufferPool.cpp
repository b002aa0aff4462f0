/*
 * Recycles equally sized, aligned buffers between threads. A taken buffer holds a shared reference
 * to its pool, so the pool outlives every buffer still out, and destroying or overwriting the
 * buffer returns its storage. The pool keeps returned storage up to a limit and frees the rest. A
 * mutex guards the kept list and the allocation count.
 */
#include "PieceBufferPool.h"

#include "InternalInconsistency.h"

#include <cstdlib>
#include <utility>

namespace ufw {
namespace {

// Cache-line aligned, for the cipher and the copies.
constexpr std::size_t kAlignment = 64;

std::size_t alignedSize(std::size_t size)
{
    // Rounds up, since aligned_alloc wants a multiple of the alignment: 100 gives 163 / 64 = 2, so
    // 128.
    return (size + kAlignment - 1) / kAlignment * kAlignment;
}

} // namespace

PooledBuffer::PooledBuffer(std::uint8_t* storage, std::size_t capacity, std::shared_ptr<PieceBufferPool> pool) noexcept
    : _storage(storage)
    , _capacity(capacity)
    , _pool(std::move(pool))
{ }

PooledBuffer::~PooledBuffer()
{
    giveBack();
}

PooledBuffer::PooledBuffer(PooledBuffer&& other) noexcept
    : _storage(std::exchange(other._storage, nullptr))
    , _capacity(std::exchange(other._capacity, 0))
    , _pool(std::move(other._pool))
{ }

PooledBuffer& PooledBuffer::operator=(PooledBuffer&& other) noexcept
{
    if (this != &other) {
        // The storage held so far goes back first, or it would leak when overwritten.
        giveBack();
        _storage = std::exchange(other._storage, nullptr);
        _capacity = std::exchange(other._capacity, 0);
        _pool = std::move(other._pool);
    }
    return *this;
}

void PooledBuffer::giveBack() noexcept
{
    if (_storage != nullptr && _pool) {
        _pool->giveBack(std::exchange(_storage, nullptr));
    }
    _storage = nullptr;
    _capacity = 0;
    // Last, because dropping the final reference destroys the pool, which must not happen while
    // its giveBack() runs.
    _pool.reset();
}

ReadInPiece PooledBuffer::intoPiece(std::span<const std::uint8_t> bytes) &&
{
    UFW_CHECK(_storage != nullptr, "a buffer expected");
    // The size is compared first so that the subtraction cannot wrap: with a capacity of 64, 16
    // bytes may start at offset 48 at most.
    UFW_CHECK(bytes.empty()
            || (bytes.data() >= _storage && bytes.size() <= _capacity
                && static_cast<std::size_t>(bytes.data() - _storage) <= _capacity - bytes.size()),
        "the bytes must lie within the buffer");
    std::uint8_t* storage = std::exchange(_storage, nullptr);
    _capacity = 0;
    return ReadInPiece(storage, bytes, std::move(_pool));
}

std::shared_ptr<PieceBufferPool> PieceBufferPool::create(std::size_t bufferSize, std::size_t keptBuffers)
{
    UFW_CHECK(bufferSize > 0, "a buffer size expected");
    // Owned by a shared_ptr from the start, which shared_from_this() in take() requires.
    return std::shared_ptr<PieceBufferPool>(new PieceBufferPool(bufferSize, keptBuffers));
}

PieceBufferPool::PieceBufferPool(std::size_t bufferSize, std::size_t keptBuffers)
    : _bufferSize(bufferSize)
    , _keptLimit(keptBuffers)
{
    _kept.reserve(keptBuffers);
}

PieceBufferPool::~PieceBufferPool()
{
    for (std::uint8_t* storage : _kept) {
        std::free(storage);
    }
}

PooledBuffer PieceBufferPool::take()
{
    std::uint8_t* storage = nullptr;
    {
        const std::lock_guard lock(_mutex);
        if (!_kept.empty()) {
            storage = _kept.back();
            _kept.pop_back();
        }
    }
    // Allocates outside the lock, so other threads can take and return buffers meanwhile. On
    // failure the caller gets an empty buffer and the count stays unchanged.
    if (storage == nullptr) {
        storage = static_cast<std::uint8_t*>(std::aligned_alloc(kAlignment, alignedSize(_bufferSize)));
        if (storage == nullptr) {
            return {};
        }
        const std::lock_guard lock(_mutex);
        ++_allocated;
    }
    return PooledBuffer(storage, _bufferSize, shared_from_this());
}

std::size_t PieceBufferPool::buffersAllocated() const
{
    const std::lock_guard lock(_mutex);
    return _allocated;
}

void PieceBufferPool::giveBack(std::uint8_t* storage) noexcept
{
    if (storage == nullptr) {
        return;
    }
    {
        const std::lock_guard lock(_mutex);
        if (_kept.size() < _keptLimit) {
            _kept.push_back(storage); // never reallocates: the room was reserved
            return;
        }
    }
    std::free(storage);
}

} // namespace ufw

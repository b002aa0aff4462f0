#include "ByteRing.h"

#include "InternalInconsistency.h"

namespace ufw {

ByteRing::ByteRing(std::size_t slotSize, std::size_t slotCount)
    : _slotSize(slotSize)
    , _lengths(slotCount, 0)
{
    UFW_CHECK(slotSize > 0 && slotCount > 0, "slots expected");
    _storage.reset(new std::uint8_t[slotSize * slotCount]);
}

std::span<std::uint8_t> ByteRing::beginWrite()
{
    std::unique_lock lock(_mutex);
    UFW_CHECK(!_writing && !_closed, "one write at a time, before closing");
    _slotFreed.wait(lock, [this] { return _stopped || _filled < _lengths.size(); });
    if (_stopped) {
        return {};
    }
    _writing = true;
    return { _storage.get() + _writeIndex * _slotSize, _slotSize };
}

void ByteRing::commitWrite(std::size_t length)
{
    {
        const std::lock_guard lock(_mutex);
        UFW_CHECK(_writing && length > 0 && length <= _slotSize, "invalid count");
        _writing = false;
        if (_stopped) {
            return;
        }
        _lengths[_writeIndex] = length;
        _writeIndex = (_writeIndex + 1) % _lengths.size();
        ++_filled;
    }
    _slotFilled.notify_one();
}

void ByteRing::close()
{
    {
        const std::lock_guard lock(_mutex);
        _writing = false;
        _closed = true;
    }
    _slotFilled.notify_one();
}

bool ByteRing::waitForReader()
{
    std::unique_lock lock(_mutex);
    _slotFreed.wait(lock, [this] { return _stopped || (_filled == 0 && _readerWaiting); });
    return !_stopped;
}

bool ByteRing::readerIsWaiting() const
{
    const std::lock_guard lock(_mutex);
    return _readerWaiting;
}

std::span<const std::uint8_t> ByteRing::beginRead()
{
    std::unique_lock lock(_mutex);
    UFW_CHECK(!_reading, "one read at a time");
    if (!_stopped && !_closed && _filled == 0) {
        _readerWaiting = true;
        // The producer may be holding back until someone asks.
        _slotFreed.notify_one();
        _slotFilled.wait(lock, [this] { return _stopped || _closed || _filled > 0; });
        _readerWaiting = false;
    }
    if (_stopped || _filled == 0) {
        return {};
    }
    _reading = true;
    return { _storage.get() + _readIndex * _slotSize, _lengths[_readIndex] };
}

void ByteRing::endRead()
{
    {
        const std::lock_guard lock(_mutex);
        UFW_CHECK(_reading, "a slot being read expected");
        _reading = false;
        if (_stopped) {
            return;
        }
        _readIndex = (_readIndex + 1) % _lengths.size();
        --_filled;
    }
    _slotFreed.notify_one();
}

void ByteRing::stop()
{
    {
        const std::lock_guard lock(_mutex);
        _stopped = true;
    }
    _slotFreed.notify_all();
    _slotFilled.notify_all();
}

bool ByteRing::isStopped() const
{
    const std::lock_guard lock(_mutex);
    return _stopped;
}

} // namespace ufw

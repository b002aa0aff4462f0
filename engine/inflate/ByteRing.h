#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace ufw {

// A bounded single-producer/single-consumer queue of fixed-size byte slots.
// The producer fills a slot in place and commits it; the consumer reads the
// slot in place and gives it back. Nothing is copied on the way. Either side
// may stop the ring, which wakes the other at once; the producer closes it when
// nothing more will come.
class ByteRing {
public:
    ByteRing(std::size_t slotSize, std::size_t slotCount);
    ByteRing(const ByteRing&) = delete;
    ByteRing& operator=(const ByteRing&) = delete;

    [[nodiscard]] std::size_t slotSize() const { return _slotSize; }
    [[nodiscard]] std::size_t slotCount() const { return _lengths.size(); }

    // Producer side. beginWrite() waits for a free slot and returns all of it;
    // it returns an empty span once the ring is stopped. commitWrite() publishes
    // the first `length` bytes of that slot (1 to slotSize()).
    [[nodiscard]] std::span<std::uint8_t> beginWrite();
    void commitWrite(std::size_t length);
    // No more slots will come: the consumer drains what is there, then sees the end.
    void close();
    // Waits until the consumer has given back every committed slot and asks for
    // more. False once the ring is stopped.
    [[nodiscard]] bool waitForReader();
    // True while the consumer waits for a slot that is not there.
    [[nodiscard]] bool readerIsWaiting() const;

    // Consumer side. beginRead() waits for a committed slot and returns its
    // bytes; it returns an empty span when the ring was closed and is empty, or
    // when it is stopped. endRead() gives the slot back.
    [[nodiscard]] std::span<const std::uint8_t> beginRead();
    void endRead();

    // Either side: nothing more is written or read; every wait ends.
    void stop();
    [[nodiscard]] bool isStopped() const;

private:
    std::size_t _slotSize;
    // Left uninitialised on purpose: pages are only touched once a slot is used.
    std::unique_ptr<std::uint8_t[]> _storage;
    std::vector<std::size_t> _lengths;

    mutable std::mutex _mutex;
    std::condition_variable _slotFreed;
    std::condition_variable _slotFilled;
    std::size_t _readIndex = 0; // the oldest committed slot
    std::size_t _writeIndex = 0; // the next slot to fill
    std::size_t _filled = 0; // committed slots not yet given back
    bool _writing = false;
    bool _reading = false;
    bool _readerWaiting = false;
    bool _closed = false;
    bool _stopped = false;
};

} // namespace ufw

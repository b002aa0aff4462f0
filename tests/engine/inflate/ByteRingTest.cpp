#include "ByteRing.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <random>
#include <thread>
#include <vector>

namespace ufw {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Writes `data` through the ring in slots of random fill (1 to slotSize()),
// then closes it.
void produceAll(ByteRing& ring, const Bytes& data, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::size_t offset = 0;
    while (offset < data.size()) {
        const std::span<std::uint8_t> slot = ring.beginWrite();
        if (slot.empty()) {
            return;
        }
        std::uniform_int_distribution<std::size_t> fill(1, slot.size());
        const std::size_t length = std::min(fill(random), data.size() - offset);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), length, slot.begin());
        ring.commitWrite(length);
        offset += length;
    }
    ring.close();
}

Bytes consumeAll(ByteRing& ring)
{
    Bytes out;
    for (;;) {
        const std::span<const std::uint8_t> slot = ring.beginRead();
        if (slot.empty()) {
            return out;
        }
        out.insert(out.end(), slot.begin(), slot.end());
        ring.endRead();
    }
}

Bytes patternOf(std::size_t length)
{
    Bytes data(length);
    for (std::size_t i = 0; i < length; ++i) {
        data[i] = static_cast<std::uint8_t>(i * 131 + i / 251);
    }
    return data;
}

TEST(byte_ring, carries_every_byte_in_order_around_the_ring_for_any_slot_layout)
{
    struct Case {
        std::size_t slotSize;
        std::size_t slotCount;
        std::size_t bytes;
    };
    const Case cases[] = {
        { 1, 1, 5000 },
        { 1, 2, 5000 },
        { 2, 1, 3001 },
        { 3, 5, 10007 },
        { 7, 3, 20000 },
        { 64, 2, 65536 },
        { 4096, 4, 1 << 20 },
        { 5, 7, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.slotSize << " x " << c.slotCount << ", " << c.bytes << " bytes");
        ByteRing ring(c.slotSize, c.slotCount);
        const Bytes data = patternOf(c.bytes);
        std::thread producer([&] { produceAll(ring, data, static_cast<std::uint32_t>(c.bytes)); });
        const Bytes out = consumeAll(ring);
        producer.join();
        EXPECT_EQ(out, data);
    }
}

TEST(byte_ring, a_slot_is_read_in_place_where_it_was_written)
{
    ByteRing ring(16, 2);
    std::vector<const std::uint8_t*> written;
    for (int round = 0; round < 5; ++round) {
        const std::span<std::uint8_t> slot = ring.beginWrite();
        ASSERT_EQ(slot.size(), 16U);
        slot[0] = static_cast<std::uint8_t>(round);
        written.push_back(slot.data());
        ring.commitWrite(1);
        const std::span<const std::uint8_t> read = ring.beginRead();
        ASSERT_EQ(read.size(), 1U);
        EXPECT_EQ(read.data(), written.back());
        EXPECT_EQ(read[0], round);
        ring.endRead();
    }
    // Two slots, used in turn.
    EXPECT_EQ(written[0], written[2]);
    EXPECT_EQ(written[1], written[3]);
    EXPECT_NE(written[0], written[1]);
}

TEST(byte_ring, stopping_wakes_whichever_side_is_waiting)
{
    struct Case {
        const char* name;
        bool producerWaits; // else the consumer waits
    };
    for (const Case c : { Case { "a producer on a full ring", true }, Case { "a consumer on an empty ring", false } }) {
        SCOPED_TRACE(c.name);
        ByteRing ring(8, 2);
        if (c.producerWaits) {
            for (int i = 0; i < 2; ++i) {
                ASSERT_FALSE(ring.beginWrite().empty());
                ring.commitWrite(8);
            }
        }
        std::promise<bool> gotNothing;
        std::future<bool> result = gotNothing.get_future();
        std::thread waiter(
            [&] { gotNothing.set_value(c.producerWaits ? ring.beginWrite().empty() : ring.beginRead().empty()); });
        // An observation window for what must not happen (a slow machine can only hide the fault).
        EXPECT_EQ(result.wait_for(50ms), std::future_status::timeout) << "must wait while nothing changes";
        ring.stop();
        ASSERT_EQ(result.wait_for(test::kPatientWait), std::future_status::ready);
        EXPECT_TRUE(result.get());
        waiter.join();
        EXPECT_TRUE(ring.isStopped());
        // After a stop nothing more goes in or out.
        EXPECT_TRUE(ring.beginRead().empty());
    }
}

TEST(byte_ring, a_closed_ring_hands_out_what_it_holds_then_the_end)
{
    ByteRing ring(4, 3);
    for (std::uint8_t length = 1; length <= 3; ++length) {
        ASSERT_FALSE(ring.beginWrite().empty());
        ring.commitWrite(length);
    }
    ring.close();
    std::vector<std::size_t> lengths;
    for (;;) {
        const auto slot = ring.beginRead();
        if (slot.empty()) {
            break;
        }
        lengths.push_back(slot.size());
        ring.endRead();
    }
    EXPECT_EQ(lengths, (std::vector<std::size_t> { 1, 2, 3 }));
    EXPECT_TRUE(ring.beginRead().empty());
}

TEST(byte_ring, waiting_for_the_reader_ends_when_it_asks_on_an_empty_ring_or_at_a_stop)
{
    {
        ByteRing ring(4, 2);
        ASSERT_FALSE(ring.beginWrite().empty());
        ring.commitWrite(4);
        std::future<bool> asked = std::async(std::launch::async, [&] { return ring.waitForReader(); });
        // Observation windows for what must not happen (a slow machine can only hide the fault).
        EXPECT_EQ(asked.wait_for(50ms), std::future_status::timeout) << "a committed slot is still unread";
        ASSERT_EQ(ring.beginRead().size(), 4U);
        ring.endRead();
        EXPECT_EQ(asked.wait_for(50ms), std::future_status::timeout) << "the reader has not asked for more yet";
        std::thread reader([&] { EXPECT_TRUE(ring.beginRead().empty()); });
        ASSERT_EQ(asked.wait_for(test::kPatientWait), std::future_status::ready);
        EXPECT_TRUE(asked.get());
        EXPECT_TRUE(ring.readerIsWaiting());
        ring.close();
        reader.join();
        EXPECT_FALSE(ring.readerIsWaiting());
    }
    {
        ByteRing ring(4, 2);
        std::future<bool> asked = std::async(std::launch::async, [&] { return ring.waitForReader(); });
        // An observation window for what must not happen (a slow machine can only hide the fault).
        EXPECT_EQ(asked.wait_for(50ms), std::future_status::timeout);
        ring.stop();
        ASSERT_EQ(asked.wait_for(test::kPatientWait), std::future_status::ready);
        EXPECT_FALSE(asked.get());
    }
}

TEST(byte_ring, a_commit_outside_the_slot_is_refused)
{
    ByteRing ring(4, 1);
    ASSERT_FALSE(ring.beginWrite().empty());
    EXPECT_ANY_THROW(ring.commitWrite(5));
    EXPECT_ANY_THROW(ring.commitWrite(0));
    ring.commitWrite(4);
    EXPECT_ANY_THROW(ring.commitWrite(1)) << "no slot is being written";
}

} // namespace
} // namespace ufw

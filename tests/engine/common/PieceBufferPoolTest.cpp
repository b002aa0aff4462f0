/*
 * Follows buffers on their way through a PieceBufferPool. take() lends a PooledBuffer, its room is
 * filled, and intoPiece() turns it into a ReadInPiece that covers the used part and now holds the
 * buffer. Resetting, overwriting or destroying the holder gives the buffer back for a later take.
 * The tests check addresses and the allocation count to tell reuse from new memory, and also cover
 * pieces that outlive the pool's owner, moves, bad ranges and use from two threads.
 */
#include "PieceBufferPool.h"

#include "InternalInconsistency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace ufw {
namespace {

TEST(piece_buffer_pool, a_piece_let_go_gives_its_buffer_back_for_the_next_take)
{
    const auto pool = PieceBufferPool::create(1000, 2);
    PooledBuffer first = pool->take();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.room().size(), 1000u);
    const auto room = first.room();
    std::memset(room.data(), 7, 10);
    // A piece of length zero still holds its buffer, so it has to be let go like any other before
    // the buffer can be reused.
    ReadInPiece piece = std::move(first).intoPiece(room.first(0));
    EXPECT_TRUE(piece.empty());
    piece.reset();
    const PooledBuffer again = pool->take();
    EXPECT_EQ(again.room().data(), room.data());
    EXPECT_EQ(pool->buffersAllocated(), 1u);
}

TEST(piece_buffer_pool, a_held_buffer_is_never_handed_out_twice)
{
    // The 4 limits how many returned buffers are kept, not how many may be out at once: six are
    // taken below without waiting or failing.
    const auto pool = PieceBufferPool::create(64, 4);
    std::vector<ReadInPiece> held;
    std::set<const std::uint8_t*> seen;
    for (int i = 0; i < 6; ++i) {
        PooledBuffer buffer = pool->take();
        ASSERT_TRUE(buffer);
        const auto room = buffer.room();
        // Each buffer gets its own fill value, so two pieces sharing memory would show up as wrong
        // bytes later.
        std::fill(room.begin(), room.end(), static_cast<std::uint8_t>(i));
        EXPECT_TRUE(seen.insert(room.data()).second);
        held.push_back(std::move(buffer).intoPiece(room.subspan(3, 10)));
    }
    for (int i = 0; i < 6; ++i) {
        const auto bytes = held[static_cast<std::size_t>(i)].bytes();
        ASSERT_EQ(bytes.size(), 10u);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [i](std::uint8_t b) { return b == i; }));
    }
    EXPECT_EQ(pool->buffersAllocated(), 6u);
    held.clear(); // four are kept, two freed
    for (int i = 0; i < 4; ++i) {
        // The temporary is destroyed at the end of the statement, so one kept buffer would do for
        // all four rounds. The count stays at 6 although two buffers were freed, because it counts
        // allocations made and not buffers alive.
        EXPECT_TRUE(pool->take()); // each goes straight back
    }
    EXPECT_EQ(pool->buffersAllocated(), 6u);
}

TEST(piece_buffer_pool, pieces_outliving_the_pool_owner_stay_valid)
{
    // Declared outside the block so that it is the only thing left once the pool handle and the
    // emptied buffer are gone.
    ReadInPiece piece;
    {
        auto pool = PieceBufferPool::create(32, 1);
        PooledBuffer buffer = pool->take();
        ASSERT_TRUE(buffer);
        const auto room = buffer.room();
        std::memcpy(room.data(), "kept alive", 10);
        piece = std::move(buffer).intoPiece(room.first(10));
    }
    ASSERT_EQ(piece.bytes().size(), 10u);
    EXPECT_EQ(std::memcmp(piece.bytes().data(), "kept alive", 10), 0);
}

TEST(piece_buffer_pool, moving_a_piece_moves_the_only_claim_to_its_buffer)
{
    const auto pool = PieceBufferPool::create(32, 1);
    PooledBuffer buffer = pool->take();
    const auto room = buffer.room();
    ReadInPiece first = std::move(buffer).intoPiece(room.first(5));
    ReadInPiece second = std::move(first);
    EXPECT_TRUE(first.empty()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(second.bytes().data(), room.data());
    first = std::move(second);
    EXPECT_EQ(first.bytes().size(), 5u);
    // Assigning over a piece must first let go of what it held. The take at the end proves it by
    // getting the same address again.
    first = ReadInPiece::copyOf(std::span<const std::uint8_t>());
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(pool->take().room().data(), room.data());
}

TEST(piece_buffer_pool, a_piece_must_lie_within_its_buffer)
{
    const auto pool = PieceBufferPool::create(32, 1);
    std::uint8_t elsewhere[4] = {};
    PooledBuffer buffer = pool->take();
    EXPECT_THROW((void)std::move(buffer).intoPiece(std::span<const std::uint8_t>(elsewhere, 4)), InternalInconsistency);
    PooledBuffer other = pool->take();
    const auto room = other.room();
    // The range starts inside the 32 bytes but ends at 30 + 3 = 33, one past them, so checking the
    // start alone would not be enough.
    EXPECT_THROW((void)std::move(other).intoPiece({ room.data() + 30, 3 }), InternalInconsistency);
}

TEST(piece_buffer_pool, takes_and_gives_back_from_several_threads)
{
    // Run by the ThreadSanitizer build as well: a reading and an inflating side.
    const auto pool = PieceBufferPool::create(256, 3);
    // The slots exist from the start, so no thread ever resizes the vector.
    std::vector<ReadInPiece> handedOver(2000);
    std::thread reader([&] {
        for (std::size_t i = 0; i < handedOver.size(); ++i) {
            PooledBuffer buffer = pool->take();
            const auto room = buffer.room();
            // The fill value wraps at 256, so slot 300 holds 44. The consumer applies the same
            // cast when it compares.
            std::fill(room.begin(), room.end(), static_cast<std::uint8_t>(i));
            handedOver[i] = std::move(buffer).intoPiece(room);
        }
    });
    // The reader is finished before the other two start, so the slots need no lock. What runs at
    // the same time is the consumer giving buffers back and the taker borrowing and returning
    // them.
    reader.join();
    std::thread consumer([&] {
        for (std::size_t i = 0; i < handedOver.size(); ++i) {
            const auto bytes = handedOver[i].bytes();
            EXPECT_TRUE(std::all_of(
                bytes.begin(), bytes.end(), [i](std::uint8_t b) { return b == static_cast<std::uint8_t>(i); }));
            handedOver[i].reset();
        }
    });
    std::thread taker([&] {
        for (int i = 0; i < 2000; ++i) {
            PooledBuffer buffer = pool->take();
            EXPECT_TRUE(buffer);
        }
    });
    consumer.join();
    taker.join();
}

} // namespace
} // namespace ufw

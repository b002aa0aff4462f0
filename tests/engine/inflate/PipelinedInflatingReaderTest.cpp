#include "PipelinedInflatingReader.h"

#include "FixtureWriter.h"
#include "HostileArchives.h"
#include "InflatingReader.h"
#include "IsalInflater.h"
#include "ThreadBudget.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ufw {
namespace {

using test::Bytes;
using Outcome = InflatingReader::Outcome;
using Layout = PipelinedInflatingReader::Layout;
using namespace std::chrono_literals;

// A read-in block over a byte string, in pieces of a fixed size.
struct Source {
    Source(Bytes data, std::size_t piece)
        : bytes(std::move(data))
        , pieceSize(piece)
    { }

    Bytes bytes;
    std::size_t pieceSize = 4096;
    std::size_t offset = 0;
    std::atomic<int> calls { 0 };
    int failOnCall = 0;
    int throwOnCall = 0;
    std::function<void(int call)> duringCall;

    ReadInBlock block()
    {
        return [this](ReadInPiece& piece) {
            const int call = ++calls;
            if (duringCall) {
                duringCall(call);
            }
            if (call == failOnCall) {
                return false;
            }
            if (call == throwOnCall) {
                throw std::runtime_error("read-in block threw");
            }
            const std::size_t n = std::min(pieceSize, bytes.size() - offset);
            if (n == 0) {
                return true;
            }
            piece = ReadInPiece::copyOf({ bytes.data() + offset, n });
            offset += n;
            return true;
        };
    }
};

struct Drained {
    Bytes output;
    Outcome outcome = Outcome::end;
    std::string errorText;
    std::uint64_t bytesProduced = 0;
};

template <typename Reader> Drained drain(Reader& reader)
{
    Drained d;
    for (;;) {
        const auto result = reader.read();
        if (result.outcome != Outcome::data) {
            d.outcome = result.outcome;
            break;
        }
        EXPECT_FALSE(result.bytes.empty());
        d.output.insert(d.output.end(), result.bytes.begin(), result.bytes.end());
    }
    // The final outcome sticks.
    EXPECT_EQ(reader.read().outcome, d.outcome);
    d.errorText = reader.errorText();
    d.bytesProduced = reader.bytesProduced();
    return d;
}

const std::atomic<bool> kNeverCancelled { false };

// Tells when the producer asks whether the stream may end: it asks only once it
// holds the input's last (empty) piece, so by then every read-in call has returned
// and none follows.
class EndWatchingInflater final : public Inflater {
public:
    EndWatchingInflater(std::unique_ptr<Inflater> inner, std::atomic<bool>& endAskedFor)
        : _inner(std::move(inner))
        , _endAskedFor(endAskedFor)
    { }

    bool inflate(std::span<const std::uint8_t> input, std::span<std::uint8_t> output, Progress& progress) override
    {
        return _inner->inflate(input, output, progress);
    }
    [[nodiscard]] bool isAtEndOfStream() const override
    {
        _endAskedFor = true;
        return _inner->isAtEndOfStream();
    }
    [[nodiscard]] const std::string& errorText() const override { return _inner->errorText(); }

private:
    std::unique_ptr<Inflater> _inner;
    std::atomic<bool>& _endAskedFor;
};

// Threads enough for both of the stage's, whatever the machine.
ThreadBudget& threads()
{
    static ThreadBudget budget(2);
    return budget;
}

// Every case runs with the read-in block called by the producer itself and
// with pieces read ahead by a thread of their own.
class pipelined_inflating_reader : public ::testing::TestWithParam<std::size_t> {
protected:
    [[nodiscard]] static Layout layout(std::size_t slotSize, std::size_t slotCount)
    {
        return { slotSize, slotCount, GetParam() };
    }
};

INSTANTIATE_TEST_SUITE_P(, pipelined_inflating_reader, ::testing::Values(std::size_t { 0 }, std::size_t { 8 }),
    [](const ::testing::TestParamInfo<std::size_t>& info) {
        return info.param == 0 ? std::string("reading_on_the_producer") : "reading_ahead_" + std::to_string(info.param);
    });

TEST_P(pipelined_inflating_reader, hands_out_what_the_single_threaded_reader_does)
{
    // Small: one-byte slots hand over every byte on its own.
    const Bytes text = test::bytesOf(std::string(20000, 'x') + "tail");
    const Bytes noise = test::deterministicBytes(12000, 3);
    const Bytes good = test::gzip(noise);
    Bytes flipped = good;
    flipped[flipped.size() / 2] ^= 0x10;
    const struct {
        const char* name;
        Bytes stream;
    } streams[] = {
        { "one member", good },
        { "two members and zero padding",
            test::concatenated({ test::gzip(text, 9), test::gzip(noise, 1), Bytes(700, 0) }) },
        { "an empty member", test::gzip(Bytes {}) },
        { "cut short", Bytes(good.begin(), good.end() - 5) },
        { "a flipped bit", flipped },
        { "garbage after the end", test::concatenated({ test::gzip(text), test::bytesOf("junk") }) },
        { "not gzip at all", test::bytesOf("plain text, not compressed") },
        { "nothing", Bytes {} },
    };
    const Layout layouts[] = { layout(1, 1), layout(7, 3), layout(4096, 2), layout(1 << 20, 8), layout(65536, 0) };
    for (const auto& s : streams) {
        for (const std::size_t pieceSize : { std::size_t { 1000 }, std::size_t { 81920 } }) {
            Source referenceSource { s.stream, pieceSize };
            const ReadInBlock referenceBlock = referenceSource.block();
            InflatingReader reference(referenceBlock, makeZlibInflater());
            const Drained expected = drain(reference);
            for (const Layout chosen : layouts) {
                SCOPED_TRACE(::testing::Message() << s.name << ", pieces of " << pieceSize << ", slots "
                                                  << chosen.slotSize << " x " << chosen.slotCount);
                Source source { s.stream, pieceSize };
                const ReadInBlock block = source.block();
                PipelinedInflatingReader reader(block, makeZlibInflater(), &kNeverCancelled, chosen, threads());
                const Drained got = drain(reader);
                EXPECT_EQ(got.outcome, expected.outcome);
                EXPECT_EQ(got.errorText, expected.errorText);
                if (expected.outcome == Outcome::end) {
                    EXPECT_TRUE(got.output == expected.output);
                } else {
                    // Before a failure, how much comes out depends on the buffer sizes only.
                    const Bytes& shorter = got.output.size() < expected.output.size() ? got.output : expected.output;
                    const Bytes& longer = got.output.size() < expected.output.size() ? expected.output : got.output;
                    EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), longer.begin()));
                }
                EXPECT_EQ(got.bytesProduced, got.output.size());
                if (GetParam() == 0 || expected.outcome == Outcome::end || got.output.empty()) {
                    EXPECT_EQ(source.calls.load(), referenceSource.calls.load()) << "the same pieces are read";
                } else {
                    // Past damage, no more than the pieces read ahead.
                    EXPECT_GE(source.calls.load(), referenceSource.calls.load());
                    EXPECT_LE(source.calls.load(), referenceSource.calls.load() + static_cast<int>(GetParam()) + 1);
                }
                EXPECT_FALSE(reader.cancelProgress()->load());
            }
        }
    }
}

TEST_P(pipelined_inflating_reader, takes_what_threads_its_budget_gives_and_hands_out_the_same)
{
    const Bytes plain = test::deterministicBytes(300000, 5);
    const Bytes stream = test::gzip(plain, 6);
    const unsigned wanted = GetParam() > 0 ? 2 : 1; // the producer, and the thread that reads ahead
    for (const unsigned capacity : { 0U, 1U, 2U }) {
        SCOPED_TRACE(capacity);
        ThreadBudget budget(capacity);
        Source source { stream, 4096 };
        const ReadInBlock block = source.block();
        {
            PipelinedInflatingReader reader(block, makeZlibInflater(), &kNeverCancelled, layout(8192, 4), budget);
            const Drained got = drain(reader);
            EXPECT_EQ(got.outcome, Outcome::end) << got.errorText;
            EXPECT_TRUE(got.output == plain);
        }
        EXPECT_EQ(budget.peak(), std::min(capacity, capacity < 2 ? 1U : wanted));
        EXPECT_EQ(budget.available(), capacity) << "every thread gave its place back";
    }
}

TEST_P(pipelined_inflating_reader, a_read_in_failure_arrives_after_the_bytes_before_it)
{
    const Bytes plain = test::deterministicBytes(100000, 8);
    const Bytes stream = test::gzip(plain, 0);
    for (const int failOnCall : { 1, 2, 5 }) {
        SCOPED_TRACE(failOnCall);
        Source source { stream, 4096 };
        source.failOnCall = failOnCall;
        const ReadInBlock block = source.block();
        PipelinedInflatingReader reader(block, makeZlibInflater(), &kNeverCancelled, layout(512, 4), threads());
        const Drained got = drain(reader);
        EXPECT_EQ(got.outcome, Outcome::readInFailed);
        EXPECT_EQ(source.calls.load(), failOnCall) << "nothing is read after a failure";
        // Stored blocks: everything from the earlier pieces but their headers.
        EXPECT_TRUE(std::equal(got.output.begin(), got.output.end(), plain.begin()));
        EXPECT_GE(got.output.size() + 64 * static_cast<std::size_t>(failOnCall),
            4096U * static_cast<std::size_t>(failOnCall - 1));
    }
}

TEST_P(pipelined_inflating_reader, an_exception_in_the_read_in_block_is_thrown_again_in_read)
{
    Source source { test::gzip(test::deterministicBytes(50000, 2), 0), 4096 };
    source.throwOnCall = 3;
    const ReadInBlock block = source.block();
    PipelinedInflatingReader reader(block, makeZlibInflater(), &kNeverCancelled, layout(1024, 3), threads());
    std::size_t bytes = 0;
    bool threw = false;
    for (int guard = 0; guard < 1000; ++guard) {
        try {
            const auto result = reader.read();
            if (result.outcome != Outcome::data) {
                break;
            }
            bytes += result.bytes.size();
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "read-in block threw");
            threw = true;
            break;
        }
    }
    EXPECT_TRUE(threw);
    EXPECT_GT(bytes, 4096U);
    EXPECT_EQ(reader.read().outcome, Outcome::readInFailed) << "thrown once, then a failure";
    EXPECT_EQ(source.calls.load(), 3);
}

TEST_P(pipelined_inflating_reader, damaged_data_stops_the_producer_where_it_is_found)
{
    const Bytes stream = test::concatenated({ test::gzip(test::deterministicBytes(30000, 4), 1), test::bytesOf("junk"),
        test::gzip(test::deterministicBytes(400000, 4), 1) });
    Source source { stream, 4096 };
    const ReadInBlock block = source.block();
    PipelinedInflatingReader reader(block, makeZlibInflater(), &kNeverCancelled, layout(65536, 64), threads());
    const Drained got = drain(reader);
    EXPECT_EQ(got.outcome, Outcome::corrupt);
    EXPECT_FALSE(got.errorText.empty());
    EXPECT_EQ(got.errorText, "trailing garbage after the gzip stream");
    EXPECT_GE(source.calls.load(), 30000 / 4096 + 1);
    EXPECT_LE(source.calls.load(), 30000 / 4096 + 1 + static_cast<int>(GetParam()) + 1)
        << "no piece is read past the damage but those queued and the one in hand";
    // Nothing more once the failure is known.
    const int callsAtFailure = source.calls.load();
    // An observation window for what must not happen (a slow machine can only hide the fault).
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(source.calls.load(), callsAtFailure);
}

TEST_P(pipelined_inflating_reader, a_stream_that_does_not_decode_is_not_read_ahead)
{
    // What a wrong password gives: noise from the first byte on.
    Source source { test::deterministicBytes(100 * 4096, 11), 4096 };
    const ReadInBlock block = source.block();
    PipelinedInflatingReader reader(block, makePreferredInflater(), &kNeverCancelled, layout(65536, 8), threads());
    const Drained got = drain(reader);
    EXPECT_EQ(got.outcome, Outcome::corrupt);
    EXPECT_TRUE(got.output.empty());
    EXPECT_EQ(source.calls.load(), 1);
}

// The extraction sees the cancellation where it would have had it pulled every
// piece itself: right after the bytes of the read-in call that raised the flag.
TEST_P(pipelined_inflating_reader, a_cancel_raised_inside_a_read_in_call_shows_at_that_call_s_bytes)
{
    const Bytes plain = test::deterministicBytes(2 << 20, 6);
    const Bytes stream = test::gzip(plain, 0); // stored: piece k holds bytes of about [4096 (k-1), 4096 k)
    for (const int raiseOnCall : { 1, 2, 40, 300 }) {
        SCOPED_TRACE(raiseOnCall);
        std::atomic<bool> cancel { false };
        Source source { stream, 4096 };
        source.duringCall = [&](int call) {
            if (call == raiseOnCall) {
                cancel = true;
            }
        };
        const ReadInBlock block = source.block();
        PipelinedInflatingReader reader(block, makeZlibInflater(), &cancel, layout(256 * 1024, 16), threads());
        std::uint64_t seenAt = 0;
        bool seen = false;
        for (;;) {
            const auto result = reader.read();
            ASSERT_EQ(result.outcome, Outcome::data);
            if (reader.cancelProgress()->load()) {
                seen = true;
                seenAt = reader.bytesProduced() - result.bytes.size();
                break;
            }
        }
        ASSERT_TRUE(seen);
        const auto expectedAt = static_cast<std::uint64_t>(raiseOnCall - 1) * 4096;
        EXPECT_LE(seenAt, expectedAt);
        EXPECT_GE(seenAt + 4096, expectedAt);
        // From the cancellation on the producer reads on demand only.
        // An observation window for what must not happen (a slow machine can only hide the fault).
        std::this_thread::sleep_for(20ms);
        EXPECT_LE(source.calls.load(), raiseOnCall + 2);
    }
}

TEST_P(pipelined_inflating_reader, a_cancel_raised_from_outside_shows_at_the_next_read)
{
    // Smaller than the ring: the producer takes the input's end and stops there,
    // with the rest of the output waiting in the ring. It fits even if every
    // piece's output ends up in slots of its own (a waiting reader is handed
    // what there is, however little): 16 pieces, at most two slots each.
    const Bytes stream = test::gzip(test::deterministicBytes(64 * 1024, 7), 1);
    std::atomic<bool> cancel { false };
    std::atomic<bool> endAskedFor { false };
    Source source { stream, 4096 };
    const ReadInBlock block = source.block();
    PipelinedInflatingReader reader(block, std::make_unique<EndWatchingInflater>(makeZlibInflater(), endAskedFor),
        &cancel, layout(8 * 1024, 64), threads());
    ASSERT_EQ(reader.read().outcome, Outcome::data);
    EXPECT_FALSE(reader.cancelProgress()->load());
    // Raised while no read-in call runs, nor will: every one has returned.
    ASSERT_TRUE(test::waitUntil([&] { return endAskedFor.load(); })) << "the producer reached the input's end";
    EXPECT_EQ(source.offset, stream.size());
    cancel = true;
    ASSERT_EQ(reader.read().outcome, Outcome::data);
    EXPECT_TRUE(reader.cancelProgress()->load());
}

TEST_P(pipelined_inflating_reader, a_cancel_raised_before_the_start_shows_at_the_first_read)
{
    const std::atomic<bool> cancel { true };
    Source source { test::gzip(test::deterministicBytes(100000, 1)), 4096 };
    const ReadInBlock block = source.block();
    PipelinedInflatingReader reader(block, makeZlibInflater(), &cancel, layout(4096, 4), threads());
    ASSERT_EQ(reader.read().outcome, Outcome::data);
    EXPECT_TRUE(reader.cancelProgress()->load());
    // An observation window for what must not happen (a slow machine can only hide the fault).
    std::this_thread::sleep_for(20ms);
    EXPECT_LE(source.calls.load(), 3) << "nothing is read ahead after a cancellation";
}

TEST_P(pipelined_inflating_reader, an_extraction_that_stops_early_stops_the_producer)
{
    // A producer blocked on a full ring, and one that keeps reading.
    for (const Layout chosen : { layout(4096, 2), layout(1 << 20, 64) }) {
        SCOPED_TRACE(chosen.slotSize);
        Source source { test::gzip(test::deterministicBytes(8 << 20, 5), 1), 4096 };
        const ReadInBlock block = source.block();
        auto finished = std::async(std::launch::async, [&] {
            PipelinedInflatingReader reader(block, makeZlibInflater(), &kNeverCancelled, chosen, threads());
            EXPECT_EQ(reader.read().outcome, Outcome::data);
            // Leaves without reading on, as a failed extraction does.
        });
        ASSERT_EQ(finished.wait_for(test::kPatientWait), std::future_status::ready);
        const int callsAtStop = source.calls.load();
        // An observation window for what must not happen (a slow machine can only hide the fault).
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(source.calls.load(), callsAtStop) << "no read-in call after the reader is gone";
        EXPECT_LT(callsAtStop, static_cast<int>(source.bytes.size() / 4096));
    }
}

TEST_P(pipelined_inflating_reader, drains_to_the_end_of_the_stream)
{
    for (const bool damagedTrailer : { false, true }) {
        SCOPED_TRACE(damagedTrailer);
        Bytes member = test::gzip(test::deterministicBytes(300000, 9));
        if (damagedTrailer) {
            member.back() ^= 1; // the length
        }
        const Bytes s = test::concatenated({ member, Bytes(100, 0) });
        Source source { s, 8192 };
        const ReadInBlock block = source.block();
        PipelinedInflatingReader reader(block, makePreferredInflater(), &kNeverCancelled, layout(65536, 4), threads());
        ASSERT_EQ(reader.read().outcome, Outcome::data);
        EXPECT_EQ(reader.drainToEnd(), !damagedTrailer);
        if (!damagedTrailer) {
            EXPECT_EQ(source.offset, s.size()) << "read to the end of the data";
        }
    }
}

} // namespace
} // namespace ufw

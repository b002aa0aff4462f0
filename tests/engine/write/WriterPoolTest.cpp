// The pool of writer threads on its own, with writers that only record what
// they are given: every file whole and in order, the bounds on what waits in
// memory, the ordering checks, one failure reported once, and stopping.

#include "WriterPool.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ufw {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What the writers were given, shared by all of them.
struct Record {
    std::mutex mutex;
    std::map<std::string, Bytes> files;
    std::size_t mostQueuedBytes = 0;
    int claimedFailures = 0;
    int folderChanges = 0;
    // Files of each folder being written at the moment, and the most at once.
    std::map<std::string, int> writingIn;
    std::map<std::string, int> mostWritingIn;
};

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Blocks writers until opened.
class Gate {
public:
    void open()
    {
        const std::lock_guard lock(_mutex);
        _open = true;
        _opened.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(_mutex);
        _opened.wait(lock, [this] { return _open; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _opened;
    bool _open = false;
};

class RecordingWriter final : public PooledFileWriter {
public:
    // `gate` holds the files whose path starts with `heldPrefix` (all when empty).
    RecordingWriter(Record& record, Gate* gate, bool fails, std::string heldPrefix = {})
        : _record(record)
        , _gate(gate)
        , _fails(fails)
        , _heldPrefix(std::move(heldPrefix))
    { }

    Outcome write(PooledFile& file, WriterPool& pool) override
    {
        if (_gate != nullptr && file.path().starts_with(_heldPrefix)) {
            _gate->pass();
        }
        {
            const std::lock_guard lock(_record.mutex);
            const int writing = ++_record.writingIn[folderOf(file.path())];
            int& most = _record.mostWritingIn[folderOf(file.path())];
            most = std::max(most, writing);
        }
        const Outcome outcome = record(file, pool);
        const std::lock_guard lock(_record.mutex);
        --_record.writingIn[folderOf(file.path())];
        return outcome;
    }

    Outcome record(PooledFile& file, WriterPool& pool)
    {
        if (_fails) {
            const bool first = pool.claimFailure();
            const std::lock_guard lock(_record.mutex);
            _record.claimedFailures += first ? 1 : 0;
            return Outcome::failed;
        }
        Bytes content;
        while (const FilePiece* piece = pool.nextPieceOf(file)) {
            content.resize(std::max(content.size(), static_cast<std::size_t>(piece->offset) + piece->size));
            std::copy_n(piece->bytes.get(), piece->size, content.begin() + piece->offset);
            const std::lock_guard lock(_record.mutex);
            _record.mostQueuedBytes = std::max(_record.mostQueuedBytes, pool.queuedPieceBytes());
        }
        if (pool.isStopping()) {
            return Outcome::stopped;
        }
        const std::lock_guard lock(_record.mutex);
        _record.files[file.path()] = std::move(content);
        return Outcome::written;
    }

    bool close(WriterPool&) override { return true; }

    void foldersMayHaveChanged() override
    {
        const std::lock_guard lock(_record.mutex);
        ++_record.folderChanges;
    }

private:
    Record& _record;
    Gate* _gate;
    bool _fails;
    std::string _heldPrefix;
};

std::vector<std::unique_ptr<PooledFileWriter>> writers(
    Record& record, unsigned count, Gate* gate = nullptr, bool fail = false, const std::string& heldPrefix = {})
{
    std::vector<std::unique_ptr<PooledFileWriter>> made;
    for (unsigned i = 0; i < count; ++i) {
        made.push_back(std::make_unique<RecordingWriter>(record, gate, fail, heldPrefix));
    }
    return made;
}

// Whether `wait` returns true within a generous deadline (a hang fails the case instead of the run).
template <typename Wait> bool returnsInTime(Wait wait)
{
    auto waiting = std::async(std::launch::async, wait);
    if (waiting.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "still waiting after a minute";
        std::abort(); // the pool cannot be stopped under a thread still in it
    }
    return waiting.get();
}

std::shared_ptr<PooledFile> fileNamed(const std::string& path)
{
    return std::make_shared<PooledFile>(path, PooledFile::NativeHeader(nullptr, [](void*) {}));
}

Bytes patterned(std::size_t size, int seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 31 + static_cast<std::size_t>(seed) * 7) & 0xff);
    }
    return bytes;
}

class WriterPoolTest : public testing::Test {
protected:
    void SetUp() override { _folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }
    void TearDown() override { ::close(_folder); }

    int _folder = -1;
    std::atomic<bool> _cancel { false };
    ThreadBudget _threads { 8 }; // as many writers as a case asks for, whatever the machine
};

TEST_F(WriterPoolTest, everyFileArrivesWholeWithinTheBoundsWhateverTheThreads)
{
    constexpr std::size_t kBudget = 1000;
    for (const unsigned threads : { 1U, 3U }) {
        SCOPED_TRACE(threads);
        Record record;
        WriterPool pool(_folder, &_cancel, { kBudget, kBudget, 2 }, _threads);
        ASSERT_TRUE(pool.start(writers(record, threads)));
        std::map<std::string, Bytes> expected;
        for (int i = 0; i < 40; ++i) {
            // Among small files, some far larger than the budget, and one piece of them larger too.
            const std::size_t size = i % 7 == 3 ? 9000 : static_cast<std::size_t>(i) * 13;
            const std::size_t pieceSize = i % 14 == 3 ? 5000 : 300;
            const std::string path = "f" + std::to_string(i);
            expected[path] = patterned(size, i);
            const auto file = fileNamed(path);
            // Headers too, some larger than their budget.
            ASSERT_TRUE(pool.hand(file, path, i % 5 == 1 ? 3000 : 200));
            for (std::size_t offset = 0; offset < size; offset += pieceSize) {
                ASSERT_TRUE(pool.addPiece(*file, static_cast<std::int64_t>(offset), expected[path].data() + offset,
                    std::min(pieceSize, size - offset)));
            }
            pool.endOfData(*file);
        }
        ASSERT_TRUE(pool.finish());
        EXPECT_EQ(record.files, expected);
        EXPECT_LE(record.mostQueuedBytes, 5000U) << "more than one piece beyond the budget";
    }
}

TEST_F(WriterPoolTest, writersKeepToFoldersOfTheirOwnForSmallFiles)
{
    // Files of three folders in turns, and large ones of a fourth: no two
    // writers create names in one folder at once, but large files go to any.
    Record record;
    WriterPool pool(_folder, &_cancel, {}, _threads);
    ASSERT_TRUE(pool.start(writers(record, 4)));
    std::map<std::string, Bytes> expected;
    for (int i = 0; i < 600; ++i) {
        const bool large = i % 10 == 9;
        const std::string path
            = large ? "big/f" + std::to_string(i) : "d" + std::to_string(i % 3) + "/sub/f" + std::to_string(i);
        expected[path] = patterned(large ? 300 : 20, i);
        const auto file = fileNamed(path);
        if (i % 2 == 0) {
            ASSERT_TRUE(pool.hand(file, path, 100, large ? 1U << 30 : 20));
            ASSERT_TRUE(pool.addPiece(*file, 0, expected[path].data(), expected[path].size()));
            pool.endOfData(*file);
        } else {
            std::deque<FilePiece> pieces;
            pieces.push_back({ 0, expected[path].size(), std::make_unique<std::uint8_t[]>(expected[path].size()) });
            std::copy(expected[path].begin(), expected[path].end(), pieces.back().bytes.get());
            ASSERT_TRUE(pool.handComplete(file, path, 100, std::move(pieces)));
        }
    }
    ASSERT_TRUE(pool.finish());
    EXPECT_EQ(record.files, expected);
    for (const char* folder : { "d0/sub", "d1/sub", "d2/sub" }) {
        EXPECT_EQ(record.mostWritingIn[folder], 1) << folder;
    }
}

TEST_F(WriterPoolTest, waitingForOnePathLeavesTheOtherFilesInFlight)
{
    Record record;
    Gate gate;
    WriterPool pool(_folder, &_cancel, { 1000, 1000, 8 }, _threads);
    ASSERT_TRUE(pool.start(writers(record, 2, &gate, false, "held/")));
    const auto handOver = [&pool](const std::string& path) {
        const auto file = fileNamed(path);
        ASSERT_TRUE(pool.hand(file, path, 0));
        pool.endOfData(*file);
    };
    handOver("held/a");
    handOver("free/b");
    EXPECT_TRUE(returnsInTime([&pool] { return pool.waitUntilClearOf("free/b"); }));
    EXPECT_FALSE(pool.touchesFilesInFlight("free/b"));
    EXPECT_TRUE(pool.touchesFilesInFlight("held/a")) << "the held file is still being written";
    EXPECT_TRUE(pool.touchesFilesInFlight("held"));
    gate.open();
    EXPECT_TRUE(returnsInTime([&pool] { return pool.waitUntilClearOf("held"); }));
    ASSERT_TRUE(pool.finish());
    EXPECT_EQ(record.files.size(), 2U);
}

TEST_F(WriterPoolTest, aWrittenPathIsClearWhicheverWayItsFileCame)
{
    // Streamed in pieces, or handed over whole; then the loop asks in each of its ways.
    Record record;
    WriterPool pool(_folder, &_cancel, { 1000, 1000, 8 }, _threads);
    ASSERT_TRUE(pool.start(writers(record, 3)));
    const Bytes data = patterned(50, 1);
    for (int round = 0; round < 30; ++round) {
        const std::string streamed = "s/" + std::to_string(round);
        const std::string whole = "w/" + std::to_string(round);
        const auto first = fileNamed(streamed);
        ASSERT_TRUE(pool.hand(first, streamed, 10));
        ASSERT_TRUE(pool.addPiece(*first, 0, data.data(), data.size()));
        pool.endOfData(*first);
        std::deque<FilePiece> pieces;
        pieces.push_back({ 0, data.size(), std::make_unique<std::uint8_t[]>(data.size()) });
        std::copy(data.begin(), data.end(), pieces.back().bytes.get());
        ASSERT_TRUE(pool.handComplete(fileNamed(whole), whole, 10, std::move(pieces)));
        switch (round % 3) {
        case 0:
            EXPECT_TRUE(returnsInTime([&] { return pool.waitUntilClearOf(streamed) && pool.waitUntilClearOf(whole); }));
            break;
        case 1:
            EXPECT_TRUE(returnsInTime([&] { return pool.drain(); }));
            break;
        default:
            // A later hand-over or piece strikes the written paths off too.
            EXPECT_TRUE(returnsInTime([&] { return pool.waitUntilClearOf(whole); }));
            const auto later = fileNamed("x/" + std::to_string(round));
            ASSERT_TRUE(pool.hand(later, later->path(), 0));
            pool.endOfData(*later);
            // The streamed file may be on another writer, still being written.
            EXPECT_TRUE(returnsInTime([&] { return pool.waitUntilClearOf(streamed); }));
            break;
        }
        EXPECT_FALSE(pool.touchesFilesInFlight(streamed));
        EXPECT_FALSE(pool.touchesFilesInFlight(whole));
    }
    ASSERT_TRUE(pool.finish());
}

TEST_F(WriterPoolTest, aFileHandedOverWholeWaitsForRoomInThePieceBudget)
{
    Record record;
    Gate gate;
    WriterPool pool(_folder, &_cancel, { 1000, 100000, 64 }, _threads);
    ASSERT_TRUE(pool.start(writers(record, 1, &gate)));
    const auto wholeFile = [](std::size_t size, int seed) {
        std::deque<FilePiece> pieces;
        const Bytes data = patterned(size, seed);
        pieces.push_back({ 0, size, std::make_unique<std::uint8_t[]>(size) });
        std::copy(data.begin(), data.end(), pieces.back().bytes.get());
        return pieces;
    };
    // The one writer takes the first (its bytes leave the budget then) and waits at the gate.
    ASSERT_TRUE(pool.handComplete(fileNamed("a"), "a", 0, wholeFile(100, 1)));
    ASSERT_TRUE(pool.handComplete(fileNamed("b"), "b", 0, wholeFile(700, 2)));
    std::atomic<bool> handedThird { false };
    std::thread loop([&] {
        EXPECT_TRUE(pool.handComplete(fileNamed("c"), "c", 0, wholeFile(400, 3)));
        handedThird = true;
    });
    // An observation window for what must not happen (a slow machine can only hide the fault).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(handedThird);
    gate.open();
    loop.join();
    ASSERT_TRUE(pool.finish());
    EXPECT_EQ(record.files.size(), 3U);
    EXPECT_EQ(record.files["c"], patterned(400, 3));
}

TEST_F(WriterPoolTest, startsAsManyThreadsAsItsBudgetGivesAndWritesEveryFile)
{
    for (const unsigned capacity : { 0U, 1U, 2U }) {
        SCOPED_TRACE(capacity);
        ThreadBudget budget(capacity);
        Record record;
        WriterPool pool(_folder, &_cancel, { 1000, 1000, 8 }, budget);
        if (capacity == 0) {
            EXPECT_FALSE(pool.start(writers(record, 4))) << "no thread at all: the caller writes";
            continue;
        }
        ASSERT_TRUE(pool.start(writers(record, 4)));
        EXPECT_EQ(pool.threadCount(), capacity);
        for (int i = 0; i < 10; ++i) {
            const auto file = fileNamed("f" + std::to_string(i));
            ASSERT_TRUE(pool.hand(file, "f" + std::to_string(i), 0));
            pool.endOfData(*file);
        }
        ASSERT_TRUE(pool.finish());
        EXPECT_EQ(record.files.size(), 10U);
        EXPECT_EQ(budget.available(), capacity);
    }
}

TEST_F(WriterPoolTest, handingOverWaitsWhileFilesOrTheirHeadersAreAtTheirBound)
{
    const struct {
        const char* name;
        WriterPool::Limits limits;
        std::size_t headerBytes;
    } cases[] = {
        { "two files in flight at most", { 1000, 1000, 2 }, 0 },
        { "headers of 1000 bytes at most", { 1000, 1000, 64 }, 500 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Record record;
        Gate gate;
        WriterPool pool(_folder, &_cancel, c.limits, _threads);
        ASSERT_TRUE(pool.start(writers(record, 1, &gate)));
        for (const char* path : { "a", "b" }) {
            const auto file = fileNamed(path);
            ASSERT_TRUE(pool.hand(file, path, c.headerBytes));
            pool.endOfData(*file);
        }
        std::atomic<bool> handedThird { false };
        std::thread loop([&] {
            const auto file = fileNamed("c");
            EXPECT_TRUE(pool.hand(file, "c", c.headerBytes));
            pool.endOfData(*file);
            handedThird = true;
        });
        // An observation window for what must not happen (a slow machine can only hide the fault).
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(handedThird);
        gate.open();
        loop.join();
        EXPECT_TRUE(handedThird);
        ASSERT_TRUE(pool.finish());
        EXPECT_EQ(record.files.size(), 3U);
    }
}

TEST_F(WriterPoolTest, tellsWhatCouldMeetAFileInFlight)
{
    Record record;
    Gate gate;
    WriterPool pool(_folder, &_cancel, { 1000, 1000, 8 }, _threads);
    ASSERT_TRUE(pool.start(writers(record, 1, &gate)));
    EXPECT_FALSE(pool.touchesFilesInFlight("a/b/c"));
    const auto file = fileNamed("a/b/c");
    ASSERT_TRUE(pool.hand(file, "a/b/c", 0));
    pool.endOfData(*file);
    const std::string accented = "\xc3\x89t\xc3\xa9/\xc3\x87"
                                 "a.txt"; // "Été/Ça.txt"
    const auto second = fileNamed(accented);
    ASSERT_TRUE(pool.hand(second, accented, 0));
    pool.endOfData(*second);
    const struct {
        const char* path;
        bool touches;
    } cases[] = {
        { "a/b/c", true }, // the same name
        { "a", true }, // a folder above it
        { "a/b", true },
        { "a/b/c/d", true }, // below it: the file would become a folder
        { "A/B/C", true }, // the same name on a file system that ignores case
        { "a/b/cd", false },
        { "a/bc", false },
        { "a/b/d", false },
        { "b", false },
        // Case-folding file systems (ext4 and f2fs casefold, FAT, NTFS) fold more than ASCII,
        // and take canonically equivalent names for one.
        { "\xc3\xa9t\xc3\xa9/\xc3\xa7"
          "a.txt",
            true }, // "été/ça.txt"
        { "\xc3\xa9t\xc3\xa9", true }, // "été", the folder
        { "E\xcc\x81te\xcc\x81/C\xcc\xa7"
          "a.TXT",
            true }, // decomposed, other case
        { "ete/ca.txt", false }, // accents are not case
        { "\xc3\xa9t\xc3\xa9/\xc3\xa7"
          "a",
            false },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pool.touchesFilesInFlight(c.path), c.touches) << c.path;
    }
    gate.open();
    EXPECT_TRUE(pool.drain());
    EXPECT_FALSE(pool.touchesFilesInFlight("a/b/c"));
    EXPECT_FALSE(pool.touchesFilesInFlight("a"));
    ASSERT_TRUE(pool.finish());
}

TEST_F(WriterPoolTest, aWriterHearsOfEveryDrainBeforeItsNextFile)
{
    Record record;
    WriterPool pool(_folder, &_cancel, { 1000, 1000, 8 }, _threads);
    ASSERT_TRUE(pool.start(writers(record, 1)));
    const auto handOver = [&pool](const std::string& path) {
        const auto file = fileNamed(path);
        ASSERT_TRUE(pool.hand(file, path, 0));
        pool.endOfData(*file);
    };
    handOver("a");
    handOver("b");
    ASSERT_TRUE(pool.drain());
    EXPECT_EQ(record.folderChanges, 0) << "told before a file that follows no drain";
    handOver("c");
    ASSERT_TRUE(pool.drain());
    ASSERT_TRUE(pool.drain());
    handOver("d");
    ASSERT_TRUE(pool.waitUntilClearOf("elsewhere"));
    handOver("e");
    pool.foldersMayHaveChanged();
    pool.foldersMayHaveChanged();
    handOver("f");
    ASSERT_TRUE(pool.finish());
    EXPECT_EQ(record.folderChanges, 4);
    EXPECT_EQ(record.files.size(), 6U);
}

TEST_F(WriterPoolTest, failuresOnSeveralThreadsAreClaimedOnceAndStopTheLoop)
{
    Record record;
    Gate gate;
    WriterPool pool(_folder, &_cancel, { 1000, 1000, 8 }, _threads);
    ASSERT_TRUE(pool.start(writers(record, 4, &gate, true)));
    for (int i = 0; i < 4; ++i) {
        const auto file = fileNamed("f" + std::to_string(i));
        ASSERT_TRUE(pool.hand(file, "f" + std::to_string(i), 0));
        pool.endOfData(*file);
    }
    gate.open();
    EXPECT_FALSE(pool.drain());
    EXPECT_TRUE(pool.failed());
    const auto late = fileNamed("late");
    EXPECT_FALSE(pool.hand(late, "late", 0));
    EXPECT_FALSE(pool.finish());
    EXPECT_EQ(record.claimedFailures, 1);
}

TEST_F(WriterPoolTest, aCancellationStopsAWriterWaitingForData)
{
    Record record;
    WriterPool pool(_folder, &_cancel, { 1000, 1000, 8 }, _threads);
    ASSERT_TRUE(pool.start(writers(record, 2)));
    const auto file = fileNamed("unfinished");
    ASSERT_TRUE(pool.hand(file, "unfinished", 0));
    const Bytes some = patterned(100, 1);
    ASSERT_TRUE(pool.addPiece(*file, 0, some.data(), some.size()));
    _cancel = true;
    EXPECT_FALSE(pool.drain());
    EXPECT_FALSE(pool.addPiece(*file, 100, some.data(), some.size()));
    pool.cancel();
    EXPECT_FALSE(pool.failed());
    EXPECT_TRUE(record.files.empty());
}

} // namespace
} // namespace ufw

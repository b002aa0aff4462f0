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
};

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
    RecordingWriter(Record& record, Gate* gate, bool fails)
        : _record(record)
        , _gate(gate)
        , _fails(fails)
    { }

    Outcome write(PooledFile& file, WriterPool& pool) override
    {
        if (_gate != nullptr) {
            _gate->pass();
        }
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
};

std::vector<std::unique_ptr<PooledFileWriter>> writers(
    Record& record, unsigned count, Gate* gate = nullptr, bool fail = false)
{
    std::vector<std::unique_ptr<PooledFileWriter>> made;
    for (unsigned i = 0; i < count; ++i) {
        made.push_back(std::make_unique<RecordingWriter>(record, gate, fail));
    }
    return made;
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
    ASSERT_TRUE(pool.finish());
    EXPECT_EQ(record.folderChanges, 2);
    EXPECT_EQ(record.files.size(), 4U);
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

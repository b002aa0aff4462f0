// However many writers are asked for, an extraction runs no more threads than
// its thread budget gives (the process's: the cores less the caller's own), and
// with none at all it still extracts everything on the calling thread.

#include "Extracter.h"
#include "FixtureWriter.h"
#include "HostileArchives.h"
#include "TemporaryDirectory.h"
#include "ThreadBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

namespace ufw {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using namespace std::chrono_literals;

const std::atomic<bool> kNeverCancelled { false };
constexpr std::size_t kPiece = 64 * 1024;
constexpr int kFiles = 160;

// 10 MiB that do not compress, in files of 64 KiB in ten folders: past the
// parallel decoder's first few MiB, which it decodes in order.
const Bytes& archive()
{
    static const Bytes gzipped = [] {
        test::TarBuilder tar;
        for (int i = 0; i < kFiles; ++i) {
            tar.addFile(std::to_string(i % 10) + "/f" + std::to_string(i),
                test::deterministicBytes(kPiece, static_cast<std::uint32_t>(i + 1)));
        }
        return test::gzip(tar.finish(), 1);
    }();
    return gzipped;
}

std::size_t threadsOfThisProcess()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// The threads of this process that are not the engine's: the test's own and a
// sanitizer's, counted while no extraction runs. ThreadSanitizer starts its
// own with the first thread the program starts: one is started first.
std::size_t threadsBesideTheEngine()
{
    static const std::size_t count = [] {
        std::thread([] {}).join();
        return threadsOfThisProcess();
    }();
    return count;
}

std::size_t filesBelow(const fs::path& folder)
{
    std::size_t count = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it); it.increment(error)) {
        count += it->is_regular_file(error) ? 1 : 0;
    }
    return count;
}

void expectEveryFile(const fs::path& folder)
{
    ASSERT_EQ(filesBelow(folder), static_cast<std::size_t>(kFiles));
    for (const int i : { 0, 77, kFiles - 1 }) {
        const fs::path file = folder / std::to_string(i % 10) / ("f" + std::to_string(i));
        EXPECT_TRUE(test::readFile(file) == test::deterministicBytes(kPiece, static_cast<std::uint32_t>(i + 1)))
            << file;
    }
}

class ExtracterThreads : public testing::TestWithParam<unsigned> { };

INSTANTIATE_TEST_SUITE_P(Writers, ExtracterThreads, testing::Values(1U, 4U, 16U, 64U),
    [](const testing::TestParamInfo<unsigned>& info) { return std::to_string(info.param); });

TEST_P(ExtracterThreads, neverRunMoreThreadsThanTheCores)
{
    const std::size_t others = threadsBesideTheEngine() - 1; // this thread runs the job
    ThreadBudget& budget = ThreadBudget::shared();
    ASSERT_EQ(budget.capacity() + 1, ThreadBudget::usableCores());
    budget.resetPeak();
    test::TemporaryDirectory folder;
    test::PiecewiseSource source(archive(), kPiece);
    // Held past the parallel decoder's first MiB until the entry loop writes
    // (its writers have started by then), for the count of the threads running.
    constexpr int kHoldAtCall = 100;
    std::size_t threadsWhileHeld = 0;
    source.beforeEachCall = [&](int call) {
        if (call != kHoldAtCall) {
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (filesBelow(folder.path()) < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        threadsWhileHeld = threadsOfThisProcess() - others;
    };
    Extracter extracter(folder.path().string(), GetParam());
    ASSERT_TRUE(extracter.extractArchiveWithReadInBlock(test::readInBlockOver(source), &kNeverCancelled));
    expectEveryFile(folder.path());
    // This thread and those of the budget.
    EXPECT_GT(threadsWhileHeld, ThreadBudget::usableCores() > 1 ? 1U : 0U);
    EXPECT_LE(threadsWhileHeld, ThreadBudget::usableCores());
    EXPECT_LE(budget.peak(), budget.capacity());
    EXPECT_EQ(budget.available(), budget.capacity()) << "every thread gave its place back";
    std::cout << "cores " << ThreadBudget::usableCores() << ", -j " << GetParam() << ": " << threadsWhileHeld
              << " threads while held, at most " << budget.peak() << " beside this one\n";
}

TEST_P(ExtracterThreads, extractEverythingWithWhateverThreadsTheBudgetGives)
{
    const std::size_t others = threadsBesideTheEngine() - 1;
    for (const unsigned capacity : { 0U, 1U, 2U, 3U }) {
        SCOPED_TRACE(capacity);
        ThreadBudget budget(capacity);
        test::TemporaryDirectory folder;
        test::PiecewiseSource source(archive(), kPiece);
        std::size_t threadsSeen = 0;
        source.beforeEachCall = [&](int) { threadsSeen = std::max(threadsSeen, threadsOfThisProcess() - others); };
        Extracter extracter(folder.path().string(), GetParam(), budget);
        ASSERT_TRUE(extracter.extractArchiveWithReadInBlock(test::readInBlockOver(source), &kNeverCancelled));
        expectEveryFile(folder.path());
        EXPECT_LE(budget.peak(), capacity);
        EXPECT_LE(threadsSeen, capacity + 1);
        EXPECT_EQ(budget.available(), capacity);
    }
}

} // namespace
} // namespace ufw

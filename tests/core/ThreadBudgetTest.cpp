/*
 * Exercises a counter of thread places and the two ways of starting threads against it, joined and
 * detached. A start takes a place first and reports false if there is none or if the system
 * refuses the thread; the place returns when the thread ends or could not start. The tests hold
 * tasks back with atomic flags, so the counts they read do not depend on timing.
 */
#include "ThreadBudget.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace ufw {
namespace {

using namespace std::chrono_literals;

// A user id no process has: the process limit counts the processes of the real user.
constexpr uid_t kLimitedUser = 61727;

// Polls until the condition holds and gives up after 60 seconds, so a broken build fails instead
// of hanging. Use it for states that another thread reaches in its own time.
template <typename Condition> bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(thread_budget, gives_places_up_to_its_capacity_and_takes_them_back)
{
    ThreadBudget budget(2);
    EXPECT_TRUE(budget.take());
    EXPECT_TRUE(budget.take());
    EXPECT_FALSE(budget.take());
    EXPECT_EQ(budget.available(), 0U);
    budget.giveBack();
    EXPECT_EQ(budget.available(), 1U);
    EXPECT_TRUE(budget.take());
    budget.giveBack();
    budget.giveBack();
    // Three takes succeeded in all, but at most two places were out at once, and the peak records
    // the latter.
    EXPECT_EQ(budget.peak(), 2U);
    budget.resetPeak();
    EXPECT_EQ(budget.peak(), 0U);
}

TEST(thread_budget, the_shared_budget_is_the_cores_less_the_callers_own)
{
    const unsigned cores = ThreadBudget::usableCores();
    EXPECT_GE(cores, 1U);
    EXPECT_LE(cores, std::max(std::thread::hardware_concurrency(), 1U));
    // The calling thread works too, so one core is left out; on a single core the shared budget
    // has no places.
    EXPECT_EQ(ThreadBudget::shared().capacity(), cores - 1);
}

TEST(worker_threads, start_no_more_threads_than_the_budget_has_places)
{
    ThreadBudget budget(3);
    std::atomic<bool> go { false };
    std::atomic<int> ran { 0 };
    {
        WorkerThreads threads(budget);
        int started = 0;
        // The tasks wait for go, so no place comes back during this loop and the fourth start is
        // refused. The limit of 10 merely stops the loop if the budget fails to.
        while (started < 10 && threads.start([&] {
            while (!go) {
                std::this_thread::sleep_for(1ms);
            }
            ++ran;
        })) {
            ++started;
        }
        EXPECT_EQ(started, 3);
        EXPECT_EQ(threads.size(), 3U);
        go = true;
        threads.joinAll();
        EXPECT_EQ(budget.available(), 3U);
        // This thread is not joined explicitly. Leaving the scope has to wait for it, because ran
        // and the free places are read right afterwards.
        EXPECT_TRUE(threads.start([&] { ++ran; })) << "a place given back can be taken again";
    }
    EXPECT_EQ(ran, 4);
    EXPECT_EQ(budget.available(), 3U);
}

TEST(worker_threads, a_task_that_throws_ends_its_thread_only)
{
    ThreadBudget budget(2);
    WorkerThreads threads(budget);
    ASSERT_TRUE(threads.start([] { throw std::runtime_error("a task failed"); }));
    // A thrown int is no std::exception, so catching that type alone would let it end the process.
    ASSERT_TRUE(threads.start([] { throw 7; }));
    threads.joinAll();
    EXPECT_EQ(budget.available(), 2U);
}

TEST(worker_threads, a_detached_thread_holds_its_place_while_it_runs)
{
    ThreadBudget budget(1);
    std::atomic<bool> release { false };
    std::atomic<bool> done { false };
    ASSERT_TRUE(startDetachedThread(budget, [&] {
        while (!release) {
            std::this_thread::sleep_for(1ms);
        }
        done = true;
    }));
    EXPECT_EQ(budget.available(), 0U);
    EXPECT_FALSE(startDetachedThread(budget, [] {}));
    release = true;
    // The task sets done while it still holds its place, so done alone would not prove that the
    // place has come back.
    EXPECT_TRUE(eventually([&] { return done && budget.available() == 1; }));
}

// In a child that may run no further thread (RLIMIT_NPROC, as a user of its
// own when the tests run as root, who is exempt): starting one is a false
// return, its place goes back, and the process lives on.
TEST(worker_threads, a_thread_the_system_cannot_start_is_a_false_return)
{
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    // The child reports by exit code: 0 is success, 1 a thread that did start, 2 a place not
    // returned, 3 root not given up, 4 the limit not set. It leaves through _exit so that it does
    // not run the parent's test cleanup.
    if (child == 0) {
        if (::geteuid() == 0
            && (::setgroups(0, nullptr) != 0 || ::setresgid(kLimitedUser, kLimitedUser, kLimitedUser) != 0
                || ::setresuid(kLimitedUser, kLimitedUser, kLimitedUser) != 0)) {
            ::_exit(3);
        }
        // The child itself already fills a limit of one, so the system refuses its next thread.
        const rlimit one { 1, 1 };
        if (::setrlimit(RLIMIT_NPROC, &one) != 0) {
            ::_exit(4);
        }
        ThreadBudget budget(4);
        WorkerThreads threads(budget);
        const bool started = threads.start([] {});
        const bool detached = startDetachedThread(budget, [] {});
        ::_exit(started || detached ? 1 : (budget.available() == 4 ? 0 : 2));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace ufw

#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace ufw {

// The threads the engine may run beside the thread that runs a job, counted for
// the whole process: as many as the cores the process may run on, less the
// job's own. Every stage asks here before it starts a thread, and does what it
// is not given on the thread that calls it: a small machine, a process limit or
// little memory means fewer workers, never an abort.
class ThreadBudget {
public:
    explicit ThreadBudget(unsigned capacity)
        : _capacity(capacity)
    { }
    ThreadBudget(const ThreadBudget&) = delete;
    ThreadBudget& operator=(const ThreadBudget&) = delete;

    // The process's budget: usableCores() - 1 threads.
    [[nodiscard]] static ThreadBudget& shared();
    // The cores this process may run on (its CPU affinity), at least 1.
    [[nodiscard]] static unsigned usableCores();

    [[nodiscard]] unsigned capacity() const { return _capacity; }
    // Places not taken at the moment.
    [[nodiscard]] unsigned available() const;
    // The most places taken at once since the budget was made or the peak reset.
    [[nodiscard]] unsigned peak() const { return _peak.load(std::memory_order_relaxed); }
    void resetPeak() { _peak.store(_taken.load(std::memory_order_relaxed), std::memory_order_relaxed); }

    // A place for one thread; false when there is none.
    [[nodiscard]] bool take();
    void giveBack();

private:
    const unsigned _capacity;
    std::atomic<unsigned> _taken { 0 };
    std::atomic<unsigned> _peak { 0 };
};

// The joinable threads of one stage, each with a place in a budget. A task's
// exception is logged and ends its thread only: a task whose failures matter
// catches them itself and hands them to its stage.
class WorkerThreads {
public:
    explicit WorkerThreads(ThreadBudget& budget = ThreadBudget::shared())
        : _budget(budget)
    { }
    // Joins: the owner has told the tasks to stop first.
    ~WorkerThreads() { joinAll(); }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;

    // False when the budget has no place or the system cannot start a thread
    // (no thread, no memory): the caller does the work itself, or with fewer.
    [[nodiscard]] bool start(std::function<void()> task);
    void joinAll();
    [[nodiscard]] std::size_t size() const { return _threads.size(); }
    [[nodiscard]] bool empty() const { return _threads.empty(); }

private:
    ThreadBudget& _budget;
    std::vector<std::thread> _threads;
};

// Starts a thread nobody joins, with a place in `budget` while it runs. False
// when none could be started: the caller does the work itself.
[[nodiscard]] bool startDetachedThread(ThreadBudget& budget, std::function<void()> task);

} // namespace ufw

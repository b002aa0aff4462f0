#include "ThreadBudget.h"

#include "Log.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

namespace ufw {
namespace {

// The last word on an exception a task let out: logged, never an abort.
void runGuarded(const std::function<void()>& task) noexcept
{
    try {
        task();
    } catch (const std::exception& exception) {
        try {
            nsLog("A worker thread ended with an exception: {}", exception.what());
        } catch (...) { // no memory left even to say so
        }
    } catch (...) {
        try {
            nsLog("A worker thread ended with an exception.");
        } catch (...) { }
    }
}

// Gives a place back when it goes, unless it was handed on.
class Place {
public:
    explicit Place(ThreadBudget& budget)
        : _budget(&budget)
    { }
    ~Place()
    {
        if (_budget != nullptr) {
            _budget->giveBack();
        }
    }
    Place(Place&& other) noexcept
        : _budget(std::exchange(other._budget, nullptr))
    { }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    Place& operator=(Place&&) = delete;
    void keep() { _budget = nullptr; }

private:
    ThreadBudget* _budget;
};

} // namespace

ThreadBudget& ThreadBudget::shared()
{
    static ThreadBudget budget(usableCores() - 1);
    return budget;
}

unsigned ThreadBudget::usableCores()
{
    unsigned cores = std::thread::hardware_concurrency();
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        const auto allowed = static_cast<unsigned>(CPU_COUNT(&set));
        cores = cores == 0 ? allowed : std::min(cores, allowed);
    }
    return std::max(cores, 1U);
}

unsigned ThreadBudget::available() const
{
    const unsigned taken = _taken.load(std::memory_order_relaxed);
    return taken < _capacity ? _capacity - taken : 0;
}

bool ThreadBudget::take()
{
    unsigned taken = _taken.load(std::memory_order_relaxed);
    do {
        if (taken >= _capacity) {
            return false;
        }
    } while (!_taken.compare_exchange_weak(taken, taken + 1, std::memory_order_relaxed));
    unsigned peak = _peak.load(std::memory_order_relaxed);
    while (taken + 1 > peak && !_peak.compare_exchange_weak(peak, taken + 1, std::memory_order_relaxed)) { }
    return true;
}

void ThreadBudget::giveBack()
{
    _taken.fetch_sub(1, std::memory_order_relaxed);
}

bool WorkerThreads::start(std::function<void()> task)
{
    if (!_budget.take()) {
        return false;
    }
    Place place(_budget);
    try {
        _threads.emplace_back([task = std::move(task)] { runGuarded(task); });
    } catch (const std::exception&) { // std::system_error (no thread), std::bad_alloc
        return false;
    }
    place.keep(); // given back once the thread is joined
    return true;
}

void WorkerThreads::joinAll()
{
    for (std::thread& thread : _threads) {
        thread.join();
        _budget.giveBack();
    }
    _threads.clear();
}

bool startDetachedThread(ThreadBudget& budget, std::function<void()> task)
{
    if (!budget.take()) {
        return false;
    }
    Place place(budget);
    try {
        // The thread gives its place back as it ends.
        auto held = std::make_shared<Place>(std::move(place));
        std::thread([held, task = std::move(task)] { runGuarded(task); }).detach();
    } catch (const std::exception&) {
        return false; // the place went back with its owner
    }
    return true;
}

} // namespace ufw

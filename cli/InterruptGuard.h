#pragma once

#include <atomic>
#include <memory>

namespace ufw::cli {

// While it lives, SIGINT and SIGTERM raise the job's cancel flag (and a flag of
// their own, which the job cannot lower) instead of ending the process, so a
// cancelled job can clean up and leave the destination as it was. Blocking reads
// are interrupted (no SA_RESTART). A second signal ends the process at once.
// The previous handlers come back on destruction.
class InterruptGuard {
public:
    explicit InterruptGuard(std::atomic<bool>* cancelFlag = nullptr);
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // True once SIGINT or SIGTERM arrived while a guard was installed.
    [[nodiscard]] static bool interrupted();
    [[nodiscard]] static const std::atomic<bool>& interruptedFlag();
    // Forgets an earlier interruption (tests run several guarded commands in one process).
    static void reset();

private:
    struct SavedHandlers;
    std::unique_ptr<SavedHandlers> _saved;
};

} // namespace ufw::cli

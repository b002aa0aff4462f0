#include "InterruptGuard.h"

#include <csignal>

namespace ufw::cli {
namespace {

// Only lock-free atomics may be touched from a signal handler.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);

std::atomic<bool> gInterrupted { false };
std::atomic<std::atomic<bool>*> gCancelFlag { nullptr };

extern "C" void raiseCancelFlag(int signalNumber)
{
    // A second signal while the first is being honoured (a Trash hand-over that
    // hangs, say) ends the process at once, as the user insists; a dead job's
    // hidden folder is removed at the next start.
    if (gInterrupted.exchange(true)) {
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
        return;
    }
    if (std::atomic<bool>* cancel = gCancelFlag.load()) {
        cancel->store(true);
    }
}

} // namespace

struct InterruptGuard::SavedHandlers {
    struct sigaction interrupt { };
    struct sigaction terminate { };
    std::atomic<bool>* previousCancelFlag = nullptr;
};

InterruptGuard::InterruptGuard(std::atomic<bool>* cancelFlag)
    : _saved(std::make_unique<SavedHandlers>())
{
    _saved->previousCancelFlag = gCancelFlag.exchange(cancelFlag);
    struct sigaction action { };
    action.sa_handler = raiseCancelFlag;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGINT, &action, &_saved->interrupt);
    ::sigaction(SIGTERM, &action, &_saved->terminate);
}

InterruptGuard::~InterruptGuard()
{
    ::sigaction(SIGINT, &_saved->interrupt, nullptr);
    ::sigaction(SIGTERM, &_saved->terminate, nullptr);
    gCancelFlag.store(_saved->previousCancelFlag);
}

bool InterruptGuard::interrupted()
{
    return gInterrupted.load();
}

const std::atomic<bool>& InterruptGuard::interruptedFlag()
{
    return gInterrupted;
}

void InterruptGuard::reset()
{
    gInterrupted.store(false);
}

} // namespace ufw::cli

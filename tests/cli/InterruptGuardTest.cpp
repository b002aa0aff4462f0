/*
 * Checks how the guard handles SIGINT and SIGTERM, by raising them for real. While a guard lives,
 * the first signal raises the caller's flag and the guard's own; a second one ends the process, so
 * that test runs in a child. Handlers and the guard's flag belong to the process, so the first
 * test puts both back after each signal.
 */
#include "InterruptGuard.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace ufw::cli {
namespace {

// Atomic because a signal handler changes it.
std::atomic<int> gPreviousHandlerCalls { 0 };
extern "C" void countingHandler(int)
{
    gPreviousHandlerCalls.fetch_add(1);
}

TEST(InterruptGuard, signalsRaiseTheCancelFlagAndThePreviousHandlersComeBack)
{
    for (const int signalNumber : { SIGINT, SIGTERM }) {
        struct sigaction counting { };
        counting.sa_handler = countingHandler;
        sigemptyset(&counting.sa_mask);
        struct sigaction original { };
        // Keeps the handler found here, which is put back at the end of the round.
        ASSERT_EQ(::sigaction(signalNumber, &counting, &original), 0);
        gPreviousHandlerCalls = 0;
        InterruptGuard::reset();

        std::atomic<bool> cancel { false };
        {
            InterruptGuard guard(&cancel);
            EXPECT_FALSE(InterruptGuard::interrupted());
            ASSERT_EQ(::raise(signalNumber), 0);
            EXPECT_TRUE(cancel.load());
            EXPECT_TRUE(InterruptGuard::interrupted());
            // The job lowers its flag when it starts; the guard's own flag stays raised.
            cancel = false;
            EXPECT_TRUE(InterruptGuard::interruptedFlag().load());
        }
        // The guard replaces the earlier handler and does not call it as well.
        EXPECT_EQ(gPreviousHandlerCalls.load(), 0);
        ASSERT_EQ(::raise(signalNumber), 0);
        EXPECT_EQ(gPreviousHandlerCalls.load(), 1) << "the earlier handler is back";
        EXPECT_FALSE(cancel.load()) << "a flag that went away is never touched again";

        ASSERT_EQ(::sigaction(signalNumber, &original, nullptr), 0);
        InterruptGuard::reset();
    }
}

TEST(InterruptGuard, aSecondSignalEndsTheProcessAtOnce)
{
    for (const int signalNumber : { SIGINT, SIGTERM }) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            InterruptGuard::reset();
            std::atomic<bool> cancel { false };
            InterruptGuard guard(&cancel);
            ::raise(signalNumber);
            // Both exits of the child, 3 here and 0 after the second signal, are normal ends, so
            // either one fails the WIFSIGNALED check in the parent.
            if (!cancel.load()) {
                ::_exit(3); // the first signal must only raise the flag
            }
            ::raise(signalNumber);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signalNumber);
    }
}

} // namespace
} // namespace ufw::cli

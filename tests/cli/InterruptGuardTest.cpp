#include "InterruptGuard.h"

#include <gtest/gtest.h>

#include <csignal>

namespace ufw::cli {
namespace {

std::atomic<int> gPreviousHandlerCalls{0};
extern "C" void countingHandler(int)
{
    gPreviousHandlerCalls.fetch_add(1);
}

TEST(InterruptGuard, signalsRaiseTheCancelFlagAndThePreviousHandlersComeBack)
{
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        struct sigaction counting {};
        counting.sa_handler = countingHandler;
        sigemptyset(&counting.sa_mask);
        struct sigaction original {};
        ASSERT_EQ(::sigaction(signalNumber, &counting, &original), 0);
        gPreviousHandlerCalls = 0;
        InterruptGuard::reset();

        std::atomic<bool> cancel{false};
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
        EXPECT_EQ(gPreviousHandlerCalls.load(), 0);
        ASSERT_EQ(::raise(signalNumber), 0);
        EXPECT_EQ(gPreviousHandlerCalls.load(), 1) << "the earlier handler is back";
        EXPECT_FALSE(cancel.load()) << "a flag that went away is never touched again";

        ASSERT_EQ(::sigaction(signalNumber, &original, nullptr), 0);
        InterruptGuard::reset();
    }
}

}  // namespace
}  // namespace ufw::cli

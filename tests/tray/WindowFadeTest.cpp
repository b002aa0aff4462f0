#include "WindowFade.h"
#include "GuiTestApplication.h"
#include "InternalInconsistency.h"
#include "WindowExtensions.h"

#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace ufw {
namespace {

TEST(WindowFadePlan, pauseIsTheShareOfTheDurationStillToGo)
{
    struct Case {
        const char* name;
        float reference;
        float target;
        float current;
        double duration;
        double expectedTotal;
    };
    const Case cases[] = {
        { "full fade in", 0.0F, 1.0F, 0.0F, 0.3, 0.3 },
        { "full fade out", 1.0F, 0.0F, 1.0F, 0.2, 0.2 },
        { "fade out from half-way", 1.0F, 0.0F, 0.5F, 0.2, 0.1 },
        { "fade in from a quarter", 0.0F, 1.0F, 0.25F, 0.4, 0.3 },
        { "already at target", 0.0F, 1.0F, 1.0F, 0.3, 0.0 },
        { "already hidden, fading out", 1.0F, 0.0F, 0.0F, 0.2, 0.0 },
        { "reference equals target, still away", 1.0F, 1.0F, 0.5F, 0.3, 0.3 },
        { "reference equals target and current", 1.0F, 1.0F, 1.0F, 0.3, 0.0 },
    };
    for (const Case& c : cases) {
        const WindowFadePlan plan = WindowFadePlan::make(c.reference, c.target, c.current, c.duration);
        EXPECT_NEAR(plan.totalDuration(), c.expectedTotal, 1e-6) << c.name;
        EXPECT_GE(plan.stepPause, 0.0) << c.name;
    }
}

TEST(WindowFadePlan, stepsMoveEvenlyFromCurrentToTarget)
{
    const WindowFadePlan plan = WindowFadePlan::make(1.0F, 0.0F, 0.6F, 0.2);
    EXPECT_FLOAT_EQ(plan.alphaAfterStep(1), 0.594F);
    EXPECT_FLOAT_EQ(plan.alphaAfterStep(50), 0.3F);
    EXPECT_NEAR(plan.alphaAfterStep(WindowFadePlan::kSteps), 0.0F, 1e-6);
    float previous = plan.startAlpha;
    for (int step = 1; step <= WindowFadePlan::kSteps; ++step) {
        EXPECT_LT(plan.alphaAfterStep(step), previous);
        previous = plan.alphaAfterStep(step);
    }
}

TEST(WindowFadeBook, newFadeCancelsEveryEarlierFadeOfTheSameWindowOnly)
{
    WindowFadeBook book;
    const auto first = book.start(1);
    const auto other = book.start(2);
    EXPECT_FALSE(book.isCancelled(first));
    const auto second = book.start(1);
    EXPECT_TRUE(book.isCancelled(first));
    EXPECT_FALSE(book.isRunning(1, first));
    EXPECT_TRUE(book.isRunning(1, second));
    EXPECT_FALSE(book.isCancelled(other));
    book.finish(1, first);
    EXPECT_TRUE(book.hasRunningFade(1));
    book.finish(1, second);
    EXPECT_FALSE(book.hasRunningFade(1));
    EXPECT_TRUE(book.hasRunningFade(2));
}

class WindowFadeOnWidget : public ::testing::Test {
protected:
    void SetUp() override { test::guiApplication(); }
};

TEST_F(WindowFadeOnWidget, asyncFadeInEndsOpaqueAndVisible)
{
    QWidget window;
    window.setWindowOpacity(0.0);
    window.show();
    fadeFromReferenceAlphaValue(&window, 0.0F, 1.0F, 0.05, true);
    EXPECT_TRUE(hasRunningFade(&window));
    ASSERT_TRUE(test::processEventsUntil([&] { return !hasRunningFade(&window); }, 5000));
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(WindowFadeOnWidget, fadeToZeroHidesTheWindow)
{
    QWidget window;
    window.show();
    fadeFromReferenceAlphaValue(&window, 1.0F, 0.0F, 0.05, true);
    ASSERT_TRUE(test::processEventsUntil([&] { return !hasRunningFade(&window); }, 5000));
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 0.0);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(WindowFadeOnWidget, fadeAtTargetTakesNoTimeAndStillHides)
{
    QWidget window;
    window.show();
    window.setWindowOpacity(0.0);
    QElapsedTimer timer;
    timer.start();
    fadeFromReferenceAlphaValue(&window, 1.0F, 0.0F, 5.0, false);
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(hasRunningFade(&window));
}

TEST_F(WindowFadeOnWidget, fadeOutHalfWayThroughFadeInStopsItWhereItIs)
{
    QWidget window;
    window.setWindowOpacity(0.0);
    window.show();
    fadeFromReferenceAlphaValue(&window, 0.0F, 1.0F, 0.6, true);
    ASSERT_TRUE(test::processEventsUntil([&] { return window.windowOpacity() >= 0.4; }, 5000));
    const double reached = window.windowOpacity();
    ASSERT_LT(reached, 1.0);
    QElapsedTimer timer;
    timer.start();
    fadeFromReferenceAlphaValue(&window, 1.0F, 0.0F, 0.6, true);
    // The fade-in makes no further change: opacity only goes down from here.
    double previous = window.windowOpacity();
    EXPECT_LE(previous, reached + 0.02);
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            EXPECT_LE(window.windowOpacity(), previous + 1e-9);
            previous = window.windowOpacity();
            return !hasRunningFade(&window);
        },
        5000));
    EXPECT_FALSE(window.isVisible());
    // Proportionally shorter than the full 0.6 s (it started at most 0.6 of the way).
    EXPECT_LT(timer.elapsed(), 600);
}

TEST_F(WindowFadeOnWidget, nonPositiveDurationIsAnInternalInconsistency)
{
    QWidget window;
    EXPECT_THROW(fadeFromReferenceAlphaValue(&window, 0.0F, 1.0F, 0.0, false), InternalInconsistency);
    EXPECT_FALSE(hasRunningFade(&window));
}

} // namespace
} // namespace ufw

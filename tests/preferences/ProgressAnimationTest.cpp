/*
 * Runs a progress animation on a live event loop and checks its steps, its end and its completion
 * callback. A recording subclass keeps each progress value it receives and can throw at a chosen
 * one, so the tests can compare what was stepped with what was reported as complete. The
 * application object is set up first in each test, and time passes only while the tests pump
 * events, because later steps come from the main loop.
 */
#include "ProgressAnimation.h"
#include "InternalInconsistency.h"
#include "LogCapture.h"
#include "PreferencesTestApplication.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace ufw;

namespace {

// Records its steps; a step can be made to fail a check.
class RecordingAnimation : public ProgressAnimation {
public:
    using ProgressAnimation::ProgressAnimation;
    // The base call comes first and the value is stored before the check, so a refused step still
    // appears in steps.
    void setCurrentProgress(float progress) override
    {
        ProgressAnimation::setCurrentProgress(progress);
        steps.push_back(progress);
        if (progress > failAbove) {
            throw InternalInconsistency("step refused");
        }
    }
    std::vector<float> steps;
    float failAbove = 2; // never
};

TEST(ProgressAnimation, runsFromTheMainLoopUpToExactlyOneThenCompletes)
{
    test::preferencesApplication();
    RecordingAnimation animation(0.1);
    std::vector<float> stepsAtCompletion;
    int completions = 0;
    QElapsedTimer clock;
    clock.start();
    animation.startAnimation([&] {
        ++completions;
        stepsAtCompletion = animation.steps;
    });
    EXPECT_TRUE(animation.isRunning()) << "the call returns before the animation ends";
    // The step at 0 is taken inside startAnimation itself, before any event is processed.
    EXPECT_EQ(animation.steps, std::vector<float> { 0.0f });
    EXPECT_EQ(completions, 0);
    ASSERT_TRUE(test::processEventsUntil([&] { return completions > 0; }, test::kPatientWaitMs));
    // The lower bound sits 10 ms below the 100 ms duration to leave room for timer rounding.
    EXPECT_GE(clock.elapsed(), 90);
    EXPECT_FALSE(animation.isRunning());
    EXPECT_EQ(completions, 1);
    // Three steps mean the 0, the 1 and at least one in between, so a jump straight to the end
    // fails.
    ASSERT_GE(stepsAtCompletion.size(), 3u);
    EXPECT_EQ(stepsAtCompletion.back(), 1.0f);
    EXPECT_EQ(std::count(stepsAtCompletion.begin(), stepsAtCompletion.end(), 1.0f), 1);
    EXPECT_TRUE(std::is_sorted(stepsAtCompletion.begin(), stepsAtCompletion.end()));
    // The condition is never true, so this just pumps events for 50 ms, enough for a stray second
    // completion to show up.
    test::processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(completions, 1);
}

TEST(ProgressAnimation, finishNowTakesTheLastStepAndCompletesAtOnce)
{
    test::preferencesApplication();
    RecordingAnimation animation(10.0);
    int completions = 0;
    animation.startAnimation([&] { ++completions; });
    animation.finishNow();
    EXPECT_FALSE(animation.isRunning());
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(animation.steps.back(), 1.0f);
    // With the animation already finished, another call must not run the completion again.
    animation.finishNow();
    test::processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(completions, 1);
}

TEST(ProgressAnimation, aCompletionMayDropItsAnimation)
{
    test::preferencesApplication();
    auto animation = std::make_unique<RecordingAnimation>(0.05);
    bool completed = false;
    animation->startAnimation([&] {
        // This destroys the animation while it is still calling the completion. The next line then
        // reads a capture, so the callback must outlive its animation, and the caller may not
        // touch members afterwards.
        animation.reset();
        completed = true;
    });
    EXPECT_TRUE(test::processEventsUntil([&] { return completed; }, test::kPatientWaitMs));
    EXPECT_EQ(animation, nullptr);
}

TEST(ProgressAnimation, anAnimationDroppedWhileItRunsNeverCompletes)
{
    test::preferencesApplication();
    auto animation = std::make_unique<RecordingAnimation>(0.05);
    bool completed = false;
    animation->startAnimation([&] { completed = true; });
    animation.reset();
    // Waits three times the 50 ms duration, so a completion that survived the reset would have
    // fired.
    test::processEventsUntil([] { return false; }, 150);
    EXPECT_FALSE(completed);
}

TEST(ProgressAnimation, aFailedCheckStopsTheAnimationWithoutItsCompletion)
{
    test::preferencesApplication();
    test::LogCapture log;
    RecordingAnimation first(0.05);
    // The step at 0 is above -0.5, so the throw happens within startAnimation and reaches the
    // caller.
    first.failAbove = -0.5f; // the first step already
    EXPECT_THROW(first.startAnimation(), InternalInconsistency);
    EXPECT_FALSE(first.isRunning());

    RecordingAnimation later(0.05);
    // Here 0 is not above 0, so the start succeeds and the first later step throws inside the
    // event loop. No caller can catch it there, so the test looks for a stopped animation and a
    // logged message.
    later.failAbove = 0.0f;
    bool completed = false;
    later.startAnimation([&] { completed = true; });
    EXPECT_TRUE(test::processEventsUntil([&] { return !later.isRunning(); }, test::kPatientWaitMs));
    test::processEventsUntil([] { return false; }, 100);
    EXPECT_FALSE(completed);
    EXPECT_TRUE(log.contains("step refused"));
}

} // namespace

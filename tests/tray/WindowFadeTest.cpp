#include "GuiTestApplication.h"
#include "InternalInconsistency.h"
#include "WindowExtensions.h"

#include <QPropertyAnimation>
#include <QWidget>

#include <gtest/gtest.h>

namespace ufw {
namespace {

TEST(WindowFade, durationIsTheShareOfTheDurationStillToGo)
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
        EXPECT_NEAR(fadeDuration(c.reference, c.target, c.current, c.duration), c.expectedTotal, 1e-6) << c.name;
    }
}

class WindowFadeOnWidget : public ::testing::Test {
protected:
    void SetUp() override { test::guiApplication(); }
};

TEST_F(WindowFadeOnWidget, fadeMovesLinearlyFromCurrentToTargetForItsShareOfTheDuration)
{
    QWidget window;
    window.setWindowOpacity(0.6);
    window.show();
    fadeFromReferenceAlphaValue(&window, 1.0F, 0.0F, 0.2);
    const QPropertyAnimation* fade = runningFade(&window);
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->targetObject(), &window);
    EXPECT_EQ(fade->propertyName(), QByteArray("windowOpacity"));
    EXPECT_NEAR(fade->startValue().toDouble(), 0.6, 1e-6);
    EXPECT_DOUBLE_EQ(fade->endValue().toDouble(), 0.0);
    EXPECT_EQ(fade->easingCurve().type(), QEasingCurve::Linear);
    EXPECT_EQ(fade->duration(), 120);
}

TEST_F(WindowFadeOnWidget, newFadeStopsTheEarlierFadeOfTheSameWindowOnly)
{
    QWidget first;
    QWidget other;
    first.show();
    other.show();
    fadeFromReferenceAlphaValue(&first, 1.0F, 0.0F, 5.0);
    fadeFromReferenceAlphaValue(&other, 1.0F, 0.0F, 5.0);
    QPropertyAnimation* earlier = runningFade(&first);
    ASSERT_NE(earlier, nullptr);
    const QPropertyAnimation* otherFade = runningFade(&other);
    fadeFromReferenceAlphaValue(&first, 1.0F, 0.5F, 5.0);
    EXPECT_NE(runningFade(&first), nullptr);
    EXPECT_NE(runningFade(&first), earlier);
    EXPECT_EQ(runningFade(&other), otherFade);
}

TEST_F(WindowFadeOnWidget, fadeInEndsOpaqueAndVisible)
{
    QWidget window;
    window.setWindowOpacity(0.0);
    window.show();
    fadeFromReferenceAlphaValue(&window, 0.0F, 1.0F, 0.05);
    EXPECT_NE(runningFade(&window), nullptr);
    ASSERT_TRUE(test::processEventsUntil([&] { return runningFade(&window) == nullptr; }, test::kPatientWaitMs));
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 1.0);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(WindowFadeOnWidget, fadeToZeroHidesTheWindow)
{
    QWidget window;
    window.show();
    fadeFromReferenceAlphaValue(&window, 1.0F, 0.0F, 0.05);
    ASSERT_TRUE(test::processEventsUntil([&] { return runningFade(&window) == nullptr; }, test::kPatientWaitMs));
    EXPECT_DOUBLE_EQ(window.windowOpacity(), 0.0);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(WindowFadeOnWidget, fadeAtTargetTakesNoTimeAndStillHides)
{
    QWidget window;
    window.show();
    window.setWindowOpacity(0.0);
    fadeFromReferenceAlphaValue(&window, 1.0F, 0.0F, 5.0);
    // Done on return, with no event handled meanwhile: none of its five seconds ran.
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(runningFade(&window), nullptr);
}

TEST_F(WindowFadeOnWidget, fadeOutHalfWayThroughFadeInStopsItWhereItIs)
{
    QWidget window;
    window.setWindowOpacity(0.0);
    window.show();
    fadeFromReferenceAlphaValue(&window, 0.0F, 1.0F, 0.6);
    ASSERT_TRUE(test::processEventsUntil([&] { return window.windowOpacity() >= 0.4; }, test::kPatientWaitMs));
    const double reached = window.windowOpacity();
    ASSERT_LT(reached, 1.0);
    fadeFromReferenceAlphaValue(&window, 1.0F, 0.0F, 0.6);
    // Proportionally shorter than the full 0.6 s: it starts `reached` of the way down.
    const QPropertyAnimation* fadeOut = runningFade(&window);
    ASSERT_NE(fadeOut, nullptr);
    EXPECT_NEAR(fadeOut->duration(), 600 * reached, 1.0);
    EXPECT_LT(fadeOut->duration(), 600);
    // The fade-in makes no further change: opacity only goes down from here.
    double previous = window.windowOpacity();
    EXPECT_LE(previous, reached + 0.02);
    ASSERT_TRUE(test::processEventsUntil(
        [&] {
            EXPECT_LE(window.windowOpacity(), previous + 1e-9);
            previous = window.windowOpacity();
            return runningFade(&window) == nullptr;
        },
        test::kPatientWaitMs));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(WindowFadeOnWidget, nonPositiveDurationIsAnInternalInconsistency)
{
    QWidget window;
    EXPECT_THROW(fadeFromReferenceAlphaValue(&window, 0.0F, 1.0F, 0.0), InternalInconsistency);
    EXPECT_EQ(runningFade(&window), nullptr);
}

} // namespace
} // namespace ufw

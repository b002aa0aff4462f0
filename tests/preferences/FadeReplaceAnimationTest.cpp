#include "FadeReplaceAnimation.h"
#include "InternalInconsistency.h"
#include "LogCapture.h"
#include "PreferencesTestApplication.h"
#include "ViewAlpha.h"

#include <gtest/gtest.h>

using namespace ufw;

namespace {

TEST(FadeReplaceAnimation, crossFadesByTheProgress)
{
    test::preferencesApplication();
    QWidget outgoing;
    QWidget incoming;
    setAlphaValue(&incoming, 0.0);
    FadeReplaceAnimation animation(0.1, &outgoing, &incoming);
    animation.setCurrentProgress(0.3f);
    EXPECT_NEAR(alphaValue(&incoming), 0.3, 1e-6);
    EXPECT_NEAR(alphaValue(&outgoing), 0.7, 1e-6);
    bool finished = false;
    animation.startAnimation([&] { finished = true; });
    EXPECT_TRUE(test::processEventsUntil([&] { return finished; }, test::kPatientWaitMs));
    EXPECT_DOUBLE_EQ(alphaValue(&incoming), 1.0);
    EXPECT_DOUBLE_EQ(alphaValue(&outgoing), 0.0);
    EXPECT_FLOAT_EQ(animation.currentProgress(), 1.0f);
}

TEST(FadeReplaceAnimation, checksTheStartingAlphas)
{
    test::preferencesApplication();
    test::LogCapture log;
    QWidget a;
    QWidget b;
    EXPECT_THROW(FadeReplaceAnimation(0.1, &a, &b), InternalInconsistency);
    EXPECT_TRUE(log.contains("fade in view should be transparent"));
    setAlphaValue(&a, 0.5);
    setAlphaValue(&b, 0.0);
    EXPECT_THROW(FadeReplaceAnimation(0.1, &a, &b), InternalInconsistency);
    EXPECT_TRUE(log.contains("fade out view should be opaque"));
}

} // namespace

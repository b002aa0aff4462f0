#pragma once

#include <exception>

namespace ufw {

// A linear animation that runs to its end inside startAnimation(): a local event
// loop that holds back user input calls setCurrentProgress() with progress values
// rising from 0 to exactly 1 at the last call, one per frame.
class BlockingAnimation {
public:
    explicit BlockingAnimation(double durationSeconds);
    virtual ~BlockingAnimation();
    BlockingAnimation(const BlockingAnimation&) = delete;
    BlockingAnimation& operator=(const BlockingAnimation&) = delete;

    // Returns after the step with progress 1. A failed check inside a step ends
    // the animation and is raised here.
    void startAnimation();

    // One step; overrides call this first.
    virtual void setCurrentProgress(float progress);
    [[nodiscard]] float currentProgress() const { return _currentProgress; }
    // The curve's value at the current progress (the progress itself: linear).
    [[nodiscard]] float currentValue() const { return _currentProgress; }
    [[nodiscard]] double duration() const { return _duration; }

    // Milliseconds between frames.
    static constexpr int kFrameInterval = 16;

private:
    double _duration;
    float _currentProgress = 0;
};

} // namespace ufw

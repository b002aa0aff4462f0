#pragma once

#include <functional>
#include <memory>

class QVariantAnimation;

namespace ufw {

// A linear animation run from the main loop: once started, setCurrentProgress()
// is called about once per frame with progress values rising from 0 to exactly 1
// at the last call, then the completion runs. Nothing waits for it: the code that
// follows an animation goes into its completion.
class ProgressAnimation {
public:
    explicit ProgressAnimation(double durationSeconds);
    // A running animation stops where it is; its completion does not run.
    virtual ~ProgressAnimation();
    ProgressAnimation(const ProgressAnimation&) = delete;
    ProgressAnimation& operator=(const ProgressAnimation&) = delete;

    // Takes the step with progress 0 (a failed check in it is raised here) and
    // returns; the other steps and `finished` follow from the main loop. A failed
    // check in a later step ends the animation without its completion. The
    // completion may destroy the animation.
    void startAnimation(std::function<void()> finished = {});
    [[nodiscard]] bool isRunning() const { return _running; }
    // Takes the step with progress 1 and runs the completion now (another change
    // cannot wait for this one to end).
    void finishNow();

    // One step; overrides call this first.
    virtual void setCurrentProgress(float progress);
    [[nodiscard]] float currentProgress() const { return _currentProgress; }
    // The curve's value at the current progress (the progress itself: linear).
    [[nodiscard]] float currentValue() const { return _currentProgress; }
    [[nodiscard]] double duration() const { return _duration; }

private:
    void step(float progress);
    void finish();
    void releaseDriver();

    double _duration;
    float _currentProgress = 0;
    bool _running = false;
    std::function<void()> _finished;
    // Qt's animation clock; deleted later when the animation goes inside one of its signals.
    QVariantAnimation* _driver = nullptr;
};

} // namespace ufw

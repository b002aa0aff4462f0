#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ufw {

// Arithmetic of the stepped window fade: 100 steps, each after the same pause.
struct WindowFadePlan {
    static constexpr int kSteps = 100;

    float startAlpha = 0;
    float targetAlpha = 0;
    // Seconds to wait before each step.
    double stepPause = 0;

    // `currentAlpha` is the window's alpha when the fade starts.
    [[nodiscard]] static WindowFadePlan make(
        float referenceAlpha, float targetAlpha, float currentAlpha, double duration);
    // Alpha after step `step` (1..kSteps); after the last one the caller sets the
    // target exactly.
    [[nodiscard]] float alphaAfterStep(int step) const;
    [[nodiscard]] double totalDuration() const { return stepPause * kSteps; }
};

// Which fades run on which window, and which were cancelled. Thread-safe: fades
// start on the GUI thread and check for cancellation on their worker threads.
class WindowFadeBook {
public:
    using Token = std::uint64_t;
    using WindowKey = std::uintptr_t;

    // Cancels every fade recorded for the window and records a new one.
    [[nodiscard]] Token start(WindowKey window);
    [[nodiscard]] bool isCancelled(Token token) const;
    // Still the window's current fade (not cancelled, not finished).
    [[nodiscard]] bool isRunning(WindowKey window, Token token) const;
    // The fade ended (finished or stopped after its cancellation).
    void finish(WindowKey window, Token token);
    [[nodiscard]] bool hasRunningFade(WindowKey window) const;

    [[nodiscard]] static WindowFadeBook& shared();

private:
    mutable std::mutex _mutex;
    std::unordered_map<WindowKey, std::vector<Token>> _running;
    std::unordered_set<Token> _cancelled;
    Token _nextToken = 1;
};

} // namespace ufw

/*
 * Works out fades made of equal steps and records which fade of a window is the current one. The
 * plan is plain arithmetic, while the book hands out a token for each fade and guards its tables
 * with a mutex. Starting a fade cancels the window's earlier ones by token; finish() then has to
 * be called for cancelled tokens too, as it is what clears their marks.
 */
#include "WindowFade.h"

#include <algorithm>
#include <cmath>

namespace ufw {

WindowFadePlan WindowFadePlan::make(float referenceAlpha, float targetAlpha, float currentAlpha, double duration)
{
    WindowFadePlan plan;
    plan.startAlpha = currentAlpha;
    plan.targetAlpha = targetAlpha;
    const float remaining = std::fabs(targetAlpha - currentAlpha);
    const float whole = std::fabs(targetAlpha - referenceAlpha);
    if (remaining == 0.0F) {
        plan.stepPause = 0;
    } else if (whole == 0.0F) {
        // Reference equal to the target: there is no share to take, so the whole
        // duration applies (instead of dividing by zero).
        plan.stepPause = duration / kSteps;
    } else {
        // With reference 0, target 1, current 0.5 and a duration of 0.2, half the way is left, so
        // the pauses of all kSteps steps add up to 0.1.
        plan.stepPause = static_cast<double>(remaining) * duration / static_cast<double>(whole) / kSteps;
    }
    return plan;
}

float WindowFadePlan::alphaAfterStep(int step) const
{
    // Step 0 gives the start and step kSteps the target, up to rounding.
    return startAlpha + static_cast<float>(step) * ((targetAlpha - startAlpha) / static_cast<float>(kSteps));
}

WindowFadeBook::Token WindowFadeBook::start(WindowKey window)
{
    std::lock_guard lock(_mutex);
    auto& running = _running[window];
    // Cancelled tokens leave the running list here, but stay marked until their own finish().
    for (const Token token : running) {
        _cancelled.insert(token);
    }
    running.clear();
    const Token token = _nextToken++;
    running.push_back(token);
    return token;
}

bool WindowFadeBook::isCancelled(Token token) const
{
    std::lock_guard lock(_mutex);
    return _cancelled.contains(token);
}

bool WindowFadeBook::isRunning(WindowKey window, Token token) const
{
    std::lock_guard lock(_mutex);
    const auto found = _running.find(window);
    return found != _running.end()
        && std::find(found->second.begin(), found->second.end(), token) != found->second.end();
}

void WindowFadeBook::finish(WindowKey window, Token token)
{
    std::lock_guard lock(_mutex);
    // Comes before the early return because a cancelled token's window may have no entry left.
    _cancelled.erase(token);
    const auto found = _running.find(window);
    if (found == _running.end()) {
        return;
    }
    std::erase(found->second, token);
    if (found->second.empty()) {
        // Dropping the empty entry keeps the table from growing with every window ever faded.
        _running.erase(found);
    }
}

bool WindowFadeBook::hasRunningFade(WindowKey window) const
{
    std::lock_guard lock(_mutex);
    const auto found = _running.find(window);
    return found != _running.end() && !found->second.empty();
}

WindowFadeBook& WindowFadeBook::shared()
{
    static WindowFadeBook book;
    return book;
}

} // namespace ufw

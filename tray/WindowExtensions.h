#pragma once

class QWidget;

namespace ufw {

// Stepped alpha fade of a window in 100 steps: cancels every fade still running
// on the same window (each stops before its next step and leaves the alpha where
// it is), then moves the window's opacity from its current value towards
// `targetAlpha`, taking the share of `duration` seconds that the remaining
// distance is of |target - reference|. At the end the opacity is the target, and
// a target of exactly 0 hides the window. With `runAsync` the pauses run on a
// worker thread and every change of the window happens on the GUI thread;
// without it the whole fade runs before the call returns. `duration` must be
// positive ("positive duration expected").
void fadeFromReferenceAlphaValue(
    QWidget* window, float referenceAlpha, float targetAlpha, double duration, bool runAsync);

// Whether the window has a fade running (for tests and the controller).
[[nodiscard]] bool hasRunningFade(const QWidget* window);

} // namespace ufw

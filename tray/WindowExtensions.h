#pragma once

class QPropertyAnimation;
class QWidget;

namespace ufw {

// Linear fade of a window's opacity on the GUI thread (a QPropertyAnimation on
// windowOpacity): stops the fade still running on the same window, leaving the
// opacity where it is, then moves the opacity from its current value towards
// `targetAlpha`, taking the share of `duration` seconds that the remaining
// distance is of |target - reference| (see fadeDuration). At the end the opacity
// is the target, and a target of exactly 0 hides the window; a fade with nothing
// left to go ends before the call returns. `duration` must be positive
// ("positive duration expected").
void fadeFromReferenceAlphaValue(QWidget* window, float referenceAlpha, float targetAlpha, double duration);

// Seconds a fade from `currentAlpha` to `targetAlpha` takes: the share of
// `duration` that the remaining distance is of |target - reference|; the whole
// duration when reference and target are equal but the window is elsewhere.
[[nodiscard]] double fadeDuration(float referenceAlpha, float targetAlpha, float currentAlpha, double duration);

// The window's running fade, or nullptr.
[[nodiscard]] QPropertyAnimation* runningFade(const QWidget* window);

} // namespace ufw

#pragma once

class QPropertyAnimation;
class QWidget;

namespace ufw {

// Whether the platform can change a window's opacity. Wayland's Qt plugin cannot
// (it says so on standard error at every try): there windows show and hide at
// the ends of their fades, and nothing asks it for an opacity.
[[nodiscard]] bool windowOpacityAvailable();
// QWidget::setWindowOpacity where the platform can do it.
void setWindowOpacityIfAvailable(QWidget* window, double opacity);

// Linear fade of a window's opacity on the GUI thread (a QPropertyAnimation on
// windowOpacity): stops the fade still running on the same window, leaving the
// opacity where it is, then moves the opacity from its current value towards
// `targetAlpha`, taking the share of `duration` seconds that the remaining
// distance is of |target - reference| (see fadeDuration). At the end the opacity
// is the target, and a target of exactly 0 hides the window; a fade with nothing
// left to go, or on a platform without window opacity, ends before the call returns. `duration` must be positive
// ("positive duration expected").
void fadeFromReferenceAlphaValue(QWidget* window, float referenceAlpha, float targetAlpha, double duration);

// Seconds a fade from `currentAlpha` to `targetAlpha` takes: the share of
// `duration` that the remaining distance is of |target - reference|; the whole
// duration when reference and target are equal but the window is elsewhere.
[[nodiscard]] double fadeDuration(float referenceAlpha, float targetAlpha, float currentAlpha, double duration);

// The window's running fade, or nullptr.
[[nodiscard]] QPropertyAnimation* runningFade(const QWidget* window);

} // namespace ufw

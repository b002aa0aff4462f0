/*
 * Fades windows with a Qt animation that is a child of the window and is found again by its object
 * name, so no separate list of fades is kept and a destroyed window takes its fade along. A new
 * fade stops the running one, reads the opacity reached, works out its share of the duration and
 * then either animates or jumps to the end. Both ways finish in the same helper, which sets the
 * target and hides the window at 0.
 */
#include "WindowExtensions.h"

#include "InternalInconsistency.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QWidget>

#include <cmath>

namespace ufw {

namespace {

const QString kFadeName = QStringLiteral("windowFade");

void finishOnWindow(QWidget* window, float targetAlpha)
{
    setWindowOpacityIfAvailable(window, static_cast<double>(targetAlpha));
    if (targetAlpha == 0.0F) {
        window->hide();
    }
}

} // namespace

bool windowOpacityAvailable()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void setWindowOpacityIfAvailable(QWidget* window, double opacity)
{
    if (window != nullptr && windowOpacityAvailable()) {
        window->setWindowOpacity(opacity);
    }
}

double fadeDuration(float referenceAlpha, float targetAlpha, float currentAlpha, double duration)
{
    const float remaining = std::fabs(targetAlpha - currentAlpha);
    const float whole = std::fabs(targetAlpha - referenceAlpha);
    if (remaining == 0.0F) {
        return 0;
    }
    if (whole == 0.0F) {
        // Reference equal to the target: there is no share to take, so the whole
        // duration applies (instead of dividing by zero).
        return duration;
    }
    // From reference 0 to target 1 in 0.4 seconds, a window already at 0.75 has a quarter of the
    // way left and takes 0.1 seconds.
    return static_cast<double>(remaining) * duration / static_cast<double>(whole);
}

QPropertyAnimation* runningFade(const QWidget* window)
{
    if (window == nullptr) {
        return nullptr;
    }
    for (auto* fade : window->findChildren<QPropertyAnimation*>(kFadeName, Qt::FindDirectChildrenOnly)) {
        // A stopped fade is deleted later, from the event loop, and can still be among the
        // children, so the state has to be checked too.
        if (fade->state() == QAbstractAnimation::Running) {
            return fade;
        }
    }
    return nullptr;
}

void fadeFromReferenceAlphaValue(QWidget* window, float referenceAlpha, float targetAlpha, double duration)
{
    UFW_CHECK(window != nullptr, "window expected");
    if (QPropertyAnimation* earlier = runningFade(window)) {
        earlier->stop(); // deletes itself
    }
    UFW_CHECK(duration > 0, "positive duration expected");

    // Read after the earlier fade has stopped, so the new one starts where that one left off,
    // without a jump.
    const auto currentAlpha = static_cast<float>(window->windowOpacity());
    const double seconds = fadeDuration(referenceAlpha, targetAlpha, currentAlpha, duration);
    const int milliseconds = static_cast<int>(std::lround(seconds * 1000.0));
    // Less than half a millisecond rounds to 0. No animation will emit finished in these cases, so
    // the end state is set here.
    if (milliseconds <= 0 || !windowOpacityAvailable()) {
        finishOnWindow(window, targetAlpha);
        return;
    }
    auto* fade = new QPropertyAnimation(window, "windowOpacity", window);
    fade->setObjectName(kFadeName);
    fade->setStartValue(static_cast<double>(currentAlpha));
    fade->setEndValue(static_cast<double>(targetAlpha));
    fade->setDuration(milliseconds);
    fade->setEasingCurve(QEasingCurve::Linear);
    // Only a fade that reaches its end finishes; a stopped one leaves the window as it is.
    QObject::connect(
        fade, &QPropertyAnimation::finished, window, [window, targetAlpha] { finishOnWindow(window, targetAlpha); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace ufw

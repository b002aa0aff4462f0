#include "ProgressAnimation.h"

#include "ErrorHelper.h"

#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <exception>

namespace ufw {

ProgressAnimation::ProgressAnimation(double durationSeconds)
    : _duration(durationSeconds)
{ }

ProgressAnimation::~ProgressAnimation()
{
    releaseDriver();
}

void ProgressAnimation::setCurrentProgress(float progress)
{
    _currentProgress = progress;
}

void ProgressAnimation::startAnimation(std::function<void()> finished)
{
    releaseDriver();
    _finished = std::move(finished);
    _running = true;
    try {
        setCurrentProgress(0.0f);
    } catch (...) {
        _running = false;
        _finished = nullptr;
        throw;
    }
    _driver = new QVariantAnimation;
    _driver->setStartValue(0.0);
    _driver->setEndValue(1.0);
    _driver->setEasingCurve(QEasingCurve::Linear);
    // At least one frame, so the completion never runs inside this call.
    _driver->setDuration(std::max(1, static_cast<int>(std::lround(_duration * 1000.0))));
    QObject::connect(_driver, &QVariantAnimation::valueChanged, _driver, [this](const QVariant& value) {
        const float progress = static_cast<float>(std::clamp(value.toDouble(), 0.0, 1.0));
        if (progress > 0.0f && progress < 1.0f) {
            step(progress);
        }
    });
    QObject::connect(_driver, &QVariantAnimation::finished, _driver, [this] { finish(); });
    _driver->start();
}

void ProgressAnimation::finishNow()
{
    if (_running) {
        finish();
    }
}

void ProgressAnimation::step(float progress)
{
    if (!_running) {
        return;
    }
    try {
        setCurrentProgress(progress);
    } catch (const std::exception& e) {
        // Already logged by the check; the main loop must not see it.
        _running = false;
        _finished = nullptr;
        ErrorHelper::logErrorInObject("ProgressAnimation", "step", e.what());
        if (_driver != nullptr) {
            _driver->stop();
        }
    }
}

void ProgressAnimation::finish()
{
    step(1.0f);
    if (!_running) {
        return;
    }
    _running = false;
    if (_driver != nullptr) {
        QObject::disconnect(_driver, nullptr, nullptr, nullptr);
        _driver->stop();
    }
    // Last: the completion may destroy this animation.
    auto finished = std::move(_finished);
    _finished = nullptr;
    if (finished) {
        finished();
    }
}

void ProgressAnimation::releaseDriver()
{
    _running = false;
    _finished = nullptr;
    if (_driver == nullptr) {
        return;
    }
    QObject::disconnect(_driver, nullptr, nullptr, nullptr);
    _driver->stop();
    // Possibly inside one of its own signals (a completion that drops the animation).
    _driver->deleteLater();
    _driver = nullptr;
}

} // namespace ufw

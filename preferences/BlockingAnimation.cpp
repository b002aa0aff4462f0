#include "BlockingAnimation.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace ufw {

BlockingAnimation::BlockingAnimation(double durationSeconds)
    : _duration(durationSeconds)
{ }

BlockingAnimation::~BlockingAnimation() = default;

void BlockingAnimation::setCurrentProgress(float progress)
{
    _currentProgress = progress;
}

void BlockingAnimation::startAnimation()
{
    QEventLoop loop;
    QTimer timer;
    QElapsedTimer clock;
    std::exception_ptr failure;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(kFrameInterval);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        const double elapsed = static_cast<double>(clock.elapsed()) / 1000.0;
        const float progress = _duration > 0 ? static_cast<float>(std::min(1.0, elapsed / _duration)) : 1.0f;
        try {
            setCurrentProgress(progress);
        } catch (...) {
            failure = std::current_exception();
            timer.stop();
            loop.quit();
            return;
        }
        if (progress >= 1.0f) {
            timer.stop();
            loop.quit();
        }
    });
    clock.start();
    timer.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace ufw

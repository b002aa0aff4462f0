#include "WindowExtensions.h"

#include "InternalInconsistency.h"
#include "WindowFade.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

#include <chrono>
#include <memory>
#include <thread>

namespace ufw {

namespace {

WindowFadeBook::WindowKey keyOf(const QWidget* window)
{
    return reinterpret_cast<WindowFadeBook::WindowKey>(window);
}

void pause(double seconds)
{
    if (seconds > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

// Fades sleep between their steps: they get threads of their own, so a long job
// or a long wait elsewhere never holds a fade up.
QThreadPool& fadeThreads()
{
    static QThreadPool* pool = [] {
        auto* threads = new QThreadPool; // lives until the process ends
        threads->setMaxThreadCount(8);
        return threads;
    }();
    return *pool;
}

// Runs `change` on the GUI thread, unless the application is already gone.
template <typename Change> void onGuiThread(Change change)
{
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(application, std::move(change), Qt::QueuedConnection);
    }
}

void finishOnWindow(QWidget* window, float targetAlpha)
{
    window->setWindowOpacity(static_cast<double>(targetAlpha));
    if (targetAlpha == 0.0F) {
        window->hide();
    }
}

} // namespace

void fadeFromReferenceAlphaValue(
    QWidget* window, float referenceAlpha, float targetAlpha, double duration, bool runAsync)
{
    UFW_CHECK(window != nullptr, "window expected");
    WindowFadeBook& book = WindowFadeBook::shared();
    const WindowFadeBook::WindowKey key = keyOf(window);
    const WindowFadeBook::Token token = book.start(key);
    if (!(duration > 0)) {
        book.finish(key, token);
    }
    UFW_CHECK(duration > 0, "positive duration expected");

    const auto currentAlpha = static_cast<float>(window->windowOpacity());
    const WindowFadePlan plan = WindowFadePlan::make(referenceAlpha, targetAlpha, currentAlpha, duration);

    if (!runAsync) {
        for (int step = 1; step <= WindowFadePlan::kSteps; ++step) {
            pause(plan.stepPause);
            if (book.isCancelled(token)) {
                book.finish(key, token);
                return;
            }
            window->setWindowOpacity(static_cast<double>(plan.alphaAfterStep(step)));
        }
        finishOnWindow(window, targetAlpha);
        book.finish(key, token);
        return;
    }

    // The guard is only ever read on the GUI thread.
    auto guarded = std::make_shared<QPointer<QWidget>>(window);
    fadeThreads().start([plan, guarded, key, token] {
        WindowFadeBook& fades = WindowFadeBook::shared();
        for (int step = 1; step <= WindowFadePlan::kSteps; ++step) {
            pause(plan.stepPause);
            if (fades.isCancelled(token)) {
                fades.finish(key, token);
                return;
            }
            const float alpha = plan.alphaAfterStep(step);
            onGuiThread([guarded, alpha, key, token] {
                if (*guarded && WindowFadeBook::shared().isRunning(key, token)) {
                    (*guarded)->setWindowOpacity(static_cast<double>(alpha));
                }
            });
        }
        onGuiThread([guarded, plan, key, token] {
            WindowFadeBook& book = WindowFadeBook::shared();
            if (*guarded && book.isRunning(key, token)) {
                finishOnWindow(guarded->data(), plan.targetAlpha);
            }
            book.finish(key, token);
        });
    });
}

bool hasRunningFade(const QWidget* window)
{
    return WindowFadeBook::shared().hasRunningFade(keyOf(window));
}

} // namespace ufw

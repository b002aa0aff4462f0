/*
 * Picks and starts the driver that shows the tray icon, and supplies the picture, animation and
 * drag helpers declared for both drivers. Creation reads an environment variable, looks for a tray
 * host unless the window is forced, lets a pure function choose between button and window, then
 * shows the chosen driver before handing it over. Frame loading builds numbered names and asks a
 * caller's loader for each. Drag handling runs in two steps: the answer while the drag moves, then
 * the drop that yields paths. No state is shared between the functions.
 */
#include "StatusItemIconDriver.h"

#include "ConsoleLoggingHelper.h"
#include "InternalInconsistency.h"
#include "StatusBarButtonHelper.h"
#include "StatusItemView.h"
#include "TrayHostWatcher.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace ufw {

StatusItemIconDriver::~StatusItemIconDriver() = default;

double statusImageScale()
{
    // Without an application object there is no screen to ask, so pictures are made at scale 1.
    return qGuiApp == nullptr ? 1.0 : std::max(1.0, qGuiApp->devicePixelRatio());
}

std::unique_ptr<QTimer> makeAnimationTimer(int firstTickMs, int periodMs, const std::function<void()>& tick)
{
    auto timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(firstTickMs);
    QTimer* raw = timer.get();
    // The interval is changed before tick runs, so the timer is not touched after the callback.
    // With 400 and 100, ticks come at about 400, 500 and 600 ms.
    QObject::connect(raw, &QTimer::timeout, raw, [raw, periodMs, tick] {
        raw->setInterval(periodMs);
        tick();
    });
    timer->start();
    return timer;
}

QString animationFrameName(const QString& identifier, std::size_t index)
{
    // Two digits are a minimum width, not a limit: index 100 ends in "-100".
    return QStringLiteral("%1-%2").arg(identifier).arg(static_cast<qulonglong>(index), 2, 10, QLatin1Char('0'));
}

std::vector<QImage> loadAnimationFrames(const QString& identifier, const std::function<QImage(const QString&)>& loader)
{
    std::vector<QImage> frames;
    for (std::size_t index = 0;; ++index) {
        QImage frame = loader(animationFrameName(identifier, index));
        // The first gap ends the sequence: with 00, 01 and 03 present, only two frames are loaded.
        if (frame.isNull()) {
            break;
        }
        frames.push_back(std::move(frame));
    }
    UFW_CHECK(!frames.empty(), "at least one animation image expected");
    return frames;
}

QImage tintedTemplateImage(const QImage& image, const QColor& tint)
{
    if (image.isNull()) {
        return image;
    }
    QImage tinted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&tinted);
    // SourceIn scales the tint by the alpha already in the picture, so an opaque tint over a pixel
    // of alpha 128 gives the tint at alpha 128.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The painter works in logical units: a 48-pixel image with ratio 2 is covered by a 24-unit
    // rectangle.
    painter.fillRect(QRectF(QPointF(0, 0), tinted.deviceIndependentSize()), tint);
    return tinted;
}

QStringList droppedPaths(const QMimeData* mimeData)
{
    QStringList paths;
    if (mimeData == nullptr) {
        return paths;
    }
    for (const QUrl& url : mimeData->urls()) {
        if (url.isLocalFile()) {
            // Absolute, but not resolved: the user dropped this name.
            paths.push_back(QFileInfo(url.toLocalFile()).absoluteFilePath());
        }
    }
    return paths;
}

bool acceptsDragInState(StatusItemState state)
{
    return state != StatusItemState::AwaitingPassword && state != StatusItemState::InProgress;
}

void answerDrag(QDragMoveEvent* event, bool acceptable)
{
    // Web links count as URLs too, so an accepted drag can still give an empty path list when
    // dropped.
    if (acceptable && event->mimeData()->hasUrls()) {
        event->setDropAction(Qt::CopyAction);
        // Plain accept keeps the copy action set above; acceptProposedAction would put the
        // source's proposal back.
        event->accept();
    } else {
        event->ignore();
    }
}

QStringList takeDrop(QDropEvent* event)
{
    const QStringList paths = droppedPaths(event->mimeData());
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return paths;
}

bool statusWindowForced(const QString& environmentValue)
{
    return environmentValue.trimmed().compare(QLatin1String("window"), Qt::CaseInsensitive) == 0;
}

StatusItemDriverChoice chooseStatusItemDriver(const QString& environmentValue, bool trayHostPresent)
{
    if (statusWindowForced(environmentValue)) {
        return StatusItemDriverChoice::Window;
    }
    const bool buttonForced = environmentValue.trimmed().compare(QLatin1String("button"), Qt::CaseInsensitive) == 0;
    // Any other value, including an unset one, leaves the choice to the tray's presence.
    return trayHostPresent || buttonForced ? StatusItemDriverChoice::Button : StatusItemDriverChoice::Window;
}

namespace {

constexpr double kDefaultMenuBarHeight = 24.0;

} // namespace

std::unique_ptr<StatusItemIconDriver> createStatusItemIconDriver()
{
    const QString forced = qEnvironmentVariable("UNFOGWINDER_STATUS_ITEM");
    const TrayHostWatcher::Host host
        = statusWindowForced(forced) ? TrayHostWatcher::Host::None : TrayHostWatcher::currentHost();
    const StatusItemDriverChoice choice = chooseStatusItemDriver(forced, host != TrayHostWatcher::Host::None);

    if (choice == StatusItemDriverChoice::Button) {
        logRegularUsage("--Status item: tray icon ({})",
            host == TrayHostWatcher::Host::StatusNotifier ? "StatusNotifierItem"
                : host == TrayHostWatcher::Host::XEmbed   ? "XEmbed"
                                                          : "no tray host yet");
        auto helper
            = std::make_unique<StatusBarButtonHelper>(std::make_unique<QSystemTrayIcon>(), kDefaultMenuBarHeight,
                host == TrayHostWatcher::Host::StatusNotifier ? StatusBarButtonHelper::Protocol::StatusNotifierItem
                                                              : StatusBarButtonHelper::Protocol::XEmbed);
        helper->show();
        return helper;
    }
    logRegularUsage("--Status item: status window (no tray host)");
    auto view = StatusItemView::createInStatusWindow(kDefaultMenuBarHeight);
    view->show();
    return view;
}

} // namespace ufw

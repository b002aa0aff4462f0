#include "DesktopNotifier.h"

#include "Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

namespace ufw {

namespace {
const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
} // namespace

DesktopNotifier::DesktopNotifier(QObject* parent)
    : DesktopNotifier(QDBusConnection::sessionBus(), parent)
{ }

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , _bus(bus)
{
    if (!_bus.isConnected()) {
        return;
    }
    _bus.connect(kNotificationsService, kNotificationsPath, kNotificationsService, QStringLiteral("ActionInvoked"),
        this, SLOT(actionInvoked(uint, QString)));
    _bus.connect(kNotificationsService, kNotificationsPath, kNotificationsService, QStringLiteral("NotificationClosed"),
        this, SLOT(notificationClosed(uint, uint)));
}

QString DesktopNotifier::summaryFor(const QString& encryptedFile)
{
    return tr("Decrypted \u201c%1\u201d").arg(QFileInfo(encryptedFile).fileName());
}

QString DesktopNotifier::bodyFor(const QString& resultPath)
{
    // Servers may read the body as markup.
    return tr("Saved as %1").arg(resultPath.toHtmlEscaped());
}

void DesktopNotifier::notifyDecrypted(const QString& encryptedFile, const QString& resultPath)
{
    if (!_bus.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        kNotificationsService, kNotificationsPath, kNotificationsService, QStringLiteral("Notify"));
    const QStringList actions { QString::fromLatin1(kShowInFolderAction), tr("Show in Folder") };
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.unfogwinder.Unfogwinder"));
    call << QStringLiteral("Unfogwinder") << uint(0) << QStringLiteral("org.unfogwinder.Unfogwinder")
         << summaryFor(encryptedFile) << bodyFor(resultPath) << actions << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, resultPath] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            nsLog("Desktop notification not shown: {}", reply.error().message().toStdString());
            return;
        }
        _resultPathsByNotification[reply.value()] = resultPath;
        emit notificationShown(reply.value());
    });
}

QString DesktopNotifier::failureSummaryFor(const QString& encryptedFile)
{
    return tr("\u201c%1\u201d not decrypted").arg(QFileInfo(encryptedFile).fileName());
}

void DesktopNotifier::notifyFailed(const QString& encryptedFile, const QString& failureText)
{
    if (!_bus.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        kNotificationsService, kNotificationsPath, kNotificationsService, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.unfogwinder.Unfogwinder"));
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
    call << QStringLiteral("Unfogwinder") << uint(0) << QStringLiteral("dialog-error")
         << failureSummaryFor(encryptedFile) << failureText.toHtmlEscaped() << QStringList() << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            nsLog("Desktop notification not shown: {}", reply.error().message().toStdString());
        }
    });
}

void DesktopNotifier::actionInvoked(uint id, const QString& actionKey)
{
    const auto it = _resultPathsByNotification.find(id);
    if (it == _resultPathsByNotification.end()) {
        return; // another application's notification
    }
    if (actionKey == QLatin1String(kShowInFolderAction) || actionKey == QLatin1String("default")) {
        showInFolder(it->second);
    }
}

void DesktopNotifier::notificationClosed(uint id, uint)
{
    _resultPathsByNotification.erase(id);
}

void DesktopNotifier::showInFolder(const QString& resultPath)
{
    if (!_bus.isConnected()) {
        openFolderOf(resultPath);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        kFileManagerService, kFileManagerPath, kFileManagerService, QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(resultPath).toString(QUrl::FullyEncoded) } << QString();
    auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, resultPath] {
        watcher->deleteLater();
        if (watcher->isError()) {
            openFolderOf(resultPath);
            return;
        }
        emit shownInFolder(resultPath, true);
    });
}

void DesktopNotifier::openFolderOf(const QString& resultPath)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(resultPath).absolutePath());
    if (_folderOpener) {
        _folderOpener(folder);
    } else {
        QDesktopServices::openUrl(folder);
    }
    emit shownInFolder(resultPath, false);
}

} // namespace ufw

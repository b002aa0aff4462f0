#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>

namespace ufw {

// After a successful decryption: a desktop notification (org.freedesktop.Notifications)
// naming what was decrypted, with a "Show in Folder" action that asks the file
// manager to show the result (org.freedesktop.FileManager1.ShowItems) or, without
// one, opens the folder. Nothing happens without a notification server; calls are
// asynchronous, so the GUI thread never waits for the bus.
class DesktopNotifier final : public QObject {
    Q_OBJECT

public:
    explicit DesktopNotifier(QObject* parent = nullptr);
    DesktopNotifier(const QDBusConnection& bus, QObject* parent);

    void notifyDecrypted(const QString& encryptedFile, const QString& resultPath);
    // After a failure: the failure text, naming the file.
    void notifyFailed(const QString& encryptedFile, const QString& failureText);
    // How a folder is opened without a file manager service (default: QDesktopServices).
    void setFolderOpener(std::function<void(const QUrl&)> opener) { _folderOpener = std::move(opener); }
    void showInFolder(const QString& resultPath);

    [[nodiscard]] static QString summaryFor(const QString& encryptedFile);
    [[nodiscard]] static QString bodyFor(const QString& resultPath);
    [[nodiscard]] static QString failureSummaryFor(const QString& encryptedFile);
    static constexpr const char* kShowInFolderAction = "show-in-folder";

signals:
    // The server answered Notify with this id.
    void notificationShown(uint id);
    // Show in Folder went to the file manager (true) or opened the folder (false).
    void shownInFolder(const QString& resultPath, bool byFileManager);

private slots:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);

private:
    void openFolderOf(const QString& resultPath);

    QDBusConnection _bus;
    std::map<uint, QString> _resultPathsByNotification;
    std::function<void(const QUrl&)> _folderOpener;
};

} // namespace ufw

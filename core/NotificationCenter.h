#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <vector>

namespace ufw {

// Process-wide notification center: observers run synchronously inside post(),
// on the posting thread (all posts happen on the GUI thread in the application).
class NotificationCenter {
public:
    using Handler = std::function<void(const QString& name, const void* object, const QVariantMap& userInfo)>;
    using Token = unsigned long;

    [[nodiscard]] static NotificationCenter& defaultCenter();

    // `sender` (optional) filters on the posting object.
    Token addObserver(const QString& name, Handler handler, const void* sender = nullptr);
    void removeObserver(Token token);
    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

private:
    struct Observer {
        Token token;
        QString name;
        const void* sender;
        std::shared_ptr<Handler> handler;
    };
    std::mutex _mutex;
    std::vector<Observer> _observers;
    Token _nextToken = 1;
};

// Removes its observer when it goes away.
class ScopedObserver {
public:
    ScopedObserver() = default;
    ScopedObserver(const QString& name, NotificationCenter::Handler handler, const void* sender = nullptr);
    ~ScopedObserver();
    ScopedObserver(ScopedObserver&& other) noexcept;
    ScopedObserver& operator=(ScopedObserver&& other) noexcept;
    ScopedObserver(const ScopedObserver&) = delete;
    ScopedObserver& operator=(const ScopedObserver&) = delete;

private:
    NotificationCenter::Token _token = 0;
};

// Notification names shared between the layers.
namespace notifications {
inline const QString kStatusItemViewDropped = QStringLiteral("OvStatusItemViewDroppedNotification");
inline const QString kStatusItemViewMouseDown = QStringLiteral("OvStatusItemViewMouseDownNotification");
inline const QString kStatusItemViewMouseEntered = QStringLiteral("OvStatusItemViewMouseEnteredNotification");
inline const QString kDecryptViewDecryptButton = QStringLiteral("OvDecryptViewDecryptButtonNotification");
inline const QString kDecryptViewCancelButton = QStringLiteral("OvDecryptViewCancelButtonNotification");
inline const QString kFirstLaunchViewMouseEntered = QStringLiteral("OvFirstLaunchViewMouseEnteredNotification");
inline const QString kEncryptionOrDecryptionSucceeded = QStringLiteral("OvEncryptionOrDecryptionSucceededNotification");
inline const QString kEncryptionOrDecryptionFailed = QStringLiteral("OvEncryptionOrDecryptionFailedNotification");
inline const QString kEncryptionOrDecryptionCancelled = QStringLiteral("OvEncryptionOrDecryptionCancelledNotification");
} // namespace notifications

} // namespace ufw

#pragma once

#include "NotificationCenter.h"

#include <QString>
#include <QVariantMap>

#include <vector>

namespace ufw::test {

// Records every post of one notification name while it lives.
class NotificationRecorder {
public:
    struct Post {
        const void* object;
        QVariantMap userInfo;
    };

    explicit NotificationRecorder(const QString& name)
        : _observer(name, [this](const QString&, const void* object, const QVariantMap& userInfo) {
            _posts.push_back({ object, userInfo });
        })
    { }

    [[nodiscard]] const std::vector<Post>& posts() const { return _posts; }
    [[nodiscard]] std::size_t count() const { return _posts.size(); }

private:
    std::vector<Post> _posts;
    ScopedObserver _observer;
};

} // namespace ufw::test

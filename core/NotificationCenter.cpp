#include "NotificationCenter.h"

#include <algorithm>

namespace ufw {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, Handler handler, const void* sender)
{
    std::lock_guard lock(_mutex);
    const Token token = _nextToken++;
    _observers.push_back({ token, name, sender, std::make_shared<Handler>(std::move(handler)) });
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard lock(_mutex);
    std::erase_if(_observers, [token](const Observer& o) { return o.token == token; });
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo)
{
    // Handlers may add or remove observers while they run: deliver to a snapshot.
    std::vector<std::shared_ptr<Handler>> handlers;
    {
        std::lock_guard lock(_mutex);
        for (const auto& observer : _observers) {
            if (observer.name == name && (observer.sender == nullptr || observer.sender == object)) {
                handlers.push_back(observer.handler);
            }
        }
    }
    for (const auto& handler : handlers) {
        (*handler)(name, object, userInfo);
    }
}

ScopedObserver::ScopedObserver(const QString& name, NotificationCenter::Handler handler, const void* sender)
    : _token(NotificationCenter::defaultCenter().addObserver(name, std::move(handler), sender))
{ }

ScopedObserver::~ScopedObserver()
{
    if (_token != 0) {
        NotificationCenter::defaultCenter().removeObserver(_token);
    }
}

ScopedObserver::ScopedObserver(ScopedObserver&& other) noexcept
    : _token(std::exchange(other._token, 0))
{ }

ScopedObserver& ScopedObserver::operator=(ScopedObserver&& other) noexcept
{
    if (this != &other) {
        if (_token != 0) {
            NotificationCenter::defaultCenter().removeObserver(_token);
        }
        _token = std::exchange(other._token, 0);
    }
    return *this;
}

} // namespace ufw

#include "StatusMenu.h"

#include <algorithm>

namespace ufw {

const StatusMenuItem& StatusMenu::itemAt(int index) const
{
    static const StatusMenuItem kNoItem;
    if (index < 0 || index >= count()) {
        return kNoItem;
    }
    return _items[static_cast<std::size_t>(index)];
}

const StatusMenuItem* StatusMenu::findItem(StatusMenuItem::Id id) const
{
    const auto it = std::find_if(_items.begin(), _items.end(), [id](const auto& item) { return item.id == id; });
    return it == _items.end() ? nullptr : &*it;
}

const StatusMenuItem* StatusMenu::findItemWithAction(MenuAction action) const
{
    const auto it
        = std::find_if(_items.begin(), _items.end(), [action](const auto& item) { return item.action == action; });
    return it == _items.end() ? nullptr : &*it;
}

StatusMenuItem::Id StatusMenu::insertItem(int index, StatusMenuItem item)
{
    index = std::clamp(index, 0, count());
    item.id = _nextId++;
    _items.insert(_items.begin() + index, item);
    if (_observer != nullptr) {
        _observer->itemInserted(index, item);
    }
    return item.id;
}

StatusMenuItem::Id StatusMenu::insertSeparator(int index)
{
    StatusMenuItem separator;
    separator.separator = true;
    separator.enabled = false;
    return insertItem(index, separator);
}

void StatusMenu::removeItemAt(int index)
{
    if (index < 0 || index >= count()) {
        return;
    }
    const auto id = _items[static_cast<std::size_t>(index)].id;
    _items.erase(_items.begin() + index);
    if (_observer != nullptr) {
        _observer->itemRemoved(index, id);
    }
}

void StatusMenu::setTitle(StatusMenuItem::Id id, const QString& title)
{
    changeItem(id, [&title](StatusMenuItem& item) { item.title = title; });
}

void StatusMenu::setAction(StatusMenuItem::Id id, MenuAction action)
{
    changeItem(id, [action](StatusMenuItem& item) { item.action = action; });
}

void StatusMenu::changeItem(StatusMenuItem::Id id, const std::function<void(StatusMenuItem&)>& change)
{
    const auto it = std::find_if(_items.begin(), _items.end(), [id](const auto& item) { return item.id == id; });
    if (it == _items.end()) {
        return;
    }
    change(*it);
    if (_observer != nullptr) {
        _observer->itemChanged(*it);
    }
}

bool StatusMenu::isEnabled(const StatusMenuItem& item) const
{
    if (item.separator || !item.enabled || item.action == MenuAction::none) {
        return false;
    }
    return !_validator || _validator(item);
}

void StatusMenu::update()
{
    if (_observer != nullptr) {
        _observer->itemsValidated();
    }
}

} // namespace ufw

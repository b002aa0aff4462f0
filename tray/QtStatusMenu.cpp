#include "QtStatusMenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QTimer>

namespace ufw {

QtStatusMenu::QtStatusMenu(StatusMenu& model)
    : _model(model)
    , _menu(std::make_unique<QMenu>())
{
    _menu->setObjectName(QStringLiteral("StatusMenu"));
    for (int i = 0; i < _model.count(); ++i) {
        itemInserted(i, _model.itemAt(i));
    }
    _model.setObserver(this);
    connect(_menu.get(), &QMenu::aboutToShow, this, [this] {
        if (_callbacks.menuWillOpen) {
            _callbacks.menuWillOpen();
        }
        itemsValidated();
    });
    // The chosen item's action runs first (it is triggered after the menu hides),
    // then the end of tracking, as on the desktop the controller was made for.
    connect(_menu.get(), &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (_callbacks.menuDidEndTracking) {
                _callbacks.menuDidEndTracking();
            }
        });
    });
}

QtStatusMenu::~QtStatusMenu()
{
    _model.setObserver(nullptr);
}

void QtStatusMenu::applyItem(QAction* action, const StatusMenuItem& item)
{
    action->setText(item.title);
    action->setData(item.tag);
    action->setEnabled(_model.isEnabled(item));
    if (!item.keyEquivalent.isEmpty()) {
        action->setShortcut(QKeySequence(item.keyEquivalent));
    }
}

void QtStatusMenu::itemInserted(int index, const StatusMenuItem& item)
{
    QAction* action = nullptr;
    if (item.separator) {
        action = new QAction(_menu.get());
        action->setSeparator(true);
    } else {
        action = new QAction(item.title, _menu.get());
        applyItem(action, item);
        const auto id = item.id;
        connect(action, &QAction::triggered, this, [this, id] {
            const auto* current = _model.findItem(id);
            if (current != nullptr && _model.isEnabled(*current) && _callbacks.performAction) {
                _callbacks.performAction(current->action);
            }
        });
    }
    const auto actions = _menu->actions();
    QAction* before = index < actions.size() ? actions.at(index) : nullptr;
    _menu->insertAction(before, action);
    _actions[item.id] = action;
    emit changed();
}

void QtStatusMenu::itemRemoved(int, StatusMenuItem::Id id)
{
    const auto it = _actions.find(id);
    if (it == _actions.end()) {
        return;
    }
    if (QAction* action = it->second) {
        _menu->removeAction(action);
        // It may be the action whose trigger is being delivered right now.
        action->deleteLater();
    }
    _actions.erase(it);
    emit changed();
}

void QtStatusMenu::itemChanged(const StatusMenuItem& item)
{
    const auto it = _actions.find(item.id);
    if (it != _actions.end() && it->second && !item.separator) {
        applyItem(it->second, item);
    }
    emit changed();
}

void QtStatusMenu::itemsValidated()
{
    for (int i = 0; i < _model.count(); ++i) {
        const auto& item = _model.itemAt(i);
        const auto it = _actions.find(item.id);
        if (it != _actions.end() && it->second && !item.separator) {
            it->second->setEnabled(_model.isEnabled(item));
        }
    }
    emit changed();
}

QStringList QtStatusMenu::describe() const
{
    QStringList lines;
    for (const QAction* action : _menu->actions()) {
        if (action->isSeparator()) {
            lines << QStringLiteral("---");
        } else {
            lines << QStringLiteral("%1\t%2\t%3")
                         .arg(action->text())
                         .arg(action->data().toInt())
                         .arg(action->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"));
        }
    }
    return lines;
}

} // namespace ufw

#include "StatusMenu.h"

#include <QAction>
#include <QMenu>

namespace ufw {

int tagOf(const QAction* action)
{
    return action != nullptr && !action->isSeparator() ? action->data().toInt() : 0;
}

QAction* actionAt(const QMenu& menu, int index)
{
    const QList<QAction*> actions = menu.actions();
    return index >= 0 && index < actions.size() ? actions.at(index) : nullptr;
}

QAction* actionWithTag(const QMenu& menu, int tag)
{
    for (QAction* action : menu.actions()) {
        if (tagOf(action) == tag) {
            return action;
        }
    }
    return nullptr;
}

void removeActionAt(QMenu& menu, int index)
{
    if (QAction* action = actionAt(menu, index)) {
        menu.removeAction(action);
        // It may be the action whose trigger is being delivered right now.
        action->deleteLater();
    }
}

QStringList describeMenu(const QMenu& menu)
{
    QStringList lines;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            lines << QStringLiteral("---");
        } else {
            lines << QStringLiteral("%1\t%2\t%3")
                         .arg(action->text())
                         .arg(tagOf(action))
                         .arg(action->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"));
        }
    }
    return lines;
}

} // namespace ufw

#pragma once

#include "StatusMenu.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

class QAction;
class QMenu;

namespace ufw {

// Shows the status menu model in a QMenu: one QAction per item, tags kept in
// QAction::data(), enabled flags from the model's validation (revalidated each
// time the menu opens), titles following the model.
class QtStatusMenu final : public QObject, public StatusMenu::Observer {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void()> menuWillOpen;
        std::function<void()> menuDidEndTracking;
        std::function<void(MenuAction)> performAction;
    };

    explicit QtStatusMenu(StatusMenu& model);
    ~QtStatusMenu() override;

    void setCallbacks(Callbacks callbacks) { _callbacks = std::move(callbacks); }
    [[nodiscard]] QMenu* menu() const { return _menu.get(); }
    [[nodiscard]] StatusMenu& model() const { return _model; }

    void itemInserted(int index, const StatusMenuItem& item) override;
    void itemRemoved(int index, StatusMenuItem::Id id) override;
    void itemChanged(const StatusMenuItem& item) override;
    void itemsValidated() override;

    // One line per item: "title<TAB>tag<TAB>enabled|disabled"; "---" for separators.
    [[nodiscard]] QStringList describe() const;

signals:
    void changed();

private:
    void applyItem(QAction* action, const StatusMenuItem& item);

    StatusMenu& _model;
    std::unique_ptr<QMenu> _menu;
    std::map<StatusMenuItem::Id, QPointer<QAction>> _actions;
    Callbacks _callbacks;
};

} // namespace ufw

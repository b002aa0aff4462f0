#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ufw {

// Tags of the dynamic status line at the top of the menu. Any item at the top
// whose tag is 233 or more is a status line.
enum class TopMenuItemType : int {
    TopMenuItemTypeError = 233,
    TopMenuItemTypeInProgress = 234,
    TopMenuItemTypeCancelling = 235,
};
inline constexpr int kFirstStatusLineTag = 233;
inline constexpr int kCancelMenuItemTag = 477;

// Tags of the fixed items (all below the status lines').
enum FixedMenuItemTag : int {
    kDecryptFileMenuItemTag = 1,
    kPreferencesMenuItemTag = 2,
    kUpdateMenuItemTag = 3,
    kSupportMenuItemTag = 4,
    kAboutMenuItemTag = 5,
    kQuitMenuItemTag = 6,
};

// What choosing an item does.
enum class MenuAction {
    none,
    cancelMenuItemClicked,
    decryptFile,
    preferences,
    update,
    support,
    about,
    quitFogwinder,
};

struct StatusMenuItem {
    using Id = std::uint64_t;

    Id id = 0;
    QString title;
    int tag = 0;
    MenuAction action = MenuAction::none;
    bool separator = false;
    // The item's own flag; an item without an action is never enabled.
    bool enabled = true;
    QString keyEquivalent;
};

// The status menu as an ordered list of items. It knows nothing of widgets: the
// Qt menu mirrors it through an observer, tests read it directly. GUI thread only.
class StatusMenu {
public:
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void itemInserted(int index, const StatusMenuItem& item) = 0;
        virtual void itemRemoved(int index, StatusMenuItem::Id id) = 0;
        virtual void itemChanged(const StatusMenuItem& item) = 0;
        // Effective enabled flags were recomputed (validation).
        virtual void itemsValidated() = 0;
    };
    // Answers whether an item with an action is enabled.
    using Validator = std::function<bool(const StatusMenuItem& item)>;

    void setObserver(Observer* observer) { _observer = observer; }
    void setValidator(Validator validator) { _validator = std::move(validator); }

    [[nodiscard]] int count() const { return static_cast<int>(_items.size()); }
    // An empty item (tag 0) past the end, as an empty menu answers.
    [[nodiscard]] const StatusMenuItem& itemAt(int index) const;
    [[nodiscard]] const StatusMenuItem* findItem(StatusMenuItem::Id id) const;
    [[nodiscard]] const StatusMenuItem* findItemWithAction(MenuAction action) const;

    // Inserts at `index` (clamped to the end) and returns the new item's id.
    StatusMenuItem::Id insertItem(int index, StatusMenuItem item);
    StatusMenuItem::Id insertSeparator(int index);
    StatusMenuItem::Id addItem(StatusMenuItem item) { return insertItem(count(), std::move(item)); }
    StatusMenuItem::Id addSeparator() { return insertSeparator(count()); }
    void removeItemAt(int index);

    // Changes on an item that has left the menu are ignored.
    void setTitle(StatusMenuItem::Id id, const QString& title);
    void setAction(StatusMenuItem::Id id, MenuAction action);

    // Whether choosing the item is possible now: the item's flag and action, then validation.
    [[nodiscard]] bool isEnabled(const StatusMenuItem& item) const;
    // Revalidates every item (the menu's `update`).
    void update();

private:
    // Applies `change` to the item `id`, if there is one, and tells the observer.
    void changeItem(StatusMenuItem::Id id, const std::function<void(StatusMenuItem&)>& change);

    std::vector<StatusMenuItem> _items;
    StatusMenuItem::Id _nextId = 1;
    Observer* _observer = nullptr;
    Validator _validator;
};

} // namespace ufw

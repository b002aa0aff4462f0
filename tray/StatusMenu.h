#pragma once

#include <QStringList>

class QAction;
class QMenu;

namespace ufw {

// The status menu is a QMenu whose actions carry their tags in QAction::data().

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

// The action's tag; 0 for a separator, an untagged action or none at all.
[[nodiscard]] int tagOf(const QAction* action);
// The action at `index`, or none past the end (an empty menu answers tag 0).
[[nodiscard]] QAction* actionAt(const QMenu& menu, int index);
// The first action with `tag`, or none.
[[nodiscard]] QAction* actionWithTag(const QMenu& menu, int tag);
// Removes the action at `index` from the menu and deletes it once the event
// that may be delivering its trigger is over.
void removeActionAt(QMenu& menu, int index);

// One line per item: "title<TAB>tag<TAB>enabled|disabled"; "---" for separators.
[[nodiscard]] QStringList describeMenu(const QMenu& menu);

} // namespace ufw

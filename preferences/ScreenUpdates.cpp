/*
 * Counts nested holds: the first one turns painting off, the last one to end turns it on again.
 */
#include "ScreenUpdates.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace ufw {

namespace {
int disableCount = 0;
std::vector<QPointer<QWidget>>& heldWindows()
{
    static std::vector<QPointer<QWidget>> windows;
    return windows;
}
} // namespace

ScreenUpdatesDisabled::ScreenUpdatesDisabled()
{
    if (disableCount++ > 0) {
        return;
    }
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Windows whose updates are already off are not recorded, so they stay off afterwards.
        if (window->isVisible() && window->updatesEnabled()) {
            window->setUpdatesEnabled(false);
            heldWindows().emplace_back(window);
        }
    }
}

ScreenUpdatesDisabled::~ScreenUpdatesDisabled()
{
    if (--disableCount > 0) {
        return;
    }
    for (const QPointer<QWidget>& window : heldWindows()) {
        // A window destroyed during the hold leaves a null pointer here.
        if (window) {
            window->setUpdatesEnabled(true);
        }
    }
    heldWindows().clear();
}

} // namespace ufw

/*
 * Tells whether a settings key is one of a fixed list of key names gathered from several headers,
 * by a plain linear search.
 */
#include "SettingsKeys.h"

#include "AutomaticDeletionHelper.h"
#include "ConsoleLoggingHelper.h"

#include <array>

namespace ufw {

bool isKnownSettingsKey(std::string_view key)
{
    static constexpr std::array<const char*, 11> kKnownKeys { kAlwaysAskUserDefault, kDeleteAfterDecryptionUserDefault,
        kMoveToTrashAfterDecryptionUserDefault, kDeleteAfterEncryptionUserDefault,
        kMoveToTrashAfterEncryptionUserDefault, kUsageInformationUserDefault, kLaunchInformationUserDefault,
        kFirstLaunchDoneUserDefault, kBookmarkDataArrayUserDefault, kShouldLogRegularUsageToConsoleUserDefault,
        kPanelAppearanceUserDefault };
    for (const char* known : kKnownKeys) {
        // Compares content and length, not pointers, so a mere prefix of a known key does not
        // match.
        if (key == known) {
            return true;
        }
    }
    return false;
}

} // namespace ufw

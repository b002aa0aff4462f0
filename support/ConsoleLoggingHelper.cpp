/*
 * Looks up the switch for regular-usage logging in the standard settings.
 */
#include "ConsoleLoggingHelper.h"

#include "SettingsStore.h"

namespace ufw {

bool ConsoleLoggingHelper::shouldLogRegularUsageToConsole()
{
    return standardSettings().boolForKey(kShouldLogRegularUsageToConsoleUserDefault);
}

} // namespace ufw

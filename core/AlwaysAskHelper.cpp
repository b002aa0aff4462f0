#include "AlwaysAskHelper.h"

#include "AutomaticDeletionHelper.h"
#include "SettingsStore.h"

namespace ufw {

bool AlwaysAskHelper::alwaysAsk()
{
    auto& settings = standardSettings();
    const auto value = settings.object(kAlwaysAskUserDefault);
    if (!value) {
        settings.setBool(kAlwaysAskUserDefault, true);
        return true;
    }
    return value->boolValue();
}

void AlwaysAskHelper::setAlwaysAsk(bool value)
{
    standardSettings().setBool(kAlwaysAskUserDefault, value);
}

} // namespace ufw

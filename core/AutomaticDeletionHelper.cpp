#include "AutomaticDeletionHelper.h"

#include "InternalInconsistency.h"
#include "SettingsStore.h"

namespace ufw {

bool AutomaticDeletionHelper::deleteAfterDecryption()
{
    return getBoolUserDefault(kDeleteAfterDecryptionUserDefault, false);
}

void AutomaticDeletionHelper::setDeleteAfterDecryption(bool value)
{
    standardSettings().setBool(kDeleteAfterDecryptionUserDefault, value);
}

bool AutomaticDeletionHelper::moveToTrashAfterDecryption()
{
    UFW_CHECK(deleteAfterDecryption(), "fail");
    return getBoolUserDefault(kMoveToTrashAfterDecryptionUserDefault, false);
}

void AutomaticDeletionHelper::setMoveToTrashAfterDecryption(bool value)
{
    UFW_CHECK(deleteAfterDecryption(), "fail");
    standardSettings().setBool(kMoveToTrashAfterDecryptionUserDefault, value);
}

bool AutomaticDeletionHelper::deleteAfterEncryption()
{
    return getBoolUserDefault(kDeleteAfterEncryptionUserDefault, false);
}

void AutomaticDeletionHelper::setDeleteAfterEncryption(bool value)
{
    standardSettings().setBool(kDeleteAfterEncryptionUserDefault, value);
}

void AutomaticDeletionHelper::setMoveToTrashAfterEncryption(bool value)
{
    UFW_CHECK(deleteAfterEncryption(), "fail");
    standardSettings().setBool(kMoveToTrashAfterEncryptionUserDefault, value);
}

bool AutomaticDeletionHelper::getBoolUserDefault(const std::string& key, bool defaultValue)
{
    auto& settings = standardSettings();
    auto value = settings.object(key);
    if (!value) {
        // The default is stored on first read, so later reads find the key.
        value = SettingsValue(defaultValue);
        settings.setObject(key, *value);
    }
    return value->boolValue();
}

} // namespace ufw

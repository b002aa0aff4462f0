#pragma once

#include <string>

namespace ufw {

inline constexpr const char* kAlwaysAskUserDefault = "OvAlwaysAskUserDefault";
inline constexpr const char* kDeleteAfterDecryptionUserDefault = "OvDeleteAfterDecryptionUserDefault";
inline constexpr const char* kMoveToTrashAfterDecryptionUserDefault = "OvMoveToTrashAfterDecryptionUserDefault";
inline constexpr const char* kDeleteAfterEncryptionUserDefault = "OvDeleteAfterEncryptionUserDefault";
inline constexpr const char* kMoveToTrashAfterEncryptionUserDefault = "OvMoveToTrashAfterEncryptionUserDefault";
inline constexpr const char* kUsageInformationUserDefault = "OvUsageInformationUserDefault";
inline constexpr const char* kLaunchInformationUserDefault = "OvLaunchInformationUserDefault";
inline constexpr const char* kFirstLaunchDoneUserDefault = "OvFirstLaunchDoneUserDefault";
inline constexpr const char* kBookmarkDataArrayUserDefault = "OvBookmarkDataArrayUserDefault";

class AutomaticDeletionHelper {
public:
    AutomaticDeletionHelper() = delete;

    [[nodiscard]] static bool deleteAfterDecryption();
    static void setDeleteAfterDecryption(bool value);
    // Meaningful only while deleteAfterDecryption() is true (checked).
    [[nodiscard]] static bool moveToTrashAfterDecryption();
    static void setMoveToTrashAfterDecryption(bool value);
    [[nodiscard]] static bool deleteAfterEncryption();
    static void setDeleteAfterEncryption(bool value);
    // Only while deleteAfterEncryption() is true (checked).
    static void setMoveToTrashAfterEncryption(bool value);

    // Reads the key; when absent, stores `defaultValue` first.
    [[nodiscard]] static bool getBoolUserDefault(const std::string& key, bool defaultValue);
};

} // namespace ufw

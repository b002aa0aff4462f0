#pragma once

#include <string>

namespace ufw::cli {

// Exit statuses of unfogwinder-cli; scripts tell failure classes apart by them.
enum ExitStatus : int {
    kExitSuccess = 0,
    kExitDecryptionFailed = 1,
    kExitKeyNotFound = 1, // defaults read/delete of a key that is not there
    kExitUsage = 2,
    kExitUpgradeNeeded = 3,
    kExitJobFailed = 4,
    kExitNoWriteAccess = 5,
    kExitBadInput = 6,
    kExitInterrupted = 130,
};

// The status for one of the system's failure texts. Texts that are not known
// count as job failures.
[[nodiscard]] int exitStatusForFailure(const std::string& failureString);

// What the tray application says, in its alert, about anything but one .fogwound file.
inline constexpr const char* kEncryptionNotSupportedText
    = "Encryption Not Supported: Unfogwinder does not support the encryption of files. It can only decrypt "
      "encrypted files created by Fogwinder (.fogwound files).";

} // namespace ufw::cli

#pragma once

#include "JobError.h"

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
    kExitUnsafeItemRefused = 7,
    kExitDestinationRefused = 8, // the destination's file system could not hold the result
    kExitInterrupted = 130,
};

// The status that tells scripts the class of a failed job.
[[nodiscard]] int exitStatusFor(JobError error);

// What the tray application says, in its alert, about anything but one .fogwound file.
inline constexpr const char* kEncryptionNotSupportedText
    = "Encryption Not Supported: Unfogwinder does not support the encryption of files. It can only decrypt "
      "encrypted files created by Fogwinder (.fogwound files).";

} // namespace ufw::cli

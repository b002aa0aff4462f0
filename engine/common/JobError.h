#pragma once

#include <string_view>

namespace ufw {

// Why a decryption job did not produce its result. Front ends decide by the
// value (the command line's exit status, the tray's icon); users read its text.
enum class JobError {
    unknown,
    preparationFailed,
    decryptionFailed, // a wrong password or damaged data
    finalizationFailed,
    noWriteAccess,
    appUpgradeNeeded,
    unsafeItemRefused, // the archive holds an entry that extraction refuses
    notEnoughDiskSpace, // the destination's file system is full (or the user's quota)
    unableToWriteItem, // the destination's file system cannot hold an item as the archive has it
    cancelled, // the caller asked the job to stop; the destination is as it was
    // The dropped or given paths cannot make a job.
    noFileSupplied,
    fileDoesNotExist,
    someFilesDoNotExist,
    filesNotInSameFolder,
    unableToCalculateSize,
};

// The text users see for `error`, the same in every front end.
[[nodiscard]] std::string_view failureText(JobError error);

} // namespace ufw

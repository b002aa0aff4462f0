#include "ExitStatus.h"

namespace ufw::cli {

int exitStatusFor(JobError error)
{
    switch (error) {
    case JobError::decryptionFailed:
        return kExitDecryptionFailed;
    case JobError::appUpgradeNeeded:
        return kExitUpgradeNeeded;
    case JobError::unknown:
    case JobError::preparationFailed:
    case JobError::finalizationFailed:
        return kExitJobFailed;
    case JobError::noWriteAccess:
        return kExitNoWriteAccess;
    case JobError::unsafeItemRefused:
        return kExitUnsafeItemRefused;
    case JobError::notEnoughDiskSpace:
    case JobError::unableToWriteItem:
        return kExitDestinationRefused;
    case JobError::cancelled:
        return kExitInterrupted;
    case JobError::noFileSupplied:
    case JobError::fileDoesNotExist:
    case JobError::someFilesDoNotExist:
    case JobError::filesNotInSameFolder:
    case JobError::unableToCalculateSize:
        return kExitBadInput;
    }
    return kExitJobFailed;
}

} // namespace ufw::cli

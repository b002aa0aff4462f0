#pragma once

#include "CancelToken.h"
#include "JobRequest.h"
#include "JobResult.h"
#include "PasswordCheck.h"
#include "PercentageBlock.h"
#include "SecureBytes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ufw {

// The job over one set of dropped or opened paths: validated at creation (main
// thread), run once on a background thread with the password.
class TopLevelProcessor {
public:
    enum Direction : std::int32_t { Encryption = 0, Decryption = 1 };

    // The job, or noFileSupplied, fileDoesNotExist, someFilesDoNotExist,
    // filesNotInSameFolder or unableToCalculateSize.
    [[nodiscard]] static Expected<std::unique_ptr<TopLevelProcessor>, JobError> create(
        const std::vector<std::string>& paths);

    // The job over the encrypted data on standard input: read once, of unknown
    // size; the caller gives the destination. A one-path job over a FIFO is a
    // stream too.
    [[nodiscard]] static std::unique_ptr<TopLevelProcessor> createForStandardInput();

    [[nodiscard]] const std::vector<std::string>& paths() const { return _paths; }
    [[nodiscard]] const std::string& commonFolder() const { return _commonFolder; }
    [[nodiscard]] std::int32_t direction() const { return _direction; }
    [[nodiscard]] std::int64_t totalSize() const { return _totalSize; } // 0 for a stream
    [[nodiscard]] bool sourceIsStream() const { return _sourceIsStream; }

    // Whether the password opens the one .fogwound file, told from its first cipher
    // blocks before anything is asked or created (the front end checks it before
    // it asks for a destination). Reads the file only; any thread.
    [[nodiscard]] PasswordVerdict checkPassword(const SecureBytes& password) const;

    // A request for the first path into the common folder, keeping the file; the
    // front end changes what it decides.
    [[nodiscard]] JobRequest request() const;

    // Runs `request` (its source is one of the validated paths) on the calling
    // thread. The result path, or why there is none: cancelled, noWriteAccess,
    // appUpgradeNeeded or the decryption job's own failure; unknown for a
    // programming error. A failure is logged here, once.
    [[nodiscard]] JobResult performProcessing(const JobRequest& request, const SecureBytes& password,
        const PercentageBlock& percentageBlock, const CancelToken& cancel);

private:
    TopLevelProcessor() = default;
    [[nodiscard]] JobResult decrypt(const JobRequest& request, const SecureBytes& password,
        const PercentageBlock& percentageBlock, const CancelToken& cancel);

    std::vector<std::string> _paths;
    std::int64_t _totalSize = 0;
    std::int32_t _direction = Encryption;
    bool _sourceIsStream = false;
    std::string _commonFolder;
};

} // namespace ufw

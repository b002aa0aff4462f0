#pragma once

#include "PasswordCheck.h"
#include "PercentageBlock.h"
#include "SecureBytes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ufw {

// The job over one set of dropped or opened paths: validated at creation (main
// thread), run once on a background thread with the password.
class TopLevelProcessor {
public:
    enum Direction : std::int32_t { Encryption = 0, Decryption = 1 };

    // nullptr with "No file supplied", "File does not exist", "Some file(s) do not
    // exist", "Files not in same folder" or "Unable to calculate size".
    [[nodiscard]] static std::unique_ptr<TopLevelProcessor> create(
        const std::vector<std::string>& paths, std::string* failureString);

    [[nodiscard]] const std::vector<std::string>& paths() const { return _paths; }
    [[nodiscard]] const std::string& commonFolder() const { return _commonFolder; }
    [[nodiscard]] std::int32_t direction() const { return _direction; }
    [[nodiscard]] std::int64_t totalSize() const { return _totalSize; }
    [[nodiscard]] std::optional<std::string> resultFolder() const;
    void setResultFolder(std::optional<std::string> folder);

    // Whether the password opens the one .fogwound file, told from its first cipher
    // blocks before anything is asked or created (the front end checks it before
    // it asks for a destination). Reads the file only; any thread.
    [[nodiscard]] PasswordVerdict checkPassword(const SecureBytes& password) const;

    // True on success and on cancellation (the flag stays raised); false with a failure text.
    [[nodiscard]] bool performProcessing(const SecureBytes& password, const PercentageBlock& percentageBlock,
        std::string* failureString, std::atomic<bool>* cancelProgress);

    // The decrypted item (or the folder of several) after a successful run.
    [[nodiscard]] const std::optional<std::string>& resultPath() const { return _resultPath; }

private:
    TopLevelProcessor() = default;

    std::vector<std::string> _paths;
    std::int64_t _totalSize = 0;
    std::int32_t _direction = Encryption;
    std::string _commonFolder;
    mutable std::mutex _resultFolderMutex;
    std::optional<std::string> _resultFolder;
    std::optional<std::string> _resultPath;
};

} // namespace ufw

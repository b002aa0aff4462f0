#pragma once

#include "FileIdentity.h"
#include "PasswordCheck.h"
#include "PercentageBlock.h"
#include "SecureBytes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ufw {

// One decryption of one .fogwound file into one destination folder.
class DecryptionTopLevelProcessor {
public:
    // Checks the inputs, recognises the file's generation and derives key and IV.
    // nullptr on failure; `appUpgradeMayBeRequired` (optional) is set for an unknown header.
    [[nodiscard]] static std::unique_ptr<DecryptionTopLevelProcessor> create(const std::string& fogwoundFilePath,
        std::int64_t fogwoundFileSize, const std::string& extractionFolderPath, const SecureBytes& password,
        bool* appUpgradeMayBeRequired);
    ~DecryptionTopLevelProcessor();

    DecryptionTopLevelProcessor(const DecryptionTopLevelProcessor&) = delete;
    DecryptionTopLevelProcessor& operator=(const DecryptionTopLevelProcessor&) = delete;

    // True on success, and on cancellation (the flag then stays raised); false with
    // "Preparation failed", "Decryption failed" or "Finalization failed".
    [[nodiscard]] bool performProcessing(
        const PercentageBlock& percentageBlock, std::string* failureString, std::atomic<bool>* cancelProgress);

    // Whether the password opens the file, from its first cipher blocks; reads the
    // file only. performProcessing fails with "Decryption failed" on Wrong before
    // it creates anything.
    [[nodiscard]] PasswordVerdict checkPassword() const;

    // Where the result landed after a successful, not cancelled run.
    [[nodiscard]] const std::optional<std::string>& resultPath() const { return _resultPath; }
    [[nodiscard]] std::int32_t fogwoundFileVersion() const { return _fogwoundFileVersion; }

private:
    DecryptionTopLevelProcessor() = default;
    struct Impl;

    // Format recognition: reads the first 32 bytes, decides the generation and
    // derives key and IV.
    [[nodiscard]] bool setKeyIvAndFogwoundFileVersion(bool* appUpgradeMayBeRequired);

    // The readers of the two generations: decrypt and unpack the whole file into
    // `temporaryFolder` (engine/OldFormatReader.cpp, engine/Fogwinder0000001Reader.cpp).
    [[nodiscard]] bool performOldProcessing(const std::string& temporaryFolder, const PercentageBlock& percentageBlock,
        std::string* failureString, std::atomic<bool>* cancelProgress);
    [[nodiscard]] bool performFogwinder0000001Processing(const std::string& temporaryFolder,
        const PercentageBlock& percentageBlock, std::string* failureString, std::atomic<bool>* cancelProgress);

    std::string _fogwoundFilePath;
    std::string _extractionFolderPath;
    std::int64_t _fogwoundFileSize = 0;
    SecureBytes _password;
    SecureBytes _key;
    SecureBytes _iv;
    std::int32_t _fogwoundFileVersion = -1;
    // The encrypted file as it was opened: only that one is deleted or trashed.
    std::optional<FileIdentity> _fogwoundFileIdentity;
    std::optional<std::string> _resultPath;
};

} // namespace ufw

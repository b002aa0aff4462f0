#pragma once

#include "CancelToken.h"
#include "FileIdentity.h"
#include "JobRequest.h"
#include "JobResult.h"
#include "PasswordCheck.h"
#include "PercentageBlock.h"
#include "PlaintextStream.h"
#include "SecureBytes.h"
#include "SourceLocation.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ufw {

class FileReader;

// One decryption of one .fogwound file into one destination folder.
class DecryptionTopLevelProcessor {
public:
    // Checks the inputs, recognises the file's generation and derives key and IV.
    // Fails with appUpgradeNeeded for an unknown header, else with preparationFailed.
    [[nodiscard]] static Expected<std::unique_ptr<DecryptionTopLevelProcessor>, JobFailure> create(
        const JobRequest& request, std::int64_t fogwoundFileSize, const SecureBytes& password);
    ~DecryptionTopLevelProcessor();

    DecryptionTopLevelProcessor(const DecryptionTopLevelProcessor&) = delete;
    DecryptionTopLevelProcessor& operator=(const DecryptionTopLevelProcessor&) = delete;

    // Where the result landed; or preparationFailed, decryptionFailed,
    // unsafeItemRefused, finalizationFailed, or cancelled (the destination is then
    // as it was). The job only reads `cancel`.
    [[nodiscard]] JobResult performProcessing(const PercentageBlock& percentageBlock, const CancelToken& cancel);

    // Whether the password opens the file, from its first cipher blocks; reads the
    // file only. performProcessing fails with decryptionFailed on Wrong before it
    // creates anything.
    [[nodiscard]] PasswordVerdict checkPassword() const;

    [[nodiscard]] std::int32_t fogwoundFileVersion() const { return _fogwoundFileVersion; }

private:
    DecryptionTopLevelProcessor() = default;
    struct Impl;

    // Format recognition: reads the first 32 bytes, decides the generation and
    // derives key and IV.
    [[nodiscard]] JobStep setKeyIvAndFogwoundFileVersion();

    // The readers of the two generations: decrypt and unpack the whole file into
    // `temporaryFolder`.
    [[nodiscard]] JobStep performOldProcessing(
        const std::string& temporaryFolder, const PercentageBlock& percentageBlock, const CancelToken& cancel);
    [[nodiscard]] JobStep performFogwinder0000001Processing(
        const std::string& temporaryFolder, const PercentageBlock& percentageBlock, const CancelToken& cancel);

    [[nodiscard]] PlaintextSource plaintextSource() const;
    // The file's plaintext pulled into an extraction in `temporaryFolder` (or
    // copied to the plaintext output); a failure to open it is found at `where`,
    // the reader of its generation.
    [[nodiscard]] JobStep unpackPlaintext(std::string_view selector, const std::string& temporaryFolder,
        const PercentageBlock& percentageBlock, const CancelToken& cancel,
        const SourceLocation& where = SourceLocation::current());
    // A new reader at the first byte of the source: the file opened again, or,
    // for a stream, the bytes kept since recognition replayed. Null (logged)
    // when it cannot be opened.
    [[nodiscard]] std::unique_ptr<FileReader> openSource() const;
    // The end of either reader's run: the extraction into `temporaryFolder`, or
    // the copy to the plaintext output.
    [[nodiscard]] JobStep finishRun(
        PlaintextStream& plaintext, const std::string& temporaryFolder, const CancelToken& cancel) const;
    [[nodiscard]] JobResult performProcessingToOutput(
        const PercentageBlock& percentageBlock, const CancelToken& cancel);

    std::string _fogwoundFilePath;
    std::string _extractionFolderPath;
    AfterSuccess _afterSuccess = AfterSuccess::keep;
    unsigned _writerCount = 1;
    std::int64_t _fogwoundFileSize = 0;
    SecureBytes _password;
    SecureBytes _key;
    SecureBytes _iv;
    std::int32_t _fogwoundFileVersion = -1;
    // The encrypted file as it was opened: only that one is deleted or trashed.
    std::optional<FileIdentity> _fogwoundFileIdentity;
    bool _sourceIsStream = false;
    // A stream's reader from recognition on: the later readers replay its start.
    std::unique_ptr<FileReader> _streamReader;
    int _plaintextOutputFd = -1;
    ItemBlock _itemBlock;
    BytesReadBlock _bytesReadBlock;
};

} // namespace ufw

// libFuzzer target: the whole read pipeline of a decryption job (file reader,
// Base64 for the Old format, AES-256-CBC, gzip, tar, entry policy, temporary
// folder, placing the result) with a fixed password and salt. The first byte
// picks (ReadPipelineInputs.h):
//   bit 0   the generation: version 1 or Old
//   bit 1   what the rest is: cipher text (the file body after the header, as it
//           is) or plaintext, encrypted here with the fixed key before the job
//           runs, so that mutations reach the gzip and tar stages through the job
//   bit 2   (plaintext) gzip the rest here first, so mutations reach the tar reader
//   bit 3-4 (Old plaintext) the line layout of the Base64 text
//
// The job of each generation is made once: a version 1 job derives its key with
// 50000 PBKDF2 rounds, far too slow to repeat per input. A job reads its file
// again when it runs and checks only the first 32 bytes when it is made, so one
// job serves every body behind the same header. Its claimed file size is then
// only nominal, which affects nothing but the progress reports.
//
// After each run: success leaves exactly the result in the destination;
// failure leaves the destination as it was, with one of the three failure
// strings; nothing appears anywhere else; the encrypted file stays; progress
// only rises and never passes 100. Plaintext runs are also compared with
// extracting the same plaintext directly: encryption must not change the outcome.

#include "DecryptionTopLevelProcessor.h"
#include "Extracter.h"
#include "FixtureWriter.h"
#include "FuzzEnvironment.h"
#include "InMemorySettingsStore.h"
#include "JobFixtures.h"
#include "Log.h"
#include "ReadPipelineInputs.h"
#include "SecureBytes.h"
#include "SettingsStore.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ufw::test::Bytes;

using ufw::fuzz::kPipelinePassword;
constexpr std::int64_t kNominalFileSize = 1 << 20;

void makeRemovable(const fs::path& folder)
{
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
}

// Empties a folder the results went into; they must always be removable.
void emptyFolder(const fs::path& folder)
{
    makeRemovable(folder);
    std::error_code error;
    for (const fs::directory_entry& item : fs::directory_iterator(folder)) {
        fs::remove_all(item.path(), error);
        if (error) {
            std::abort();
        }
    }
}

struct Stage {
    const bool cheapRuns
        = (ufw::fuzz::preferMemoryBackedTemporaryFolder(), ufw::fuzz::preferSmallInflationRing(), true);
    // The Trash and the job journal go to a scratch folder, never the user's.
    ufw::test::ScratchUserFolders userFolders { "ufw-fuzz-pipeline-user" };
    fs::path root;
    fs::path version1File;
    fs::path oldFile;
    fs::path destination;
    fs::path reference;
    ufw::SecureBytes password = ufw::secureBytesFrom(kPipelinePassword);
    Bytes salt16 = ufw::test::fromHex(ufw::fuzz::kPipelineSalt16Hex);
    Bytes salt8 = ufw::test::fromHex(ufw::fuzz::kPipelineSalt8Hex);
    ufw::test::KeyAndIv version1Key;
    Bytes version1Header; // complemented tag and salt
    std::unique_ptr<ufw::DecryptionTopLevelProcessor> version1Job;
    std::unique_ptr<ufw::DecryptionTopLevelProcessor> oldJob;

    Stage()
    {
        ufw::setLogSink([](std::string_view) {});
        ufw::setStandardSettings(std::make_shared<ufw::InMemorySettingsStore>());
        std::string pattern = (fs::temp_directory_path() / "ufw-fuzz-pipeline-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = pattern;
        fs::create_directory(root / "v1");
        fs::create_directory(root / "old");
        version1File = root / "v1" / "x.fogwound";
        oldFile = root / "old" / "x.fogwound";
        destination = root / "destination";
        reference = root / "reference";
        fs::create_directory(destination);
        fs::create_directory(reference);

        version1Key = ufw::test::fogwinder0000001KeyAndIv(kPipelinePassword, salt16);
        const Bytes version1 = ufw::test::makeFogwinder0000001File(kPipelinePassword, salt16, {});
        version1Header.assign(version1.begin(), version1.begin() + 32);

        ufw::test::writeFile(version1File, version1);
        ufw::test::writeFile(oldFile, ufw::test::makeOldFormatText(kPipelinePassword, salt8, {}));
        version1Job = makeJob(version1File, 1);
        oldJob = makeJob(oldFile, 0);
    }
    ~Stage()
    {
        version1Job.reset();
        oldJob.reset();
        std::error_code ignored;
        makeRemovable(root);
        fs::remove_all(root, ignored);
    }

    std::unique_ptr<ufw::DecryptionTopLevelProcessor> makeJob(const fs::path& file, std::int32_t version) const
    {
        auto job = ufw::DecryptionTopLevelProcessor::create(
            { file.string(), destination.string(), ufw::AfterSuccess::keep }, kNominalFileSize, password);
        if (!job || job.value()->fogwoundFileVersion() != version) {
            std::abort();
        }
        return std::move(job).value();
    }
};

struct FreeDeleter {
    void operator()(void* data) const noexcept { std::free(data); }
};

// Extraction of the plaintext straight from memory, without the job around it:
// whether it succeeds, and whether anything was unpacked.
struct DirectOutcome {
    bool succeeded = false;
    bool anyItem = false;
};

DirectOutcome extractDirectly(const Bytes& plaintext, const fs::path& folder)
{
    std::size_t offset = 0;
    ufw::ReadInBlock readInBlock = [&](ufw::ReadInPiece& piece) {
        const std::size_t n = std::min<std::size_t>(65536, plaintext.size() - offset);
        piece = ufw::ReadInPiece::copyOf({ plaintext.data() + offset, n });
        offset += n;
        return true;
    };
    const std::atomic<bool> neverCancelled { false };
    ufw::Extracter extracter(folder.string());
    DirectOutcome outcome;
    outcome.succeeded = extracter.extractArchiveWithReadInBlock(readInBlock, &neverCancelled);
    outcome.anyItem = !fs::is_empty(folder);
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Stage stage;
    if (size < 1) {
        return 0;
    }
    const std::uint8_t control = data[0];
    const bool oldFormat = (control & ufw::fuzz::kOldFormatBit) != 0;
    const bool cipherText = (control & ufw::fuzz::kCipherTextBit) != 0;
    const Bytes rest(data + 1, data + size);

    Bytes plaintext;
    if (!cipherText) {
        plaintext = (control & ufw::fuzz::kGzipHereBit) != 0 ? ufw::test::gzip(rest, 1) : rest;
    }
    const fs::path& file = oldFormat ? stage.oldFile : stage.version1File;
    if (oldFormat) {
        if (cipherText) {
            // "Salted__", the salt and two cipher text bytes make exactly 24 characters.
            Bytes head = ufw::test::bytesOf("Salted__");
            head.insert(head.end(), stage.salt8.begin(), stage.salt8.end());
            const std::size_t inHead = std::min(rest.size(), ufw::fuzz::kOldHeadCipherBytes);
            head.insert(head.end(), rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(inHead));
            head.resize(16 + ufw::fuzz::kOldHeadCipherBytes, 0);
            Bytes text = ufw::test::bytesOf(
                ufw::test::base64Lines(head, { .lineLength = 0, .crlf = false, .finalLineBreak = false }));
            text.insert(text.end(), rest.begin() + static_cast<std::ptrdiff_t>(inHead), rest.end());
            ufw::test::writeFile(file, text);
        } else {
            // Layouts whose first 32 characters hold the whole head, as a job needs.
            static const ufw::test::OldFormatLayout kLayouts[] = {
                { .lineLength = 64, .crlf = false, .finalLineBreak = true },
                { .lineLength = 0, .crlf = false, .finalLineBreak = false },
                { .lineLength = 76, .crlf = true, .finalLineBreak = true },
                { .lineLength = 33, .crlf = false, .finalLineBreak = false },
            };
            const auto& layout = kLayouts[(control >> ufw::fuzz::kOldLayoutShift) % 4];
            ufw::test::writeFile(file, ufw::test::makeOldFormatText(kPipelinePassword, stage.salt8, plaintext, layout));
        }
    } else {
        Bytes bytes = stage.version1Header;
        const Bytes body
            = cipherText ? rest : ufw::test::aes256CbcEncrypt(stage.version1Key.key, stage.version1Key.iv, plaintext);
        bytes.insert(bytes.end(), body.begin(), body.end());
        ufw::test::writeFile(file, bytes);
    }

    const std::set<std::string> destinationBefore = ufw::test::snapshot(stage.destination);
    std::vector<std::int32_t> percentages;
    const ufw::PercentageBlock percentageBlock = [&](std::int32_t percentage) { percentages.push_back(percentage); };
    ufw::DecryptionTopLevelProcessor& job = oldFormat ? *stage.oldJob : *stage.version1Job;
    const ufw::JobResult result = job.performProcessing(percentageBlock, ufw::CancelToken());
    const bool succeeded = result.has_value();

    if (!succeeded && result.error().error == ufw::JobError::cancelled) {
        std::abort(); // nobody cancelled
    }
    for (std::size_t i = 0; i < percentages.size(); ++i) {
        if (percentages[i] < 0 || percentages[i] > 100 || (i > 0 && percentages[i] <= percentages[i - 1])) {
            std::abort();
        }
    }
    const std::vector<std::string> names = ufw::test::namesIn(stage.destination);
    if (succeeded) {
        const std::string& resultPath = result.value();
        if (fs::path(resultPath).parent_path() != stage.destination || names.size() != 1
            || names.front() != fs::path(resultPath).filename().string()) {
            std::abort();
        }
    } else {
        const ufw::JobError error = result.error().error;
        if (error != ufw::JobError::preparationFailed && error != ufw::JobError::decryptionFailed
            && error != ufw::JobError::finalizationFailed && error != ufw::JobError::unsafeItemRefused) {
            std::abort();
        }
        if (ufw::test::snapshot(stage.destination) != destinationBefore) {
            std::abort(); // a failed run leaves the destination as it was
        }
    }
    // Nothing beside the destination and the inputs; the encrypted file stays.
    if (ufw::test::namesIn(stage.root) != std::vector<std::string> { "destination", "old", "reference", "v1" }
        || ufw::test::namesIn(stage.root / "v1") != std::vector<std::string> { "x.fogwound" }
        || ufw::test::namesIn(stage.root / "old") != std::vector<std::string> { "x.fogwound" }) {
        std::abort();
    }

    if (!cipherText) {
        const DirectOutcome direct = extractDirectly(plaintext, stage.reference);
        if (succeeded != (direct.succeeded && direct.anyItem)) {
            std::abort();
        }
        emptyFolder(stage.reference);
    }
    emptyFolder(stage.destination);
    return 0;
}

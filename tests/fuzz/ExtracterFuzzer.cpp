// libFuzzer target: the whole extraction over untrusted plaintext. The first
// byte picks the piece size and whether the rest is gzip-compressed here first
// (so mutations reach the tar reader and the entry policy) or handed over as it
// is (so they reach the gzip stage). Entries go into a fresh folder each run,
// which is then removed; nothing may ever appear beside it.

#include "Extracter.h"
#include "FuzzEnvironment.h"
#include "Log.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> gzipped(const std::uint8_t* data, std::size_t size)
{
    z_stream stream {};
    if (deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        std::abort();
    }
    std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(size)) + 32);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
        std::abort();
    }
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

struct Stage {
    fs::path root;
    Stage()
    {
        ufw::fuzz::preferMemoryBackedTemporaryFolder();
        ufw::fuzz::preferSmallInflationRing();
        std::string pattern = (fs::temp_directory_path() / "ufw-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = pattern;
        ufw::setLogSink([](std::string_view) {});
    }
    ~Stage()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

void makeRemovable(const fs::path& folder)
{
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Stage stage;
    if (size < 1) {
        return 0;
    }
    const std::uint8_t control = data[0];
    const std::vector<std::uint8_t> plaintext
        = (control & 1) != 0 ? gzipped(data + 1, size - 1) : std::vector<std::uint8_t>(data + 1, data + size);
    static constexpr std::size_t kPieceSizes[] = { 1, 7, 512, 4096, 81920 };
    const std::size_t pieceSize = kPieceSizes[(control >> 1) % 5];

    const fs::path folder = stage.root / "dest";
    std::error_code error;
    fs::create_directory(folder, error);
    if (error) {
        std::abort();
    }
    std::size_t offset = 0;
    ufw::ReadInBlock readInBlock = [&](ufw::ReadInPiece& piece) {
        const std::size_t n = std::min(pieceSize, plaintext.size() - offset);
        piece = ufw::ReadInPiece::copyOf({ plaintext.data() + offset, n });
        offset += n;
        return true;
    };
    const std::atomic<bool> neverCancelled { false };
    ufw::Extracter extracter(folder.string());
    (void)extracter.extractArchiveWithReadInBlock(readInBlock, &neverCancelled);

    // Nothing may appear in the stage beside the extraction folder.
    for (const fs::directory_entry& item : fs::directory_iterator(stage.root)) {
        if (item.path().filename() != "dest") {
            std::abort();
        }
    }
    makeRemovable(folder);
    fs::remove_all(folder, error);
    if (error || fs::exists(folder)) {
        std::abort(); // the results must always be removable
    }
    return 0;
}

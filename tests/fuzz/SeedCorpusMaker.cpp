// Writes the seed corpus of the fuzz targets: small archives made with the
// fixture writer, each in the layout its target expects.
//
//     ufw_fuzz_seed_corpus OUTPUT_FOLDER

#include "FixtureWriter.h"
#include "HostileArchives.h"
#include "ReadPipelineInputs.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ufw::test::Bytes;

void write(const fs::path& folder, const std::string& name, std::uint8_t control, const Bytes& payload)
{
    Bytes bytes { control };
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    ufw::test::writeFile(folder / name, bytes);
}

using Tars = std::vector<std::pair<std::string, Bytes>>;

// Raw deflate data of each archive at several levels (zlib's gzip wrapper has
// a 10-byte header and an 8-byte trailer), after three control bytes: start
// bit, seam, output room per call (see MarkingDeflateDecoderFuzzer.cpp).
void writeMarkingDecoderSeeds(const fs::path& folder, const Tars& tars)
{
    for (const auto& [name, tar] : tars) {
        for (const int level : { 0, 1, 6, 9 }) {
            const Bytes gz = ufw::test::gzip(tar, level);
            const Bytes raw(gz.begin() + 10, gz.end() - 8);
            const std::string stem = name + "-level-" + std::to_string(level);
            ufw::test::writeFile(folder / (stem + "-whole"), ufw::test::concatenated({ Bytes { 0, 0, 0x80 }, raw }));
            ufw::test::writeFile(folder / (stem + "-cut"), ufw::test::concatenated({ Bytes { 3, 0x85, 0x11 }, raw }));
        }
    }
}

// Every generation and input kind over each archive (see ReadPipelineInputs.h).
void writePipelineSeeds(const fs::path& folder, const Tars& tars)
{
    using namespace ufw::fuzz;
    const Bytes salt16 = ufw::test::fromHex(kPipelineSalt16Hex);
    const Bytes salt8 = ufw::test::fromHex(kPipelineSalt8Hex);
    const ufw::test::KeyAndIv key = ufw::test::fogwinder0000001KeyAndIv(kPipelinePassword, salt16);
    for (const auto& [name, tar] : tars) {
        const Bytes gz = ufw::test::gzip(tar);
        write(folder, name + "-v1-tar", kGzipHereBit, tar);
        write(folder, name + "-v1-gz", 0, gz);
        write(folder, name + "-v1-cipher", kCipherTextBit, ufw::test::aes256CbcEncrypt(key.key, key.iv, gz));
        write(folder, name + "-old-tar", kOldFormatBit | kGzipHereBit, tar);
        write(folder, name + "-old-gz-crlf", kOldFormatBit | (2 << kOldLayoutShift), gz);
        const Bytes stream = ufw::test::makeOldFormatStream(kPipelinePassword, salt8, gz);
        // The two cipher text bytes of the head, then the Base64 text after it.
        Bytes rest(stream.begin() + 16, stream.begin() + 16 + kOldHeadCipherBytes);
        const Bytes after(stream.begin() + 16 + kOldHeadCipherBytes, stream.end());
        const Bytes text = ufw::test::bytesOf(ufw::test::base64Lines(after));
        rest.insert(rest.end(), text.begin(), text.end());
        write(folder, name + "-old-cipher", kOldFormatBit | kCipherTextBit, rest);
    }
}

// Chunk lengths (first byte: their count), then the text.
void writeBase64Seeds(const fs::path& folder)
{
    const Bytes sample = ufw::test::deterministicBytes(200, 7);
    const std::vector<std::pair<std::string, std::string>> texts = {
        { "lines", ufw::test::base64Lines(sample) },
        { "crlf", ufw::test::base64Lines(sample, { .lineLength = 76, .crlf = true, .finalLineBreak = true }) },
        { "padded", "QQ==\nQUI=\nQUJD\n" },
        { "noise", "U2F sdG\tVk=X*?\x01//++\r\n9" },
    };
    const std::vector<Bytes> splits = { {}, { 1, 1, 1, 1, 1 }, { 3, 0, 5, 2, 77 }, { 64, 65, 0, 1 } };
    for (std::size_t t = 0; t < texts.size(); ++t) {
        for (std::size_t k = 0; k < splits.size(); ++k) {
            Bytes bytes = splits[k];
            const Bytes text = ufw::test::bytesOf(texts[t].second);
            bytes.insert(bytes.end(), text.begin(), text.end());
            write(folder, texts[t].first + "-" + std::to_string(k), static_cast<std::uint8_t>(splits[k].size()), bytes);
        }
    }
}

// Mostly cheap headers: a version 1 header costs a full key derivation per run.
void writeHeaderSeeds(const fs::path& folder)
{
    const Bytes salt8 = ufw::test::fromHex("0011223344556677");
    const Bytes salt16 = ufw::test::deterministicBytes(16, 3);
    const Bytes archive = ufw::test::gzip(ufw::test::TarBuilder().addFile("a", "a\n").finish(false));
    const std::string oldText = ufw::test::makeOldFormatText("fuzzing password", salt8, archive);
    write(folder, "old", 0, ufw::test::bytesOf(oldText));
    write(folder, "old-one-line", 4,
        ufw::test::bytesOf(ufw::test::makeOldFormatText("fuzzing password", salt8, archive, { .lineLength = 0 })));
    write(folder, "old-short-lines", 0,
        ufw::test::bytesOf(ufw::test::makeOldFormatText("fuzzing password", salt8, archive, { .lineLength = 8 })));
    write(folder, "old-claimed-small", 3, ufw::test::concatenated({ Bytes { 31 }, ufw::test::bytesOf(oldText) }));
    write(folder, "old-magic-only", 0, ufw::test::bytesOf("U2FsdGVk********************************"));
    write(folder, "v1", 0, ufw::test::makeFogwinder0000001File("fuzzing password", salt16, archive));
    write(folder, "unknown", 0, ufw::test::deterministicBytes(48, 5));
    write(folder, "unknown-no-question", 4, ufw::test::bytesOf("Fogwinder0000001 in plain text, not complemented"));
    write(folder, "short", 0, ufw::test::bytesOf("U2FsdGVkX1"));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out / "extracter");
    fs::create_directories(out / "inflating-reader");
    fs::create_directories(out / "base64-decoder");
    fs::create_directories(out / "header-recognition");
    fs::create_directories(out / "read-pipeline");
    fs::create_directories(out / "marking-decoder");
    using ufw::test::TarBuilder;
    std::vector<std::pair<std::string, Bytes>> tars;
    tars.emplace_back("files-and-links",
        TarBuilder()
            .addDirectory("d")
            .addFile("d/a.txt", "hello\n")
            .addSymlink("d/l", "a.txt")
            .addHardlink("d/h", "d/a.txt")
            .finish(false));
    tars.emplace_back("pax",
        TarBuilder(ufw::test::TarFormat::pax)
            .addFile(std::string(150, 'p'), "long name\n", 04755)
            .addDirectory("./", 0)
            .finish(false));
    tars.emplace_back(
        "gnu", TarBuilder(ufw::test::TarFormat::gnu).addFile(std::string(120, 'g'), "gnu\n").finish(false));
    tars.emplace_back("empty", TarBuilder().finish(false));
    {
        ufw::test::RawTarMember fifo;
        fifo.name = "fifo";
        fifo.typeFlag = '6';
        ufw::test::RawTarMember link;
        link.name = "h";
        link.typeFlag = '1';
        link.linkName = "sl";
        link.body = ufw::test::bytesOf("body");
        ufw::test::RawTarMember symlink;
        symlink.name = "sl";
        symlink.typeFlag = '2';
        symlink.linkName = "../outside";
        tars.emplace_back("hostile",
            ufw::test::concatenated(
                { ufw::test::rawTarMember(symlink), ufw::test::paxHeader({ { "SCHILY.fflags", "schg" } }),
                    ufw::test::rawTarMember(link), ufw::test::rawTarMember(fifo), ufw::test::endOfArchive() }));
    }
    for (const auto& [name, tar] : tars) {
        write(out / "extracter", name + "-tar", 0x07, tar); // gzipped by the target
        write(out / "extracter", name + "-gz", 0x06, ufw::test::gzip(tar)); // already gzip
        write(out / "inflating-reader", name, 0x10, ufw::test::gzip(tar));
    }
    writePipelineSeeds(out / "read-pipeline", tars);
    writeMarkingDecoderSeeds(out / "marking-decoder", tars);
    writeBase64Seeds(out / "base64-decoder");
    writeHeaderSeeds(out / "header-recognition");

    const Bytes tar = tars.front().second;
    write(out / "inflating-reader", "two-members", 0x03,
        ufw::test::concatenated({ ufw::test::gzip(Bytes(tar.begin(), tar.begin() + 700)),
            ufw::test::gzip(Bytes(tar.begin() + 700, tar.end())) }));
    return 0;
}

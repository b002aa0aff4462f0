// Writes the seed corpus of the fuzz targets: small archives made with the
// fixture writer, each in the layout its target expects.
//
//     ufw_fuzz_seed_corpus OUTPUT_FOLDER

#include "FixtureWriter.h"
#include "HostileArchives.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ufw::test::Bytes;

void write(const fs::path& folder, const std::string& name, std::uint8_t control, const Bytes& payload)
{
    Bytes bytes {control};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    ufw::test::writeFile(folder / name, bytes);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out / "extracter");
    fs::create_directories(out / "inflating-reader");
    using ufw::test::TarBuilder;
    std::vector<std::pair<std::string, Bytes>> tars;
    tars.emplace_back("files-and-links", TarBuilder()
                                             .addDirectory("d")
                                             .addFile("d/a.txt", "hello\n")
                                             .addSymlink("d/l", "a.txt")
                                             .addHardlink("d/h", "d/a.txt")
                                             .finish(false));
    tars.emplace_back("pax", TarBuilder(ufw::test::TarFormat::pax)
                                 .addFile(std::string(150, 'p'), "long name\n", 04755)
                                 .addDirectory("./", 0)
                                 .finish(false));
    tars.emplace_back("gnu", TarBuilder(ufw::test::TarFormat::gnu).addFile(std::string(120, 'g'), "gnu\n").finish(false));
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
        tars.emplace_back("hostile", ufw::test::concatenated({ufw::test::rawTarMember(symlink),
                                                              ufw::test::paxHeader({{"SCHILY.fflags", "schg"}}),
                                                              ufw::test::rawTarMember(link),
                                                              ufw::test::rawTarMember(fifo),
                                                              ufw::test::endOfArchive()}));
    }
    for (const auto& [name, tar] : tars) {
        write(out / "extracter", name + "-tar", 0x07, tar);                           // gzipped by the target
        write(out / "extracter", name + "-gz", 0x06, ufw::test::gzip(tar));            // already gzip
        write(out / "inflating-reader", name, 0x10, ufw::test::gzip(tar));
    }
    const Bytes tar = tars.front().second;
    write(out / "inflating-reader", "two-members", 0x03,
          ufw::test::concatenated({ufw::test::gzip(Bytes(tar.begin(), tar.begin() + 700)),
                                   ufw::test::gzip(Bytes(tar.begin() + 700, tar.end()))}));
    return 0;
}

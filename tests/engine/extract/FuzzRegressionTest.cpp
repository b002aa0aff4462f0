// Inputs the fuzz targets (tests/fuzz) once crashed on, each kept with the
// stage it reached, so the fault stays fixed.

#include "Extracter.h"
#include "Inflater.h"
#include "IsalInflater.h"

#include "FixtureWriter.h"
#include "LogCapture.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ufw {
namespace {

using test::Bytes;

struct DamagedStream {
    const char* name;
    const char* hex;
    const char* zlibText; // what zlib calls the damage
};

// gzip streams that the decoders must reject without taking more input than
// they were given.
const DamagedStream kDamagedStreams[] = {
    // igzip left avail_in at 2^32 - 1 when it met a distance reaching before
    // the start of the output; the input taken then seemed one byte longer
    // than the input given, and the trailer bookkeeping read past its end.
    { "distanceTooFarBackAfterTheFirstBlocks",
        "1f8b08000000000000032bce61a039300002331313300d04e834986d68626a64626e6e6002123734343134505030d2d3d3cf"
        "2f2d29ce4c49a59de34a8b4b128b804ea1d41c74cf0d11109058e1919a98925a44433b08c6bf91197afc0313808242050dd"
        "d0407233cfe8d8c14829d3d3c7d22f5d2d27212d38b6d8b9333d2b906da55a3805e20830e76102eff4d50f3bf81b9b9a9b1"
        "828261311d2aa7119eff93f2532a07da0da360e0405a665a3eaded20bdfd076a0128282030c2f3ff281805a360e40200ee1"
        "c35eb00100000",
        "invalid distance too far back" },
};

struct NamedInflater {
    const char* name;
    std::function<std::unique_ptr<Inflater>()> make;
};

TEST(FuzzRegression, inflatersTakeNoMoreInputThanGivenWhenRejectingAStream)
{
    const NamedInflater inflaters[] = { { "zlib", makeZlibInflater }, { "ISA-L", makeIsalInflater } };
    for (const DamagedStream& stream : kDamagedStreams) {
        // Exactly as long as the stream, so that a read past its end is caught.
        const Bytes decoded = test::fromHex(stream.hex);
        const Bytes bytes(decoded.begin(), decoded.end());
        for (const NamedInflater& named : inflaters) {
            for (const std::size_t roomLength : { std::size_t { 1 }, std::size_t { 512 }, std::size_t { 65536 } }) {
                SCOPED_TRACE(std::string(stream.name) + " via " + named.name + ", room " + std::to_string(roomLength));
                const auto inflater = named.make();
                ASSERT_TRUE(inflater);
                Bytes room(roomLength);
                std::span<const std::uint8_t> input(bytes);
                bool rejected = false;
                for (int guard = 0; guard < 1'000'000; ++guard) {
                    Inflater::Progress progress;
                    rejected = !inflater->inflate(input, room, progress);
                    ASSERT_LE(progress.consumed, input.size());
                    ASSERT_LE(progress.produced, room.size());
                    if (rejected) {
                        break;
                    }
                    input = input.subspan(progress.consumed);
                    if (progress.consumed == 0 && progress.produced == 0) {
                        break;
                    }
                }
                EXPECT_TRUE(rejected);
                EXPECT_EQ(inflater->errorText(), stream.zlibText);
                EXPECT_FALSE(inflater->isAtEndOfStream());
            }
        }
    }
}

TEST(FuzzRegression, extractionOfADamagedStreamFailsWhateverThePieceLength)
{
    for (const DamagedStream& stream : kDamagedStreams) {
        SCOPED_TRACE(stream.name);
        const Bytes bytes = test::fromHex(stream.hex);
        for (const std::size_t pieceLength : { std::size_t { 1 }, std::size_t { 205 }, std::size_t { 65536 } }) {
            test::TemporaryDirectory folder;
            const test::LogCapture log;
            std::size_t offset = 0;
            const ReadInBlock readInBlock = [&](ReadInPiece& piece) {
                const std::size_t n = std::min(pieceLength, bytes.size() - offset);
                piece = ReadInPiece::copyOf({ bytes.data() + offset, n });
                offset += n;
                return true;
            };
            const std::atomic<bool> neverCancelled { false };
            Extracter extracter(folder.string());
            EXPECT_FALSE(extracter.extractArchiveWithReadInBlock(readInBlock, &neverCancelled))
                << "piece length " << pieceLength;
        }
    }
}

} // namespace
} // namespace ufw

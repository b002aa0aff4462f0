// The extractor's gzip stage on its own: whatever way the compressed stream is
// cut into pieces, and however little room each read has, it gives back what
// gzip(1) compressed, and it tells damaged, foreign and cut-off streams apart.

#include "FixtureWriter.h"
#include "HostileArchives.h"
#include "Inflater.h"
#include "InflatingReader.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace ufw {
namespace {

using test::Bytes;
using Outcome = InflatingReader::Outcome;

struct Decoded {
    Outcome outcome = Outcome::end;
    Bytes bytes;
    std::string errorText;
};

Decoded decode(test::PiecewiseSource& source, std::size_t outputSize)
{
    const ReadInBlock block = test::readInBlockOver(source);
    InflatingReader reader(block, makeZlibInflater(), outputSize);
    Decoded decoded;
    for (;;) {
        const InflatingReader::Result result = reader.read();
        if (result.outcome != Outcome::data) {
            decoded.outcome = result.outcome;
            decoded.errorText = reader.errorText();
            EXPECT_EQ(reader.read().outcome, result.outcome) << "the final outcome must stay";
            EXPECT_EQ(reader.bytesProduced(), decoded.bytes.size());
            return decoded;
        }
        EXPECT_FALSE(result.bytes.empty());
        EXPECT_LE(result.bytes.size(), outputSize);
        decoded.bytes.insert(decoded.bytes.end(), result.bytes.begin(), result.bytes.end());
    }
}

Decoded decode(const Bytes& compressed, std::size_t pieceSize = 4096, std::size_t outputSize = 128 * 1024)
{
    test::PiecewiseSource source(compressed, pieceSize);
    return decode(source, outputSize);
}

// gzip(1) output, header fields (the original name) included.
Bytes gzipCommandLine(
    const test::TemporaryDirectory& work, const std::string& name, const Bytes& data, const std::string& options)
{
    test::writeFile(work / name, data);
    const std::string command
        = "gzip " + options + " -c '" + (work / name).string() + "' > '" + (work / (name + ".gz")).string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    return test::readFile(work / (name + ".gz"));
}

TEST(ExtracterInflatingReader, givesBackWhatGzipCompressedWhateverThePieces)
{
    test::TemporaryDirectory work;
    const Bytes text = test::bytesOf(std::string(50000, 'a') + "tail");
    const Bytes noise = test::deterministicBytes(70000, 8);
    const Bytes first = gzipCommandLine(work, "text", text, "-N -9");
    const Bytes second = gzipCommandLine(work, "noise", noise, "-1");
    Bytes both = test::concatenated({ first, second }); // as `cat a.gz b.gz` makes it
    Bytes expected = test::concatenated({ text, noise });
    for (std::size_t pieceSize : { std::size_t { 1 }, std::size_t { 3 }, std::size_t { 4096 }, both.size() }) {
        for (std::size_t outputSize : { std::size_t { 1 }, std::size_t { 17 }, std::size_t { 128 * 1024 } }) {
            if (pieceSize == 1 && outputSize != 17) {
                continue; // byte by byte is slow; one combination is enough
            }
            SCOPED_TRACE(std::to_string(pieceSize) + " / " + std::to_string(outputSize));
            const Decoded decoded = decode(both, pieceSize, outputSize);
            EXPECT_EQ(decoded.outcome, Outcome::end) << decoded.errorText;
            EXPECT_TRUE(decoded.bytes == expected);
        }
    }
}

TEST(ExtracterInflatingReader, tellsDamagedForeignAndCutOffStreamsApart)
{
    const Bytes good = test::gzip(test::deterministicBytes(20000, 2));
    Bytes crc = good;
    crc[crc.size() - 8] ^= 1;
    Bytes length = good;
    length[length.size() - 2] ^= 1;
    Bytes method = good;
    method[2] = 7; // not deflate
    const struct {
        const char* name;
        Bytes input;
        const char* error;
    } cases[] = {
        { "nothing", {}, "unexpected end of the gzip stream" },
        { "not gzip", test::bytesOf("plain text, long enough to look at"), "incorrect header check" },
        { "zeros only", Bytes(100, 0), "incorrect header check" },
        { "CRC-32 mismatch", crc, "incorrect data check" },
        { "length mismatch", length, "incorrect length check" },
        { "unknown method", method, "unknown compression method" },
        { "cut in the trailer", Bytes(good.begin(), good.end() - 3), "unexpected end of the gzip stream" },
        { "garbage after", test::concatenated({ good, test::bytesOf("x") }), "trailing garbage after the gzip stream" },
        { "zeros, then garbage", test::concatenated({ good, Bytes(10, 0), test::bytesOf("x") }),
            "trailing garbage after the gzip stream" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = decode(c.input, 1000);
        EXPECT_EQ(decoded.outcome, Outcome::corrupt);
        EXPECT_EQ(decoded.errorText, c.error);
    }
    EXPECT_EQ(decode(test::concatenated({ good, Bytes(10, 0) }), 1000).outcome, Outcome::end);
}

TEST(ExtracterInflatingReader, aFailingReadInBlockIsReportedAsSuch)
{
    test::PiecewiseSource source(test::gzip(test::deterministicBytes(20000, 2)), 1000);
    source.failOnCall = 2;
    EXPECT_EQ(decode(source, 4096).outcome, Outcome::readInFailed);
    EXPECT_EQ(source.calls, 2);
}

TEST(ExtracterInflatingReader, drainingReadsToTheEndOfTheReadInBlock)
{
    const Bytes good = test::gzip(test::deterministicBytes(50000, 6));
    {
        test::PiecewiseSource source(good, 1000);
        const ReadInBlock block = test::readInBlockOver(source);
        InflatingReader reader(block, makeZlibInflater(), 512);
        ASSERT_EQ(reader.read().outcome, Outcome::data);
        EXPECT_TRUE(reader.drainToEnd());
        EXPECT_EQ(source.offset, good.size());
        EXPECT_EQ(static_cast<std::size_t>(source.calls), (good.size() + 999) / 1000 + 1);
        EXPECT_EQ(reader.bytesProduced(), 50000U);
    }
    {
        test::PiecewiseSource source(Bytes(good.begin(), good.end() - 1), 1000);
        const ReadInBlock block = test::readInBlockOver(source);
        InflatingReader reader(block, makeZlibInflater(), 512);
        EXPECT_FALSE(reader.drainToEnd());
        EXPECT_EQ(reader.errorText(), "unexpected end of the gzip stream");
    }
}

} // namespace
} // namespace ufw

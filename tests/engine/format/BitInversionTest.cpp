#include "BitInversion.h"

#include "FixtureWriter.h"

#include <gtest/gtest.h>

namespace ufw {
namespace {

TEST(data_by_inverting_bits, complements_every_byte)
{
    struct Case {
        test::Bytes input;
        test::Bytes expected;
    };
    const Case cases[] = {
        { {}, {} },
        { { 0x00, 0xff, 0x0f, 0xa5 }, { 0xff, 0x00, 0xf0, 0x5a } },
        { test::bytesOf("Fogwinder0000001"), test::fromHex("b990988896919b9a8dcfcfcfcfcfcfce") },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dataByInvertingBits(c.input), c.expected);
    }
}

TEST(data_by_inverting_bits, applied_twice_gives_back_the_input)
{
    const test::Bytes input = test::deterministicBytes(1000, 5);
    EXPECT_EQ(dataByInvertingBits(dataByInvertingBits(input)), input);
}

} // namespace
} // namespace ufw

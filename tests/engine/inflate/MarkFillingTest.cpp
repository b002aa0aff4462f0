// Filling in marks, in whichever form the machine runs, against the rule
// written out byte by byte.

#include "MarkFilling.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace ufw::detail {
namespace {

TEST(mark_filling, fills_every_mark_from_the_window_and_keeps_the_rest)
{
    constexpr std::size_t kWindow = 32768;
    std::mt19937 random(3);
    std::vector<std::uint8_t> window(kWindow);
    for (auto& byte : window) {
        byte = static_cast<std::uint8_t>(random());
    }
    for (const std::size_t count : { 0U, 1U, 7U, 8U, 9U, 64U, 1001U }) {
        for (const unsigned marked : { 0U, 10U, 50U, 100U }) {
            std::vector<std::uint8_t> bytes(count);
            std::vector<std::uint8_t> marks(count);
            for (std::size_t i = 0; i < count; ++i) {
                bytes[i] = static_cast<std::uint8_t>(random());
                // The last positions of the window too: 127 << 8 | 0xfd..0xff.
                marks[i]
                    = random() % 100 < marked ? static_cast<std::uint8_t>(1 + (i % 3 == 0 ? 127 : random() % 128)) : 0;
                if (i % 3 == 0 && marks[i] != 0) {
                    bytes[i] = static_cast<std::uint8_t>(0xfd + i % 3);
                }
            }
            std::vector<std::uint8_t> expected(count);
            for (std::size_t i = 0; i < count; ++i) {
                expected[i] = marks[i] == 0 ? bytes[i] : window[static_cast<std::size_t>(marks[i] - 1) << 8 | bytes[i]];
            }
            SCOPED_TRACE(std::to_string(count) + " bytes, " + std::to_string(marked) + " % marked");
            std::vector<std::uint8_t> out(count, 0x55);
            fillInMarks(bytes.data(), marks.data(), count, window.data(), out.data());
            EXPECT_EQ(out, expected) << "into other room";
            fillInMarks(bytes.data(), marks.data(), count, window.data(), bytes.data());
            EXPECT_EQ(bytes, expected) << "in place";
        }
    }
}

} // namespace
} // namespace ufw::detail

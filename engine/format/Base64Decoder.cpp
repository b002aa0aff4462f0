#include "Base64Decoder.h"

#include "Base64Blocks.h"

#include "InternalInconsistency.h"
#include "Log.h"

#include <array>

namespace ufw {
namespace {

constexpr std::int8_t noValue = -1;

constexpr std::array<std::int8_t, 256> makeValueTable()
{
    std::array<std::int8_t, 256> table {};
    table.fill(noValue);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr std::array<std::int8_t, 256> valueOf = makeValueTable();

} // namespace

std::vector<std::uint8_t> Base64Decoder::decode(std::span<const std::uint8_t> input)
{
    if (input.empty()) {
        return {};
    }
    std::vector<std::uint8_t> output(decodedCapacity(input.size()));
    output.resize(decodeInto(input.data(), input.size(), output.data()));
    return output;
}

std::size_t Base64Decoder::decodeInto(const std::uint8_t* input, std::size_t inLength, std::uint8_t* output)
{
    UFW_CHECK(output != nullptr && (input != nullptr || inLength == 0), "invalid count");
    std::int32_t step = _state.step;
    std::uint8_t result = _state.result;
    if (step < 0 || step > 3) {
        return 0;
    }
    const std::size_t capacity = decodedCapacity(inLength);
    std::size_t length = 0;
    for (std::size_t i = 0; i < inLength; ++i) {
        // Fast paths for whole groups at a group boundary, 32 characters and then 4
        // at a time; they give exactly what the byte-by-byte machine below would.
        if (step == 0 && inLength - i >= 32) {
            const detail::WideDecoding wide = detail::decodeWholeGroups(input + i, inLength - i, output + length);
            if (wide.anyGroup) {
                result = static_cast<std::uint8_t>(valueOf[wide.lastGroupThirdCharacter] << 6);
            }
            i += wide.consumed;
            length += wide.produced;
            if (i >= inLength) {
                break;
            }
        }
        while (step == 0 && inLength - i >= 4) {
            const std::int8_t v0 = valueOf[input[i]];
            const std::int8_t v1 = valueOf[input[i + 1]];
            const std::int8_t v2 = valueOf[input[i + 2]];
            const std::int8_t v3 = valueOf[input[i + 3]];
            if ((v0 | v1 | v2 | v3) < 0) {
                break;
            }
            const auto group = static_cast<std::uint32_t>(v0) << 18 | static_cast<std::uint32_t>(v1) << 12
                | static_cast<std::uint32_t>(v2) << 6 | static_cast<std::uint32_t>(v3);
            output[length] = static_cast<std::uint8_t>(group >> 16);
            output[length + 1] = static_cast<std::uint8_t>(group >> 8);
            output[length + 2] = static_cast<std::uint8_t>(group);
            length += 3;
            i += 4;
            result = static_cast<std::uint8_t>(v2 << 6);
        }
        if (i >= inLength) {
            break;
        }
        const std::int8_t value = valueOf[input[i]];
        if (value == noValue) {
            continue;
        }
        const auto v = static_cast<std::uint8_t>(value);
        switch (step) {
        case 0:
            result = static_cast<std::uint8_t>(v << 2);
            step = 1;
            break;
        case 1:
            output[length++] = static_cast<std::uint8_t>(result | ((v >> 4) & 0x03));
            result = static_cast<std::uint8_t>(v << 4);
            step = 2;
            break;
        case 2:
            output[length++] = static_cast<std::uint8_t>(result | ((v >> 2) & 0x0f));
            result = static_cast<std::uint8_t>(v << 6);
            step = 3;
            break;
        default:
            output[length++] = static_cast<std::uint8_t>(result | (v & 0x3f));
            step = 0;
            break;
        }
    }
    _state.step = step;
    _state.result = result;
    if (length > capacity) {
        nsLog("space provided: {}. space needed: {}.", capacity, length);
        UFW_CHECK(false, "not enough space was provided to buffer during decoding");
    }
    return length;
}

} // namespace ufw

// libFuzzer target: the streaming Base64 decoder across chunk boundaries. The
// first byte says how many chunk lengths follow (one byte each); the rest is the
// text, fed in those chunks and then in one piece. Both must agree with each
// other and with the plain reference decoder below, call by call: every call
// gives exactly the bytes its characters complete, and the state it keeps is
// the open group.

#include "Base64Decoder.h"
#include "Log.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The sextet of a character of the standard alphabet, -1 for any other byte.
int sextetOf(std::uint8_t c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// Deliberately naive: collect the sextets, then cut them into 4-character groups;
// a group of n < 4 characters gives n - 1 bytes, and the bits left over never form
// a byte of their own.
struct ReferenceDecoding {
    Bytes bytes;
    std::size_t characters = 0; // alphabet characters seen
    int lastSextet = 0;
};

ReferenceDecoding referenceDecode(const std::uint8_t* text, std::size_t length)
{
    std::vector<int> sextets;
    for (std::size_t i = 0; i < length; ++i) {
        const int s = sextetOf(text[i]);
        if (s >= 0) {
            sextets.push_back(s);
        }
    }
    ReferenceDecoding decoding;
    decoding.characters = sextets.size();
    decoding.lastSextet = sextets.empty() ? 0 : sextets.back();
    for (std::size_t group = 0; group < sextets.size(); group += 4) {
        const std::size_t n = std::min<std::size_t>(4, sextets.size() - group);
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            bits = bits << 6 | static_cast<std::uint32_t>(k < n ? sextets[group + k] : 0);
        }
        for (std::size_t k = 0; k + 1 < n; ++k) {
            decoding.bytes.push_back(static_cast<std::uint8_t>(bits >> (16 - 8 * k)));
        }
    }
    return decoding;
}

// One call; what it gives is checked against what the call promises.
Bytes decodeChunk(ufw::Base64Decoder& decoder, const std::uint8_t* text, std::size_t length)
{
    const std::vector<std::uint8_t> decoded = decoder.decode({ text, length });
    if (decoded.size() > ufw::Base64Decoder::decodedCapacity(length)) {
        std::abort();
    }
    return Bytes(decoded.begin(), decoded.end());
}

// The decoder's state after `decoding`'s characters: the characters of the open
// group, and the high bits of the byte they began.
void checkState(const ufw::Base64Decoder& decoder, const ReferenceDecoding& decoding)
{
    const ufw::Base64Decoder::State& state = decoder.state();
    const auto step = static_cast<std::int32_t>(decoding.characters % 4);
    if (state.step != step) {
        std::abort();
    }
    static constexpr int kShiftForStep[] = { 0, 2, 4, 6 };
    if (step != 0 && state.result != static_cast<std::uint8_t>(decoding.lastSextet << kShiftForStep[step])) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        ufw::setLogSink([](std::string_view) {});
        return true;
    }();
    (void)quiet;
    if (size < 1) {
        return 0;
    }
    const std::size_t splitCount = std::min<std::size_t>(data[0] % 32, size - 1);
    const std::uint8_t* lengths = data + 1;
    const std::uint8_t* text = data + 1 + splitCount;
    const std::size_t textLength = size - 1 - splitCount;

    const ReferenceDecoding expected = referenceDecode(text, textLength);

    ufw::Base64Decoder whole;
    if (decodeChunk(whole, text, textLength) != expected.bytes) {
        std::abort();
    }
    checkState(whole, expected);

    ufw::Base64Decoder chunked;
    Bytes joined;
    std::size_t offset = 0;
    for (std::size_t k = 0; k <= splitCount; ++k) {
        const std::size_t length
            = k < splitCount ? std::min<std::size_t>(lengths[k], textLength - offset) : textLength - offset;
        const Bytes piece = decodeChunk(chunked, text + offset, length);
        offset += length;
        // Exactly the bytes completed by this chunk's characters, no more, no fewer.
        const ReferenceDecoding sofar = referenceDecode(text, offset);
        if (joined.size() + piece.size() != sofar.bytes.size()
            || !std::equal(
                piece.begin(), piece.end(), sofar.bytes.begin() + static_cast<std::ptrdiff_t>(joined.size()))) {
            std::abort();
        }
        joined.insert(joined.end(), piece.begin(), piece.end());
        checkState(chunked, sofar);
    }
    if (joined != expected.bytes) {
        std::abort();
    }
    return 0;
}

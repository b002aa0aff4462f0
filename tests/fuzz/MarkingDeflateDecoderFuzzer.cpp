// libFuzzer target: the marking deflate decoder against zlib over arbitrary
// raw deflate data. zlib decodes with a window, the marking decoder without
// it; once the marks are filled in from that window, both must reach the same
// verdict, the same block boundaries and the same bytes, whatever the start
// bit, the seam between two stretches of input and the output room per call
// (all chosen by the first bytes).

#include "MarkingDeflateDecoder.h"
#include "RawInflateStream.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

namespace {

using ufw::detail::InputStretch;
using ufw::detail::MarkingDeflateDecoder;
using ufw::detail::RawInflateStream;

constexpr std::size_t kWindow = MarkingDeflateDecoder::kWindowSize;
constexpr std::size_t kMostOutput = 1 << 20;

enum class Outcome { ended, failed, inputEnded, tooLong };

struct Decoded {
    Outcome outcome = Outcome::inputEnded;
    std::vector<std::uint64_t> boundaries;
    std::vector<std::uint8_t> bytes; // up to the last boundary
};

Decoded byZlib(std::span<const std::uint8_t> stream, std::uint64_t startBit, std::span<const std::uint8_t> window)
{
    Decoded decoded;
    RawInflateStream zlib;
    if (!zlib.restart(static_cast<unsigned>(startBit % 8), stream[startBit / 8], window)) {
        std::abort();
    }
    std::size_t cursor = startBit / 8 + (startBit % 8 != 0 ? 1 : 0);
    std::vector<std::uint8_t> room(1 << 16);
    std::vector<std::uint8_t> pending;
    for (;;) {
        const RawInflateStream::Step step = zlib.step(stream.subspan(cursor), room);
        cursor += step.consumed;
        pending.insert(pending.end(), room.begin(), room.begin() + static_cast<std::ptrdiff_t>(step.produced));
        if (decoded.bytes.size() + pending.size() > kMostOutput) {
            decoded.outcome = Outcome::tooLong;
            return decoded;
        }
        const std::uint64_t reached = cursor * 8 - step.heldBits;
        switch (step.outcome) {
        case RawInflateStream::Step::Outcome::failed:
            decoded.outcome = Outcome::failed;
            return decoded;
        case RawInflateStream::Step::Outcome::streamEnded:
        case RawInflateStream::Step::Outcome::blockEnded:
            if (decoded.boundaries.empty() || reached > decoded.boundaries.back()) {
                decoded.boundaries.push_back(reached);
            }
            decoded.bytes.insert(decoded.bytes.end(), pending.begin(), pending.end());
            pending.clear();
            if (step.outcome == RawInflateStream::Step::Outcome::streamEnded) {
                decoded.outcome = Outcome::ended;
                return decoded;
            }
            break;
        case RawInflateStream::Step::Outcome::progressed:
            if (step.consumed == 0 && step.produced == 0) {
                return decoded;
            }
            break;
        }
    }
}

Decoded byMarkingDecoder(std::span<const std::uint8_t> stream, std::uint64_t startBit,
    std::span<const std::uint8_t> window, std::size_t seam, std::size_t roomStep)
{
    Decoded decoded;
    std::vector<InputStretch> stretches;
    if (seam > 0 && seam < stream.size()) {
        stretches.push_back({ 0, stream.first(seam) });
        stretches.push_back({ seam, stream.subspan(seam) });
    } else {
        stretches.push_back({ 0, stream });
    }
    // Exactly as large as the room: the sanitizer sees any write past it.
    const std::size_t capacity = kMostOutput + 1;
    const auto bytes = std::make_unique<std::uint8_t[]>(capacity);
    const auto marks = std::make_unique<std::uint8_t[]>(capacity);
    MarkingDeflateDecoder decoder(stretches);
    if (!decoder.restart(startBit, bytes.get(), marks.get())) {
        std::abort();
    }
    std::size_t boundarySize = 0;
    std::size_t step = roomStep;
    for (;;) {
        const std::size_t roomEnd = std::min(capacity, decoder.size() + step);
        const std::size_t before = decoder.size();
        const MarkingDeflateDecoder::Halt halt = decoder.decode(roomEnd);
        if (decoder.size() > roomEnd || decoder.plainFrom() > decoder.size()) {
            std::abort();
        }
        if (halt == MarkingDeflateDecoder::Halt::roomFull) {
            if (roomEnd == capacity) {
                decoded.outcome = Outcome::tooLong;
                return decoded;
            }
            // A symbol longer than the room: more room next time.
            step = decoder.size() == before ? 2 * step : roomStep;
            continue;
        }
        if (halt == MarkingDeflateDecoder::Halt::failed) {
            decoded.outcome = Outcome::failed;
            break;
        }
        if (halt == MarkingDeflateDecoder::Halt::inputEnded) {
            decoded.outcome = Outcome::inputEnded;
            break;
        }
        decoded.boundaries.push_back(decoder.bit());
        boundarySize = decoder.size();
        if (boundarySize > kMostOutput) {
            decoded.outcome = Outcome::tooLong;
            return decoded;
        }
        if (halt == MarkingDeflateDecoder::Halt::lastBlockEnded) {
            decoded.outcome = Outcome::ended;
            break;
        }
    }
    for (std::size_t i = 0; i < std::min(decoder.plainFrom(), boundarySize); ++i) {
        if (marks[i] > kWindow >> 8) {
            std::abort();
        }
        if (marks[i] != 0) {
            bytes[i] = window[static_cast<std::size_t>(marks[i] - 1) << 8 | bytes[i]];
        }
    }
    decoded.bytes.assign(bytes.get(), bytes.get() + boundarySize);
    return decoded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4) {
        return 0;
    }
    const std::span<const std::uint8_t> stream(data + 3, size - 3);
    const std::uint64_t startBit = (data[0] % 8) + 8 * (data[1] % std::min<std::size_t>(stream.size(), 16));
    if (startBit / 8 >= stream.size()) {
        return 0;
    }
    const std::size_t seam = data[1] / 16 * stream.size() / 16;
    const std::size_t roomStep = (data[2] & 0x80) != 0 ? kMostOutput + 1 : 1 + data[2] * 5;
    // A window whose bytes differ from their neighbours', so a wrong mark shows.
    std::vector<std::uint8_t> window(kWindow);
    for (std::size_t i = 0; i < kWindow; ++i) {
        window[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8) * 7 + data[0]);
    }
    const Decoded expected = byZlib(stream, startBit, window);
    const Decoded actual = byMarkingDecoder(stream, startBit, window, seam, roomStep);
    if (expected.outcome == Outcome::tooLong || actual.outcome == Outcome::tooLong) {
        return 0;
    }
    if (expected.outcome != actual.outcome || expected.boundaries != actual.boundaries
        || expected.bytes != actual.bytes) {
        std::abort();
    }
    return 0;
}

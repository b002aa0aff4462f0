// libFuzzer target: the parallel gzip decoder against zlib's sequential one
// over arbitrary bytes. Both must reach the same verdict, and where the stream
// is sound the same bytes, whatever the chunk size, the number of workers and
// the cutting of input and output and the output budget (all chosen by the
// first byte).

#include "Inflater.h"
#include "ParallelInflater.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

struct Outcome {
    bool valid = false;
    std::vector<std::uint8_t> bytes;
};

Outcome inflateAll(
    ufw::Inflater& inflater, std::span<const std::uint8_t> stream, std::size_t pieceSize, std::size_t roomSize)
{
    Outcome outcome;
    std::vector<std::uint8_t> room(roomSize);
    const auto call = [&](std::span<const std::uint8_t> input, ufw::Inflater::Progress& progress) {
        if (!inflater.inflate(input, room, progress)) {
            return false;
        }
        if (progress.consumed > input.size() || progress.produced > room.size()) {
            std::abort();
        }
        outcome.bytes.insert(outcome.bytes.end(), room.begin(), room.begin() + static_cast<long>(progress.produced));
        return true;
    };
    std::size_t offset = 0;
    while (offset < stream.size()) {
        std::span<const std::uint8_t> input = stream.subspan(offset, std::min(pieceSize, stream.size() - offset));
        while (!input.empty()) {
            ufw::Inflater::Progress progress;
            if (!call(input, progress)) {
                return outcome;
            }
            if (progress.consumed == 0 && progress.produced == 0) {
                return outcome; // stuck: the gzip stage calls this damage
            }
            input = input.subspan(progress.consumed);
            offset += progress.consumed;
        }
    }
    for (;;) {
        ufw::Inflater::Progress progress;
        if (!call({}, progress)) {
            return outcome;
        }
        if (progress.produced == 0) {
            break;
        }
    }
    outcome.valid = inflater.isAtEndOfStream();
    return outcome;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::uint8_t choice = data[0];
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    ufw::ParallelInflaterLayout layout;
    layout.workerCount = 1 + choice % 4;
    layout.chunkSize = std::size_t { 512 } << (choice / 4 % 4); // 512 B to 4 KiB: many chunks
    layout.maximumChunkOutput = std::size_t { 4096 } << (choice / 16 % 4);
    layout.sequentialLead = (choice & 0x80) != 0 ? layout.chunkSize : 0;
    // A tight budget: pieces cut short, zlib on to the next one, the rest in order.
    layout.outputBudget = (choice & 0x40) != 0 ? 2 * layout.maximumChunkOutput : 0;
    const std::size_t pieceSize = 1 + (static_cast<std::size_t>(choice) * 37) % 3000;
    const std::size_t roomSize = 1 + (static_cast<std::size_t>(choice) * 101) % 70000;

    auto zlib = ufw::makeZlibInflater();
    auto parallel = ufw::makeParallelInflater(layout);
    if (!zlib || !parallel) {
        std::abort();
    }
    const Outcome expected = inflateAll(*zlib, stream, 4096, 65536);
    const Outcome actual = inflateAll(*parallel, stream, pieceSize, roomSize);
    if (actual.valid != expected.valid || (expected.valid && actual.bytes != expected.bytes)) {
        std::abort();
    }
    return 0;
}

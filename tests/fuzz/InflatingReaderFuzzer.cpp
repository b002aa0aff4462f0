// libFuzzer target: the gzip stage alone over arbitrary bytes, in pieces whose
// sizes the input picks. Whatever it is fed, it must end in one of its outcomes
// without reading out of bounds, and never produce more than was promised.

#include "Inflater.h"
#include "InflatingReader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    const std::size_t pieceSize = 1 + data[0] % 64;
    const std::uint8_t* input = data + 1;
    const std::size_t inputSize = size - 1;
    std::size_t offset = 0;
    ufw::ReadInBlock readInBlock = [&](ufw::ReadInPiece& piece) {
        const std::size_t n = std::min(pieceSize, inputSize - offset);
        piece = ufw::ReadInPiece::copyOf({ input + offset, n });
        offset += n;
        return true;
    };
    ufw::InflatingReader reader(readInBlock, ufw::makeZlibInflater(), 1 + data[0] % 4096);
    std::uint64_t total = 0;
    for (;;) {
        const ufw::InflatingReader::Result result = reader.read();
        if (result.outcome != ufw::InflatingReader::Outcome::data) {
            break;
        }
        if (result.bytes.empty()) {
            std::abort(); // data always means at least one byte
        }
        total += result.bytes.size();
        // Touch every byte handed out.
        volatile std::uint8_t sink = 0;
        for (std::uint8_t b : result.bytes) {
            sink = sink ^ b;
        }
    }
    if (total != reader.bytesProduced()) {
        std::abort();
    }
    return 0;
}

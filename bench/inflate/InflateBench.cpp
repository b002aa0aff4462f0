// Times the inflate stage alone on a gzip file held in memory: ISA-L on one
// thread (the yardstick), zlib, and the parallel decoder at several worker
// counts, in alternating rounds. Prints one Markdown row per decoder: median
// and range of the wall time, output throughput, and the ratio of the median to
// ISA-L's. Not a test: the numbers depend on the machine and its load.
//
//   ufw-inflate-bench [-r ROUNDS] [-w 1,4,8] [-c CHUNK_KIB] [-l LEAD_KIB] [-m BUDGET_MIB] [-a MARKED_PIECES] FILE.gz
//   ufw-inflate-bench -1 isal|zlib|parallel:N [...] FILE.gz    (one decoding, for timing from outside)
#include "Inflater.h"
#include "IsalInflater.h"
#include "ParallelInflater.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One table row. make builds a fresh inflater for each decoding, so no round starts with state
// left by an earlier one; seconds gathers the counted rounds.
struct Decoder {
    std::string name;
    std::function<std::unique_ptr<ufw::Inflater>()> make;
    std::vector<double> seconds;
};

// Decodes the whole of `input`; the output goes to a reused buffer. -1 on a failure.
double timeOnce(ufw::Inflater& inflater, const std::vector<std::uint8_t>& input, std::uint64_t& produced)
{
    constexpr std::size_t kOutputRoom = 1 << 20;
    constexpr std::size_t kInputPiece = 128 * 1024; // as the reading stage hands it over
    // Allocated and zero-filled before the clock starts, so neither cost is part of the measured
    // time. The caller has also built the inflater by then.
    std::vector<std::uint8_t> out(kOutputRoom);
    produced = 0;
    const auto started = std::chrono::steady_clock::now();
    std::size_t at = 0;
    for (;;) {
        // n drops to 0 once the input is used up. If each piece is consumed whole, 300000 bytes go
        // in as 131072, 131072 and 37856, followed by empty pieces.
        const std::size_t n = std::min(kInputPiece, input.size() - at);
        ufw::Inflater::Progress progress;
        if (!inflater.inflate({ input.data() + at, n }, out, progress)) {
            std::fprintf(stderr, "decoding failed: %s\n", inflater.errorText().c_str());
            return -1;
        }
        // Advances by what was consumed rather than by n: bytes the decoder left over are offered
        // again at the start of the next piece.
        at += progress.consumed;
        produced += progress.produced;
        // Running out of input is not enough to stop, because a decoder may still hold output.
        // Only an empty piece that also yields nothing ends the loop.
        if (n == 0 && progress.produced == 0) {
            break;
        }
    }
    // The loop also ends when the input stops in the middle of a stream; this check keeps a
    // truncated file from counting as a timing.
    if (!inflater.isAtEndOfStream()) {
        std::fprintf(stderr, "stream did not end\n");
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

std::vector<unsigned> parseList(const std::string& text)
{
    std::vector<unsigned> values;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        values.push_back(static_cast<unsigned>(std::stoul(item)));
    }
    return values;
}

// The largest values of leadKib and inOrderAfter mean "not given", which leaves 0 usable as a real
// setting. For chunkKib, 0 itself means "not given".
struct Options {
    unsigned rounds = 5;
    std::vector<unsigned> workerCounts { 1, 4, 8 };
    std::size_t chunkKib = 0;
    std::size_t leadKib = SIZE_MAX;
    std::size_t budgetMib = 0;
    unsigned inOrderAfter = UINT_MAX;
    std::string once;
    std::string path;
};

// A flag is recognised only when another word follows it. Any other word becomes the path, and a
// later one replaces an earlier one.
Options parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valued = i + 1 < argc;
        if (arg == "-r" && valued) {
            options.rounds = static_cast<unsigned>(std::stoul(argv[++i]));
        } else if (arg == "-w" && valued) {
            options.workerCounts = parseList(argv[++i]);
        } else if (arg == "-c" && valued) {
            options.chunkKib = std::stoul(argv[++i]);
        } else if (arg == "-1" && valued) {
            options.once = argv[++i];
        } else if (arg == "-l" && valued) {
            options.leadKib = std::stoul(argv[++i]);
        } else if (arg == "-a" && valued) {
            options.inOrderAfter = static_cast<unsigned>(std::stoul(argv[++i]));
        } else if (arg == "-m" && valued) {
            options.budgetMib = std::stoul(argv[++i]);
        } else {
            options.path = arg;
        }
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    const Options options = parseOptions(argc, argv);
    unsigned rounds = options.rounds;
    std::vector<unsigned> workerCounts = options.workerCounts;
    const std::size_t chunkKib = options.chunkKib;
    const std::size_t leadKib = options.leadKib;
    const std::size_t budgetMib = options.budgetMib;
    const unsigned inOrderAfter = options.inOrderAfter;
    const std::string& once = options.once;
    const std::string& path = options.path;
    if (path.empty()) {
        std::fprintf(stderr,
            "usage: %s [-r ROUNDS] [-w 1,4,8] [-c CHUNK_KIB] [-l LEAD_KIB] [-m BUDGET_MIB] [-a MARKED_PIECES] "
            "FILE.gz\n",
            argv[0]);
        return 2;
    }
    // Opened at its end, so that tellg() gives the size for the buffer; the position then goes
    // back to 0 for the read.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> input(file ? static_cast<std::size_t>(file.tellg()) : 0);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(input.data()), static_cast<std::streamsize>(input.size()));
    if (input.empty() || !file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 2;
    }

    // The prefix is 9 characters long, so "parallel:4" leaves "4". The list shrinks to that one
    // count, which puts the wanted decoder at index 2.
    if (once.rfind("parallel:", 0) == 0) {
        workerCounts = { static_cast<unsigned>(std::stoul(once.substr(9))) };
    }
    // The order matters: the front entry is the yardstick of the ratios, and the single-decoding
    // mode picks entries by index.
    std::vector<Decoder> decoders;
    decoders.push_back({ "ISA-L, one thread", [] { return ufw::makeIsalInflater(); }, {} });
    decoders.push_back({ "zlib, one thread", [] { return ufw::makeZlibInflater(); }, {} });
    for (const unsigned workers : workerCounts) {
        decoders.push_back({ "parallel, " + std::to_string(workers) + " workers",
            [workers, chunkKib, leadKib, budgetMib, inOrderAfter] {
                ufw::ParallelInflaterLayout layout = ufw::defaultParallelInflaterLayout();
                layout.workerCount = workers;
                if (chunkKib != 0) {
                    layout.chunkSize = chunkKib * 1024;
                }
                if (leadKib != SIZE_MAX) {
                    layout.sequentialLead = leadKib * 1024;
                }
                // Set even without -m, so the default layout's budget is then replaced by 0,
                // unlike the other settings, which keep their defaults.
                layout.outputBudget = budgetMib << 20;
                if (inOrderAfter != UINT_MAX) {
                    layout.inOrderAfterMarkedPieces = inOrderAfter;
                }
                return ufw::makeParallelInflater(layout);
            },
            {} });
    }

    std::uint64_t outputSize = 0;
    if (!once.empty()) {
        const std::size_t k = once == "isal" ? 0 : once == "zlib" ? 1 : 2;
        std::unique_ptr<ufw::Inflater> inflater = decoders.at(k).make();
        // Prints no time, since the caller measures the process; the exit status alone tells
        // whether the decoding succeeded.
        return inflater && timeOnce(*inflater, input, outputSize) >= 0 ? 0 : 1;
    }
    for (unsigned round = 0; round <= rounds; ++round) { // round 0 warms up, uncounted
        for (std::size_t k = 0; k < decoders.size(); ++k) {
            // Even rounds go forwards and odd ones backwards, so that a slow drift of the machine
            // does not always hit the same decoder. With five decoders, round 1 starts at index 4.
            Decoder& decoder = decoders[round % 2 == 0 ? k : decoders.size() - 1 - k];
            std::unique_ptr<ufw::Inflater> inflater = decoder.make();
            if (!inflater) {
                std::fprintf(stderr, "%s: not available\n", decoder.name.c_str());
                return 1;
            }
            const double seconds = timeOnce(*inflater, input, outputSize);
            if (seconds < 0) {
                return 1;
            }
            if (round > 0) {
                decoder.seconds.push_back(seconds);
            }
        }
    }

    // Takes a copy, so sorting leaves the decoder's own list alone. Five values give index 2, the
    // middle one; four also give index 2, the upper of the two middle ones.
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    const double yardstick = median(decoders.front().seconds);
    // Linux reports ru_maxrss in KiB, hence the division by 1024 below. The peak spans all
    // decoders and includes the input held in memory.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s: %zu bytes of gzip, %llu bytes out; %u rounds; peak RSS of the whole run %.1f MiB\n\n",
        path.c_str(), input.size(), static_cast<unsigned long long>(outputSize), rounds,
        static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::printf("| decoder | median (s) | min–max (s) | output GB/s | ratio to ISA-L one thread |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const Decoder& decoder : decoders) {
        const double m = median(decoder.seconds);
        // Throughput counts decompressed bytes in units of 1e9: 3000000000 bytes in 1.5 s print as
        // 2.00. A ratio below 1 means faster than the yardstick.
        std::printf("| %s | %.3f | %.3f–%.3f | %.2f | %.2f |\n", decoder.name.c_str(), m,
            *std::min_element(decoder.seconds.begin(), decoder.seconds.end()),
            *std::max_element(decoder.seconds.begin(), decoder.seconds.end()),
            static_cast<double>(outputSize) / m / 1e9, m / yardstick);
    }
    return 0;
}

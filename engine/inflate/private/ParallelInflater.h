#pragma once

#include "Inflater.h"

#include <cstddef>
#include <memory>

namespace ufw {

class ThreadBudget;

// How the parallel decoder splits its work.
struct ParallelInflaterLayout {
    unsigned workerCount = 0; // threads that decode ahead
    std::size_t chunkSize = 0; // compressed bytes per piece of work
    std::size_t maximumChunkOutput = 0; // decoded bytes one piece may hold back
    // Compressed bytes decoded in order on the calling thread before the
    // workers start, with output as prompt as a sequential decoder's: a short
    // stream behaves as it would there (where it stops on a cancellation, how
    // far it is read before damage shows).
    std::size_t sequentialLead = 0;
    // Where the workers' threads come from (null: the process's budget). The
    // decoder takes what it gets, up to workerCount, when the first piece is
    // ready; with none, everything is decoded in order on the calling thread.
    ThreadBudget* threadBudget = nullptr;
};

// The layout extractions use: workers by the number of cores (0 when there are
// too few to gain anything), 1 MiB pieces, the first 4 MiB in order.
[[nodiscard]] ParallelInflaterLayout defaultParallelInflaterLayout();

// A gzip decoder that splits each member into pieces and decodes them on
// worker threads at once: a piece starts at a deflate block found by search and
// is decoded without the 32 KiB before it, whose bytes are filled in once the
// piece before is done. Pieces whose start turns out wrong, and everything a
// piece cannot decode on its own, are decoded in order on the calling thread,
// so the result and the verdict are those of a plain zlib decoder; CRC-32 and
// length are checked for every member. It takes input ahead of its output (up
// to a few pieces per worker) and gives everything out on a call with empty
// input. Null when the layout has no workers or zlib cannot set up.
[[nodiscard]] std::unique_ptr<Inflater> makeParallelInflater(const ParallelInflaterLayout& layout);

} // namespace ufw

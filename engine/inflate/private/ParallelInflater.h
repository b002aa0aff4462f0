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
    // Fewer workers than this from the budget: everything is decoded in order
    // instead. A piece that copies from its unknown window costs a worker two
    // to three times ISA-L's time, so one or two workers lose to ISA-L alone.
    unsigned fewestWorkers = 1;
    // Decoded bytes and their marks all pieces in flight may hold together (0:
    // three quarters of maximumChunkOutput per worker and two more).
    std::size_t outputBudget = 0;
    // After this many pieces in a row marked almost to their end (copies from
    // their unknown window all the way, as in text), the rest of the member is
    // decoded in order with ISA-L (0: never). Such a piece costs its worker
    // five to six times ISA-L's time; but with the tails of the other pieces
    // decoded by ISA-L, going in order lost on both the mixed and the text
    // set with eight workers (see bench/README.md), so by default it never does.
    unsigned inOrderAfterMarkedPieces = 0;
};

// The layout extractions use: workers by the number of cores (0 when there are
// too few to gain anything), 1 MiB pieces, the first 4 MiB in order, never in
// order for pieces marked to their end.
[[nodiscard]] ParallelInflaterLayout defaultParallelInflaterLayout();

// A gzip decoder that splits each member into pieces and decodes them on
// worker threads at once: a piece starts at a deflate block found by search and
// is decoded without the 32 KiB before it, each byte copied from that unknown
// window marked with its place there, until its last 32 KiB copy nothing from
// that window; from the next block boundary on, ISA-L decodes the rest of the
// piece up to the next piece's start (the piece holding a member's first block
// goes that way whole). Once the piece before is known, its last 32 KiB give
// the window, and the marks are filled in on a worker too, ahead of the
// output. Pieces whose start turns out wrong, and the rest of a piece cut
// short by its limits, are decoded in order on the calling thread (the rest of
// the member with ISA-L, where pieces keep running out of room), so the result
// and the verdict are those of a plain zlib decoder; CRC-32 and length are
// checked for every member. It takes input ahead of its output (up to a few
// pieces per worker) and gives everything out on a call with empty input. Null
// when the layout has no workers or zlib cannot set up.
[[nodiscard]] std::unique_ptr<Inflater> makeParallelInflater(const ParallelInflaterLayout& layout);

} // namespace ufw

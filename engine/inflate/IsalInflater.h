#pragma once

#include "Inflater.h"

#include <memory>

namespace ufw {

class ThreadBudget;

// The ISA-L implementation (igzip), about twice as fast as zlib. Null when the
// build has no ISA-L.
[[nodiscard]] std::unique_ptr<Inflater> makeIsalInflater();

// The implementation extractions use. With several writers (`writerCount` >
// 1) and the cores for it, the parallel decoder, its workers from
// `threadBudget` (null: the process's); else ISA-L when the build has it, else
// zlib. A single writer keeps the sequential decoder: its memory stays
// small and its timing as it was. In the environment (for the benchmark),
// UFW_ENGINE_PARALLEL_INFLATE=0 or 1 turns the parallel decoder off or on
// whatever the writers, and UFW_ENGINE_INFLATER=zlib picks zlib over ISA-L.
[[nodiscard]] std::unique_ptr<Inflater> makePreferredInflater(
    unsigned writerCount = 1, ThreadBudget* threadBudget = nullptr);

} // namespace ufw

#pragma once

#include "Inflater.h"

#include <memory>

namespace ufw {

// The ISA-L implementation (igzip), about twice as fast as zlib. Null when the
// build has no ISA-L.
[[nodiscard]] std::unique_ptr<Inflater> makeIsalInflater();

// The implementation extractions use: ISA-L when the build has it, else zlib.
// UFW_ENGINE_INFLATER=zlib in the environment picks zlib (for the benchmark).
[[nodiscard]] std::unique_ptr<Inflater> makePreferredInflater();

} // namespace ufw

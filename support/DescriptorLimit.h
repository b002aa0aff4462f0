#pragma once

#include <cstddef>

namespace ufw {

// File descriptors this process may still open: its RLIMIT_NOFILE less those
// open now. SIZE_MAX when there is no limit or it cannot be told.
[[nodiscard]] std::size_t descriptorsLeft();

} // namespace ufw

#pragma once

#include <cstdint>
#include <functional>

namespace ufw {

// Progress callback: one percentage from 0 to 100, called on the job's thread
// with a strictly increasing series. May be empty.
using PercentageBlock = std::function<void(std::int32_t percentage)>;

} // namespace ufw

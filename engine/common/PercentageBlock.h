#pragma once

#include <cstdint>
#include <functional>

namespace ufw {

// Progress callback: one percentage from 0 to 100, called on the job's thread
// with a strictly increasing series. May be empty.
using PercentageBlock = std::function<void(std::int32_t percentage)>;

// Progress of a source whose size is unknown (a pipe): the bytes read so far,
// called on the job's thread with a growing series.
using BytesReadBlock = std::function<void(std::uint64_t bytesRead)>;

} // namespace ufw

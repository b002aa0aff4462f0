#pragma once

// Settings that make the fuzz targets' runs cheaper without leaving out any
// code: call before anything reads the environment. Values already in the
// environment win.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace ufw::fuzz {

// Every run makes, writes and removes files and folders (the job also syncs
// its journal); in memory that costs a fraction of what it costs on a disk.
// Only where there is room for the largest archives a 64 KiB input can unpack
// to: running out of space midway would be a different run, not a finding.
inline void preferMemoryBackedTemporaryFolder()
{
    constexpr std::uintmax_t kRoomNeeded = std::uintmax_t { 1 } << 30;
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space("/dev/shm", error);
    if (std::getenv("TMPDIR") == nullptr && !error && space.available >= kRoomNeeded
        && ::access("/dev/shm", W_OK | X_OK) == 0) {
        ::setenv("TMPDIR", "/dev/shm", 0);
    }
}

// A small ring of small slots for the gzip stage: inputs of a few KiB then cross
// slot boundaries and wrap around the ring, as big archives do with the default
// layout, and no run pays for setting up a ring of 16 MiB.
inline void preferSmallInflationRing()
{
    ::setenv("UFW_ENGINE_RING_SLOT_KIB", "4", 0);
    ::setenv("UFW_ENGINE_RING_SLOTS", "3", 0);
}

} // namespace ufw::fuzz

#pragma once

#include <cstdint>

namespace ufw {

// Icon states shared by the controller and both icon drivers.
enum class StatusItemState : std::int32_t {
    Normal = 0,
    Done = 1,
    Error = 2,
    AwaitingPassword = 3,
    InProgress = 4,
};

} // namespace ufw

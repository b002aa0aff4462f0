#pragma once

#include "StatusItemState.h"

#include <utility>

namespace ufw::test {

// Whether the status item takes a drag in each state: not while it awaits a
// password or works.
inline constexpr std::pair<StatusItemState, bool> kDragTakenInState[] = {
    { StatusItemState::Normal, true },
    { StatusItemState::Done, true },
    { StatusItemState::Error, true },
    { StatusItemState::AwaitingPassword, false },
    { StatusItemState::InProgress, false },
};

} // namespace ufw::test

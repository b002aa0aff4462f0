#pragma once

namespace ufw {

// Holds back painting of every top-level window while it lives, so that the
// changes made meanwhile reach the screen together. Nests.
class ScreenUpdatesDisabled {
public:
    ScreenUpdatesDisabled();
    ~ScreenUpdatesDisabled();
    ScreenUpdatesDisabled(const ScreenUpdatesDisabled&) = delete;
    ScreenUpdatesDisabled& operator=(const ScreenUpdatesDisabled&) = delete;
};

} // namespace ufw

#pragma once

#include <optional>
#include <string>

namespace ufw {

// The window that has the focus, and handing the focus back to it: the stand-in
// for the previously active application. On X11 the identifier is the window in
// the root's _NET_ACTIVE_WINDOW; activation is a _NET_ACTIVE_WINDOW request to the
// window manager. Elsewhere (Wayland) the platform offers no way: nothing is
// remembered, and nothing happens.
[[nodiscard]] std::optional<std::string> activeWindowIdentifier();
void activateWindowWithIdentifier(const std::string& identifier);

} // namespace ufw

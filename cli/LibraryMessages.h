#pragma once

namespace ufw::cli {

// Sends the messages that Qt and GLib print on their own (warnings about the
// environment, for instance) to the diagnostic log, so that they show with
// --verbose only and never add lines to a failure report. Idempotent.
void routeLibraryMessagesToLog();

} // namespace ufw::cli

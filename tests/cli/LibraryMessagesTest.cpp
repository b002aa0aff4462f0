/*
 * Checks that warnings from Qt, and warnings and messages from GLib, reach the program's log
 * exactly once each, even after the routing has been set up twice.
 */
#include "LibraryMessages.h"

#include "LogCapture.h"

#include <QtGlobal>

#include <glib.h>

#include <gtest/gtest.h>

namespace ufw::cli {
namespace {

TEST(LibraryMessages, qtAndGLibWarningsBecomeDiagnosticLines)
{
    routeLibraryMessagesToLog();
    routeLibraryMessagesToLog(); // a second call changes nothing
    test::LogCapture capture;
    qWarning("qt says %d", 1);
    g_warning("glib says %d", 2);
    g_message("glib informs %d", 3);
    EXPECT_EQ(capture.count("qt says 1"), 1u);
    EXPECT_EQ(capture.count("glib says 2"), 1u);
    EXPECT_EQ(capture.count("glib informs 3"), 1u);
}

} // namespace
} // namespace ufw::cli

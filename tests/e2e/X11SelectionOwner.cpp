// x11-selection-owner NAME: prints the window that owns the X selection NAME
// (0x0 when nobody does). The end-to-end tests wait for trays with it.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fputs("usage: x11-selection-owner NAME\n", stderr);
        return 2;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        std::fputs("x11-selection-owner: no X server\n", stderr);
        xcb_disconnect(connection);
        return 1;
    }
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(argv[1])), argv[1]), nullptr);
    xcb_window_t owner = XCB_WINDOW_NONE;
    if (atom != nullptr) {
        xcb_get_selection_owner_reply_t* reply
            = xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        if (reply != nullptr) {
            owner = reply->owner;
        }
        std::free(reply);
    }
    std::free(atom);
    std::printf("0x%x\n", owner);
    xcb_disconnect(connection);
    return 0;
}

#include "ActiveWindow.h"

#include <QGuiApplication>

#ifdef UFW_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace ufw {

#ifdef UFW_HAVE_XCB
namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

xcb_connection_t* x11Connection()
{
    auto* application = qGuiApp;
    if (application == nullptr) {
        return nullptr;
    }
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

xcb_window_t rootWindow(xcb_connection_t* connection)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const auto screen = xcb_setup_roots_iterator(setup);
    return screen.rem > 0 ? screen.data->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

} // namespace

std::optional<std::string> activeWindowIdentifier()
{
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        return std::nullopt;
    }
    const xcb_atom_t activeWindow = atom(connection, "_NET_ACTIVE_WINDOW");
    const xcb_window_t root = rootWindow(connection);
    if (activeWindow == XCB_ATOM_NONE || root == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    const auto cookie = xcb_get_property(connection, 0, root, activeWindow, XCB_ATOM_WINDOW, 0, 1);
    std::unique_ptr<xcb_get_property_reply_t, FreeDeleter> reply(xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(reply.get()) < 4) {
        return std::nullopt;
    }
    xcb_window_t window = XCB_WINDOW_NONE;
    std::memcpy(&window, xcb_get_property_value(reply.get()), sizeof window);
    if (window == XCB_WINDOW_NONE) {
        return std::nullopt;
    }
    return std::to_string(window);
}

void activateWindowWithIdentifier(const std::string& identifier)
{
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr || identifier.empty()) {
        return;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(identifier.c_str(), &end, 10);
    if (end == nullptr || *end != '\0' || value == 0) {
        return;
    }
    const xcb_atom_t activeWindow = atom(connection, "_NET_ACTIVE_WINDOW");
    const xcb_window_t root = rootWindow(connection);
    if (activeWindow == XCB_ATOM_NONE || root == XCB_WINDOW_NONE) {
        return;
    }
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = static_cast<xcb_window_t>(value);
    event.type = activeWindow;
    event.data.data32[0] = 2; // source: a pager, so the window manager does not refuse it
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
        reinterpret_cast<const char*>(&event));
    xcb_flush(connection);
}

#else

std::optional<std::string> activeWindowIdentifier()
{
    return std::nullopt;
}

void activateWindowWithIdentifier(const std::string&)
{ }

#endif

} // namespace ufw

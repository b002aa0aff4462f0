#include "TrayHostWatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>

#ifdef UFW_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#endif

namespace ufw {

namespace {
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
} // namespace

bool TrayHostWatcher::statusNotifierHostPresent()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) {
        return false;
    }
    if (!bus.interface()->isServiceRegistered(kWatcherService).value()) {
        return false;
    }
    QDBusInterface properties(kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    properties.setTimeout(500);
    const QDBusReply<QDBusVariant> reply
        = properties.call(QStringLiteral("Get"), kWatcherService, QStringLiteral("IsStatusNotifierHostRegistered"));
    return reply.isValid() && reply.value().variant().toBool();
}

namespace {

#ifdef UFW_HAVE_XCB
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

xcb_window_t selectionOwner(xcb_connection_t* connection, const char* selection)
{
    const xcb_atom_t atom = internAtom(connection, selection);
    if (atom == XCB_ATOM_NONE) {
        return XCB_WINDOW_NONE;
    }
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom), nullptr), &std::free);
    return owner ? owner->owner : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 == nullptr ? nullptr : x11->connection();
}

bool x11SelectionOwned(const char* selection)
{
    xcb_connection_t* connection = x11Connection();
    return connection != nullptr && selectionOwner(connection, selection) != XCB_WINDOW_NONE;
}
#endif

} // namespace

bool TrayHostWatcher::x11CompositorRunning()
{
#ifdef UFW_HAVE_XCB
    return x11SelectionOwned("_NET_WM_CM_S0");
#else
    return false;
#endif
}

std::optional<QRect> TrayHostWatcher::x11GlobalGeometry(WId window)
{
#ifdef UFW_HAVE_XCB
    auto* x11 = qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr || window == 0) {
        return std::nullopt;
    }
    xcb_connection_t* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window);
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr), &std::free);
    if (!geometry) {
        return std::nullopt;
    }
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
        xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, id, geometry->root, 0, 0), nullptr),
        &std::free);
    if (!origin) {
        return std::nullopt;
    }
    const qreal ratio = qGuiApp->devicePixelRatio() > 0 ? qGuiApp->devicePixelRatio() : 1.0;
    return QRect(static_cast<int>(origin->dst_x / ratio), static_cast<int>(origin->dst_y / ratio),
        static_cast<int>(geometry->width / ratio), static_cast<int>(geometry->height / ratio));
#else
    (void)window;
    return std::nullopt;
#endif
}

std::optional<QRect> TrayHostWatcher::x11TopLevelGeometry(WId window)
{
#ifdef UFW_HAVE_XCB
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr || window == 0) {
        return std::nullopt;
    }
    auto current = static_cast<xcb_window_t>(window);
    for (int depth = 0; depth < 32; ++depth) {
        const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr), &std::free);
        if (!tree) {
            return std::nullopt;
        }
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE) {
            return x11GlobalGeometry(current);
        }
        current = tree->parent;
    }
    return std::nullopt;
#else
    (void)window;
    return std::nullopt;
#endif
}

std::optional<QColor> TrayHostWatcher::x11TrayForegroundColor()
{
#ifdef UFW_HAVE_XCB
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        return std::nullopt;
    }
    const xcb_window_t tray = selectionOwner(connection, "_NET_SYSTEM_TRAY_S0");
    const xcb_atom_t colors = internAtom(connection, "_NET_SYSTEM_TRAY_COLORS");
    if (tray == XCB_WINDOW_NONE || colors == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, tray, colors, XCB_ATOM_CARDINAL, 0, 12), nullptr),
        &std::free);
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 12) {
        return std::nullopt;
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()));
    return QColor::fromRgba64(
        static_cast<quint16>(values[0]), static_cast<quint16>(values[1]), static_cast<quint16>(values[2]));
#else
    return std::nullopt;
#endif
}

bool TrayHostWatcher::xembedTrayPresent()
{
#ifdef UFW_HAVE_XCB
    return x11SelectionOwned("_NET_SYSTEM_TRAY_S0");
#else
    return false;
#endif
}

TrayHostWatcher::Host TrayHostWatcher::currentHost()
{
    if (statusNotifierHostPresent()) {
        return Host::StatusNotifier;
    }
    if (xembedTrayPresent()) {
        return Host::XEmbed;
    }
    return Host::None;
}

} // namespace ufw

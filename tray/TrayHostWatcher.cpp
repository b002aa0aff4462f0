/*
 * Answers questions about the desktop by asking the session bus and, where XCB is built in, the X
 * server over the connection Qt already holds. Nothing is kept between calls: the answers come
 * from blocking round trips and describe the moment of asking. The X11 functions share small
 * helpers that turn a name into an atom, an atom into a selection owner or a property into a list
 * of values. Where there is no X11 connection they give false, 0 or an empty result, so callers
 * need no platform check of their own. Rectangles leave here in Qt's logical pixels, and the
 * colour sampling converts them back to device pixels.
 */
#include "TrayHostWatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>

#ifdef UFW_HAVE_XCB
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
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
    // Asking the bus itself first avoids a call to a watcher that is not there.
    if (!bus.interface()->isServiceRegistered(kWatcherService).value()) {
        return false;
    }
    QDBusInterface properties(kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    // The call below blocks its thread, which may be the GUI thread, so a watcher that hangs may
    // hold it for half a second at most rather than for the much longer D-Bus default.
    properties.setTimeout(500);
    const QDBusReply<QDBusVariant> reply
        = properties.call(QStringLiteral("Get"), kWatcherService, QStringLiteral("IsStatusNotifierHostRegistered"));
    // A watcher without a host has nobody to draw the icon, so its presence alone is not enough.
    // An error or a timeout also counts as no host.
    return reply.isValid() && reply.value().variant().toBool();
}

namespace {

#ifdef UFW_HAVE_XCB
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    // XCB hands over replies allocated with malloc, so the pointer must release them with free.
    // The 0 (only_if_exists) lets the server create an unknown atom, so XCB_ATOM_NONE here means
    // that the request failed.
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
    // A failed request looks the same as a selection without an owner.
    return owner ? owner->owner : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

// Null without an application object or when Qt runs on a platform other than X11. The connection
// belongs to Qt: callers borrow it and must not close it.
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
    // The suffix S0 stands for X screen 0, the screen this asks about.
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
    // The geometry reply gives a position relative to the parent window, which for an embedded
    // icon is a foreign one. Translating the window's own corner (0, 0) to the root gives the
    // place on the screen, so just the width and height are taken from the first reply.
    const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
        xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, id, geometry->root, 0, 0), nullptr),
        &std::free);
    if (!origin) {
        return std::nullopt;
    }
    // X11 counts device pixels and Qt logical ones. At a ratio of 2, a 48 by 48 window at (3000,
    // 0) becomes 24 by 24 at (1500, 0); the casts drop fractions.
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
    // Climbs one parent at a time, with a round trip for each. The bound keeps the walk finite
    // even if windows are reparented meanwhile; after 32 levels without reaching the top there is
    // no answer.
    for (int depth = 0; depth < 32; ++depth) {
        const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr), &std::free);
        if (!tree) {
            return std::nullopt;
        }
        // A parent equal to the root means that the current window is top-level. The root itself
        // has no parent, so passing it in yields its own geometry.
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

std::optional<QColor> TrayHostWatcher::x11WindowBackground(const QRect& window)
{
#ifdef UFW_HAVE_XCB
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr || window.isEmpty()) {
        return std::nullopt;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    // The samples below are decoded byte by byte in little-endian order; with the other order red
    // and blue would be read from the wrong places, so there is no answer instead.
    if (screen == nullptr || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        return std::nullopt;
    }
    // Read from the root window, in device pixels: what is on the screen there.
    const qreal ratio = qGuiApp->devicePixelRatio() > 0 ? qGuiApp->devicePixelRatio() : 1.0;
    // Undoes the division in x11GlobalGeometry, since the server is asked in device pixels.
    const int left = static_cast<int>(window.x() * ratio);
    const int top = static_cast<int>(window.y() * ratio);
    const int width = static_cast<int>(window.width() * ratio);
    const int height = static_cast<int>(window.height() * ratio);
    std::vector<QColor> samples;
    // Five points towards the left end, a little inside the edges to miss a border. For a 1200 by
    // 40 panel at (0, 0) and a ratio of 1 they are (2, 2), (2, 37), (200, 20), (300, 2) and (2,
    // 20).
    for (const QPoint at :
        { QPoint(left + 2, top + 2), QPoint(left + 2, top + height - 3), QPoint(left + width / 6, top + height / 2),
            QPoint(left + width / 4, top + 2), QPoint(left + 2, top + height / 2) }) {
        const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(connection,
                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<std::int16_t>(at.x()),
                    static_cast<std::int16_t>(at.y()), 1, 1, ~0U),
                nullptr),
            &std::free);
        // A point that cannot be read, such as one off the screen, is skipped and the others still
        // count. The length check covers the bytes indexed below.
        if (!image || (image->depth != 24 && image->depth != 32) || xcb_get_image_data_length(image.get()) < 4) {
            continue;
        }
        const std::uint8_t* pixel = xcb_get_image_data(image.get());
        // The bytes lie in the order blue, green, red, and QColor takes red first.
        samples.emplace_back(pixel[2], pixel[1], pixel[0]);
    }
    if (samples.empty()) {
        return std::nullopt;
    }
    // The median by lightness is a colour really seen on the screen, where an average could be a
    // mixture that appears nowhere. Of five samples the third is taken; of four, index 2 is the
    // lighter of the middle two.
    std::sort(
        samples.begin(), samples.end(), [](const QColor& a, const QColor& b) { return a.lightness() < b.lightness(); });
    return samples[samples.size() / 2];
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
    // The first entry is three 32-bit values, hence 12 bytes. The request allows for 12 values,
    // but a shorter property will do as long as that entry is complete.
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 12) {
        return std::nullopt;
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(property.get()));
    // Each channel is 16 bits wide inside a 32-bit value, so 65535 is full intensity. fromRgba64
    // takes that range directly, without scaling to 8 bits.
    return QColor::fromRgba64(
        static_cast<quint16>(values[0]), static_cast<quint16>(values[1]), static_cast<quint16>(values[2]));
#else
    return std::nullopt;
#endif
}

#ifdef UFW_HAVE_XCB
namespace {

// A property of 32-bit values (CARDINAL, ATOM, WINDOW), at most `count` of them.
std::vector<std::uint32_t> x11Values(
    xcb_connection_t* connection, xcb_window_t window, const char* name, xcb_atom_t type, std::uint32_t count)
{
    const xcb_atom_t property = internAtom(connection, name);
    if (property == XCB_ATOM_NONE) {
        return {};
    }
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, count), nullptr),
        &std::free);
    // A missing property comes back with format 0. One of another type than asked for comes back
    // without a value, so both end as an empty list.
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes, four to a value. The values are copied into the vector because the
    // reply's memory is freed on return.
    const int length = xcb_get_property_value_length(reply.get()) / 4;
    return { values, values + std::max(length, 0) };
}

std::vector<xcb_window_t> x11TopLevelWindows(xcb_connection_t* connection, xcb_window_t root)
{
    std::vector<std::uint32_t> clients = x11Values(connection, root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW, 4096);
    // An empty client list is treated like a missing one and falls through to the root's children.
    if (!clients.empty()) {
        return { clients.begin(), clients.end() };
    }
    // No window manager: the panels are among the root's children.
    const std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
    if (!tree) {
        return {};
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return { children, children + xcb_query_tree_children_length(tree.get()) };
}

} // namespace
#endif

std::vector<QRect> TrayHostWatcher::x11DockPanels()
{
#ifdef UFW_HAVE_XCB
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        return {};
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t dock = internAtom(connection, "_NET_WM_WINDOW_TYPE_DOCK");
    if (screen == nullptr || dock == XCB_ATOM_NONE) {
        return {};
    }
    struct Panel {
        QRect geometry;
        std::uint64_t reserved = 0;
    };
    std::vector<Panel> panels;
    for (const xcb_window_t window : x11TopLevelWindows(connection, screen->root)) {
        const std::vector<std::uint32_t> types
            = x11Values(connection, window, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, 16);
        // A window may list several types in order of preference; dock counts at any place in the
        // list.
        if (std::find(types.begin(), types.end(), dock) == types.end()) {
            continue;
        }
        const auto geometry = x11GlobalGeometry(window);
        if (!geometry || geometry->isEmpty()) {
            continue;
        }
        std::vector<std::uint32_t> strut
            = x11Values(connection, window, "_NET_WM_STRUT_PARTIAL", XCB_ATOM_CARDINAL, 12);
        // Both properties begin with the widths reserved at the left, right, top and bottom, so
        // the older one can stand in when the partial one is missing or too short.
        if (strut.size() < 4) {
            strut = x11Values(connection, window, "_NET_WM_STRUT", XCB_ATOM_CARDINAL, 4);
        }
        std::uint64_t reserved = 0;
        for (std::size_t i = 0; i < std::min<std::size_t>(strut.size(), 4); ++i) {
            reserved += strut[i];
        }
        // Weighs the reserved thickness by the panel's longer side, giving roughly the area taken.
        // A 1920 by 40 panel reserving 40 scores 76800 and goes before a 60 by 1080 one reserving
        // 60, which scores 64800.
        panels.push_back(
            { *geometry, reserved * static_cast<std::uint64_t>(std::max(geometry->width(), geometry->height())) });
    }
    // Panels that reserve nothing score 0 and come last; the stable sort keeps equal ones in the
    // order the windows were listed.
    std::stable_sort(
        panels.begin(), panels.end(), [](const Panel& a, const Panel& b) { return a.reserved > b.reserved; });
    std::vector<QRect> result;
    result.reserve(panels.size());
    for (const Panel& panel : panels) {
        result.push_back(panel.geometry);
    }
    return result;
#else
    return {};
#endif
}

quint32 TrayHostWatcher::xembedTrayOwner()
{
#ifdef UFW_HAVE_XCB
    xcb_connection_t* connection = x11Connection();
    // 0 also covers a missing connection and a failed request, so a caller cannot tell these from
    // a tray that is gone.
    return connection != nullptr ? selectionOwner(connection, "_NET_SYSTEM_TRAY_S0") : 0;
#else
    return 0;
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
    // The D-Bus host is asked first and wins on a desktop that offers both.
    if (statusNotifierHostPresent()) {
        return Host::StatusNotifier;
    }
    if (xembedTrayPresent()) {
        return Host::XEmbed;
    }
    return Host::None;
}

} // namespace ufw

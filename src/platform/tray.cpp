/*
 * Shows one tray icon by exporting an object on D-Bus and announcing it to the desktop's watcher.
 * add_icon fills a tray_icon_t, starts its thread and waits for a promise that carries
 * tray_start's outcome; the thread then runs a GLib main loop in which property reads and clicks
 * arrive. tray_stop ends that loop and joins the thread, which releases its own connection on the
 * way out. The icon in place is held in tray_current, guarded by tray_lock.
 */
#include "platform/tray.h"

#include <gio/gio.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/image.h"
#include "platform/text.h"
#include "platform/window.h"

namespace platform::tray {

namespace {

constexpr char item_path[] = "/StatusNotifierItem";
constexpr char watcher_name[] = "org.kde.StatusNotifierWatcher";
constexpr char watcher_path[] = "/StatusNotifierWatcher";

// What GDBus checks incoming calls against: a property or method not declared here is refused
// before it reaches the functions below. A name added here needs its branch in tray_get_property
// or tray_method_call.
constexpr char item_introspection[] =
    "<node><interface name='org.kde.StatusNotifierItem'>"
    "<property name='Category' type='s' access='read'/>"
    "<property name='Id' type='s' access='read'/>"
    "<property name='Title' type='s' access='read'/>"
    "<property name='Status' type='s' access='read'/>"
    "<property name='IconName' type='s' access='read'/>"
    "<property name='IconPixmap' type='a(iiay)' access='read'/>"
    "<property name='ToolTip' type='(sa(iiay)ss)' access='read'/>"
    "<property name='ItemIsMenu' type='b' access='read'/>"
    "<method name='Activate'><arg name='x' type='i' direction='in'/><arg name='y' type='i' direction='in'/></method>"
    "<method name='SecondaryActivate'><arg name='x' type='i' direction='in'/>"
    "<arg name='y' type='i' direction='in'/></method>"
    "<method name='ContextMenu'><arg name='x' type='i' direction='in'/>"
    "<arg name='y' type='i' direction='in'/></method>"
    "<method name='Scroll'><arg name='delta' type='i' direction='in'/>"
    "<arg name='orientation' type='s' direction='in'/></method>"
    "</interface></node>";

// Declared early because the destructor calls it.
struct tray_icon_t;
void tray_stop(tray_icon_t& icon);

// One shown icon: its connection and the thread that serves it. One still
// shown at exit stops its thread as it goes.
struct tray_icon_t {
    tray_icon_t() = default;
    // The address is given to GDBus as user data and to the thread, so an icon stays where it was
    // made.
    tray_icon_t(const tray_icon_t&) = delete;
    tray_icon_t& operator=(const tray_icon_t&) = delete;
    ~tray_icon_t() { tray_stop(*this); }

    // These three are set before the thread starts and left alone afterwards, so the thread reads
    // them without a lock.
    std::string tip;
    std::shared_ptr<const image::picture_t> picture;
    click_t click;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    // Connection, node and registration are filled by tray_start and cleared by tray_release, both
    // on the icon's thread.
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint registration = 0;
    // Written by the thread before it fulfils the promise, hence complete by the time add_icon
    // makes the icon current.
    std::string bus_name;
    std::thread thread;
};

std::mutex& tray_lock() {
    static std::mutex lock;
    return lock;
}
std::unique_ptr<tray_icon_t>& tray_current() {
    static std::unique_ptr<tray_icon_t> icon;
    return icon;
}

// The picture as the item's pixmap: width, height and ARGB32 in network
// byte order.
GVariant* tray_pixmaps(const tray_icon_t& icon) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    const image::picture_t* p = icon.picture.get();
    // A missing picture, another format or too few bytes leaves the list empty, which is still a
    // proper value of the declared type.
    if (p && p->format == gpu::fmt::a8r8g8b8 && p->width && p->height && p->pixels.size() >= p->pitch * p->height) {
        GVariantBuilder bytes;
        g_variant_builder_init(&bytes, G_VARIANT_TYPE("ay"));
        for (std::uint32_t y = 0; y < p->height; ++y) {
            const std::uint8_t* row = p->pixels.data() + y * p->pitch;
            for (std::uint32_t x = 0; x < p->width; ++x) {
                const std::uint8_t* px = row + x * 4;  // B, G, R, A in memory
                // Opaque red lies in memory as 00 00 FF FF and goes out as FF FF 00 00. Only width
                // pixels of each row are sent, so padding within the pitch stays behind.
                for (const std::uint8_t b : {px[3], px[2], px[1], px[0]}) g_variant_builder_add(&bytes, "y", b);
            }
        }
        g_variant_builder_add(&list, "(iiay)", static_cast<gint32>(p->width), static_cast<gint32>(p->height), &bytes);
    }
    return g_variant_builder_end(&list);
}

GVariant* tray_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                            gpointer data) {
    const auto& icon = *static_cast<const tray_icon_t*>(data);
    const std::string_view n(name);
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string("halvorine");
    if (n == "Title") return g_variant_new_string(icon.tip.c_str());
    if (n == "Status") return g_variant_new_string("Active");
    if (n == "IconName") return g_variant_new_string("");
    if (n == "IconPixmap") return tray_pixmaps(icon);
    if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (n == "ToolTip") {
        GVariant* pixmaps = tray_pixmaps(icon);
        // The @ puts in the finished pixmap value as it is. The fields are icon name, pixmaps,
        // title and text.
        return g_variant_new("(s@a(iiay)ss)", "", pixmaps, icon.tip.c_str(), "");
    }
    return nullptr;
}

void tray_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer data) {
    const auto& icon = *static_cast<const tray_icon_t*>(data);
    const std::string_view m(method);
    // The callback runs here, on the icon's thread, before the reply goes out: a slow one keeps
    // the desktop's call waiting.
    if (icon.click) {
        if (m == "Activate" || m == "SecondaryActivate") icon.click(window::wm::lbuttonup);
        else if (m == "ContextMenu") icon.click(window::wm::rbuttonup);
    }
    // Each call is answered, Scroll and the case without a callback included, or the caller would
    // wait for its timeout. This also gives up the invocation, which must not be used afterwards.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

const GDBusInterfaceVTable tray_vtable = {tray_method_call, tray_get_property, nullptr, {}};

// Takes over the error and frees it; a null one gives "failed" as the reason.
std::string tray_error_text(const char* what, GError* error) {
    std::string text = std::string(what) + ": " + (error ? error->message : "failed");
    if (error) g_error_free(error);
    return text;
}

// On the icon's thread: connects, exports the item, takes its name and
// registers it with the watcher. Empty on success, else the reason.
std::string tray_start(tray_icon_t& icon, const options_t& options) {
    GError* error = nullptr;
    // Each early return below leaves the icon partly filled; tray_release checks each piece, so no
    // cleanup is needed here.
    std::string address = options.bus_address;
    if (address.empty()) {
        gchar* session = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!session) return tray_error_text("No session bus", error);
        address = session;
        g_free(session);
    }
    // A private connection, not the process's shared one, so closing it in tray_release disturbs
    // no other user of the bus.
    icon.connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!icon.connection) return tray_error_text("The bus cannot be reached", error);
    // Losing the bus must cost the icon, not the process.
    g_dbus_connection_set_exit_on_close(icon.connection, FALSE);
    icon.node = g_dbus_node_info_new_for_xml(item_introspection, &error);
    if (!icon.node) return tray_error_text("The item's interface", error);
    // Exported before the name is taken and the watcher told, since the watcher may read the
    // properties at once. The callbacks go to the thread's default context, so they are served
    // when its loop runs.
    icon.registration = g_dbus_connection_register_object(icon.connection, item_path, icon.node->interfaces[0],
                                                          &tray_vtable, &icon, nullptr, &error);
    if (icon.registration == 0) return tray_error_text("The item cannot be exported", error);
    // Process 4242 asks for org.kde.StatusNotifierItem-4242-1; the last number can be fixed
    // because a process has one icon.
    icon.bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    GVariant* owned = g_dbus_connection_call_sync(
        icon.connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", icon.bus_name.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, options.timeout_ms, nullptr, &error);
    if (!owned) return tray_error_text("The item's name cannot be had", error);
    guint32 reply = 0;
    g_variant_get(owned, "(u)", &reply);
    g_variant_unref(owned);
    // By the D-Bus specification 1 means the name is now ours and 4 that it was already.
    if (reply != 1 && reply != 4) return "The item's name belongs to another program";
    // Without auto-start an absent watcher is an error straight away.
    GVariant* registered = g_dbus_connection_call_sync(
        icon.connection, watcher_name, watcher_path, watcher_name, "RegisterStatusNotifierItem",
        g_variant_new("(s)", icon.bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, options.timeout_ms,
        nullptr, &error);
    if (!registered) return tray_error_text("No tray watcher answers", error);
    g_variant_unref(registered);
    return {};
}

// Copes with a start that failed at any step. The object is unregistered while its connection is
// still there, and closing the connection gives back the bus name.
void tray_release(tray_icon_t& icon) {
    if (icon.connection) {
        if (icon.registration) g_dbus_connection_unregister_object(icon.connection, icon.registration);
        (void)g_dbus_connection_close_sync(icon.connection, nullptr, nullptr);
        g_object_unref(icon.connection);
    }
    if (icon.node) g_dbus_node_info_unref(icon.node);
    icon.registration = 0;
    icon.connection = nullptr;
    icon.node = nullptr;
}

// Stops the icon's thread; the thread lets go of the connection itself.
void tray_stop(tray_icon_t& icon) {
    // Must not run on the icon's own thread, so a click callback may not remove the icon: the
    // thread would join itself.
    if (icon.thread.joinable()) {
        // The thread owns the context from the moment it is pushed as default, so the quit is
        // queued there and not run here. A stop that comes before the loop has started therefore
        // still ends it.
        g_main_context_invoke(
            icon.context,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            icon.loop);
        icon.thread.join();
    }
    // Only after the join, as the thread uses both to its end.
    if (icon.loop) g_main_loop_unref(icon.loop);
    if (icon.context) g_main_context_unref(icon.context);
    icon.loop = nullptr;
    icon.context = nullptr;
}

}  // namespace

bool add_icon(std::u16string_view tip, std::shared_ptr<const image::picture_t> picture, click_t click,
              const options_t& options, std::string* why) {
    remove_icon();
    auto icon = std::make_unique<tray_icon_t>();
    icon->tip = text::utf16_to_utf8(tip);
    icon->picture = std::move(picture);
    icon->click = std::move(click);
    icon->context = g_main_context_new();
    icon->loop = g_main_loop_new(icon->context, FALSE);
    std::promise<std::string> started;
    std::future<std::string> result = started.get_future();
    tray_icon_t* raw = icon.get();
    // The options are copied because the thread goes by its own copy; the promise is borrowed, and
    // add_icon waits for its value.
    icon->thread = std::thread([raw, options, &started] {
        // Has to come before tray_start, which binds the exported object to the thread's default
        // context.
        g_main_context_push_thread_default(raw->context);
        std::string failure = tray_start(*raw, options);
        const bool ok = failure.empty();
        started.set_value(std::move(failure));
        if (ok) g_main_loop_run(raw->loop);
        tray_release(*raw);
        g_main_context_pop_thread_default(raw->context);
    });
    // Blocks the caller until the icon is registered or has failed; the bus calls within are
    // bounded by timeout_ms each.
    std::string failure = result.get();
    if (!failure.empty()) {
        // The thread is already on its way out; this joins it and drops the loop and context.
        tray_stop(*icon);
        if (why) *why = std::move(failure);
        return false;
    }
    std::lock_guard guard(tray_lock());
    tray_current() = std::move(icon);
    return true;
}

void remove_icon() {
    std::unique_ptr<tray_icon_t> icon;
    {
        // The icon is taken out under the lock but stopped outside it: a callback that asks
        // icon_shown during the join would otherwise wait for a lock that waits for it.
        std::lock_guard guard(tray_lock());
        icon = std::move(tray_current());
    }
    if (icon) tray_stop(*icon);
}

bool icon_shown() {
    std::lock_guard guard(tray_lock());
    return tray_current() != nullptr;
}

std::string item_bus_name() {
    std::lock_guard guard(tray_lock());
    return tray_current() ? tray_current()->bus_name : std::string();
}

}  // namespace platform::tray

/*
 * Runs the tray icon against a real but private D-Bus daemon, with a small status notifier watcher
 * played by the fixture. An icon that is added registers with the watcher, whose thread stores the
 * item's bus name in items_; the test then calls the item back over the bus through call_item, as
 * a desktop would, to read properties and send clicks. items_ is shared between the two threads
 * under lock_. start_watcher must come before add_icon, since without a watcher no icon is shown.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/image.h"
#include "platform/tray.h"
#include "platform/window.h"

namespace {

constexpr char tray_watcher_xml[] =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' direction='in'/></method>"
    "</interface></node>";

// A desktop of the test's own: a private bus, and on it (optionally) a
// watcher that takes every item it is given, served by a thread of its own.
class TrayTest : public ::testing::Test {
protected:
    // The address is kept because the fixture's connections, and the icon's, are opened by address
    // and so never touch the session bus of the machine.
    void SetUp() override {
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
        address_ = g_test_dbus_get_bus_address(bus_);
        ASSERT_FALSE(address_.empty());
    }
    // The order matters: the icon goes while its bus still runs, then the watcher thread is joined
    // so that nothing uses the connection, and the daemon stops last. A test may have removed the
    // icon already.
    void TearDown() override {
        platform::tray::remove_icon();
        stop_watcher();
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }

    // Returns only after the thread has reported through the promise, so add_icon cannot run ahead
    // of the watcher. That wait is also what lets the thread hold ready by reference.
    void start_watcher() {
        context_ = g_main_context_new();
        loop_ = g_main_loop_new(context_, FALSE);
        std::promise<bool> ready;
        std::future<bool> started = ready.get_future();
        thread_ = std::thread([this, &ready] {
            // Must precede the registration below: GDBus delivers an object's method calls to the
            // context that was the thread's default when the object was registered, and loop_ runs
            // this one.
            g_main_context_push_thread_default(context_);
            GError* error = nullptr;
            connection_ = g_dbus_connection_new_for_address_sync(
                address_.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            bool ok = connection_ != nullptr;
            if (ok) {
                node_ = g_dbus_node_info_new_for_xml(tray_watcher_xml, nullptr);
                static const GDBusInterfaceVTable vtable = {
                    [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       GDBusMethodInvocation* invocation, gpointer data) {
                        auto* self = static_cast<TrayTest*>(data);
                        const gchar* service = nullptr;
                        // The & borrows the string from parameters, so it is not freed here;
                        // push_back copies it.
                        g_variant_get(parameters, "(&s)", &service);
                        {
                            std::lock_guard guard(self->lock_);
                            self->items_.push_back({service, g_dbus_method_invocation_get_sender(invocation)});
                        }
                        // The item is stored before the reply goes out, so whoever has the reply
                        // can count on finding it in items_.
                        g_dbus_method_invocation_return_value(invocation, nullptr);
                    },
                    nullptr, nullptr, {}};
                // The object is registered before the name is requested, so a call sent as soon as
                // the name has an owner finds something to answer it.
                ok = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher", node_->interfaces[0],
                                                       &vtable, this, nullptr, nullptr) != 0;
                GVariant* owned = g_dbus_connection_call_sync(
                    connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), nullptr,
                    G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
                ok = ok && owned;
                if (owned) g_variant_unref(owned);
            }
            if (error) g_error_free(error);
            // Calls that arrive between this and the loop's start wait in the context. On failure
            // the loop is skipped and the thread goes straight to its cleanup.
            ready.set_value(ok);
            if (ok) g_main_loop_run(loop_);
            if (connection_) {
                (void)g_dbus_connection_close_sync(connection_, nullptr, nullptr);
                g_object_unref(connection_);
                connection_ = nullptr;
            }
            if (node_) g_dbus_node_info_unref(node_);
            node_ = nullptr;
            g_main_context_pop_thread_default(context_);
        });
        ASSERT_TRUE(started.get()) << "the test's watcher did not start";
    }
    void stop_watcher() {
        if (!thread_.joinable()) return;
        // The watcher thread holds the context, so the quit is queued and runs inside the loop.
        // Calling g_main_loop_quit directly could come before g_main_loop_run, which would then
        // run on and leave the join waiting.
        g_main_context_invoke(
            context_,
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    // A property of the item the watcher was given, as the desktop reads it;
    // null when it cannot be read. The caller unrefs it.
    GVariant* item_property(const char* name) {
        GVariant* reply = call_item("org.freedesktop.DBus.Properties", "Get",
                                    g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        if (!reply) return nullptr;
        GVariant* value = nullptr;
        // Get wraps its result in a variant; unpacking it gives a reference of its own, which
        // outlives the reply.
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }

    // Calls a method of the item the watcher was given, as the desktop does
    // on a click.
    bool click_item(const char* method) {
        GVariant* reply = call_item("org.kde.StatusNotifierItem", method, g_variant_new("(ii)", 10, 20));
        if (reply) g_variant_unref(reply);
        // An error reply and a timeout both arrive as null, so true means that the item itself
        // answered.
        return reply != nullptr;
    }

    // Calls the item registered last, over a fresh connection, and returns the reply for the
    // caller to unref, or null. It takes over a floating parameters value on each path.
    GVariant* call_item(const char* interface, const char* method, GVariant* parameters) {
        // The lock covers only the copy, so the watcher's handler is not held up while the call
        // below waits for up to two seconds.
        std::string sender;
        {
            std::lock_guard guard(lock_);
            if (items_.empty()) {
                // No call will consume the floating value here, so it is sunk and released by
                // hand.
                g_variant_unref(g_variant_ref_sink(parameters));
                return nullptr;
            }
            sender = items_.back().sender;
        }
        GDBusConnection* caller = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!caller) {
            g_variant_unref(g_variant_ref_sink(parameters));
            return nullptr;
        }
        GVariant* reply = g_dbus_connection_call_sync(caller, sender.c_str(), "/StatusNotifierItem", interface, method,
                                                      parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
                                                      nullptr);
        (void)g_dbus_connection_close_sync(caller, nullptr, nullptr);
        g_object_unref(caller);
        return reply;
    }

    // The service is what the item announced, while the sender is the unique name of the
    // connection it called from; calls go to the latter.
    struct item_t {
        std::string service, sender;
    };
    GTestDBus* bus_ = nullptr;
    std::string address_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    // Created and released by the watcher thread, as is node_; the context and the loop belong to
    // the test's side.
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    std::thread thread_;
    std::mutex lock_;
    std::vector<item_t> items_;
};

TEST_F(TrayTest, TheWatcherShowsTheItemAndItsClicksComeBack) {
    start_watcher();
    // The test's thread runs no main loop and is blocked in click_item while the item answers, so
    // the callback comes from another thread.
    std::mutex clicks_lock;
    std::vector<std::uint32_t> clicks;
    auto picture = std::make_shared<platform::image::picture_t>();
    picture->width = picture->height = 2;
    // Two pixels of 4 bytes make a row of 8, and two rows make 16 bytes. The first pixel has four
    // different bytes, so a swapped channel order would show.
    picture->pitch = 8;
    picture->pixels.assign(16, 0x80);
    picture->pixels[0] = 0x11, picture->pixels[1] = 0x22, picture->pixels[2] = 0x33, picture->pixels[3] = 0x44;
    std::string why;
    ASSERT_TRUE(platform::tray::add_icon(
        u"halvorine",
        picture,
        [&](std::uint32_t mouse) {
            std::lock_guard guard(clicks_lock);
            clicks.push_back(mouse);
        },
        {address_, 2000}, &why))
        << why;
    EXPECT_TRUE(platform::tray::icon_shown());
    {
        std::lock_guard guard(lock_);
        ASSERT_EQ(items_.size(), 1u);
        EXPECT_EQ(items_[0].service, platform::tray::item_bus_name());
    }
    // The desktop reads the tip and the picture: 2 by 2, ARGB in network
    // byte order (the picture's bytes are B, G, R, A).
    GVariant* title = item_property("Title");
    ASSERT_TRUE(title);
    EXPECT_STREQ(g_variant_get_string(title, nullptr), "halvorine");
    g_variant_unref(title);
    GVariant* pixmaps = item_property("IconPixmap");
    ASSERT_TRUE(pixmaps);
    ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 2);
    gsize count = 0;
    // The array points into bytes, so it must be compared before the unref below.
    const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &count, 1));
    ASSERT_EQ(count, 16u);
    EXPECT_EQ((std::vector<std::uint8_t>(argb, argb + 4)), (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11}));
    g_variant_unref(bytes);
    g_variant_unref(pixmaps);
    // The call returns once the item answered, so its click was told.
    ASSERT_TRUE(click_item("Activate"));
    ASSERT_TRUE(click_item("ContextMenu"));
    {
        std::lock_guard guard(clicks_lock);
        EXPECT_EQ(clicks, (std::vector<std::uint32_t>{platform::window::wm::lbuttonup,
                                                      platform::window::wm::rbuttonup}));
    }
    platform::tray::remove_icon();
    EXPECT_FALSE(platform::tray::icon_shown());
    // The recorded sender is still in items_, so the call is really sent and fails on the bus.
    EXPECT_FALSE(click_item("Activate")) << "the item is gone from the bus";
}

// The daemon runs but start_watcher is not called, so nobody owns the watcher's name.
TEST_F(TrayTest, WithoutAWatcherNoIconIsShown) {
    std::string why;
    EXPECT_FALSE(platform::tray::add_icon(u"halvorine", nullptr, {}, {address_, 500}, &why));
    EXPECT_NE(why.find("No tray watcher answers"), std::string::npos) << why;
    EXPECT_FALSE(platform::tray::icon_shown());
    // Nor on a bus that cannot be reached.
    EXPECT_FALSE(platform::tray::add_icon(u"halvorine", nullptr, {}, {"unix:path=/nonexistent/bus", 500}, &why));
    EXPECT_FALSE(platform::tray::icon_shown());
}

}  // namespace

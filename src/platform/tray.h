// The notification-area icon over the desktop's StatusNotifierItem service
// (D-Bus, through GDBus): one icon per process, with a tooltip and a
// picture, whose clicks come back as the mouse messages a tray icon sends.
//
// The icon lives on a D-Bus connection of its own, served by a thread of
// its own; the click callback runs on that thread (post a message from it).
// Adding and removing are for the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::image {
struct picture_t;
}

namespace platform::tray {

// A click on the icon: window::wm::lbuttonup for the activation (a left
// click), window::wm::rbuttonup for the context menu (a right click).
using click_t = std::function<void(std::uint32_t mouse_message)>;

struct options_t {
    // The bus to show the icon on; empty: the session bus of the
    // environment (DBUS_SESSION_BUS_ADDRESS).
    std::string bus_address;
    // How long the watcher may take to answer the registration.
    int timeout_ms = 2000;
};

// Shows the icon (a picture of format a8r8g8b8, or null for none) with the
// tip: registers the item on the bus and asks the desktop's watcher
// (org.kde.StatusNotifierWatcher) to show it. False, with nothing left
// behind, when no bus can be had, no watcher answers or the watcher
// refuses, the reason in why. An icon already shown is removed first.
bool add_icon(std::u16string_view tip, std::shared_ptr<const image::picture_t> icon, click_t click,
              const options_t& options = {}, std::string* why = nullptr);
// Removes the icon and closes its connection; nothing when none is shown.
void remove_icon();
bool icon_shown();
// The item's bus name while it is shown (what the watcher was given).
std::string item_bus_name();

}  // namespace platform::tray

// The widget-menu registry: widget menus live both as draw-tree nodes, each
// with its own draw order, and as menus in the toolkit's top-level
// container, which draws them and routes input in its own order. Three
// process-wide structures keep the two in line: the registry of every
// frame with its menu, the top-level stack that remembers which widget was
// brought forward last, and the synchronisation that reorders the
// toolkit's side after the draw side changed. Entries are never removed
// when a menu dies; they expire and go at the next synchronisation or push.
// Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>

#include "olib/update_v2.h"
#include "ui/menu/menu2.h"

namespace orvik::widget::Menu {

template <typename T>
class base_frame_t;

// The band of draw orders of the top menu layers: a widget menu whose own
// draw order lies in it is renumbered from the band's start, oldest first.
inline constexpr std::int32_t top_band_first = 0x7FFF8000;
inline constexpr std::int32_t top_band_size = 0x7FE0;
constexpr bool in_top_band(std::int32_t order) noexcept {
    return order >= top_band_first && order - top_band_first < top_band_size;
}

// The first ordering slot of the synchronisation.
inline constexpr std::int64_t first_slot = -32768;

// Adds the menu to the toolkit's top-level container as a new group, maps
// the menu to the widget and appends a registry entry with the next serial
// (the first is 1); marks the registry changed. Nothing when either is null.
void register_menu(const std::shared_ptr<menu2::CMenu2>& menu, const std::shared_ptr<draw::node_t>& widget);

// Brings the widget to the front of the top-level stack (null stands for
// the null widget). Unless quiet, a widget already at the front is not
// pushed and the answer is false; the widget is compared as given, so null
// pushed over the null widget counts as a push. Otherwise its other entries
// and the stale ones go, it is pushed at the front (not the null widget
// onto an empty stack) and the answer is true.
bool push_top_level(const std::shared_ptr<menu2::CBaseWidget>& widget, bool quiet);

// Pushes the widget (quiet = sync_now); marks the registry changed when it
// was pushed or sync_now is set, and with sync_now synchronises at once.
// Answers whether the widget is a toolkit menu.
bool notify_menu_changed(const std::shared_ptr<menu2::CBaseWidget>& widget, bool sync_now);

// The first live, active and visible widget from the front of the stack;
// stale entries met on the way go. None (null, empty) when the null widget
// or the end comes first.
struct top_level_t {
    menu2::CBaseWidget* widget = nullptr;
    std::shared_ptr<menu2::CBaseWidget> reference;
};
top_level_t current_top_level();

// The front entry of the top-level stack, whatever its state (the null
// widget too); stale entries before it go. Null when the stack is empty.
std::shared_ptr<menu2::CBaseWidget> front_top_level();

// Brings the toolkit's container in line with the draw orders: runs when
// the registry changed or the draw order counter moved, and not while a
// system menu or message box is open. Top-band widget menus get consecutive
// orders by registration. In the container, the widget menus' groups go
// behind every other group, each side keeping its stacking; inside a group
// active and shown widgets come first, and the current top-level widget
// first of all. A pending focus request goes to the first shown, active
// menu counting from the back group.
void synchronise();

// The widget that owns a registered menu, or empty.
std::shared_ptr<draw::node_t> widget_of(const menu2::CMenu2* menu);

// Every base menu built, in construction order; expired entries stay until
// a user skips them. add_widget_menu throws std::length_error("list too
// long") when the list is full.
std::list<std::weak_ptr<base_frame_t<void>>>& widget_menus();
void add_widget_menu(std::weak_ptr<base_frame_t<void>> menu);

// For tests: the registry's size and changed flag, and a fresh start.
std::size_t registry_size();
bool registry_changed();
std::size_t top_level_stack_size();
void reset_menu_registry_for_testing();

}  // namespace orvik::widget::Menu

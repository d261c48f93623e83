/*
 * Lays menus without text or frame over rectangles of a page and publishes the entry under the
 * cursor as the highlighted one. Entries live in a table keyed by id and a menu cell carries just
 * that id, so a callback goes from cell to id to entry to the observables. Menus are made through
 * a layout context, whose build token keeps their callbacks silent while the page is put together.
 * Destroying the context schedules the release of the token and of its input block for the next
 * step. Entries own their menus, while the menus reach the table through weak pointers.
 */
#include "ui/screens/help_entries.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "olib/rounding.h"
#include "olib/runner.h"
#include "olib/shell_services.h"
#include "ui/bridge.h"
#include "ui/menu/base_menu.h"
#include "ui/menu/menu2.h"
#include "ui/menu/menu_registry.h"

namespace orvik::UI {

namespace {

// The highlighted-entry kinds the entries publish.
constexpr HOT_KIND hot_kind_help_item = static_cast<HOT_KIND>(8);
constexpr HOT_KIND hot_kind_help_skill = static_cast<HOT_KIND>(9);
constexpr HOT_KIND hot_kind_help_ability = static_cast<HOT_KIND>(10);

constexpr std::size_t initial_buckets = 8;

// Scales a design coordinate into low .. high, rounding half to even: 385 of 1280 on an axis from
// 0 to 1920 is 577.5 and becomes 578. An axis without extent maps every value to low.
float map_axis(std::int32_t low, std::int32_t high, float value, float design) {
    if (low == high) return static_cast<float>(low);
    return Battle::round_half_even(static_cast<float>(low) + static_cast<float>(high - low) * value / design);
}

// What the three callbacks of one help menu share: only the help order is
// held; the entries, the menu and the build token are looked up.
struct help_menu_handler_t {
    std::shared_ptr<help_order_t> help_order;
    HELP_RIGHT group;
    std::weak_ptr<helps_t> helps;
    std::weak_ptr<menu2::CMenu2> menu;
    std::weak_ptr<std::int32_t> build_token;

    void operator()(menu2::CMenu2& target, const menu2::Grid& position) const {
        // The page is still being built: it says nothing yet.
        if (!build_token.expired()) return;
        // An empty menu fails this test at row 0, so nothing is looked up or recorded.
        if (position.row < static_cast<std::int32_t>(target.GetAddressedColumnCellCount())) {
            target.MarkDirty(menu2::menu_dirty::cell_fetched);
            const menu2::CMenu2Item* item = target.GetCell(position);
            // A cell without an integer payload is looked up as id 0; when the table has no such
            // entry, nothing is published.
            const std::int32_t* key = item ? item->user_data.get_if<std::int32_t>() : nullptr;
            if (const std::shared_ptr<helps_t> entries = helps.lock()) {
                const help_t* entry = entries->find(static_cast<HELP_ID>(key ? *key : 0));
                if (entry && entries->observables()) entry->publish(*entries->observables());
            }
            // Keeps the most recently entered group first, and erasing before the push keeps it
            // from appearing twice: 3, 5, 2 becomes 2, 3, 5 when group 2 is entered. Group 0,
            // which single-entry menus use, is not recorded.
            if (group != 0 && help_order) {
                std::erase(*help_order, group);
                help_order->push_front(group);
            }
        }
        // Runs even when the row held no cell; the build token alone suppresses it.
        if (const std::shared_ptr<menu2::CMenu2> live = menu.lock())
            (void)widget::Menu::notify_menu_changed(live, false);
    }
};

// A help item: no text, the entry's key as its integer payload.
void add_help_item(menu2::CMenu2& menu, HELP_ID id) {
    menu2::CMenu2Item item;
    item.user_data = Any::any_t(static_cast<std::int32_t>(id));
    menu.GetAddressedCells().push_back(std::move(item));
    // The cell went straight into the vector, so the menu has to be told that its cells changed.
    menu.MarkDirty(menu2::menu_dirty::cells_changed);
}

// A display switch written as the toolkit's setters would: only a change
// marks the switch's bits.
void clear_switch(menu2::CMenu2& menu, bool menu2::CMenu2::*field, std::int32_t bits) {
    if (!(menu.*field)) return;
    menu.*field = false;
    menu.MarkDirty(bits);
}

}  // namespace

// Each axis is scaled on its own and shifted by the viewport's origin: with a viewport from 240 to
// 1680, x = 320 lands on 240 + 1440 * 320 / 1280 = 600.
screen_point_t design_to_screen(float x, float y) {
    const game_viewport_t& box = ::GameViewportRect;
    return screen_point_t{map_axis(box.left, box.right, x, 1280.0f), map_axis(box.top, box.bottom, y, 720.0f)};
}

// --- entries -----------------------------------------------------------------

help_t::~help_t() = default;

// Drops the active flag but keeps the menu; an entry that was never opened has no menu and is left
// alone.
void help_t::deactivate() {
    if (menu && menu->active) menu->active = false;
}

// Both corners are converted before the size is taken, so rectangles that share an edge in the
// design still share it after rounding. The single row fills the whole height.
std::shared_ptr<menu2::CMenu2> help_t::open_menu(help_layout_t& context) {
    const screen_point_t top_left = design_to_screen(rect.left, rect.top);
    const screen_point_t bottom_right = design_to_screen(rect.right, rect.bottom);
    const screen_point_t size{bottom_right.x - top_left.x, bottom_right.y - top_left.y};
    menu = make_help_menu(context, top_left, size, size.y, HELP_RIGHT{0});
    if (menu) add_help_item(*menu, id);
    return menu;
}

// Has an empty rectangle and shares the screen's own menu instead of opening one, so finding the
// master id leads to that menu.
master_help_t::master_help_t(std::shared_ptr<menu2::CMenu2> screen_menu) : help_t(master_help_id, {}) {
    menu = std::move(screen_menu);
}

void active_help_t::publish(observables_t& observables) const {
    hot_inf_t record(hot_kind_help_skill);
    record.set_skill(skill);
    observables.publish(record);
}

void item_help_t::publish(observables_t& observables) const {
    hot_inf_t record(hot_kind_help_item);
    record.set_item_index(item_index);
    record.fields[hot_char] = owner;
    observables.publish(record);
}

void ability_help_t::publish(observables_t& observables) const {
    hot_inf_t record(hot_kind_help_ability);
    record.fields[hot_ability] = static_cast<std::int32_t>(ability);
    observables.publish(record);
}

// --- helps_t -----------------------------------------------------------------

helps_t::helps_t(const std::shared_ptr<helps_t>& self, bridge_i& bridge, screen_menu_t* screen_menu)
    : bridge_(std::shared_ptr<bridge_i>(bridge.weak_from_this())), observables_(bridge_->observables().get()) {
    // Help menus take a weak pointer to this table for their callbacks, so it must know its owner
    // before a menu is made.
    set_weak_this(self);
    entries_.max_load_factor(1.0f);
    entries_.rehash(initial_buckets);
    if (screen_menu) {
        // The screen's menu must already be owned by a shared pointer, otherwise this conversion
        // throws. The cast after it is unchecked.
        const std::shared_ptr<menu2::CWidget> widget(screen_menu->menu().weak_from_this());
        std::shared_ptr<menu2::CMenu2> menu = std::static_pointer_cast<menu2::CMenu2>(widget);
        (void)insert(std::make_unique<master_help_t>(std::move(menu)));
    }
}

helps_t::~helps_t() = default;

// The first entry with an id wins: a duplicate is destroyed and the existing entry returned, so
// callers must go on with the returned pointer. It stays valid until clear() or the table's end,
// since rehashing moves only the owning pointers.
help_t* helps_t::insert(std::unique_ptr<help_t> entry) {
    if (!entry) return nullptr;
    const auto found = entries_.find(entry->id);
    if (found != entries_.end()) return found->second.get();
    // Tested after the duplicate lookup, so a full table still answers for ids it holds.
    if (entries_.size() >= max_entries) throw std::length_error("unordered_map/set too long");
    const HELP_ID id = entry->id;
    return entries_.emplace(id, std::move(entry)).first->second.get();
}

help_t* helps_t::find(HELP_ID id) const {
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : found->second.get();
}

void helps_t::clear() {
    // The entries go after the table is empty: a menu they release may
    // call back into it.
    entries_t gone;
    gone.swap(entries_);
    // The swap also exchanged the bucket settings, so they are set again as in the constructor.
    // The master entry is gone as well and is not put back here.
    entries_.max_load_factor(1.0f);
    entries_.rehash(initial_buckets);
}

// The lists receive borrowed pointers, which must not be used after clear(). Earlier contents are
// dropped, and entries of a kind outside the five are left out.
void helps_t::sorted_by_kind(list_t& masters, list_t& actives, list_t& spares, list_t& items,
                             list_t& abilities) const {
    // The order must follow the help_kind numbers, since kind - 1 is the index below.
    list_t* lists[] = {&masters, &actives, &spares, &items, &abilities};
    for (list_t* list : lists) list->clear();
    for (const auto& [id, entry] : entries_) {
        const std::int32_t kind = kind_of(id);
        if (kind >= help_kind::master && kind <= help_kind::ability) lists[kind - 1]->push_back(entry.get());
    }
    // The hash table has no dependable order, so sorting by id makes the result repeatable.
    for (list_t* list : lists)
        std::sort(list->begin(), list->end(), [](const help_t* a, const help_t* b) {
            return static_cast<std::int32_t>(a->id) < static_cast<std::int32_t>(b->id);
        });
}

// --- help_layout_t -----------------------------------------------------------

help_layout_t::help_layout_t(bridge_i& bridge_, helps_t* helps_, decide_rule_t decide, cancel_rule_t cancel,
                             std::shared_ptr<screen_menu_t> screen_menu_, std::shared_ptr<help_order_t> help_order_)
    : bridge(std::shared_ptr<bridge_i>(bridge_.weak_from_this())),
      helps(helps_),
      observables(bridge->observables().get()),
      decide_rule(std::move(decide)),
      cancel_rule(std::move(cancel)),
      screen_menu(std::move(screen_menu_)),
      help_order(std::move(help_order_)),
      build_token(std::make_shared<std::int32_t>(0)),
      input_block(menu2::CWidgets::GetTopLevel()->BlockOnTopLevel()) {}

// Token and block move into the callback and so outlive this object; the callback uses none of its
// members.
help_layout_t::~help_layout_t() {
    // The page's menus stay mute and the input blocked until the next step:
    // then the front of the top-level stack is brought forward at once, the
    // block goes, and from then on the help menus speak.
    auto finish = [token = std::move(build_token), block = std::move(input_block)]() mutable {
        const std::shared_ptr<menu2::CBaseWidget> front = widget::Menu::front_top_level();
        block.reset();
        (void)widget::Menu::notify_menu_changed(front, true);
        // Released last: a help callback run during the notification above still finds the token
        // alive and stays silent.
        token.reset();
    };
    const auto next = Runner::make_next_frame();
    (void)Runner::then(next, Runner::make_callback(std::move(finish)));
    next->start();
}

// --- menus -------------------------------------------------------------------

std::shared_ptr<menu2::CMenu2> make_help_menu(help_layout_t& context, screen_point_t position, screen_point_t size,
                                              float row_height, HELP_RIGHT group) {
    const float at[2] = {position.x, position.y};
    const float extent[2] = {size.x, size.y};
    // Made in the bottom group, so that it takes no group of its own first.
    auto menu = std::make_shared<menu2::CMenu2>(at, extent, nullptr, true);
    {
        // Covers the choice of the group and the change to the top-level stack; the menu's own
        // settings follow outside the lock.
        std::lock_guard lock(menu2::GetMenuLock());
        menu2::CWidgets* top = menu2::CWidgets::GetTopLevel();
        menu2::CWidget* front = top->Front();
        // The menu joins the group of the screen's menu or, without one, that of the front widget.
        // It is added to the stack separately when there is no front or it is the front itself.
        // Writing the group directly bypasses the stack, which is why it is marked dirty.
        if (context.screen_menu) {
            menu->group = context.screen_menu->menu().group;
            top->MarkDirty();
        } else if (front && front != menu.get()) {
            menu->group = front->group;
            top->MarkDirty();
        } else {
            top->Add(menu.get());
        }
    }
    clear_switch(*menu, &menu2::CMenu2::frame_shown, menu2::menu_dirty::frame | menu2::menu_dirty::placements);
    clear_switch(*menu, &menu2::CMenu2::scroll_bars_enabled, menu2::menu_dirty::placements);
    clear_switch(*menu, &menu2::CMenu2::arrows_enabled,
                 menu2::menu_dirty::up_arrow | menu2::menu_dirty::left_arrow | menu2::menu_dirty::down_arrow |
                     menu2::menu_dirty::right_arrow);
    const float cell[2] = {size.x, row_height};
    menu->SetCellSize(cell);

    // The menu is held weakly because the handler is stored in that menu's callbacks, and a shared
    // pointer would keep it alive forever. Without a table the handler publishes nothing but still
    // updates the help order.
    const help_menu_handler_t handler{context.help_order, group, context.helps ? context.helps->weak_from_this()
                                                                               : std::weak_ptr<helps_t>(),
                                      menu, context.build_token};
    menu->callbacks.cursor_moved = [handler](menu2::CMenu2& m, const menu2::Grid& at_cell) { handler(m, at_cell); };
    // The callback already installed is moved into the closure before the assignment replaces it,
    // and it still runs for both showing and hiding. The handler acts on showing alone.
    menu->callbacks.shown_changed = [handler, before = std::move(menu->callbacks.shown_changed)](menu2::CMenu2& m,
                                                                                                 bool shown) {
        if (shown) handler(m, m.GetSelectedCell());
        if (before) before(m, shown);
    };
    // Becoming active publishes the selected cell again, even though the cursor has not moved;
    // becoming inactive publishes nothing.
    menu->callbacks.active_changed = [handler](menu2::CMenu2& m, bool active) {
        if (active) handler(m, m.GetSelectedCell());
    };
    return menu;
}

// Row i stands for entries[i] and all rows are equally high, so the entries must come from top to
// bottom and be evenly spaced for the rows to lie on them.
std::shared_ptr<menu2::CMenu2> open_group_menu(help_layout_t& context, const std::vector<help_t*>& entries,
                                               HELP_RIGHT group) {
    // The bounding box starts from the first entry, so there has to be one.
    if (entries.empty()) return nullptr;
    widget::rect_t all = entries.front()->rect;
    for (const help_t* entry : entries) {
        all.left = std::min(all.left, entry->rect.left);
        all.top = std::min(all.top, entry->rect.top);
        all.right = std::max(all.right, entry->rect.right);
        all.bottom = std::max(all.bottom, entry->rect.bottom);
    }
    const screen_point_t top_left = design_to_screen(all.left, all.top);
    // The menu reaches ten design pixels past the rightmost entry.
    const screen_point_t bottom_right = design_to_screen(all.right + 10.0f, all.bottom);
    const float n = static_cast<float>(entries.size());
    const float row_height = Battle::round_half_even((bottom_right.y - top_left.y) / n);
    // The height is rebuilt from the rounded row so that exactly n rows fit: 128 pixels for 5
    // entries give 25.6, hence rows of 26 and a height of 130.
    const screen_point_t size{bottom_right.x - top_left.x, n * row_height};
    std::shared_ptr<menu2::CMenu2> menu = make_help_menu(context, top_left, size, row_height, group);
    if (!menu) return nullptr;
    for (help_t* entry : entries) {
        add_help_item(*menu, entry->id);
        // The entries share one menu, so deactivating one of them deactivates the whole group.
        entry->menu = menu;
    }
    return menu;
}

}  // namespace orvik::UI

// Help entries: every element of a status page that has an explanation
// (the page as a whole, each active skill, each carried item, each ability)
// owns an entry with a rectangle in design pixels. The entries are carried
// by small cursor menus of the toolkit laid exactly over their rectangles;
// when the cursor rests on one, the entry publishes its subject as the
// highlighted entry of the observables, and the help panel follows it.
//
// A page's entries live in its helps_t; help_layout_t is the context of
// one page build: while it lives, and until the step after it dies, the
// help menus stay mute and input to the top-level widgets stays blocked,
// so that building a page publishes nothing half-made.
//
// The help menus' callbacks hold the menu, the entries and the build token
// only weakly: one that runs after its page was cleared does nothing to
// it. Main thread only; the menu lock is taken while a new menu is placed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/game_ids.h"
#include "data/unit_model_types.h"
#include "olib/input_info.h"
#include "olib/pre_shared.h"
#include "ui/observables.h"
#include "ui/widget/widget_base.h"

namespace menu2 {
class CMenu2;
}

namespace orvik::widget::Menu {
template <typename Item, typename Menu>
class base_menu_t;
}

namespace orvik::UI {

struct bridge_i;

// The key of a help entry (the area key of the status pages): the high 16
// bits the kind, the low 16 bits the position within the kind.
enum HELP_ID : std::int32_t {};
// How the cursor enters an area: the second half of what the decide and
// cancel rules answer.
enum HELP_MODE : std::int32_t {};
// A group of help menus on the page: 1 the skill list, 2 a spare group, 3
// the equipment list; 0 none.
enum HELP_RIGHT : std::int32_t {};

// The kinds of HELP_ID, by their high half.
namespace help_kind {
inline constexpr std::int32_t master = 1;   // the page itself, one per registry
inline constexpr std::int32_t active = 2;   // an active skill, by its row on the page
inline constexpr std::int32_t spare = 3;    // none made by the status pages
inline constexpr std::int32_t item = 4;     // a carried item, by its row
inline constexpr std::int32_t ability = 5;  // an ability, by its row
}  // namespace help_kind

constexpr std::int32_t kind_of(HELP_ID id) noexcept { return static_cast<std::int32_t>(id) >> 16; }
constexpr HELP_ID help_id(std::int32_t kind, std::int32_t row) noexcept {
    return static_cast<HELP_ID>((kind << 16) + (row & 0xFFFF));
}
inline constexpr HELP_ID master_help_id = help_id(help_kind::master, 0);

// The order of the right-hand groups most recently visited, most recent
// first; owned by the status viewer, kept up to date by the help menus.
using help_order_t = std::deque<HELP_RIGHT>;

// A point of the 1280 by 720 design screen in back-buffer pixels: with the
// letterbox (L, T, R, B), x goes to L + (R - L) x / 1280 and y to T +
// (B - T) y / 720 (L or T when the box has no width or height), each
// rounded to the nearest whole pixel, halves to even.
struct screen_point_t {
    float x = 0, y = 0;
};
screen_point_t design_to_screen(float x, float y);

class help_layout_t;
class helps_t;

class help_t : public virtual virtual_t {
public:
    help_t(HELP_ID id, const widget::rect_t& rect) : id(id), rect(rect) {}
    ~help_t() override;

    // The entry's position within its kind; 0 for the master entry.
    virtual std::int32_t index() const = 0;
    // Tells the observables about the entry's subject: a fresh record,
    // published and dropped. Nothing for the master entry.
    virtual void publish(observables_t& observables) const = 0;
    // Clears an active menu's active flag directly, without the top-level
    // update that activating performs. Nothing for the master entry.
    virtual void deactivate();

    // A one-item help menu over the entry, kept in the entry; empty when
    // none could be made.
    std::shared_ptr<menu2::CMenu2> open_menu(help_layout_t& context);

    HELP_ID id;
    widget::rect_t rect;  // design pixels
    std::shared_ptr<menu2::CMenu2> menu;
};

// The page itself; its menu is the screen menu's.
class master_help_t final : public help_t {
public:
    explicit master_help_t(std::shared_ptr<menu2::CMenu2> screen_menu);
    std::int32_t index() const override { return 0; }
    void publish(observables_t&) const override {}
    void deactivate() override {}
};

// An active skill: publishes kind 9 with the skill.
class active_help_t final : public help_t {
public:
    active_help_t(HELP_ID id, const widget::rect_t& rect, gameid::SKILL_ID skill, std::int32_t row)
        : help_t(id, rect), skill(skill), row(row) {}
    std::int32_t index() const override { return row; }
    void publish(observables_t& observables) const override;

    gameid::SKILL_ID skill;
    std::int32_t row;
};

// A carried item: publishes kind 8 with its index and owner.
class item_help_t final : public help_t {
public:
    item_help_t(HELP_ID id, const widget::rect_t& rect, CHAR_ID owner, ITEM_INDEX item_index)
        : help_t(id, rect), owner(owner), item_index(item_index) {}
    std::int32_t index() const override { return item_index; }
    void publish(observables_t& observables) const override;

    CHAR_ID owner;
    ITEM_INDEX item_index;
};

// An ability: publishes kind 10 with the ability.
class ability_help_t final : public help_t {
public:
    ability_help_t(HELP_ID id, const widget::rect_t& rect, Info::ABILITY_ID ability, std::uint16_t value)
        : help_t(id, rect), ability(ability), value(value) {}
    std::int32_t index() const override { return value; }
    void publish(observables_t& observables) const override;

    Info::ABILITY_ID ability;
    std::int32_t value;
};

// The entries of one page, by key. Made only through pre_shared::make_shared.
class helps_t : public pre_shared::enable_pre_shared_from_this<helps_t>, public virtual virtual_t {
public:
    using screen_menu_t = widget::Menu::base_menu_t<void, void>;
    using entries_t = std::unordered_map<HELP_ID, std::unique_ptr<help_t>, fnv1a_key_hash_t>;
    using list_t = std::vector<help_t*>;

    // The table's limit: one more entry throws std::length_error
    // ("unordered_map/set too long").
    static constexpr std::size_t max_entries = 0x0FFFFFFF;

    // Takes the bridge's own shared pointer and its observables (the bridge
    // must be owned: std::bad_weak_ptr otherwise). With a screen menu, adds
    // the master entry (0x10000, empty rectangle) over its toolkit menu,
    // which must live (std::bad_weak_ptr otherwise).
    helps_t(const std::shared_ptr<helps_t>& self, bridge_i& bridge, screen_menu_t* screen_menu);
    ~helps_t() override;

    // Keeps the entry unless its key is present, when the given one is
    // destroyed at once; the entry the table holds for the key.
    help_t* insert(std::unique_ptr<help_t> entry);
    help_t* find(HELP_ID id) const;
    // Destroys every entry.
    void clear();
    std::size_t size() const noexcept { return entries_.size(); }

    // The entries of kinds 1 to 5 into the five lists (emptied first), each
    // sorted by key, ascending; other kinds, the top bit's among them, are
    // left out.
    void sorted_by_kind(list_t& masters, list_t& actives, list_t& spares, list_t& items, list_t& abilities) const;

    observables_t* observables() const noexcept { return observables_; }
    const std::shared_ptr<bridge_i>& bridge() const noexcept { return bridge_; }

private:
    entries_t entries_;
    std::shared_ptr<bridge_i> bridge_;
    observables_t* observables_ = nullptr;
};

// The build context of one status page. Made with new and destroyed by the
// status viewer; its destructor keeps the build token and the input block
// until the next step, then brings the front of the widget-menu top-level
// stack forward (synchronised at once) and lets both go: only from then on
// do the page's help menus publish.
class help_layout_t {
public:
    using screen_menu_t = widget::Menu::base_menu_t<void, void>;
    using rule_result_t = std::pair<HELP_ID, HELP_MODE>;
    using decide_rule_t = std::function<rule_result_t(CHAR_ID, HELP_ID, input_info::device)>;
    using cancel_rule_t = std::function<rule_result_t(input_info::device)>;

    // std::bad_weak_ptr when the bridge is not owned any more.
    help_layout_t(bridge_i& bridge, helps_t* helps, decide_rule_t decide, cancel_rule_t cancel,
                  std::shared_ptr<screen_menu_t> screen_menu, std::shared_ptr<help_order_t> help_order);
    ~help_layout_t();
    help_layout_t(const help_layout_t&) = delete;
    help_layout_t& operator=(const help_layout_t&) = delete;

    std::shared_ptr<bridge_i> bridge;
    helps_t* helps;
    observables_t* observables;
    decide_rule_t decide_rule;
    cancel_rule_t cancel_rule;
    std::shared_ptr<screen_menu_t> screen_menu;
    std::shared_ptr<help_order_t> help_order;
    // While it lives the help menus' callbacks do nothing.
    std::shared_ptr<std::int32_t> build_token;
    std::shared_ptr<const void> input_block;
};

// One help menu over the entries, stacked top to bottom in the given order
// over the union of their rectangles (10 design pixels wider on the
// right), each row an equal share of its height; empty for no entries or
// when no menu could be made.
std::shared_ptr<menu2::CMenu2> open_group_menu(help_layout_t& context, const std::vector<help_t*>& entries,
                                               HELP_RIGHT group);

// Makes a help menu at the position (screen pixels) with the size and
// row height, placed in the screen menu's stacking group (or the top
// widget's), with the callbacks that publish the entry under the cursor.
std::shared_ptr<menu2::CMenu2> make_help_menu(help_layout_t& context, screen_point_t position, screen_point_t size,
                                              float row_height, HELP_RIGHT group);

}  // namespace orvik::UI

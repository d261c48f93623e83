/*
 * Lists the camp's units with their status and opens the carried items of the one decided on. The
 * rows follow the bridge's current key order; the cursor publishes its unit to the observables,
 * and a decision marks the row and pushes the next screen. A help target can ask for the same
 * opening at a given slot, but that request waits for the next step of the advancer node. What
 * decide_entry takes on a fresh entry stays held through pauses until the screen is really left.
 */
#include "camp/status_states.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "battle/command/screen_helpers.h"
#include "battle/hud/karma_viewers.h"
#include "battle/hud/viewer_base.h"
#include "camp/camp_viewers.h"
#include "camp/carry_states.h"
#include "camp/stock_items.h"
#include "data/enum_texts.h"
#include "data/unit.h"
#include "data/unit_records.h"
#include "files/bt_config.h"
#include "olib/rounding.h"
#include "olib/shell_services.h"
#include "olib/update_v2.h"
#include "script/script_vars.h"
#include "ui/battle_texts.h"
#include "ui/help_records.h"
#include "ui/screens/choice_order_state.h"
#include "ui/screens/status_viewer.h"
#include "ui/sound_effect.h"

namespace orvik::Camp {

namespace wm = widget::Menu;

namespace {

constexpr float status_list_left = 33.2f;
// The four columns beside the name and the margins, in cells.
constexpr float name_margin = 2.0f, heredity_margin = 2.5f, mark_cells = 1.0f, heredity_cells = 1.6f,
                half_cell = 0.5f;
constexpr std::int32_t name_heading = 62;
constexpr const char* karuma_variable = "Karuma";
// The reason a highlighted unit of the list carries.
constexpr UI::REASON_ID listed_unit = UI::REASON_ID{1};
constexpr std::uint32_t row_marked = 1;

}  // namespace

// Hands each step to the screen while it lives.
class show_status_state_t::step_node_t final : public advancer::node_t {
public:
    // The screen is held weakly because it owns this node; a shared pointer here would close a
    // cycle and keep both alive.
    step_node_t(const std::shared_ptr<step_node_t>& self, std::weak_ptr<show_status_state_t> screen)
        : UpdateV2::node_t(self), advancer::node_t(self), screen_(std::move(screen)) {
        (void)UpdateV2::attach_to_advancer(*this);
    }
    void advance(const inputter::state_t&) override {
        // The lock also keeps the screen alive for the length of the call, which may push another
        // screen.
        if (const auto screen = screen_.lock()) screen->run_pending_open();
    }

private:
    std::weak_ptr<show_status_state_t> screen_;
};

show_status_state_t::show_status_state_t(const std::shared_ptr<show_status_state_t>& self,
                                         std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
    : valet_list_state_t(self, std::move(bridge), param, 0) {
    // Made once for the screen's whole life; with no request waiting, its step does nothing.
    step_node_ = pre_shared::make_shared<step_node_t>(std::weak_ptr<show_status_state_t>(self));
}

show_status_state_t::~show_status_state_t() = default;

widget::rect_t show_status_state_t::frame_at(double display_scale, std::int32_t name_width) {
    const float w = std::max(static_cast<float>(name_width) + name_margin + heredity_margin + mark_cells +
                                 heredity_cells - half_cell,
                             1.0f);
    const float left = Battle::round_half_even(status_list_left);
    return widget::rect_t{left, camp_list_top, w * camp_cell_width + camp_frame_pixel + left, camp_list_bottom(display_scale)};
}

std::int32_t show_status_state_t::decide_entry(bool resumed, const Any::any_t& param, std::int32_t&) {
    // Read later by fill_rows, which places the cursor itself only on a fresh entry.
    fresh_ = !resumed;
    const auto* pair = param.get_if<UI::result_pair_t>();
    // A returned order needs no re-sorting of its own: the rebuilt list
    // reads the unit keys in the current order.
    const bool ordered = pair && pair->second.get_if<Info::VALET_ORDER_ID>();
    if (resumed) {
        // After an order change the record of the first highlighted unit carries on; after any
        // other return it starts over.
        if (!ordered) first_hot_key_ = no_hot_key;
        // The page built meanwhile belongs to the list being replaced.
        if (detail_viewer_) (void)detail_viewer_->clear();
        return decision_open_menu;
    }
    // From here on only a fresh entry gets through. These holds last until exit, so taking them
    // again on a resume would double them.
    keep_until_exit(UI::hold_corner_image(UI::corner_side_left));
    keep_until_exit(UI::make_help_for_id(status_help_slot));
    const auto help = UI::get_camp_viewer<UI::help_viewer_for_camp_t>();
    help->show();
    keep_until_exit(help);
    karuma_jump_ = std::make_shared<std::int32_t>(0);
    const std::int32_t karuma = GetScriptVar(karuma_variable);
    // The first request counts toward the value; the second shows it at once.
    karuma_viewer_token_ = UI::KARMA_VIEWER::update_karma(karuma);
    (void)UI::KARMA_VIEWER::update_karma(karuma, true);
    keep_until_exit(karuma_jump_);
    if (!detail_viewer_) detail_viewer_ = UI::get_camp_viewer<UI::detail_status_viewer_for_camp_from_status_t>();
    return decision_open_menu;
}

// A pause keeps the viewers, the help targets and the karma token, since decide_entry does not
// take them again on a resume; only a real leave gives them up.
void show_status_state_t::on_leave_hook(bool paused) {
    UI::list_state_t::on_leave_hook(paused);
    if (paused) return;
    if (detail_viewer_) (void)detail_viewer_->clear();
    detail_viewer_.reset();
    if (help_list_) UI::remove_help_targets(help_list_);
    help_list_ = nullptr;
    karuma_viewer_token_.reset();
    karuma_jump_.reset();
}

void show_status_state_t::menu_rectangle(widget::rect_t& rect) {
    rect = frame_at(DisplayScale, btConfig::get_int(config_name_width, 1));
}

void show_status_state_t::fill_list_header(wm::list_header_t& header, const Any::any_t&) {
    fill_valet_headings(header, name_heading);
}

// Row 0 is the order row, so a fresh cursor of 1 stands on the first unit; otherwise the cursor is
// left as it was handed in. Columns 0 to 4 hold the party mark, element icon, name, parameter
// total and level. A unit without progress shows level 1, and one without a race record leaves the
// mark and the icon unset.
std::int32_t show_status_state_t::fill_rows(rows_t& rows, const Any::any_t&, std::int32_t& cursor) {
    const std::vector<gameid::UNIT_ID> keys = bridge().unit_keys();
    rows.reserve(keys.size() + 2);
    rows.push_back(order_row(order_row_label()));
    if (fresh_) cursor = 1;
    const shared_wstring_t mark = party_mark_icon();
    for (const gameid::UNIT_ID key : keys) {
        const Info::raceinf_t* race = Info::get_raceinf(bridge().unit_race(key));
        // The callbacks capture the key by value, as the loop variable is gone when they run. The
        // empty braces mean that no slot is asked for.
        auto row = make_item_row(
            *this, key, list_colour_normal(), [this, key](input_info::device device) { open_unit(key, device, {}); },
            [this, key] { highlight(key); });
        const Data::level_state_t* progress = bridge().unit_progress(key);
        widget::set_number_text(*row, 4, progress ? progress->level.value : 1);
        widget::set_number_text(*row, 3, bridge().valet_parameter_total(key));
        if (race) row->set_text(1, cell_text(race_element_icon(race->id)));
        row->set_text(2, cell_text(unit_list_name(bridge(), key)));
        if (race && shows_party_mark(*race, key)) row->set_text(0, cell_text(mark));
        rows.push_back(std::move(row));
    }
    return 2;
}

// Publishes an empty entry for a key without data, so that the previous unit does not stay
// highlighted. first_hot_key_ tells whether the cursor has stayed on one unit: starting from
// no_hot_key, unit 7 sets it to 7, 7 again leaves it, and then 9 turns it to 0.
void show_status_state_t::highlight(gameid::UNIT_ID key) {
    if (!observables()) return;
    const Data::unit_t* unit = bridge().unit_data(key);
    if (!unit) {
        observables()->publish(UI::hot_inf_t());
        return;
    }
    UI::hot_inf_t entry(UI::hot_kind_unit);
    UI::publish_hot_unit(entry, *unit, listed_unit);
    observables()->publish(entry);
    if (first_hot_key_ == no_hot_key)
        first_hot_key_ = key;
    else if (first_hot_key_ != key)
        first_hot_key_ = 0;
}

void show_status_state_t::open_unit(gameid::UNIT_ID key, input_info::device device, std::optional<std::int32_t> slot) {
    // A key without a row skips the marking, but the screen is still opened.
    if (const std::shared_ptr<wm::list_item_t> row = find_row(key)) {
        row->color = list_colour_chosen();
        row->color_override = true;
        row->user_value_2 = row_marked;
        refresh_rows();
    }
    request_sound(UI::sound_request_decide);
    const UI::CHAR_ID unit{static_cast<std::int32_t>(key)};
    // The next screen tells the two cases apart by the type of the value: a bare unit, or a unit
    // with a slot. The optional itself is tested, not its number, so slot 0 counts as a slot.
    const Any::any_t value = slot ? Any::any_t(carry_slot_param_t(unit, UI::ITEM_INDEX{*slot})) : Any::any_t(unit);
    push_state(event_carry_items, Any::any_t(UI::result_pair_t(device, value)));
}

// The help id carries its kind in the upper 16 bits and the slot in the lower 16, so an id of
// carried_slot_help_kind * 65536 + 3 asks for slot 3. Other kinds and unit 0 store nothing, and
// the answer is the same either way.
UI::help_layout_t::rule_result_t show_status_state_t::unit_provider(UI::CHAR_ID unit, UI::HELP_ID id,
                                                                     input_info::device device) {
    const auto help = static_cast<std::uint32_t>(id);
    if (unit != 0 && (help >> 16) == carried_slot_help_kind) {
        // Only stored here, so that the push happens in the node's step and not inside the help
        // callback. A second request before that step replaces the first.
        pending_open_ = open_request_t{device, static_cast<std::int32_t>(help & 0xFFFF), static_cast<gameid::UNIT_ID>(unit)};
        refresh_rows();
    }
    return {UI::HELP_ID{0}, UI::HELP_MODE{2}};
}

void show_status_state_t::run_pending_open() {
    if (!pending_open_) return;
    const open_request_t request = *pending_open_;
    // Cleared before the opening, so that a step reached during the push cannot run the same
    // request twice.
    pending_open_.reset();
    open_unit(request.key, request.device, request.slot);
}

// Moves the help targets over to the list just built. The old ones are removed first, or they
// would stay registered for a list that has been replaced.
void show_status_state_t::menu_built(wm::list_t&) {
    if (help_list_) UI::remove_help_targets(help_list_);
    help_list_ = nullptr;
    if (const std::shared_ptr<wm::list_t> menu = current_menu()) {
        // The callbacks hold a bare this and may be called after the screen is gone; the weak
        // pointer is how they notice and fall back to the neutral answer.
        const std::weak_ptr<const void> alive = weak_from_this();
        auto decide = [this, alive](UI::CHAR_ID unit, UI::HELP_ID id, input_info::device device) {
            if (!alive.lock()) return UI::help_layout_t::rule_result_t{UI::HELP_ID{0}, UI::HELP_MODE{2}};
            return unit_provider(unit, id, device);
        };
        auto cancel = [this, alive](input_info::device device) {
            if (alive.lock()) back_cancelled(device);
            return UI::help_layout_t::rule_result_t{UI::HELP_ID{0}, UI::HELP_MODE{2}};
        };
        UI::add_help_target(menu, std::move(decide), std::move(cancel));
        // Kept as a bare pointer that owns nothing; it serves to name the list when its targets
        // are removed.
        help_list_ = menu.get();
    }
    detail_viewer_ = UI::get_camp_viewer<UI::detail_status_viewer_for_camp_from_status_t>();
}

}  // namespace orvik::Camp

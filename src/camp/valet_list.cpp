/*
 * Builds the list of valets for camp screens: its frame, columns, headings, rows and help, leaving
 * the caller to supply what a chosen row does. A fresh entry takes the help and detail panels, the
 * list is then filled and registered for help, and a final leave gives up the detail panel and the
 * help targets. Highlighting a row publishes its valet to the observables, while choosing one
 * records its key, which puts the cursor back on it when the list is rebuilt. Callbacks hold
 * valets weakly, so a row can outlive its valet.
 */
#include "camp/valet_list.h"

#include <algorithm>
#include <string>
#include <utility>

#include "battle/command/screen_helpers.h"
#include "battle/hud/viewer_base.h"
#include "camp/camp_bridge.h"
#include "camp/camp_viewers.h"
#include "camp/stock_items.h"
#include "data/enum_texts.h"
#include "data/party.h"
#include "data/unit.h"
#include "data/unit_orders.h"
#include "data/unit_registry.h"
#include "files/bt_config.h"
#include "olib/shell_services.h"
#include "olib/text_format.h"
#include "ui/battle_texts.h"
#include "ui/observables.h"
#include "ui/screens/choice_order_state.h"
#include "ui/screens/choice_state.h"
#include "ui/screens/detail_status_viewer.h"
#include "ui/screens/help_entries.h"
#include "ui/screens/status_viewer.h"
#include "ui/sound_effect.h"

namespace orvik::Camp {

namespace wm = widget::Menu;

namespace {

// Widths in cells. The frame formula adds only the mark and heredity widths by name, so widening
// the element or level column does not widen the frame unless name_margin_cells grows as well.
constexpr float mark_width = 1.0f, element_width = 1.0f, heredity_width = 1.6f, level_width = 1.0f;
// The name column and the four others with their margins, in cells.
constexpr std::int32_t name_margin_cells = 5;
constexpr float half_cell = 0.5f;

std::int32_t name_width_cells() { return btConfig::get_int(config_name_width, 1); }

}  // namespace

// The width is worked out in cells, then scaled to pixels: a name width of 10 gives 10 + 5 + 1.0 +
// 1.6 - 0.5 = 17.1 cells, plus the frame's own pixels. The floor of one cell keeps the right edge
// from passing the left for a negative setting. The display scale affects only the bottom edge.
widget::rect_t valet_list_frame(double display_scale, std::int32_t name_width) {
    const float w = std::max(static_cast<float>(name_width + name_margin_cells) + mark_width + heredity_width - half_cell,
                             1.0f);
    return widget::rect_t{valet_list_left, camp_list_top, valet_list_left + w * camp_cell_width + camp_frame_pixel,
                          camp_list_bottom(display_scale)};
}

// Makes text show literally by doubling each opener: "a{b[" becomes "a{{b[[". Closers stay single.
// Text without an opener comes back as it is, with no new string built.
shared_wstring_t plain_text(const shared_wstring_t& text) {
    const std::u16string_view in = text.view();
    if (in.find_first_of(u"{[") == std::u16string_view::npos) return text;
    std::u16string out;
    out.reserve(in.size() + 4);
    for (const char16_t c : in) {
        out.push_back(c);
        // The toolkit reads a doubled opener as the character itself.
        if (c == u'{' || c == u'[') out.push_back(c);
    }
    return shared_wstring_t(std::u16string_view(out));
}

// Only the custom name is escaped; the name from name() passes unescaped, so markup in it still
// takes effect.
shared_wstring_t valet_display_name(const Data::valet_t& valet) {
    return valet.custom_name.empty() ? valet.name() : plain_text(valet.custom_name);
}

shared_wstring_t race_element_icon(gameid::RACE_ID race) { return Info::element_icon_tag(race); }

shared_wstring_t party_mark_icon() {
    const orvik::imageinf_t* record = Info::find_imageinf(party_mark_image);
    return record ? Info::icon_tag(*record) : shared_wstring_t();
}

shared_wstring_t unit_list_name(UI::bridge_i& bridge, gameid::UNIT_ID key) {
    const Data::valet_t* valet = bridge.unit_valet(key);
    return valet ? valet_display_name(*valet) : bridge.unit_name(key);
}

// A race flagged human gets the mark whether or not the unit is in the party; a race flagged valet
// gets it only for a party member.
bool shows_party_mark(const Info::raceinf_t& race, gameid::UNIT_ID key) {
    return (race.flags & Info::race_human) || ((race.flags & Info::race_valet) && Data::is_in_party(key));
}

// Names the last of the order keys, or the default order when there are none, and sets that name
// into the row's text.
shared_wstring_t order_row_label() {
    const std::vector<std::int32_t>& keys = Data::order_keys();
    const std::int32_t order = keys.empty() ? UI::choice_order_state_t::default_order : keys.back();
    const shared_wstring_t name = UI::bt_text(UI::order_text_group, order);
    shared_wstring_t label;
    (void)format_counted_string(label, UI::bt_text(UI::interface_text_group, valet_text::order_row, 1).view(),
                                name.view());
    return label;
}

std::vector<gameid::UNIT_ID> listed_valets(UI::bridge_i& bridge) {
    if (auto* camp = dynamic_cast<bridge_t*>(&bridge)) return camp->valet_keys(false);
    return bridge.valet_keys();
}

// False unless the parameter is a result pair whose second half holds an order id other than 0; a
// parameter of another type is simply refused.
bool carries_order(const Any::any_t& param) {
    const auto* pair = param.get_if<UI::result_pair_t>();
    const auto* order = pair ? pair->second.get_if<Info::VALET_ORDER_ID>() : nullptr;
    return order && static_cast<std::int32_t>(*order) != 0;
}

valet_list_state_t::valet_list_state_t(const std::shared_ptr<valet_list_state_t>& self,
                                       std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param,
                                       std::int32_t row_help_id)
    : UI::list_state_t(self, std::move(bridge), param), row_help_id_(row_help_id) {}

valet_list_state_t::~valet_list_state_t() = default;

std::int32_t valet_list_state_t::decide_entry(bool resumed, const Any::any_t&, std::int32_t&) {
    if (!resumed) {
        // Forgets the last choice on a fresh entry only. On a resume it is kept, so that
        // fill_valet_rows can find the row again.
        last_valet_ = 0;
        keep_until_exit(UI::hold_corner_image(UI::corner_side_left));
        const auto help = UI::get_camp_viewer<UI::help_viewer_for_camp_t>();
        help->show();
        keep_until_exit(help);
    }
    // The panel stands before the list is built, so that the list stacks
    // above the panel's frame and takes the keys. Back on top, the page
    // built meanwhile belongs to the list being replaced: it goes, and the
    // new list's first highlight builds it again.
    if (resumed && detail_panel_) (void)detail_panel_->clear();
    if (!detail_panel_) detail_panel_ = UI::get_camp_viewer<UI::detail_status_viewer_for_synthesize_t>();
    return decision_open_menu;
}

void valet_list_state_t::on_leave_hook(bool paused) {
    UI::list_state_t::on_leave_hook(paused);
    // A pause keeps the panel and the help targets, since the screen will come back; what follows
    // is for the final leave.
    if (paused) return;
    // The page holds the list it was built beside: it goes with the list.
    if (detail_panel_) (void)detail_panel_->clear();
    detail_panel_.reset();
    if (help_list_) UI::remove_help_targets(help_list_);
    help_list_ = nullptr;
}

void valet_list_state_t::menu_rectangle(widget::rect_t& rect) { rect = valet_list_frame(DisplayScale, name_width_cells()); }

// The column numbers here are shared with fill_valet_headings and set_valet_cells: 0 mark, 1
// element, 2 name, 3 heredity, 4 level. Renumbering one means changing all three.
void valet_list_state_t::fill_columns(wm::list_columns_t& columns, const Any::any_t&) {
    const float name_width = static_cast<float>(btConfig::get_short(config_name_width, 1));
    wm::set_list_column(columns, 0, wm::list_column_t(wm::column_side::left, wm::align::left, mark_width));
    wm::set_list_column(columns, 1, wm::list_column_t(wm::column_side::left, wm::align::left, element_width));
    wm::set_list_column(columns, 2, wm::list_column_t(wm::column_side::left, wm::align::left, name_width));
    wm::set_list_column(columns, 3, wm::list_column_t(wm::column_side::right, wm::align::right, heredity_width));
    wm::set_list_column(columns, 4, wm::list_column_t(wm::column_side::right, wm::align::right, level_width));
}

void valet_list_state_t::fill_valet_headings(wm::list_header_t& header, std::int32_t name_heading) {
    header.set_text(2, cell_text(UI::bt_text(UI::interface_text_group, name_heading)));
    header.set_text(4, cell_text(UI::bt_text(UI::interface_text_group, valet_text::level_heading, 1)));
    header.set_text(3, cell_text(UI::bt_text(UI::interface_text_group, valet_text::heredity_heading, 1)));
}

void valet_list_state_t::customize_back_item(wm::list_item_t& back_item, const Any::any_t&) {
    const std::weak_ptr<const void> alive = weak_from_this();
    back_item.select_callback = [this, alive](std::vector<std::shared_ptr<const void>>&) {
        // The lock keeps this screen alive for the whole call; once the screen is gone the
        // highlight does nothing.
        if (const auto keep = alive.lock()) publish_plain_help(valet_text::closing);
    };
}

void valet_list_state_t::menu_built(wm::list_t&) {
    // Each rebuild brings a new list, so the targets of the previous one go first. The pointer
    // kept in help_list_ is the key for removing them, here or on leaving.
    if (help_list_) UI::remove_help_targets(help_list_);
    help_list_ = nullptr;
    if (const std::shared_ptr<wm::list_t> menu = current_menu()) {
        const std::weak_ptr<const void> alive = weak_from_this();
        UI::add_help_target(menu, nullptr, [this, alive](input_info::device device) {
            if (alive.lock()) back_cancelled(device);
            return UI::help_layout_t::rule_result_t{UI::HELP_ID{0}, UI::HELP_MODE{2}};
        });
        help_list_ = menu.get();
    }
    auto panel = UI::get_camp_viewer<UI::detail_status_viewer_for_synthesize_t>();
    detail_panel_ = std::move(panel);
}

void valet_list_state_t::publish_help_line(const shared_wstring_t& text) {
    if (observables()) observables()->publish(UI::hot_inf_t(text));
}

void valet_list_state_t::publish_plain_help(std::int32_t text_id) {
    if (!observables()) return;
    // The empty entry goes out before the help text, so that a row without a valet does not leave
    // the previous valet's details published.
    observables()->publish(UI::hot_inf_t());
    UI::publish_hot_help(*observables(), text_id, UI::hot_help_third_text);
}

// The hook runs twice, with true before the help line and false after it, so a caller can publish
// on either side. If the valet has gone, both calls and the valet's entry are skipped, but the
// help line still appears.
void valet_list_state_t::show_valet_row_info(const std::weak_ptr<Data::valet_t>& valet, const valet_hook_t& hook) {
    const std::shared_ptr<Data::valet_t> live = valet.lock();
    if (live && observables()) observables()->publish(UI::hot_inf_t(live->valet_id, live->race));
    if (live && hook) hook(*live, true);
    if (row_help_id_ != 0) publish_help_line(UI::bt_text(UI::interface_text_group, row_help_id_));
    if (live && hook) hook(*live, false);
}

// Uses key 0, as the row stands for no unit, and fills only the name column.
std::shared_ptr<wm::list_item_t> valet_list_state_t::order_row(const shared_wstring_t& label) {
    auto row = make_item_row(
        *this, 0, list_colour_normal(),
        [this](input_info::device device) { push_with_device(UI::event_choice_order, device); },
        [this] { publish_plain_help(valet_text::order_row); });
    row->set_text(2, cell_text(label));
    return row;
}

void valet_list_state_t::set_valet_cells(wm::list_item_t& row, const Data::valet_t& valet) {
    const gameid::UNIT_ID key = valet.id();
    widget::set_number_text(row, 4, valet.level_state.level.value);
    widget::set_number_text(row, 3, bridge().valet_parameter_total(key));
    row.set_text(2, cell_text(valet_display_name(valet)));
    row.set_text(1, cell_text(race_element_icon(valet.race)));
    // Outside the party the cell is left untouched. This asks about membership alone, not the race
    // flags that shows_party_mark also weighs.
    if (Data::is_in_party(key)) row.set_text(0, cell_text(party_mark_icon()));
}

// Appends to the rows already present, in key order, skipping keys that give no valet. The cursor
// changes only when the last chosen key is met, so the caller's starting value stands otherwise.
void valet_list_state_t::fill_valet_rows(rows_t& rows, const std::vector<gameid::UNIT_ID>& keys, std::int32_t& cursor,
                                         valet_decide_t decide, valet_filter_t filter, valet_info_t initial_info,
                                         valet_hook_t hook) {
    if (!initial_info) initial_info = [](Data::valet_t&) { return false; };
    for (const gameid::UNIT_ID key : keys) {
        Data::valet_t* found = bridge().unit_valet(key);
        if (!found) continue;
        const std::shared_ptr<Data::valet_t> valet = std::dynamic_pointer_cast<Data::valet_t>(found->shared_from_this());
        if (!valet) continue;
        const std::weak_ptr<Data::valet_t> weak = valet;
        // The index is the row count before the push: with an order row already at 0, the first
        // valet gets 1.
        if (key == last_valet_) cursor = static_cast<std::int32_t>(rows.size());

        auto row = make_item_row(
            *this, key, list_colour_normal(),
            [this, weak, key, decide](input_info::device device) {
                // A row whose valet has gone does nothing.
                const std::shared_ptr<Data::valet_t> live = weak.lock();
                if (!live) return;
                // Recorded before deciding, since the decision may open another screen and the
                // rebuilt list needs the key on return.
                last_valet_ = key;
                decide(*live, device);
            },
            [this, weak, hook] { show_valet_row_info(weak, hook); });
        set_valet_cells(*row, *valet);
        // Asked before the filter and acted on after it, so a valet can have its details published
        // even when its row is dropped. The filter receives the row with its cells already filled.
        const bool publish_now = initial_info(*valet);
        const bool keep = !filter || filter(*valet, *row);
        if (keep) rows.push_back(row);
        if (publish_now) show_valet_row_info(weak, hook);
    }
}

}  // namespace orvik::Camp

/*
 * Leads through a fusion in steps: a base valet, a material valet, a skill to inherit, then a
 * confirmation. Going forward, a screen pushes the next event with a (device, value) pair, first
 * the base by plain reference, then a shared candidate that holds both valets and the expected
 * outcome. Confirming runs the fusion and sends a fusion_result_t back the same way: on_start of
 * the screens below hands it on before it fills a list. A cancel carries no result, so the screen
 * below resumes, except the pre-skill screen, which steps back too. Highlight callbacks publish
 * what the cursor stands on through observables(), which may be null.
 */
#include "camp/fusion_states.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "battle/command/screen_helpers.h"
#include "camp/camp_viewers.h"
#include "camp/stock_items.h"
#include "data/party.h"
#include "data/skill_records.h"
#include "data/synthesize_candidates.h"
#include "data/unit.h"
#include "files/bt_config.h"
#include "olib/color.h"
#include "olib/program_globals.h"
#include "olib/text_format.h"
#include "ui/battle_texts.h"
#include "ui/help_records.h"
#include "ui/observables.h"
#include "ui/screens/detail_status_viewer.h"
#include "ui/screens/sprite_wrapper.h"
#include "ui/screens/unit_preview.h"
#include "ui/sound_effect.h"

namespace orvik::Camp {

namespace wm = widget::Menu;

namespace {

// Thrown by the constructors of the material choice and the skill choice when their parameter does
// not hold the value they need. The confirmation layout does not throw; it shows an empty list
// instead.
constexpr const char* type_mismatch = "The type does not match.";
constexpr std::int32_t skill_name_group = 2;
// The colour of a disabled row without its own.
constexpr std::uint32_t disabled_row_colour = 0xFF7F7F7Fu;
constexpr std::int32_t hot_kind_closing = 1;
constexpr std::int32_t hot_kind_candidate = 12;

using valet_ref_t = std::reference_wrapper<Data::valet_t>;
using candidate_ptr_t = std::shared_ptr<Data::synthesized_t>;

std::u16string text_of(const shared_wstring_t& text) { return std::u16string(text.view()); }

// The inner value of a (device, value) parameter of the type, or null.
template <typename T>
const T* pair_value(const Any::any_t& param) {
    // The pointer returned points into param, so it must not be kept beyond the parameter's life.
    // Null covers two cases: param is no result pair, or its second value has another type.
    const auto* pair = param.get_if<UI::result_pair_t>();
    return pair ? pair->second.get_if<T>() : nullptr;
}

candidate_ptr_t candidate_of(const Any::any_t& param) {
    const candidate_ptr_t* held = pair_value<candidate_ptr_t>(param);
    // A missing value and a held null pointer both come out as null here. A caller that must tell
    // them apart has to ask pair_value itself, as the skill choice's constructor does.
    return held ? *held : nullptr;
}

std::shared_ptr<Data::valet_t> shared_valet(Data::valet_t& valet) {
    // The cast is checked at run time and gives null for an object that is not a valet_t. The
    // material choice tests both pointers before it builds a candidate from them.
    return std::dynamic_pointer_cast<Data::valet_t>(valet.shared_from_this());
}

bool list_has(const std::vector<Data::skill_entry_t>& list, gameid::SKILL_ID skill) {
    return std::any_of(list.begin(), list.end(), [skill](const Data::skill_entry_t& e) { return e.skill == skill; });
}

// Whether the valet can use the entry now: a positive rate, its own skill
// or its skill level in the entry's band, and a skill it knows.
bool usable_by(const Data::valet_t& valet, const Data::skill_entry_t& entry) {
    // Written as a negated comparison, so a rate that is not a number is refused along with zero
    // and negative ones.
    if (!(entry.rate > 0.0)) return false;
    const std::int32_t level = valet.level_state.skill_level.value;
    // The band includes its lower end and excludes its upper one: with min_level 5 and level_limit
    // 10, levels 5 to 9 pass and 10 does not. An entry with source 2 skips the band, but the valet
    // must still have the skill active.
    const bool in_band = entry.source == 2 || (entry.min_level <= level && level < entry.level_limit);
    return in_band && valet.has_active(entry.skill);
}

// An unselectable row with the text in column 2.
std::shared_ptr<wm::list_item_t> heading_row(UI::base_ui_state_ex& screen, std::int32_t text_id,
                                             std::uint32_t colour) {
    auto row = make_item_row(screen, 0, colour, nullptr, nullptr);
    row->set_text(2, text_of(UI::bt_text(UI::interface_text_group, text_id)));
    row->header_look = true;
    return row;
}

}  // namespace

std::uint32_t fusion_colour_base() {
    // Converted on the first call and kept, so rows can ask for the colour freely and nothing is
    // converted before the program first needs it.
    static const std::uint32_t c = globals::color_to_argb({6.02138614654541f, 1.0f, 0.8f, 1.0f});
    return c;
}
std::uint32_t fusion_colour_material() {
    static const std::uint32_t c = globals::color_to_argb({3.560471773147583f, 1.0f, 0.6666666865348816f, 1.0f});
    return c;
}
std::uint32_t fusion_colour_result() { return list_colour_accent(); }

std::uint32_t dimmed_row_colour(const wm::list_item_t& row) {
    // A row colour of 0 means that none was set, so the fallback follows the row's state: white
    // when enabled, the grey constant when disabled. An own colour wins over both.
    std::uint32_t argb = row.color != 0 ? row.color : (row.enabled ? 0xFFFFFFFFu : disabled_row_colour);
    // The packed colour is alpha, red, green, blue from the top byte down. For 0xFF7F7F7F the red
    // channel is 0x7F, which gives 127 / 255, about 0.498.
    const auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xFFu) / 255.0f; };
    color::hsla_t hsla = color::clamp_and_hsv(channel(16), channel(8), channel(0), channel(24));
    // Halving the lightness keeps hue and alpha. A plain white row, lightness 1.0, ends at 0.5, a
    // middle grey that is still opaque.
    hsla.l *= 0.5f;
    return globals::color_to_argb(hsla);
}

Any::any_t make_fusion_result_param(std::int32_t device, std::shared_ptr<fusion_result_t> result) {
    return Any::any_t(fusion_result_param_t(device, Any::any_t(std::move(result))));
}

std::shared_ptr<fusion_result_t> fusion_result_of(const Any::any_t& param) {
    const Any::any_t* inner = nullptr;
    // A result may arrive in the fusion's own pair type or in the general device pair, so both are
    // tried. A parameter of neither type, or a pair holding something else, gives null, which
    // callers read as an ordinary start or a cancel.
    if (const auto* pair = param.get_if<fusion_result_param_t>()) inner = &pair->second;
    else if (const auto* device_pair = param.get_if<UI::result_pair_t>()) inner = &device_pair->second;
    if (!inner) return nullptr;
    const auto* result = inner->get_if<std::shared_ptr<fusion_result_t>>();
    return result ? *result : nullptr;
}

std::int32_t fusion_result_device(const Any::any_t& param) {
    // Has to accept the same parameters as fusion_result_of, because the two are called together
    // when a result is wrapped again for the next screen down.
    if (const auto* pair = param.get_if<fusion_result_param_t>()) return pair->first;
    return UI::param_device(param);
}

std::shared_ptr<const Data::synthesize_candidate2_t> candidate_record(const Data::synthesized_t& candidate) {
    // Builds a new record on every call, so what is published shows the candidate as it stood at
    // that moment. Without a base valet the unit key and unit race keep their defaults, while the
    // fields taken from the candidate itself are still filled.
    auto record = std::make_shared<Data::synthesize_candidate2_t>();
    if (candidate.base.valet) {
        record->unit_key = candidate.base.valet->id();
        record->unit_race = candidate.base.valet->race;
    }
    // This is the race the fusion leads to; unit_race above is the race the base has now. The two
    // differ when the fusion changes the race.
    record->race = candidate.race;
    record->name = candidate.name;
    record->progress.experience = candidate.levels.experience;
    record->progress.raw_level.value = candidate.levels.raw_level;
    record->progress.skill_level.value = candidate.levels.skill_level;
    record->progress.level.value = candidate.levels.level;
    for (const Data::skill_view_entry_t& view : candidate.skill_view)
        record->skills.push_back({view.entry, static_cast<std::uint8_t>(view.usable ? 1 : 0)});
    record->points = candidate.heredity_cap;
    record->chosen_skill = candidate.chosen_skill;
    record->inherited = candidate.inherited;
    return record;
}

namespace {

// The item's highlight: no skill, then line 2 of the text as help.
void set_no_skill_help(wm::choice_item_t& item, UI::base_ui_state_t& state, std::int32_t help_id) {
    // The callback holds the screen weakly, because a strong pointer would keep the screen alive
    // for as long as the item exists. The raw owner pointer may be used only after the lock
    // succeeds, and keep then holds the screen until the callback ends.
    const std::weak_ptr<const void> alive = state.weak_from_this();
    UI::base_ui_state_t* const owner = &state;
    item.select_callback = [owner, alive, help_id](std::vector<std::shared_ptr<const void>>&) {
        const auto keep = alive.lock();
        if (!keep || !owner->observables()) return;
        UI::publish_hot_skill_entry(*owner->observables(), 0);
        UI::publish_hot_help(*owner->observables(), help_id, UI::hot_help_third_text);
    };
}

}  // namespace

void set_closing_choice_help(wm::choice_item_t& item, UI::base_ui_state_t& state) {
    set_no_skill_help(item, state, fusion_text::inherit_none);
}

// --- what the fusion lists share ---------------------------------------------------

fusion_list_state_t::fusion_list_state_t(const std::shared_ptr<fusion_list_state_t>& self,
                                         std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param,
                                         std::int32_t row_help_id)
    : valet_list_state_t(self, std::move(bridge), param, row_help_id) {}

void fusion_list_state_t::fill_list_header(wm::list_header_t& header, const Any::any_t&) {
    fill_valet_headings(header, fusion_text::name_heading);
}

bool fusion_list_state_t::pass_result_on(const Any::any_t& param) {
    // Must run first in on_start: true means the screen is already going back, and the caller has
    // to return without building anything. The result is wrapped again instead of passing param
    // along, so it leaves in the fusion's own pair type whichever way it came in.
    std::shared_ptr<fusion_result_t> result = fusion_result_of(param);
    if (!result) return false;
    request_sound(UI::sound_request_none);
    go_back(make_fusion_result_param(fusion_result_device(param), std::move(result)));
    return true;
}

void fusion_list_state_t::publish_valet(const Data::valet_t& valet, UI::REASON_ID reason) {
    if (!observables()) return;
    UI::hot_inf_t entry(UI::hot_kind_unit);
    UI::publish_hot_unit(entry, valet, reason);
    observables()->publish(entry);
}

void fusion_list_state_t::publish_empty(std::int32_t kind) {
    if (!observables()) return;
    // Publishes an entry with a kind and no further content. Callers use it for the empty kind as
    // well as for the closing kind.
    observables()->publish(UI::hot_inf_t(static_cast<UI::HOT_KIND>(kind)));
}

// --- the base choice --------------------------------------------------------------------

synthesize_main_state_t::synthesize_main_state_t(const std::shared_ptr<synthesize_main_state_t>& self,
                                                 std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
    : fusion_list_state_t(self, std::move(bridge), param, fusion_text::base_help) {}

void synthesize_main_state_t::on_start(bool resumed, const Any::any_t& param) {
    // The result check comes before the order check and before the base class starts, so a
    // finished fusion passes through without the list being filled again.
    if (pass_result_on(param)) return;
    Any::any_t arrival = param;
    // After a new order the screen acts as if just entered: the kept objects are dropped first,
    // since the line below adds the preview again and would otherwise leave two. The parameter is
    // emptied so that the order is not taken for a valet to put the cursor on.
    if (carries_order(param)) {
        // A new order starts the list over as an entry.
        exit_keep_list().clear();
        resumed = false;
        arrival = Any::any_t();
    }
    // What is kept here lasts until the screen is left, so a plain resume must not add it a second
    // time.
    if (!resumed) keep_until_exit(UI::make_help_for_id(base_preview_slot));
    valet_list_state_t::on_start(resumed, arrival);
}

std::int32_t synthesize_main_state_t::fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) {
    const std::vector<gameid::UNIT_ID> keys = listed_valets(bridge());
    rows.reserve(keys.size() + 3);
    auto order = order_row(order_row_label());
    rows.push_back(order);
    // Index 0 is the order row, so 1 is the place of the first valet. It stands unless the
    // parameter names a valet that turns up in the list.
    cursor = 1;
    // Set when the screen is opened on a certain valet by a (device, VALET_ID) pair, and null
    // otherwise. It points into param and is used only while the rows are being filled.
    const Data::VALET_ID* wanted = pair_value<Data::VALET_ID>(param);
    fill_valet_rows(
        rows, keys, cursor,
        [this](Data::valet_t& valet, input_info::device device) {
            request_sound(UI::sound_request_decide);
            // The valet travels as a reference without ownership, and the material choice keeps it
            // as a plain pointer. The valet therefore has to outlive the screens above this one.
            push_state(event_fusion_material, Any::any_t(UI::result_pair_t(device, Any::any_t(valet_ref_t(valet)))));
        },
        [this, wanted, &rows, &cursor](Data::valet_t& valet, wm::list_item_t& row) {
            // The row count is taken as the index this row is about to get. With just the order
            // row in place it is 1, which agrees with the default cursor. The lambda holds rows
            // and cursor by reference, so it must not be used after this function returns.
            if (wanted && valet.valet_id == *wanted) cursor = static_cast<std::int32_t>(rows.size());
            // A base needs a raw level of at least its heredity sum. With a sum of 12, level 11 is
            // dimmed and its decide opens the notice, while level 12 keeps the normal decide. The
            // row stays in the list so the player can still look at the valet and learn the
            // reason.
            if (valet.level_state.raw_level.value < Data::make_valet_summary(valet).heredity_sum) {
                row.color = dimmed_row_colour(row);
                row.decide_callback = UI::while_menu_open(*this, [this](std::int32_t button) {
                    open_notice(UI::notice_param_t(Data::synthesis_level_too_low), UI::device_of_button(button));
                });
            }
            return true;
        });
    return 2;
}

// --- the material choice ---------------------------------------------------------------

synthesize_sub_state_t::synthesize_sub_state_t(const std::shared_ptr<synthesize_sub_state_t>& self,
                                               std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
    : fusion_list_state_t(self, std::move(bridge), param, fusion_text::material_help) {
    const valet_ref_t* base = pair_value<valet_ref_t>(param);
    if (!base) throw std::runtime_error(type_mismatch);
    // Stored without ownership and not null once the constructor has finished, so the other
    // methods use base_ without a test.
    base_ = &base->get();
}

void synthesize_sub_state_t::on_start(bool resumed, const Any::any_t& param) {
    if (pass_result_on(param)) return;
    Any::any_t arrival = param;
    if (carries_order(param)) {
        exit_keep_list().clear();
        // An order counts as a fresh entry here too, so the cursor returns to the first material.
        // On a plain resume the flag stays false and the cursor is left as the caller set it.
        jump_to_first_ = true;
        resumed = false;
        arrival = Any::any_t();
    } else {
        jump_to_first_ = !resumed;
    }
    // The previews are added once per entry, or again after an order has cleared the list. The
    // confirmation later asks for the figure in material_preview_slot, so that preview has to last
    // until the fusion is done.
    if (!resumed) {
        keep_until_exit(UI::make_help_for_id(material_side_preview_slot));
        keep_until_exit(UI::make_help_for_id(material_preview_slot));
    }
    valet_list_state_t::on_start(resumed, arrival);
}

void synthesize_sub_state_t::show_base_beside(std::int32_t help_id) {
    // Serves the rows that stand for no valet, the order row and the back row. The detail panel is
    // cleared, but the base is published again, so it stays in view while the cursor is on them.
    if (detail_panel()) (void)detail_panel()->clear();
    publish_empty(UI::hot_kind_empty);
    publish_valet(*base_, reason_fusion_base);
    publish_empty(hot_kind_closing);
    if (observables()) UI::publish_hot_help(*observables(), help_id, UI::hot_help_third_text);
}

std::int32_t synthesize_sub_state_t::fill_rows(rows_t& rows, const Any::any_t&, std::int32_t& cursor) {
    const std::vector<gameid::UNIT_ID> keys = listed_valets(bridge());
    rows.reserve(keys.size() + 4);
    // The base row has a highlight but a null decide, so it can be looked at and not chosen. It
    // repeats the empty-then-base order of show_base_beside.
    auto base_line = make_item_row(*this, base_->id(), fusion_colour_base(), nullptr, [this] {
        publish_empty(UI::hot_kind_empty);
        publish_valet(*base_, reason_fusion_base);
        publish_help_line(UI::bt_text(UI::interface_text_group, fusion_text::base_help, 1));
    });
    set_valet_cells(*base_line, *base_);
    rows.push_back(base_line);
    rows.push_back(heading_row(*this, fusion_text::material_heading, list_colour_normal()));
    auto order = order_row(order_row_label());
    const std::weak_ptr<const void> alive = weak_from_this();
    order->select_callback = [this, alive](std::vector<std::shared_ptr<const void>>&) {
        if (const auto keep = alive.lock()) show_base_beside(valet_text::order_row);
    };
    rows.push_back(order);
    // Base, heading and order row are in place by now, so the cursor becomes 3, the first
    // material. The flag is cleared at once, so a later refill does not move the cursor again.
    if (jump_to_first_) {
        jump_to_first_ = false;
        cursor = static_cast<std::int32_t>(rows.size());
    }
    Data::valet_t* const base = base_;
    fill_valet_rows(
        rows, keys, cursor,
        [this, base](Data::valet_t& valet, input_info::device device) {
            // The candidate shares ownership of both valets, unlike the reference that brought the
            // base here. If either cannot be had as a shared pointer, the decide ends with no
            // sound and no new screen.
            const std::shared_ptr<Data::valet_t> a = shared_valet(*base);
            const std::shared_ptr<Data::valet_t> b = shared_valet(valet);
            if (!a || !b) return;
            auto candidate = std::make_shared<Data::synthesized_t>(a, b);
            request_sound(UI::sound_request_decide);
            push_state(event_fusion_pre_skill, Any::any_t(UI::result_pair_t(device, Any::any_t(candidate))));
        },
        [this, base](Data::valet_t& valet, wm::list_item_t& row) {
            // The base cannot be its own material. It is told apart by address, not by id, and
            // false refuses its row.
            if (&valet == base) return false;
            const std::int32_t code = Data::check_synthesis(*base, valet);
            // The code that is not synthesis_allowed serves directly as the notice's parameter, so
            // the text shown follows the reason. The row remains in the list in the unavailable
            // colour.
            if (code != Data::synthesis_allowed) {
                row.color = list_colour_unavailable();
                row.decide_callback = UI::while_menu_open(*this, [this, code](std::int32_t button) {
                    open_notice(UI::notice_param_t(code), UI::device_of_button(button));
                });
            }
            return true;
        },
        nullptr,
        [this, base](Data::valet_t& valet, bool before) {
            // Acts on the call with before set and ignores the other, so the outcome race is
            // published once per highlight. The lookup takes the base's race first and the
            // material's second; a pair without a record publishes race 0.
            if (!before || !observables()) return;
            const Info::synthesisinf_t* record = Info::find_synthesis(base->race, valet.race);
            UI::hot_inf_t entry(record ? record->result : gameid::RACE_ID {0});
            entry.fields[UI::hot_reason] = reason_fusion_race;
            observables()->publish(entry);
        });
    return 2;
}

void synthesize_sub_state_t::customize_back_item(wm::list_item_t& back_item, const Any::any_t&) {
    const std::weak_ptr<const void> alive = weak_from_this();
    back_item.select_callback = [this, alive](std::vector<std::shared_ptr<const void>>&) {
        if (const auto keep = alive.lock()) show_base_beside(valet_text::closing);
    };
}

// --- the confirmation layout ----------------------------------------------------------

synthesize_base_confirm_state_t::synthesize_base_confirm_state_t(
    const std::shared_ptr<synthesize_base_confirm_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
    const Any::any_t& param)
    : fusion_list_state_t(self, std::move(bridge), param, fusion_text::result_help), candidate_(candidate_of(param)) {}

std::int32_t synthesize_base_confirm_state_t::fill_rows(rows_t& rows, const Any::any_t&, std::int32_t& cursor) {
    rows.reserve(10);
    // An incomplete candidate leaves the rows empty and the cursor untouched. The lines below rely
    // on this test when they dereference both valets.
    if (!candidate_ || !candidate_->base.valet || !candidate_->material.valet) return 2;
    Data::valet_t& base = *candidate_->base.valet;
    Data::valet_t& material = *candidate_->material.valet;

    auto base_line = make_item_row(*this, base.id(), fusion_colour_base(), nullptr, [this] { on_base_highlight(); });
    set_valet_cells(*base_line, base);
    rows.push_back(base_line);
    auto material_line =
        make_item_row(*this, material.id(), fusion_colour_material(), nullptr, [this] { on_material_highlight(); });
    set_valet_cells(*material_line, material);
    rows.push_back(material_line);
    rows.push_back(heading_row(*this, fusion_text::result_heading, list_colour_normal()));

    // The row carries the base's id because the fused valet keeps the base's identity. For the
    // same reason the party mark is decided by the base, while race, name, heredity and level come
    // from the candidate.
    auto result = make_item_row(*this, base.id(), fusion_colour_result(), nullptr, [this] { on_result_highlight(); });
    if (Data::is_in_party(base.id())) result->set_text(0, cell_text(party_mark_icon()));
    result->set_text(1, cell_text(race_element_icon(candidate_->race)));
    result->set_text(2, cell_text(base.custom_name.empty() ? candidate_->name : plain_text(candidate_->name)));
    widget::set_number_text(*result, 3, candidate_->heredity_cap);
    widget::set_number_text(*result, 4, candidate_->levels.level);
    rows.push_back(result);
    rows.push_back(heading_row(*this, fusion_text::material_heading, fusion_colour_material()));

    auto decide = make_item_row(
        *this, 0, list_colour_normal(), [this](input_info::device device) { on_decide(device); },
        [this] { on_decide_highlight(); });
    decide->set_text(2, text_of(UI::bt_text(UI::interface_text_group, fusion_text::name_heading)));
    // Five rows stand before this one: base, material, heading, result and heading. The cursor
    // therefore starts at index 5, on the decide row.
    cursor = static_cast<std::int32_t>(rows.size());
    rows.push_back(decide);
    return 2;
}

void synthesize_base_confirm_state_t::customize_back_item(wm::list_item_t& back_item, const Any::any_t&) {
    const std::weak_ptr<const void> alive = weak_from_this();
    back_item.select_callback = [this, alive](std::vector<std::shared_ptr<const void>>&) {
        if (const auto keep = alive.lock()) on_closing_highlight();
    };
}

synthesize_pre_skill_state_t::synthesize_pre_skill_state_t(const std::shared_ptr<synthesize_pre_skill_state_t>& self,
                                                           std::weak_ptr<UI::bridge_i> bridge,
                                                           const Any::any_t& param)
    : synthesize_base_confirm_state_t(self, std::move(bridge), param) {}

void synthesize_pre_skill_state_t::on_start(bool resumed, const Any::any_t& param) {
    // Hands param on unchanged, which covers a cancel and a result alike. Without this branch a
    // cancel in the skill choice would push that choice again at once, and the player could not
    // get back to the materials.
    if (resumed) {
        // The skill choice came back: cancelled, or with a result.
        request_sound(UI::sound_request_none);
        go_back(param);
        return;
    }
    // The rows are built before the skill choice is pushed, so the layout is ready beneath it.
    // Both screens get the same parameter and so share one candidate.
    synthesize_base_confirm_state_t::on_start(false, param);
    request_sound(UI::sound_request_none);
    push_state(event_fusion_skill, param);
}

// --- the skill choice -----------------------------------------------------------------

synthesize_skill_state_t::synthesize_skill_state_t(const std::shared_ptr<synthesize_skill_state_t>& self,
                                                   std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
    : UI::choice_state_t(self, std::move(bridge), param, 0), candidate_(candidate_of(param)) {
    // Checks that the pair holds a candidate pointer, not that the pointer is set. The methods
    // below therefore still test candidate_ themselves.
    if (!pair_value<candidate_ptr_t>(param)) throw std::runtime_error(type_mismatch);
}

void synthesize_skill_state_t::on_start(bool resumed, const Any::any_t& param) {
    // Does the same as pass_result_on, written out because this screen derives from choice_state_t
    // and does not have that method.
    if (std::shared_ptr<fusion_result_t> result = fusion_result_of(param)) {
        request_sound(UI::sound_request_none);
        go_back(make_fusion_result_param(fusion_result_device(param), std::move(result)));
        return;
    }
    UI::choice_state_t::on_start(resumed, param);
    // The refusal notice has been answered.
    self_hold_.reset();
    if (observables() && candidate_) {
        UI::hot_inf_t entry(static_cast<UI::HOT_KIND>(hot_kind_candidate));
        entry.fields[UI::hot_candidate1] =
            std::static_pointer_cast<const Data::synthesize_candidate1_t>(candidate_record(*candidate_));
        observables()->publish(entry);
    }
}

std::int32_t synthesize_skill_state_t::decide_entry(bool resumed, const Any::any_t&, std::int32_t&) {
    // last_choice_ is 0 for no choice yet, -1 for the row that inherits nothing, and otherwise the
    // skill's id. It is reset on entry but survives a return from the confirmation, so the cursor
    // can find the row again.
    if (!resumed) last_choice_ = 0;
    return decision_open_menu;
}

void synthesize_skill_state_t::fill_header(wm::choice_header_t& header, const Any::any_t&) {
    header.text = UI::interface_label(fusion_text::skill_title);
    header.present = true;
}

void synthesize_skill_state_t::fill_choices(items_t& items, const Any::any_t&, std::int32_t& cursor) {
    if (!candidate_ || !candidate_->base.valet || !candidate_->material.valet) return;
    // Read signed, the key may be negative: never a negative count.
    const std::int32_t n = btConfig::get_int(config_fusion_skill_count, 1);
    // Room for n skills from each of the two valets and the closing row: n = 3 reserves 7, n = -1
    // reserves 0. The sum is done in 64 bits so that a large n cannot overflow, and the list may
    // still grow past it.
    items.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, 2 * static_cast<std::int64_t>(n) + 1)));
    // Read unsigned, a negative key asks for more skills than any list has.
    const std::uint32_t m = std::max(1u, static_cast<std::uint32_t>(n));
    Data::valet_t& base = *candidate_->base.valet;
    const std::vector<Data::skill_entry_t> base_list = base.base_skills(base.efficacy_map());
    // When the base already has at least m skills, its last one becomes the preferred cursor
    // place. With m = 3, a list of three gives the third skill and a list of two gives 0, meaning
    // none.
    const gameid::SKILL_ID preferred = base_list.size() >= m ? base_list.back().skill : gameid::SKILL_ID {0};

    std::int32_t first = -1, kept = -1, last = -1;
    const std::weak_ptr<const void> alive = weak_from_this();
    // The base's skills come before the material's. A skill both can use appears twice, and the
    // tests for a negative index below make its first row the one the cursor takes.
    for (Data::valet_t* valet : {candidate_->base.valet, candidate_->material.valet}) {
        for (const Data::skill_entry_t& entry : valet->base_skills(valet->efficacy_map())) {
            if (!usable_by(*valet, entry)) continue;
            const gameid::SKILL_ID id = entry.skill;
            // A skill the candidate already has is still listed, but in the unavailable colour and
            // with a decide that leads to the refusal. Such rows do not count as cursor places.
            const bool selectable = !list_has(candidate_->skills, id);
            const auto index = static_cast<std::int32_t>(items.size());
            if (selectable) {
                if (first < 0) first = index;
                if (kept < 0 && preferred != 0 && id == preferred) kept = index;
                if (last < 0 && static_cast<std::int32_t>(id) == last_choice_) last = index;
            }
            auto item = wm::make_choice_item(
                UI::label_of(UI::bt_text(skill_name_group, id).view()),
                selectable ? list_colour_normal() : list_colour_unavailable(),
                UI::while_menu_open(*this, [this, entry, id, selectable](std::int32_t button) {
                    choose(entry, static_cast<std::int32_t>(id), selectable, UI::device_of_button(button));
                }));
            item->select_callback = [this, alive, id](std::vector<std::shared_ptr<const void>>&) {
                // self_hold_ points at this very screen, so while the screen lives it expires only
                // by reset. It thus works as a flag: from a refusal until the notice is answered,
                // highlights publish no skill.
                if (const auto keep = alive.lock(); keep && self_hold_.expired() && observables())
                    UI::publish_hot_skill_entry(*observables(), id);
            };
            items.push_back(item);
        }
    }
    // The closing row comes after the skills, so with four of them its index is 4. It is the
    // fallback for first when no skill can be chosen, which guarantees the cursor a valid row.
    const auto none_index = static_cast<std::int32_t>(items.size());
    if (last < 0 && last_choice_ == -1) last = none_index;
    if (first < 0) first = none_index;
    auto none = wm::make_choice_item(UI::interface_label(fusion_text::inherit_none), list_colour_normal(),
                                     UI::while_menu_open(*this, [this](std::int32_t button) {
                                         choose(Data::empty_skill_entry(), -1, true, UI::device_of_button(button));
                                     }));
    set_closing_choice_help(*none, *this);
    items.push_back(none);
    // The preferred skill wins, then the last choice, then the first selectable row. With kept = 2
    // and last = 0 the cursor goes to 2, even on a return from the confirmation.
    cursor = kept >= 0 ? kept : (last >= 0 ? last : first);
}

void synthesize_skill_state_t::customize_back_item(wm::choice_item_t& back_item, const Any::any_t&) {
    set_no_skill_help(back_item, *this, valet_text::closing);
}

void synthesize_skill_state_t::choose(const Data::skill_entry_t& entry, std::int32_t id, bool selectable,
                                      input_info::device device) {
    if (!selectable) {
        // Forgets the earlier choice, so the refill after the notice falls back to the preferred
        // or first row.
        last_choice_ = 0;
        // The notice itself keeps the screen alive while it is open: a hold
        // of the screen on itself would be a cycle that outlives the camp.
        UI::notice_param_t notice(fusion_text::skill_refused);
        std::shared_ptr<const void> self = weak_from_this().lock();
        // The weak copy has to be made before the strong pointer is moved into the notice's list,
        // as self is null afterwards.
        self_hold_ = self;
        notice.keep_list.push_back(std::move(self));
        open_notice(notice, device);
        return;
    }
    last_choice_ = id;
    self_hold_.reset();
    if (!candidate_) return;
    // The chosen skill goes into a separate candidate for the confirmation. candidate_ still
    // points at the one this screen arrived with, so after a cancel another skill can be tried
    // from there. The closing row comes through here too, with the empty entry and id -1.
    auto chosen = std::make_shared<Data::synthesized_t>(candidate_->with_skill(entry));
    request_sound(UI::sound_request_decide);
    push_state(event_fusion_confirm, Any::any_t(UI::result_pair_t(device, Any::any_t(chosen))));
}

// --- the confirmation -------------------------------------------------------------------

synthesize_confirm_state_t::synthesize_confirm_state_t(const std::shared_ptr<synthesize_confirm_state_t>& self,
                                                       std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
    : synthesize_base_confirm_state_t(self, std::move(bridge), param) {}

void synthesize_confirm_state_t::on_start(bool resumed, const Any::any_t& param) {
    if (pass_result_on(param)) return;
    synthesize_base_confirm_state_t::on_start(resumed, param);
}

void synthesize_confirm_state_t::on_base_highlight() {
    if (candidate() && candidate()->base.valet) publish_valet(*candidate()->base.valet, UI::REASON_ID {0});
    publish_help_line(UI::bt_text(UI::interface_text_group, fusion_text::base_help, 1));
}

void synthesize_confirm_state_t::on_material_highlight() {
    if (candidate() && candidate()->material.valet) publish_valet(*candidate()->material.valet, UI::REASON_ID {0});
    publish_help_line(UI::bt_text(UI::interface_text_group, fusion_text::material_help, 1));
}

void synthesize_confirm_state_t::on_result_highlight() {
    // The result row and the decide row publish the same candidate record, so moving between them
    // changes the help line but not the unit shown.
    if (candidate() && observables()) UI::publish_hot_kind_13(*observables(), candidate_record(*candidate()));
    publish_help_line(UI::bt_text(UI::interface_text_group, fusion_text::result_help, 1));
}

void synthesize_confirm_state_t::on_decide_highlight() {
    if (candidate() && observables()) UI::publish_hot_kind_13(*observables(), candidate_record(*candidate()));
    publish_help_line(decide_help());
}

void synthesize_confirm_state_t::on_closing_highlight() {
    if (detail_panel()) (void)detail_panel()->clear();
    publish_empty(hot_kind_closing);
    if (observables()) UI::publish_hot_help(*observables(), valet_text::closing, UI::hot_help_third_text);
}

shared_wstring_t synthesize_confirm_state_t::decide_help() const {
    shared_wstring_t help;
    // Without both valets the help stays empty, since the format needs an icon and a name from
    // each. The text in the data has to take them in this order: base icon, base name, material
    // icon, material name.
    if (!candidate() || !candidate()->base.valet || !candidate()->material.valet) return help;
    const Data::valet_t& base = *candidate()->base.valet;
    const Data::valet_t& material = *candidate()->material.valet;
    const shared_wstring_t base_icon = race_element_icon(base.race), base_name = valet_display_name(base);
    const shared_wstring_t material_icon = race_element_icon(material.race);
    const shared_wstring_t material_name = valet_display_name(material);
    // A format from data: only the checked formatter fills it.
    (void)format_counted_string(help, UI::bt_text(UI::interface_text_group, fusion_text::name_heading, 2).view(),
                                base_icon.view(), base_name.view(), material_icon.view(), material_name.view());
    return help;
}

void synthesize_confirm_state_t::execute(input_info::device device) {
    if (!candidate() || !candidate()->base.valet || !candidate()->material.valet) return;
    // Both figures are fetched before the fusion runs, so the result carries the sprites of the
    // two valets as they stood before the change. The cut-in needs them to show the material
    // running into the base.
    std::shared_ptr<UI::sprite_wrapper_t> material_figure = UI::UNIT_PREVIEW::current_sprite(material_preview_slot);
    std::shared_ptr<UI::sprite_wrapper_t> base_figure = UI::UNIT_PREVIEW::current_sprite(base_preview_slot);
    // From here on the game data is changed, and nothing in this method takes it back. The record
    // is moved into the result together with the base's figure first and the material's second,
    // and going back starts its way down the chain.
    Data::synthesis_record_t record = Data::synthesize(*candidate()->base.valet, *candidate());
    auto result = std::make_shared<fusion_result_t>(std::move(record), std::move(base_figure),
                                                    std::move(material_figure));
    request_sound(UI::sound_request_decide);
    go_back(make_fusion_result_param(static_cast<std::int32_t>(device), std::move(result)));
}

}  // namespace orvik::Camp

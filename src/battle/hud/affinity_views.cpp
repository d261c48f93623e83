/*
 * Builds and drives two hints drawn over a unit: a signed number, and a set of icon-and-word rows
 * of which one is visible at a time. The constructors create the widgets once and attach them to
 * drawing. After that, show places and reveals them at a given head point and hide only sets their
 * alpha to 0, so nothing is rebuilt between showings. The rows come out of resist_rows merged and
 * sorted, and advance steps through them by a timer that runs while they are shown.
 */
#include "battle/hud/affinity_views.h"

#include <cstdlib>
#include <map>

#include "data/battle_texts.h"
#include "olib/pre_shared.h"
#include "ui/widget/font_text.h"
#include "ui/widget/image_box.h"
#include "ui/widget/image_text.h"

namespace orvik::UI {

namespace {
constexpr float affinity_height_factor = 0.25f;
constexpr float resist_height_factor = 0.5f;
constexpr float affinity_scale = 5.0f;
constexpr float resist_scale = 7.0f;
// These offsets are multiplied by the scale passed to show and subtracted from the head point. At
// scale 0.125 the icon lies 20.125 left and 2.625 up, the level word 9.625 left at the head's own
// height.
constexpr float icon_left = 161.0f;
constexpr float icon_up = 21.0f;
constexpr float text_left = 77.0f;
constexpr float text_size = 20.0f;
constexpr std::uint32_t level_text_size = 16;
constexpr std::int32_t outline = 2;
}  // namespace

// --- the affinity number -----------------------------------------------------

affinity_view_t::affinity_view_t(const std::shared_ptr<affinity_view_t>& self,
                                 const std::shared_ptr<Battle::Unit::unit_world_i>& unit, std::int32_t value)
    : UpdateV2::node_t(self), unit_with_any_viewer_t(self, unit, affinity_height_factor) {
    const bool negative = value < 0;
    number = pre_shared::make_shared<widget::image_text_t>(negative ? affinity_numbers_minus : affinity_numbers_plus,
                                                           widget::vector2_t{0.0f, 0.0f}, 1.0f, 0.0);
    // Widened to 64 bits first, because the smallest 32-bit value has no positive counterpart in
    // 32 bits. A value of -25 gives the digits 25 from number set 2, between glyphs 12 and 10.
    number->set_number(static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(value))));
    number->set_prefix(negative ? affinity_minus_glyph : affinity_plus_glyph);
    number->set_suffix(affinity_suffix_glyph);
    number->set_align(0, 0);
    number->set_priority(affinity_order);
    number->set_depth(1.0f);
    (void)UpdateV2::attach_to_draw(*number);
}

void affinity_view_t::show(const platform::math::vector2_t& head, float scale, float depth) {
    number->set_priority(affinity_order);
    number->set_depth(depth);
    number->set_position(head);
    number->set_scale(scale * affinity_scale);
    number->set_alpha(1.0);
}

void affinity_view_t::hide() { number->set_alpha(0.0); }

std::shared_ptr<affinity_view_t> make_affinity_view(std::int32_t value,
                                                    const std::shared_ptr<Battle::Unit::unit_world_i>& unit) {
    // The constructor would show 0 with the plus glyph, so zero has to be stopped here.
    if (value == 0 || !unit) return nullptr;
    return pre_shared::make_shared<affinity_view_t>(unit, value);
}

// --- the resistance rows -----------------------------------------------------

resist_colours_t resist_level_colours(std::int32_t level) noexcept {
    switch (level) {
    case -1: return {0xFFFFC515u, 0x60000000u};
    case 1: return {0xFF55BBFFu, 0x60000000u};
    case 2: return {0xFF151515u, 0xFFF0F1DAu};
    default: return {0xFFFFFFFFu, 0x60000000u};
    }
}

std::vector<std::pair<std::int32_t, std::int32_t>> resist_rows(
    const std::vector<std::pair<Info::CONDITION_ID, std::int32_t>>& pairs) {
    std::map<std::int32_t, std::int32_t> by_icon;
    for (auto [condition, level] : pairs) {
        // Dropped before the merge, so a zero cannot replace a negative level: -1 and 0 on one
        // icon stay -1.
        if (level == 0) continue;
        // Replaced before the lookup, so both conditions read the same record and fall into the
        // same row.
        if (condition == resist_alias_from) condition = resist_alias_to;
        const Info::conditioninf_t* record = Info::find_conditioninf(condition);
        if (!record || record->group == 0) continue;
        // An existing entry is left alone and added is false; the next line then raises it only
        // for a greater level. Levels -1, 2 and 1 on one icon end at 2.
        auto [it, added] = by_icon.try_emplace(record->group, level);
        if (!added && level > it->second) it->second = level;
    }
    return {by_icon.begin(), by_icon.end()};
}

resist_conditions_view_t::resist_conditions_view_t(
    const std::shared_ptr<resist_conditions_view_t>& self, const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
    const std::vector<std::pair<Info::CONDITION_ID, std::int32_t>>& pairs)
    : UpdateV2::node_t(self), unit_with_any_viewer_t(self, unit, resist_height_factor) {
    for (const auto& [icon_id, level] : resist_rows(pairs)) {
        row_t row;
        row.icon = pre_shared::make_shared<widget::image_box_t>(icon_id, widget::vector2_t{0.0f, 0.0f}, 1.0f, false,
                                                                0.0);
        row.level = pre_shared::make_shared<widget::font_text_t>(level_text_size, widget::vector2_t{0.0f, 0.0f},
                                                                 0xFFFFFFFFu, 0.0);
        // A level without a battle text leaves the word empty, but the row is still added and
        // takes its turn with the icon alone.
        const text_holder_t* text = Info::find_bt_text_entry(resist_level_group, level, 1);
        row.level->set_text(text ? text->wide().view() : std::u16string_view());
        row.level->set_align(-1, 0);
        row.level->edge_kind = outline;
        const resist_colours_t colours = resist_level_colours(level);
        row.level->set_color(colours.text);
        row.level->edge_color = colours.edge;
        for (draw::node_t* node : {static_cast<draw::node_t*>(row.icon.get()), static_cast<draw::node_t*>(row.level.get())}) {
            node->set_priority(resist_order);
            node->set_depth(1.0f);
            (void)UpdateV2::attach_to_draw(*node);
        }
        rows.push_back(std::move(row));
    }
}

void resist_conditions_view_t::apply_row_visibility() {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double alpha = i == current_row ? 1.0 : 0.0;
        rows[i].icon->set_alpha(alpha);
        rows[i].level->set_alpha(alpha);
    }
}

// Places the hidden rows too, so that advance can switch rows by alpha alone.
void resist_conditions_view_t::show(const platform::math::vector2_t& head, float scale, float depth) {
    shown = 1;
    const float c = resist_scale * scale;
    for (row_t& row : rows) {
        row.icon->set_priority(resist_order);
        row.icon->set_depth(depth);
        row.level->set_priority(resist_order);
        row.level->set_depth(depth);
        row.icon->set_position({head.x - icon_left * scale, head.y - icon_up * scale});
        row.icon->set_scale(widget::vector2_t{c, c});
        row.level->set_position({head.x - text_left * scale, head.y});
        // A negative float must not be converted to an unsigned type, so anything not above 0
        // becomes size 0. The fraction is cut off: at scale 0.125, c is 0.875 and 17.5 gives size
        // 17.
        const auto size = static_cast<std::uint32_t>(c * text_size > 0.0f ? c * text_size : 0.0f);
        if (row.level->size != size) row.level->size = size;
    }
    apply_row_visibility();
}

// current_row and row_timer keep their values, so the next show goes on with the same row and the
// time it had left.
void resist_conditions_view_t::hide() {
    for (row_t& row : rows) {
        row.icon->set_alpha(0.0);
        row.level->set_alpha(0.0);
    }
    shown = 0;
}

// The position is updated in running steps only, the visibility in paused ones too. shown is read
// after update_visibility, so a change made there counts in the same step.
void resist_conditions_view_t::advance(const inputter::state_t& state) {
    if (state.running) update_position();
    update_visibility();
    if (!state.running || !shown) return;
    row_timer += state.elapsed;
    if (row_timer < resist_row_seconds) return;
    // Wraps to 0 after the last row, and stays at 0 with one row or none. The timer then restarts
    // without carrying the excess: with steps of 0.1 s a row stays 0.8 s.
    current_row = current_row + 1 < rows.size() ? current_row + 1 : 0;
    row_timer = 0.0;
    apply_row_visibility();
}

std::shared_ptr<resist_conditions_view_t> make_resist_conditions_view(
    const std::vector<std::pair<Info::CONDITION_ID, std::int32_t>>& pairs,
    const std::shared_ptr<Battle::Unit::unit_world_i>& unit) {
    // Pairs that resist_rows drops entirely still make a view; it has no rows and its loops do
    // nothing.
    if (pairs.empty() || !unit) return nullptr;
    return pre_shared::make_shared<resist_conditions_view_t>(unit, pairs);
}

}  // namespace orvik::UI

/*
 * Shows ability names on a battle unit one at a time, then fades out and removes itself.
 * push_ability finds or makes the unit's viewer and queues a name, and advance takes the next name
 * whenever the timer has run out. The sign of fade holds the phase: above 0 the name fades in at
 * that alpha, 0 is steady, below 0 it fades out at the negated alpha. advance starts a fade-out
 * only when the queue is empty and keep_alive has expired.
 */
#include "battle/hud/ability_viewer.h"

#include "battle/hud/unit_hud_registry.h"
#include "battle/presentation/view_unit.h"
#include "data/battle_texts.h"
#include "data/skill_records.h"
#include "olib/advancer_detach.h"
#include "olib/pre_shared.h"
#include "ui/widget/font_text.h"

namespace orvik::UI::ABILITY_VIEWER {

namespace {
constexpr std::uint32_t name_text_size = 128;
constexpr std::int32_t thick_outline = 3;
}  // namespace

name_colours_t ability_name_colours(Info::ABILITY_ID ability) {
    name_colours_t colours;
    // Bit 0 of a allows the text colour in b, bit 1 the edge colour in c; a value of 2 changes the
    // edge alone. When several records match, the last one wins.
    for (const Info::Passive::passiveinf_t& record : Info::Passive::find_by_owner(ability)) {
        if (static_cast<std::int32_t>(record.efficacy) != name_colour_efficacy) continue;
        const auto flags = static_cast<std::uint32_t>(record.a);
        if (flags & 1u) colours.text = static_cast<std::uint32_t>(record.b);
        if (flags & 2u) colours.edge = static_cast<std::uint32_t>(record.c);
    }
    return colours;
}

ability_viewer_t::ability_viewer_t(const std::shared_ptr<ability_viewer_t>& self,
                                   const std::shared_ptr<Battle::Unit::unit_world_i>& unit)
    : UpdateV2::node_t(self), auto_end_unit_viewer_t(self, unit, ability_height_factor) {
    group->set_priority(ability_draw_order);
    group->set_depth(1.0f);
    follow_puppet = 1;
    (void)UpdateV2::attach_to_suicider(*this);
}

// A waiting name keeps the viewer unfinished, whatever the base class says.
bool ability_viewer_t::is_finished() const { return queue.empty() && auto_end_unit_viewer_t::is_finished(); }

void ability_viewer_t::set_alpha(double alpha) {
    if (name_text) name_text->set_alpha(alpha);
}

// The queue must not be empty. The text widget is made with the first name and reused for later
// ones.
void ability_viewer_t::show_next() {
    auto [name, ability] = std::move(queue.front());
    queue.pop_front();
    if (!name_text) {
        name_text = pre_shared::make_shared<widget::font_text_t>(name_text_size, widget::vector2_t{0.0f, 0.0f},
                                                                 0xFF000000u, 0.0);
        name_text->set_align(0, 0);
        name_text->edge_kind = thick_outline;
        group->add_child(name_text);
    }
    name_text->set_text(name.view());
    const name_colours_t colours = ability_name_colours(ability);
    name_text->set_color(colours.text);
    name_text->edge_color = colours.edge;
    // A name after a fade-out fades in from the alpha reached; one after a
    // steady name shows at once (the mark ends the fade-in in this step).
    if (fade < 0.0)
        fade = -fade;
    else if (fade == 0.0)
        fade = animated_jump_progress;
    timer = hold_time;
}

void ability_viewer_t::advance(const inputter::state_t& state) {
    if (!state.running) {
        // While time stands still the timer and fade keep their values.
        update_visibility();
        return;
    }
    const double dt = state.elapsed;
    // With no name waiting the timer goes on falling below 0, so a name queued later is shown on
    // the next running step.
    timer -= dt;
    if (timer <= 0.0) {
        if (!queue.empty()) {
            show_next();
        } else if (keep_alive.expired()) {
            // A fade-in cut short turns round at the alpha reached, 0.3 becoming -0.3; a steady
            // name starts out from full alpha.
            if (fade > 0.0)
                fade = -fade;
            else if (fade == 0.0)
                fade = -1.0;
        }
    }
    if (fade > 0.0) {
        fade += dt / fade_in_seconds;
        if (fade < 1.0) {
            set_alpha(fade);
        } else {
            set_alpha(1.0);
            fade = 0.0;
            // The hold starts again here, so the time spent fading in is not taken from it.
            timer = hold_time;
        }
    } else if (fade < 0.0) {
        fade += fade_out_rate * dt;
        if (fade < 0.0) {
            set_alpha(-fade);
        } else {
            set_alpha(0.0);
            advancer::detach_node(*this);
            (void)suicide();  // may end this viewer: nothing after it
            return;
        }
    }
    update_position();
    update_visibility();
}

std::shared_ptr<ability_viewer_t> make_ability_viewer(const std::shared_ptr<Battle::Unit::unit_world_i>& unit) {
    // pre_shared::make_shared supplies the self pointer that the constructor takes first.
    return pre_shared::make_shared<ability_viewer_t>(unit);
}

std::shared_ptr<std::int32_t> push_ability(gameid::UNIT_ID unit_key,
                                           const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                                           Info::ABILITY_ID ability) {
    unit_hud_entry_t& entry = unit_hud_entry(unit_key);
    std::shared_ptr<ability_viewer_t> viewer = entry.ability.lock();
    if (!viewer || !viewer->reusable()) {
        viewer = make_ability_viewer(unit);
        // The entry does not own the viewer, hence the lock above on each use.
        entry.ability = viewer;
    }
    // The token is handed out even when the ability has no name and nothing is queued.
    std::shared_ptr<std::int32_t> token = viewer->hold();
    if (const text_holder_t* text = Info::find_bt_text(ability_name_group, ability)) {
        const shared_wstring_t& name = text->wide();
        if (!name.is_null()) viewer->queue.emplace_back(name, ability);
    }
    return token;
}

std::shared_ptr<std::int32_t> show_ability(const std::shared_ptr<Battle::Unit::unit_world_i>& unit,
                                           Info::ABILITY_ID ability) {
    if (!unit) return nullptr;
    return push_ability(unit->unit_key(), unit, ability);
}

}  // namespace orvik::UI::ABILITY_VIEWER

/*
 * Joins the battle's logic units to what the screen shows of them. The running battle calls
 * through the joins object, which passes most requests on to the HUD, view and effect code and
 * hands back untyped pointers where the caller only has to hold something. Unit views come from
 * one function that reuses a live view before making another, so setting up a stage unit again
 * does not double it. An arrival then works on the view already stored in the unit, fading it in
 * through a node that runs by itself and playing an effect at its size.
 */
#include "battle/presentation/stage_views.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "battle/flow/flow_control.h"
#include "battle/flow/transition_table.h"
#include "battle/hud/battle_messages.h"
#include "battle/hud/grid_lines.h"
#include "battle/hud/karma_state.h"
#include "battle/hud/turn_order_viewer.h"
#include "battle/hud/unit_hud_registry.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/unit.h"
#include "battle/presentation/puppet_parts.h"
#include "battle/presentation/view_reimyaku.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/effect_playback.h"
#include "battle/system/stage_setup.h"
#include "battle/system/system.h"
#include "olib/battle_entry.h"
#include "olib/log_stream.h"
#include "olib/pre_shared.h"
#include "olib/puppet.h"
#include "olib/update_v2.h"

namespace orvik::Battle {

namespace {

// Raises a view's fade-in progress by the step over the fade time and
// leaves at 1.0.
class fade_in_t final : public advancer::node_t, public suicider::node_t {
public:
    fade_in_t(const std::shared_ptr<fade_in_t>& self, std::shared_ptr<double> progress, double seconds)
        : UpdateV2::node_t(self),
          advancer::node_t(self),
          suicider::node_t(self),
          progress_(std::move(progress)),
          seconds_(seconds) {
        // Two containers take the node: the advancer steps it, while the suicider owns it until it
        // asks to leave, since its maker keeps no pointer.
        UpdateV2::attach_to_advancer(*this);
        UpdateV2::attach_to_suicider(*this);
    }

    // With a fade time of 0.5 and steps of 0.2 seconds the progress goes 0.4, 0.8 and then 1.0,
    // cut down from 1.2, and the node leaves in that third step. Steps that are not running change
    // nothing.
    void advance(const inputter::state_t& state) override {
        if (!state.running) return;
        if (!progress_) {
            suicide();
            return;
        }
        *progress_ = std::min(1.0, *progress_ + state.elapsed / seconds_);
        if (*progress_ >= 1.0) suicide();
    }

private:
    std::shared_ptr<double> progress_;
    double seconds_;
};

class screen_joins_impl_t final : public screen_joins_t {
public:
    void register_transitions(UI::screen_machine_t& machine) override { Battle::register_transitions(machine); }
    void start_machine(UI::screen_machine_t& machine) override { initialize_battle_machine(machine); }
    void reset_hud(std::int32_t karma) override {
        UI::clear_unit_hud_registry();
        UI::KARMA_VIEWER::set_shown_karma(karma);
    }
    void set_up_grid_lines(system_t& system) override {
        UI::GRID_LINE::acquire_grid_line_viewer()->rebuild(&system);
    }
    std::shared_ptr<void> turn_order_viewer() override { return UI::TURN_ORDER_VIEWER::get_turn_order_viewer(); }
    void clear_turn_order_preview() override { Battle::clear_turn_order_preview(); }
    void post_message(std::shared_ptr<void>& holder, const shared_wstring_t& line) override {
        UI::post_message_keep(holder, line);
    }
    void show_leyline(std::uint32_t key, float centre_x, float centre_y, std::int32_t kind,
                      std::int32_t level) override {
        (void)View::make_reimyaku(key, centre_x, centre_y, kind, level);
    }
    // The cast gives null both when nothing is registered under the key and when the view there is
    // of another kind; either way the answer is false and no colour changes.
    bool recolour_leyline(std::uint32_t key, std::int32_t mode) override {
        auto* const view = dynamic_cast<View::reimyaku_t*>(View::find_under(key));
        if (!view) return false;
        view->set_color(mode);
        return true;
    }
    void set_unit_life(gameid::UNIT_ID key, std::int32_t now, std::int32_t maximum) override {
        UI::set_unit_life_ratio(key, now, maximum);
    }
    // A fallen unit gets a view like any other, then its life is written as 0 of the maximum, so
    // the view does not start from a living unit's values.
    void show_stage_unit(Logic::unit_t& unit, bool fallen, std::int32_t life_maximum) override {
        const std::shared_ptr<View::unit_t> view = make_view_unit_init(unit);
        if (view && fallen) view->write_life({0, life_maximum});
    }
    // Needs a view made earlier; without one the arrival shows nothing, neither fade nor effect.
    void show_arrival(Logic::unit_t& unit, double fade_time, std::int32_t effect) override {
        const std::shared_ptr<View::unit_t> view = unit.view.lock();
        if (!view) return;
        // The opacity starts at 0.0, so the unit is unseen until the first running step. The test
        // also keeps a zero time away from the division in the fade node.
        if (fade_time > 0.0) start_fade_in(view->add_opacity(0.0), fade_time);
        if (effect != 0) {
            const float scale = view->size();
            effect_play_options_t options;
            // Captures the size by value, as the local is gone once this call returns. Each axis
            // is multiplied: a request scale of 2 on a unit of size 1.5 becomes 3.
            options.adjust = [scale](EffectRequest& request) {
                for (float& s : request.scale) s *= scale;
            };
            (void)play_effect(effect, View::make_effect_target(*view), 0.0, options);
        }
    }
    // The holder goes back as an untyped pointer, which still destroys it as the right type when
    // the last owner lets go.
    std::shared_ptr<void> preload_model(char kind, std::u16string_view name) override {
        std::shared_ptr<puppet::holder_t> holder = puppet::make_holder(kind, name, false, 0, 0, {});
        return holder;
    }
    battle_view_count_t count_views() override { return count_battle_view(); }
    std::shared_ptr<View::observable_unit_t> observed(const Logic::unit_t& unit) override { return unit.view.lock(); }
};

}  // namespace

std::shared_ptr<View::unit_t> make_view_unit_init(Logic::unit_t& unit, std::uint8_t enlarged) {
    // For a live view `enlarged` has no effect; it counts only when a view is made. The cell comes
    // from the logic unit, but the height level is the view's own.
    if (std::shared_ptr<View::unit_t> view = unit.view.lock()) {
        view->set_grid_position({unit.cell().x, unit.cell().z, view->height_level.get()}, unit.facing());
        view->place_puppet();
        return view;
    }
    std::shared_ptr<View::unit_t> view;
    try {
        // An exception ends up at the same null check below as an empty result, so both are logged
        // with the unit's key and the unit's stored view stays untouched.
        view = pre_shared::make_shared<View::unit_t>(View::describe_unit(unit, enlarged));
    } catch (const std::exception& e) {
        DebugPrintf("make_view_unit_init: %s", e.what());
    }
    if (!view) {
        // A 32-bit key takes at most eight hex digits and the terminator, so it fits; key 255 is
        // logged as "#ff".
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", static_cast<std::uint32_t>(unit.key()));
        // The same set-up step as the battle unit's own creation.
        LOG::write_line(source_path, line_unit_creation_failure, LOG::level_t::error,
                        std::string("View unit creation failure. #") + hex);
        return nullptr;
    }
    unit.view = view;
    return view;
}

void start_fade_in(std::shared_ptr<double> progress, double seconds) {
    (void)pre_shared::make_shared<fade_in_t>(std::move(progress), seconds);
}

battle_view_count_t count_battle_view() {
    battle_view_count_t count;
    // A fainting unit counts in both numbers: five views with two fainting give 5 and 2.
    View::for_each_unit([&count](View::unit_t& view) {
        ++count.units;
        if (view.fainting()) ++count.fainting;
    });
    // Goes by the logic's cells, so a ley-line view whose cell is not in that list is not counted.
    for (const Logic::reimyaku_t* line : Logic::all_reimyaku())
        if (line && dynamic_cast<View::reimyaku_t*>(View::find_under(line->key()))) ++count.ley_lines;
    return count;
}

std::shared_ptr<screen_joins_t> make_screen_joins() { return std::make_shared<screen_joins_impl_t>(); }

}  // namespace orvik::Battle

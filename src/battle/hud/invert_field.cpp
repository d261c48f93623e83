/*
 * Ties the field inversion and the music's silence to object lifetimes: creating an object starts
 * its effect and destroying it ends it. Both classes join the advancer in their constructors and
 * do their waiting in advance. Once its waits are over, invert_field_t stores the layer's two
 * handles and an auto_music_t in effects, so releasing the field also runs the music's restart.
 */
#include "battle/hud/invert_field.h"

#include <limits>

#include "adv/sound_commands.h"
#include "battle/hud/property_setters.h"
#include "battle/system/system.h"
#include "olib/advancer_detach.h"
#include "olib/layer_3d.h"
#include "script/script_vars.h"

namespace orvik::UI {

auto_music_t::auto_music_t(const std::shared_ptr<auto_music_t>& self)
    : UpdateV2::node_t(self), advancer::node_t(self), music_number(GetScriptVar(adv::music_number_variable)) {
    (void)UpdateV2::attach_to_advancer(*this);
    adv::AdvSetMusicVolume(0, fade_seconds);
}

auto_music_t::~auto_music_t() {
    stop_timer = std::numeric_limits<double>::max();
    adv::AdvStopMusic();
    if (music_number != 0) adv::AdvPlayMusic(music_number, restart_mode, restart_percentage);
}

void auto_music_t::advance(const inputter::state_t& state) {
    // A timer at 0 means the stop was already made, so it is not repeated each step. With steps of
    // 0.25 s the timer goes 0.3, 0.05, -0.2, and that last step stops the music and sets it to 0.
    if (stop_timer <= 0.0) return;
    stop_timer -= state.elapsed;
    if (stop_timer > 0.0) return;
    stop_timer = 0.0;
    adv::AdvStopMusic();
}

std::shared_ptr<auto_music_t> make_auto_music() { return pre_shared::make_shared<auto_music_t>(); }

invert_field_t::invert_field_t(const std::shared_ptr<invert_field_t>& self)
    : UpdateV2::node_t(self), advancer::node_t(self) {
    (void)UpdateV2::attach_to_advancer(*this);
}

invert_field_t::~invert_field_t() = default;

void invert_field_t::advance(const inputter::state_t&) {
    // A filled effects list doubles as the mark of activation; a second pass would take the
    // handles again.
    if (!effects.empty()) return;
    while (!wait_for.empty() && wait_for.back().expired()) wait_for.pop_back();
    // An expired reference in front of a live one stays listed without harm, since activation
    // needs the list empty anyway.
    if (!wait_for.empty()) return;
    if (Battle::system_t* const system = Battle::current_system()) {
        core::has_3d_t* const layer = system->has_3d();
        if (layer && layer->layer) {
            effects.push_back(layer->layer->invert_field_colours());
            effects.push_back(layer->layer->hold_time());
            effects.push_back(make_auto_music());
        }
    }
    // Done without a battle too: one empty entry marks it.
    if (effects.empty()) keep_one(effects);
    advancer::detach_node(*this);
}

std::shared_ptr<invert_field_t> make_invert_field() { return pre_shared::make_shared<invert_field_t>(); }

}  // namespace orvik::UI

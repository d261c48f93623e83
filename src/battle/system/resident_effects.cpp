/*
 * Applies an owner's posted commands to its lasting effects and ends them when the owner goes.
 * Commands wait on the owner, one per type, until a node's step takes them all and applies them to
 * a live effect or to a pulse's stored request. Taking empties the owner, so of two nodes on one
 * owner the first to step gets the commands. Nodes hold the owner weakly and notice its end only
 * in their own step.
 */
#include "battle/system/resident_effects.h"

#include <stdexcept>
#include <utility>

#include "battle/system/system.h"
#include "olib/layer_3d.h"

namespace orvik::Battle::Effect {

// The cast keeps the 32 bits and not the value: 0xFF0000FF is stored as -16776961.
void resident_t::color_t::apply(EffectRequest& request) const { request.variant = static_cast<std::int32_t>(argb); }
void resident_t::color_t::apply(CEffect& effect) const { effect.SetColor(argb); }
void resident_t::world_t::apply(EffectRequest& request) const {
    for (int i = 0; i < 3; ++i) request.position[i] = position[i];
}
void resident_t::world_t::apply(CEffect& effect) const { effect.SetPosition(position); }

void resident_t::post(std::unique_ptr<command_t> command) {
    if (!command) return;
    const command_t& c = *command;
    // typeid on a reference to a polymorphic class gives the dynamic type, so a colour and a
    // position land in different slots and a second colour replaces the first.
    command_slot(std::type_index(typeid(c))) = std::move(command);
}

std::vector<std::unique_ptr<resident_t::command_t>> resident_t::take_commands() {
    std::vector<std::unique_ptr<command_t>> taken;
    // Asking for a slot creates it empty, so null entries are possible and are skipped.
    for (auto& [type, command] : pending_)
        if (command) taken.push_back(std::move(command));
    pending_.clear();
    return taken;
}

bool resident_t::has_commands() const {
    for (const auto& [type, command] : pending_)
        if (command) return true;
    return false;
}

resident_effect_t::resident_effect_t(const std::shared_ptr<resident_effect_t>& self, CEffect* effect,
                                     const std::shared_ptr<resident_t>& owner)
    : UpdateV2::node_t(self),
      advancer::node_t(self),
      suicider::node_t(self),
      owner_(owner),
      effect_(effect),
      registered_(effect_.in_table()) {
    // Without an owner the node joins no container: it is not stepped, and the effect goes with
    // the node.
    if (!owner) return;
    UpdateV2::attach_to_advancer(*this);
    UpdateV2::attach_to_suicider(*this);
}

// A node dropped before its owner (its container cleared) takes its effect
// with it; one the table deleted is not touched.
resident_effect_t::~resident_effect_t() { effect_.reset(); }

void resident_effect_t::advance(const inputter::state_t& state) {
    const std::shared_ptr<resident_t> owner = owner_.lock();
    if (!owner) {
        effect_.reset();
        suicide();
        return;
    }
    if (!effect_.get() || (registered_ && !effect_.in_table())) {
        // The table has dropped the effect: nothing left to change.
        owner->drop_commands();
        return;
    }
    for (const auto& command : owner->take_commands()) command->apply(*effect_.get());
    // A registered effect is updated by the table; advancing it here too would run it at double
    // speed.
    if (!registered_ && effect_.get()) {
        CEffect& effect = *effect_.get();
        effect.time += state.elapsed;
        effect.Update(state.elapsed);
    }
}

resident_pulse_t::resident_pulse_t(const std::shared_ptr<resident_pulse_t>& self, const EffectRequest& request,
                                   std::uint8_t group, pulse_spawn_t spawn, const std::shared_ptr<resident_t>& owner,
                                   double interval)
    : UpdateV2::node_t(self),
      advancer::node_t(self),
      suicider::node_t(self),
      request_(request),
      owner_(owner),
      spawn_(std::move(spawn)),
      interval_(interval),
      group_(group) {
    if (!spawn_) throw std::invalid_argument("a resident pulse needs its spawn function");
    // The first spawn comes before the owner check and uses the request as passed: a node without
    // an owner spawns once, and commands already waiting first show in the second spawn.
    spawn_(request_, group_);
    if (!owner) return;
    UpdateV2::attach_to_advancer(*this);
    UpdateV2::attach_to_suicider(*this);
}

namespace {
// The running battle's 3D layer holds time (the HUD's field inversion).
bool battle_holds_time() {
    system_t* const system = current_system();
    if (!system) return false;
    core::has_3d_t* const layer = system->has_3d();
    return layer && layer->layer && layer->layer->holds_time();
}
}  // namespace

void resident_pulse_t::advance(const inputter::state_t& state) {
    if (!state.running) return;
    const std::shared_ptr<resident_t> owner = owner_.lock();
    if (!owner) {
        suicide();
        return;
    }
    if (group_ != 0 || !battle_holds_time()) accumulated_ += state.elapsed;
    if (accumulated_ < interval_) return;
    // The overshoot is dropped, so a step spawns at most once: with an interval of 0.5 and steps
    // of 0.2, spawns come every 0.6.
    accumulated_ = 0.0;
    for (const auto& command : owner->take_commands()) command->apply(request_);
    spawn_(request_, group_);
}

}  // namespace orvik::Battle::Effect

// Battle effects that last and follow their subject: a marker that stays on
// a unit, a ring that pulses under it, a glow whose colour follows the
// unit's state. The caller keeps a resident owner (resident_t) and posts
// colour and position commands on it; the playback (effect_playback.h)
// makes the nodes that keep the effects alive and apply the commands:
// a resident effect node for one live effect object, a resident pulse for a
// request spawned again at a fixed interval. Every node ends at its next
// step once its owner is dropped. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "effects/engine/effect.h"
#include "olib/effect_services.h"
#include "olib/pre_shared.h"
#include "olib/update_v2.h"

namespace orvik::Battle::Effect {

class resident_t : public virtual virtual_t {
public:
    // A pending change, applied either to the stored request of a pulse or
    // to a live effect.
    class command_t {
    public:
        virtual ~command_t() = default;
        virtual void apply(EffectRequest& request) const = 0;
        virtual void apply(CEffect& effect) const = 0;
    };
    // An ARGB colour: the request's variant word, the effect's SetColor.
    class color_t final : public command_t {
    public:
        explicit color_t(std::uint32_t argb) : argb(argb) {}
        void apply(EffectRequest& request) const override;
        void apply(CEffect& effect) const override;
        std::uint32_t argb;
    };
    // A world position: the request's position, the effect's SetPosition.
    class world_t final : public command_t {
    public:
        world_t(float x, float y, float z) : position{x, y, z} {}
        void apply(EffectRequest& request) const override;
        void apply(CEffect& effect) const override;
        float position[3];
    };

    // The pending slot of a command type; filling it deletes the command
    // that waited there, so only the newest command of each type waits.
    std::unique_ptr<command_t>& command_slot(std::type_index type) { return pending_[type]; }
    template <class Command>
    std::unique_ptr<command_t>& command_slot() {
        return command_slot(std::type_index(typeid(Command)));
    }
    // Puts the command in the slot of its own type.
    void post(std::unique_ptr<command_t> command);

    // Takes every pending command out (the owner is left with none).
    std::vector<std::unique_ptr<command_t>> take_commands();
    void drop_commands() { pending_.clear(); }
    bool has_commands() const;

private:
    std::unordered_map<std::type_index, std::unique_ptr<command_t>> pending_;
};

// Keeps one live effect for its owner: applies the owner's commands to it,
// advances it when the effect table does not, and deletes it when the owner
// is gone. The effect is held through a handle that learns when anyone else
// deletes it, so a dropped effect is never deleted again.
class resident_effect_t : public advancer::node_t, public suicider::node_t {
public:
    // Takes the effect (owned). Attaches to the current advancer and
    // suicider containers when the owner is alive.
    resident_effect_t(const std::shared_ptr<resident_effect_t>& self, CEffect* effect,
                      const std::shared_ptr<resident_t>& owner);
    ~resident_effect_t() override;

    void advance(const inputter::state_t& state) override;

    CEffect* effect() const noexcept { return effect_.get(); }

private:
    std::weak_ptr<resident_t> owner_;
    effect_handle_t effect_;
    // The effect was in the table when the node was made: the table updates
    // it, and its absence later means the table dropped it.
    bool registered_ = false;
};

// The spawn of a pulse: the request and the update-group flag.
using pulse_spawn_t = std::function<void(const EffectRequest& request, std::uint8_t group)>;

// Spawns a stored request at once and again every interval while its owner
// lives; the owner's commands change the stored request before each spawn.
// A pulse of the ordinary group (flag 0) stands still while the running
// battle's 3D layer holds time; one of the real-time group keeps going.
class resident_pulse_t : public advancer::node_t, public suicider::node_t {
public:
    resident_pulse_t(const std::shared_ptr<resident_pulse_t>& self, const EffectRequest& request, std::uint8_t group,
                     pulse_spawn_t spawn, const std::shared_ptr<resident_t>& owner, double interval);

    void advance(const inputter::state_t& state) override;

    const EffectRequest& request() const noexcept { return request_; }

private:
    EffectRequest request_;
    std::weak_ptr<resident_t> owner_;
    pulse_spawn_t spawn_;
    double interval_;
    double accumulated_ = 0.0;
    std::uint8_t group_;
};

}  // namespace orvik::Battle::Effect

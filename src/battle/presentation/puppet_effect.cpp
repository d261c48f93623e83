// The effect part: one effect of the effect catalogue shown while the puppet
// is visible, dropped while it is not and started afresh when it is again.
#include <cmath>

#include "battle/presentation/puppet_parts.h"
#include "effects/engine/effect.h"

namespace orvik::puppet {

namespace {

// Effects stand a little above the puppet's point.
constexpr float effect_lift = 0.05f;

}  // namespace

effect_t::effect_t(std::int32_t effect_id, std::int32_t variant, float param_a, float param_b, bool keep)
    : keep_running(keep) {
    request.id = effect_id;
    request.start_time = 0;
    request.scale[0] = request.scale[1] = request.scale[2] = 0;
    request.variant = variant;
    request.param_a = param_a;
    request.param_b = param_b;
}

effect_t::~effect_t() { drop_effect(); }

void effect_t::copy_sprites(std::vector<std::shared_ptr<graphics::ISprite>>&) {}

bool effect_t::effect_alive() {
    // Checks the clear count before touching the effect: once the count has moved, a pointer last
    // seen registered may dangle, so it is forgotten without being read. An effect last seen
    // unregistered is kept.
    if (!effect) return false;
    if (clear_count_ != EffectClearCount) {
        clear_count_ = EffectClearCount;
        if (seen_registered_) {
            effect = nullptr;
            return false;
        }
    }
    seen_registered_ = (effect->flags & effect_registered) != 0;
    return true;
}

void effect_t::drop_effect() {
    if (effect_alive()) {
        // Read before Unregister, so the delete below goes by the state the effect had before that
        // call.
        const bool registered = (effect->flags & effect_registered) != 0;
        if (registered) effect->Unregister();
        if ((effect->flags & effect_owner_keeps) || !registered) delete effect;
    }
    effect = nullptr;
    seen_registered_ = false;
    // Spawning zeroes the request's id; putting it back lets the next visible draw spawn again.
    // With nothing spawned yet, saved_id is 0 and the id stays as it is.
    if (saved_id != 0) request.id = saved_id;
}

bool effect_t::prepare_draw(const draw_args_t& args) {
    // An alpha of 16 (0x10FFFFFF) drops the effect, 17 shows it.
    if ((args.colour >> 24) <= visible_alpha) {
        drop_effect();
        return false;
    }
    const float at[3] = {args.position.x, args.position.y + effect_lift, args.position.z};
    const float size = args.scale[1];
    if (effect_alive()) {
        if (at[0] != request.position[0] || at[1] != request.position[1] || at[2] != request.position[2]) {
            for (int i = 0; i < 3; ++i) request.position[i] = at[i];
            effect->SetPosition(request.position);
        }
        // The three scales are always written together, so comparing the first is enough.
        if (size != request.scale[0]) {
            request.scale[0] = request.scale[1] = request.scale[2] = size;
            effect->SetScale(size);
        }
        return false;
    }
    // The id is 0 from a spawn attempt until drop_effect, so an effect that failed to spawn or was
    // cleared is not retried until the puppet has been hidden.
    if (request.id == 0) return false;
    saved_id = request.id;
    for (int i = 0; i < 3; ++i) request.position[i] = at[i];
    request.scale[0] = request.scale[1] = request.scale[2] = size;
    // The facing is passed on at the spawn only; later draws update just position and scale.
    request.orientation[0] = facing;
    // The group switch is global, so it is changed for this one spawn and put back.
    const std::uint8_t group2 = EffectSpawnGroup2;
    EffectSpawnGroup2 = keep_running ? 0 : 1;
    effect = SpawnRequestedEffect(request);
    EffectSpawnGroup2 = group2;
    request.id = 0;
    clear_count_ = EffectClearCount;
    if (effect) {
        if (!(effect->flags & effect_registered)) effect->Register(register_reuse_slot);
        // With this flag drop_effect deletes the effect even though it is registered.
        effect->flags |= effect_owner_keeps;
        seen_registered_ = (effect->flags & effect_registered) != 0;
        effect->SetPosition(request.position);
        effect->SetScale(size);
    }
    return false;
}

}  // namespace orvik::puppet

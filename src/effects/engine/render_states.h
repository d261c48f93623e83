// Scoped device-state savers for effects that draw in the middle of the 3D
// scene: each changes one state and puts the old value back when it is
// restored or goes out of scope, so several savers restore in the reverse
// order of setting. A saver whose read fails stays empty: it writes nothing
// and restores nothing. Also the small helpers the effect drawing shares.
// Main thread only.
#pragma once

#include <cstdint>

#include "olib/pre_shared.h"

// The state id an empty saver holds.
inline constexpr std::uint32_t empty_saver_state = 0x7FFFFFFF;

// Which device state a saver changes: a render state, a sampler state of
// sampler 0 or a texture stage state of stage 0.
enum class saver_target_t { render, sampler, texture_stage };

template <saver_target_t Target>
class state_saver_t : orvik::noncopyable {
public:
    state_saver_t() = default;
    state_saver_t(std::uint32_t state, std::uint32_t value) { Set(state, value); }
    ~state_saver_t() { Restore(); }
    // Restores what the saver holds, reads the state's value and, when the
    // read succeeded, writes the new one.
    void Set(std::uint32_t state, std::uint32_t value);
    // Writes the old value back once; then the saver is empty.
    void Restore();
    // The state held, or empty_saver_state.
    std::uint32_t state() const { return state_; }
    std::uint32_t old_value() const { return old_; }

private:
    std::uint32_t state_ = empty_saver_state;
    std::uint32_t old_ = 0;
};

using RenderStateSaver = state_saver_t<saver_target_t::render>;
using SamplerStateSaver = state_saver_t<saver_target_t::sampler>;
using TextureStageStateSaver = state_saver_t<saver_target_t::texture_stage>;

// The arcsine in radians, computed in double precision.
float ArcSin(float value);

// A device light slot an effect light holds: -1 when it holds none.
struct LightSlot {
    std::int32_t index = -1;
    // Switches the held light off and holds none; nothing when it holds
    // none or there is no device.
    void Disable();
};

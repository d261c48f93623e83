// Small pieces the wind, fire and ice spells share (beside the maker
// parts, whose cue they play): the random bit, held textures, and the invisible proxy billboards that
// carry a flight or a column for an effect. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/maker_parts.h"
#include "effects/engine/sound_cues.h"
#include "olib/effect_services.h"
#include "olib/random.h"

namespace efEffect::spell {

// Bit 0 of one engine word.
inline std::uint32_t RandomBit() { return xorshift128_next() & 1u; }

// (1 - a, 1 - b, a, b) from two random bits: the picture flipped either way.
inline void MirroredRect(float* rect) {
    const float a = float(RandomBit());
    const float b = float(RandomBit());
    rect[0] = 1 - a;
    rect[1] = 1 - b;
    rect[2] = a;
    rect[3] = b;
}

// Loads the effect picture and keeps it in the holder (nothing kept when it
// cannot be loaded).
inline void Hold(EffectResources& resources, const char16_t* name) {
    graphics::D3DTexture* texture = nullptr;
    if (LoadEffectTexture(texture, name)) resources.textures.push_back(texture);
}

// Advances an owned sprite that no manager holds by the step (0 when the
// effect's update groups are not running) and runs it: false once its time
// is out.
inline bool StepHeld(CBillboard& sprite, const CEffect& owner, double dt) {
    sprite.time += (EffectUpdateMask & owner.update_mask) ? dt : 0;
    return sprite.Update(dt);
}

// An invisible column billboard of kind 5 (no texture, in no manager) of
// half width `width` and no height, standing on (anchor 1) or hanging from
// (anchor -1) its position, growing to (end width, end height) by `growth`.
inline CBillboard* HeldColumn(const float* at, float width, float anchor, double duration, ease_curve_t growth,
                              float end_width, float end_height) {
    SpriteInit init = parts::Init(at, width, 0, 0xFFFFFFFFu);
    init.anchor[1] = anchor;
    auto* column = new CBillboard(init, duration, 5);
    const float grown[2] = {end_width, end_height};
    parts::Toward(column->size_track, TrackLerp2, growth, grown);
    return column;
}

// Steps every held sprite of the list, deleting (and nulling) those whose
// time is out.
inline void StepHeldList(std::vector<CBillboard*>& sprites, const CEffect& owner, double dt) {
    for (CBillboard*& sprite : sprites) {
        if (sprite && !StepHeld(*sprite, owner, dt)) {
            delete sprite;
            sprite = nullptr;
        }
    }
}

// A throw over the duration on TrackAccel3, which is fed the age in
// seconds: the start velocity and the acceleration scaled so that the whole
// flight takes `duration`.
inline void Throw(CBillboard& sprite, const float* velocity, const float* acceleration, double duration) {
    sprite.position_track.interpolator = TrackAccel3;
    sprite.position_track.curve = EaseLinear;
    for (int i = 0; i < 3; ++i) {
        sprite.position_track.first[i] = float(velocity[i] / duration);
        sprite.position_track.second[i] = float(acceleration[i] / (duration * duration));
    }
}

// The sprite's screen rectangle, `cut` of its width and height taken from
// every side.
inline void AppendRect(std::vector<effect_rect_t>& rects, const CBillboard& sprite, float cut) {
    graphics::float_rect_t r;
    sprite.GetScreenRect(r);
    const float w = (r.right - r.left) * cut, h = (r.bottom - r.top) * cut;
    rects.push_back({r.left + w, r.top + h, r.right - w, r.bottom - h});
}

}  // namespace efEffect::spell

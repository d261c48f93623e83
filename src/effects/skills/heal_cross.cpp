/*
 * Makes a swelling cross and a fainter glow as two independent billboards on the same delay,
 * duration and fade, so that one still appears if the other is not taken.
 */
#include "effects/skills/heal_cross.h"

#include "effects/engine/maker_parts.h"

namespace efEffect {

void MakeHealCross(double delay, const float* position, std::uint32_t color, double duration, float size,
                   float rotation) {
    using namespace parts;
    constexpr std::int32_t kind = 5;
    if (CBillboard* cross = Adopt(u"cross_01", new CBillboard(Init(position, 0, 0, color, rotation), duration, kind),
                                  delay)) {
        const float target[2] = {size, size};
        Toward(cross->size_track, TrackLerp2, EaseSinHalf, target);
        Fade(*cross, 0.1f, 0.6f);
    }
    // The glow starts at 0.3 size, not at 0 as the cross does. A colour alpha of 255 becomes 85,
    // while an alpha below 3 becomes 0.
    const float glow_size = 0.3f * size;
    const std::uint32_t glow_color = WithAlpha(color, (color >> 24) / 3);
    if (CBillboard* glow =
            Adopt(u"circle_01", new CBillboard(Init(position, glow_size, glow_size, glow_color), duration, kind),
                  delay)) {
        const float target[2] = {0.4f * size, 0.4f * size};
        Toward(glow->size_track, TrackLerp2, EaseSinHalf, target);
        Fade(*glow, 0.1f, 0.6f);
    }
}

}  // namespace efEffect

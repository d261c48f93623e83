// Cut-in portraits: a character's portrait drawn in screen space over the
// battle scene while a skill is shown (effect layer 8).
//
// Characters 10 and 20 fly: the portrait shoots in from outside the screen,
// drifts through the middle and shoots out the other side in 1.8 s,
// leaving a tinted trail of ten afterimages (shifted once per 1/15 s) over
// four rotating speed-line planes the cut-in owns and two coloured flash
// planes of the vertex manager. Every other character stands still,
// centred; a still cut-in ends after the same 1.8 s, since no owner is
// handed it that could remove it and it would cover the rest of the
// battle. Positions are pixels from the viewport's centre, sizes are
// factors of the display scale. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/tracks.h"
#include "graphics/d3d_texture.h"

class C2DPlane;

namespace efEffect {

// The portrait's picture name: "effect\cut%03d" (four digits from 1000 on)
// without a variant (negative), else "effect\cutin%02d%c" (three digits
// from 100, four from 1000) with the letter 'a' + variant.
std::u16string CutInPictureName(std::int32_t character, std::int32_t variant);

class CCutIn final : public CEffect {
public:
    static constexpr double trail_interval = 0.0666666677;  // 1/15 s
    static constexpr std::int32_t trail_length = 10;
    // How long a flight lasts, and so a still cut-in.
    static constexpr double flight_seconds = 1.8;

    // Registered (kind 8, a free slot). The portrait comes from the picture
    // folder (".png", else ".jpg"); one that cannot be loaded leaves the
    // cut-in drawing nothing for its life. position: 3 floats (x, y a pixel
    // offset from the viewport's centre); size: 2 floats. Characters 10 and
    // 20 ignore both: their flight decides. Cues: with the voice "ef70z2",
    // then "ef906" and "ef907" after 0.9 s; without it "ef720".
    CCutIn(std::int32_t character, std::int32_t variant, float opacity, const float* position, const float* size,
           bool mirror, bool voice);
    ~CCutIn() override;

    // The keys of the flight over the current viewport, entering along
    // `entry` and leaving along `exit` (3 floats each), with the speed lines
    // and the flash planes.
    void SetupFlight(const float* entry, const float* exit);
    // The head from the flight's keys, the speed lines' own clocks, the
    // trail shifted once per trail interval crossed; false once the flight
    // (or a still cut-in's 1.8 s) is over.
    bool Update(double dt) override;
    // Speed lines additively, then the trail oldest first, each with its
    // flash pass (MODULATE4X, destination blend ONE), at the 2D depth of
    // the camera target seen at depth 5. Every device state changed is put
    // back; one the device cannot read is left alone. Nothing without a
    // picture or at opacity 0.
    bool Draw() override;

    // The draw of one portrait quad; tests record through it.
    using quad_drawer_t = graphics::hresult_t (*)(graphics::D3DTexture* texture,
                                                  const platform::gpu::rect_t& destination,
                                                  const platform::gpu::rect_t* source, platform::gpu::color_t colour,
                                                  float rotation);
    static quad_drawer_t& QuadDrawer();

    struct key_t {
        double duration;
        ease_curve_t curve;  // null: the held last key
        float position[3];
        float size[2];
        float flash;
    };

    float display_scale;
    float picture_scale[2] = {1, 1};
    float anchor[2] = {0, 0};
    float tint[4] = {1, 1, 1, 1};
    float opacity;
    std::uint8_t mirror;
    graphics::D3DTexture* picture = nullptr;  // one reference held
    C2DPlane* speed_lines[4] = {nullptr, nullptr, nullptr, nullptr};  // owned
    float trail_position[16][3];
    float trail_size[16][2];
    float flash = 0;
    float depth_value = 5.0f;
    std::vector<key_t> keys;  // empty: a still cut-in
};

// A CCutIn built in update group 2: opacity 1 at the viewport's centre,
// size (scale, scale), mirrored for a negative mirror source.
CCutIn* SpawnCutIn(std::int32_t character, std::int32_t variant, float scale, std::int32_t mirror_source,
                   bool voice);

}  // namespace efEffect

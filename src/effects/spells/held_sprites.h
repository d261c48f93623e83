// Effects whose duration and screen area are carried by a held sprite: an
// invisible billboard the effect owns and advances itself, never handed to
// a sprite manager, so its tracks, duration and rectangle stand for the
// effect's own.
// - CBlizzard: the ice storm, a glow disc and a stream of wind streaks and
//   snow flakes blown from its centre;
// - CBlackHole: the dark spell, opening a thunder ball and three growing
//   discs once its clock passes 0.01 s;
// - CFlareBurst: no picture of its own; it marks an area for a fixed time.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/sprites.h"

namespace efEffect {

// The held sprite every constructor here builds: kind 5 at the position,
// half size (width, height), the anchor, rotation 0, colour 0xffffffff, the
// whole picture, no texture, the duration. Never given to a manager.
CBillboard* MakeHeldSprite(const float* position, float width, float height, double duration, float anchor_x = 0,
                           float anchor_y = 0);

// The step a held sprite takes: dt, or 0 when EffectUpdateMask shares no
// bit with the effect's update mask.
double HeldSpriteStep(const CEffect& effect, double dt);

// Appends the held sprite's rectangle unchanged; nothing without one.
void CollectHeldSpriteRect(const CBillboard* held, std::vector<effect_rect_t>& rects);
// The same rectangle with its top and bottom each moved out by half its
// height (twice as tall, same width); nothing without a held sprite.
void CollectHeldSpriteRectTall(const CBillboard* held, std::vector<effect_rect_t>& rects);

// False without a held sprite. Otherwise the held sprite's clock grows by
// HeldSpriteStep and its own Update decides: the effect ends with it.
bool UpdateHeldSprite(const CEffect& effect, CBillboard* held, double dt);

class CBlizzard final : public CEffect {
public:
    // Registered: kind 16, placed by kind (mode 5), no held sprite; it runs
    // until its clock passes D. Not registered: kind 5, left out of the
    // table for its owner to drive, with a held sprite of duration D growing
    // to (S, S). Unless no_glow, a "circle_11" glow of duration D grows to
    // (S, S) as well. The clock starts at t0.
    CBlizzard(const float* position, bool registered, bool no_glow, double duration, double start, float size,
              float spread);
    ~CBlizzard() override;

    // Per 0.01 s passed: 4 wind streaks (SpawnSparkBall), their angle
    // alternating with the index, and 1 "ball_02" snow flake; counted with
    // the held sprite's step. True while the held sprite lives, or, without
    // one, while D is above the clock.
    bool Update(double dt) override;
    void CollectRects(std::vector<effect_rect_t>& rects) override;

    CBillboard* held = nullptr;  // owned
    double duration;
    float position[3];
    float size;
    float spread;
};

class CBlackHole final : public CEffect {
public:
    // Kind 5, placed in a free slot, clock t0; a held sprite of duration D
    // growing to (S, S).
    CBlackHole(const float* position, double start, float size, double duration);
    ~CBlackHole() override;

    // Once, in the update whose step crosses 0.01 s (however long): a
    // thunder ball, a "circle_19" disc and two "circle_02" discs. Then the
    // held sprite's update.
    bool Update(double dt) override;
    void CollectRects(std::vector<effect_rect_t>& rects) override;

    CBillboard* held = nullptr;  // owned
    double duration;
    float position[3];
    float size;
};

class CFlareBurst final : public CEffect {
public:
    // Kind 16, not registered (the requester registers and drives it),
    // clock t0; a held sprite of half size (1.4 B, 1.2 B), anchor (-0.6 A,
    // 0), duration D, without tracks.
    CFlareBurst(const float* position, double duration, double start, float a, float b);
    ~CFlareBurst() override;

    bool Update(double dt) override;
    void CollectRects(std::vector<effect_rect_t>& rects) override;

    CBillboard* held = nullptr;  // owned
};

// Two registered blizzards with glows (D 3, size 8 S, spread (1 + 0.3 i)
// 12 S), then the cues "ef077b", "ef117c", "ef121".
void SpawnBlizzard664(const float* position, float scale);
// For i = 0, 1 two registered blizzards with glows: size 8 S, spread (1 +
// 0.3 i) 12 S and size 11 S, spread (1 + 0.3 i) 16.5 S; then the cues of
// 664 and "ef075".
void SpawnBlizzard665(const float* position, float scale);
// As 665 without glows and without cues.
void SpawnBlizzard681(const float* position, float scale);

}  // namespace efEffect

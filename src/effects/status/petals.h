// Showers of petals and leaves, and a character's thrust.
//
// - CSakura: ten petals per 0.01 s burst out of a point, spinning, flutter
//   down to the ground and lie there; it ends once it has made its count.
//   The texture names the kind ("sakura", "maple", "ginkgo", "plume",
//   "leaf00").
// - CQuennaSkill7: flash cones streaming along a direction for ten steps
//   of 0.02 s, sparks every 0.01 s around it; SpawnQuennaSkill7 adds the
//   rings where the character stands and the trail of motes.
//
// Logic effects (kind 16) registered when built; the petals, sparks and
// cones belong to the vertex managers and the effect table and outlive
// them. Every random value is one draw of the effect random engine in the
// order the comments give. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "effects/engine/effect.h"
#include "platform/math.h"

namespace efEffect {

class CSakura final : public CEffect {
public:
    // Registered (mode 1); its clock starts at -start_delay.
    CSakura(const char16_t* texture, const float* emitter, std::uint32_t colour, float spread,
            std::int32_t petal_count, float ground, double base_duration, double start_delay, float petal_size);

    // Ten petals per 0.01 s crossed; false on the petal that reaches the
    // count, true otherwise.
    bool Update(double dt) override;

    std::u16string texture;
    double base_duration;
    float emitter[3];
    float petal_size;
    std::uint32_t colour;
    float spread;
    std::int32_t petal_count;
    std::int32_t petals_made = 0;
    float ground;

private:
    void Petal();
};

// The showers of ids 699 ("ginkgo") and 700 ("plume"): 120 petals from two
// scales above P falling to P's height over about e1 seconds (2 for an e1
// of 0), started after e2.
CSakura* SpawnSakura699(const float* position, float scale, float base_duration, float start_delay);
CSakura* SpawnSakura700(const float* position, float scale, float base_duration, float start_delay);
// The same for a texture, petal size factor and colour of the four ids.
CSakura* SpawnSakuraShower(const char16_t* texture, float size_factor, std::uint32_t colour, const float* position,
                           float scale, float base_duration, float start_delay);

class CQuennaSkill7 final : public CEffect {
public:
    // Registered (mode 1). direction: a unit vector. One flash cone and
    // the cues "ef073", "ef044", "ef082", "ef703", "ef810", "ef933".
    CQuennaSkill7(const float* position, const float* direction, float size);

    // A spark per 0.01 s crossed, a pair of cones per 0.02 s; false after
    // the tenth pair (or when a cone cannot be built).
    bool Update(double dt) override;

    float position[3];
    float direction[3];
    float size;
    std::int32_t steps_made = 0;
    // The rotation that turns (0, 1, 0) onto the direction.
    platform::math::matrix_t turn;
};

// Ids 554 and 609: rings, 256 motes along 5 s of D = (sin a, 0, cos a)
// (with the trail flag a smoke puff every eighth mote) and the thrust; a
// size of 0 counts as 6.
void SpawnQuennaSkill7(const float* position, float angle, float size, bool trail);

}  // namespace efEffect

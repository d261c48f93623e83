// The pulse that marks a battle field cell while the battle keeps it: a
// shadow breathing on the ground, rings turning and spreading around the
// cell, a band rising from it and sparks and glows drifting upward, all in
// the colour of the side that holds the cell. A colour change bursts in the
// old colour, again half a second later in the new one, and plays a cue.
//
// The battle builds it itself (not through the dispatcher), keeps it and
// deletes it; it never ends by itself and draws nothing itself: every part
// is a sprite or an effect model handed to the engine. Every random value is
// one draw of the effect random engine, in the order the emitters run.
// Main thread only.
#pragma once

#include <cstdint>

#include "effects/blocks/field_layouts.h"

namespace efEffect {

// The colour of a pulse colour code: 10 blue, 11 red, any other grey.
std::uint32_t PulseColour(std::int32_t code);

class CPulse final : public CFieldMark {
public:
    // Kind 16, draw mask 1, start 0, registered in a free slot; the builder
    // sets the update mask afterwards. A new pulse does not burst.
    CPulse(const float* position, float scale, std::int32_t colour_code);

    // The previous code becomes the current one, then the code changes;
    // the next update bursts when they differ.
    void SetColor(std::uint32_t code) override;
    // Switches the smoke ring on for a non-zero flag.
    void SetActive(bool active, std::uint32_t word) override;
    // The emitters for the periods the step crossed, then the colour
    // change's bursts and cue. Always true.
    bool Update(double dt) override;

    std::int32_t colour_code;
    std::int32_t previous_code;
    std::uint8_t active = 0;
};

// The burst of a colour change: 60 glows and 60 streaks starting one
// hundredth of a second apart after the delay.
void SpawnPulseBurst(const float* position, std::uint32_t colour, float scale, double delay);

}  // namespace efEffect

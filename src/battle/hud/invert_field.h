// Two frame-driven objects of the battle screen.
//
// auto_music_t silences the background music while it lives: made, it
// fades the music out over 0.3 s and then stops it; destroyed, it stops the
// music at once (also within the 0.3 s) and starts again the music that was
// playing when it was made, with play mode 2 at full volume; music 0 is
// not restarted.
//
// invert_field_t shows the battle field inverted while time stands still:
// it advances until every reference in wait_for has expired, then, in a
// running battle, holds the 3D layer's inversion state (the models' colour
// inversion), the layer's time marker and an auto_music_t, and stops
// advancing; without a battle it holds nothing. Its holder keeps it with
// the lasting effects of the action that stopped time; when it goes, the
// field, the effects' time and the music come back.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "olib/pre_shared.h"
#include "olib/update_v2.h"

namespace orvik::UI {

class auto_music_t : public advancer::node_t {
public:
    static constexpr double fade_seconds = 0.3;
    static constexpr std::int32_t restart_mode = 2;
    static constexpr std::int32_t restart_percentage = 100;

    // Use make_auto_music: reads "MusicNo", joins the current advancer
    // container and fades the music to 0 over fade_seconds.
    explicit auto_music_t(const std::shared_ptr<auto_music_t>& self);
    // Stops the music; restarts music_number when it is not 0.
    ~auto_music_t() override;

    // Every step: counts stop_timer down and stops the music once it runs out.
    void advance(const inputter::state_t& state) override;

    std::int32_t music_number = 0;
    double stop_timer = fade_seconds;
};

std::shared_ptr<auto_music_t> make_auto_music();

class invert_field_t : public advancer::node_t {
public:
    // Use make_invert_field: joins the current advancer container.
    explicit invert_field_t(const std::shared_ptr<invert_field_t>& self);
    ~invert_field_t() override;

    // Until it has activated: drops the expired references at the end of
    // wait_for; once none is left, takes its effects (see above) and leaves
    // the advancer container.
    void advance(const inputter::state_t& state) override;

    std::vector<std::weak_ptr<void>> wait_for;
    // The inversion state, the time marker and the auto_music_t once
    // active in a battle; one empty entry once done without one.
    std::vector<std::shared_ptr<void>> effects;
};

// Makes the field inversion through the pre-shared factory.
std::shared_ptr<invert_field_t> make_invert_field();

}  // namespace orvik::UI

// The playing of an active skill (active_motion_state_t::play, declared with
// the motion states): the skill's motion script played by the acting unit
// against the units the action reached, with slow motion and after-images
// when the output asks for them, and at each timing the script raises the
// visible consequences of the action: the skill's name, status effects,
// gauges, conditions and hover flags, numbers popping up over the units, the
// "Karuma" change, timed abilities and voices, the results, and the deaths.
//
// Everything that must end before the state goes on is a token watched
// weakly: the motion's end, the pops token (alive while numbers pop, or 2 s
// after a motion that started none), the timing subscription and each death
// reaction's token. The slow motion and the after-image trail are held by a
// keep-alive handle that is let go 1 s after `end`, once the pops are over;
// a busy handle keeps the scene busy while a fallen unit's gauge still
// animates. Main thread only.
//
// The rules below are the pieces of the playback that decide something on
// their own; play uses them and the tests check them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/game_ids.h"
#include "data/skill_records.h"
#include "olib/runner.h"
#include "olib/service.h"

namespace orvik::Logic {
class active_output_t;
class skill_set_t;
class number_map_t;
}  // namespace orvik::Logic

namespace orvik::Battle::Motion {
struct motion_entry_t;
}

namespace orvik::Battle::Playback {

// Times of the playback, in seconds of game time.
inline constexpr double pop_interval = 0.33;      // between the numbers of one unit
inline constexpr double pop_tail = 0.35;          // the pops token outlives the last number by this
inline constexpr double pops_grace = 2.0;         // without pops, the token goes this long after the motion
inline constexpr double keep_alive_delay = 1.0;   // slow motion and after-images outlast `end` by this
inline constexpr double death_side_wait = 0.5;    // the scene stays busy this long after a death's gauge
// The motion every skill falls back to when its record asks for it.
inline constexpr std::int32_t fallback_motion_id = 0x33000011;

// Seconds the pops token lives after the pops start, for the largest count
// of numbers of one unit: count × 0.33 + 0.35; 0 for no numbers.
[[nodiscard]] double pops_token_life(std::size_t largest_count) noexcept;

// Which motion a skill plays.
struct motion_choice_t {
    bool play = true;         // false: the no-motion rule holds (the motion still raises begin and end)
    std::int32_t id = 0;      // the motion id, +1 for the variant
    std::int32_t fallback = 0;  // 0x33000011 when the record asks for it, else 0
};
// The choice for the skill record: no motion when bit 6 of byte 106 is set,
// the user's outcome is within ±1 and there are no sufferers; otherwise the
// second motion id when not 0, else the first (the record's id), plus 1 when
// bit 7 of byte 100 is set and no sufferer has a positive outcome (an id of
// 0 stays 0).
[[nodiscard]] motion_choice_t choose_motion(const Info::Active::activeinf_t& skill, std::int32_t user_outcome,
                                            const std::vector<std::int32_t>& sufferer_outcomes);
// The entry of (kind, id); when absent and the id is not the fallback, the
// entry of (kind, fallback). None when the choice plays no motion.
[[nodiscard]] const Motion::motion_entry_t* find_chosen_motion(gameid::RACE_ID kind, const motion_choice_t& choice);

// Whether some record of the skill (the first included) asks for the
// numbers at the hit timing (bit 4 of byte 101).
[[nodiscard]] bool early_pops(const Logic::skill_set_t& skills);

// The death reaction of a unit that is gone, from the kind the logic stored:
// 3 to 8 are kept; otherwise 7 (raised) or 3 for a unit not flagged, 8
// (raised) or 5 for a flagged one; then, unless the stored kind was 1, 3
// becomes 4 and 5 becomes 6.
[[nodiscard]] std::int32_t death_kind(std::int32_t stored, bool flagged, bool raised) noexcept;

// The slow-motion factor of a time scale: 1 / scale for a positive scale,
// else 1000 (the slow-motion node clamps it to 0..1).
[[nodiscard]] double slow_motion_factor(double time_scale) noexcept;

// What the log says of one played skill: "battle motion: <id> variant <v>
// from #<user> at #<key> ..." with each sufferer's cover ("covered by #<key>")
// and defeat ("gone"), then ", slowed to <factor>" and ", after-images" when
// the skill asks for them. A skill without a motion says "none" for the id.
struct motion_line_t {
    std::int32_t id = 0;       // the motion played, 0 when none is
    std::int32_t variant = 0;  // the user's kind for its own script, 0 for the plain one
    gameid::UNIT_ID user = 0;
    struct sufferer_t {
        gameid::UNIT_ID key = 0;
        gameid::UNIT_ID covered_by = 0;
        bool gone = false;
    };
    std::vector<sufferer_t> sufferers;
    double slow_factor = 1.0;  // the slow motion's target; 1 when not slowed
    bool after_images = false;
};
[[nodiscard]] std::string describe_motion(const motion_line_t& line);

// The speech mode of the user record: 0 without the voice flag, else 3 with
// bit 2 of byte 100, 2 with bit 1, otherwise 1.
[[nodiscard]] std::int32_t speech_mode(std::uint8_t voice_flag, const Info::Active::activeinf_t& skill) noexcept;

// One number to pop up over a unit: its kind (2 to 6 show a number) and value.
struct pop_item_t {
    std::int32_t kind = 0;
    std::int32_t value = 0;
    friend bool operator==(const pop_item_t&, const pop_item_t&) = default;
};
// A unit's numbers in the order they pop: by kind ascending, each kind's
// values in the order the logic added them.
[[nodiscard]] std::vector<pop_item_t> pop_items(const Logic::number_map_t& numbers);

}  // namespace orvik::Battle::Playback

namespace orvik::Battle {

// What the playback shows on the battle HUD beyond messages and viewers of
// its own: the animated life gauge of a unit. No implementation is
// installed yet: the start-up lists the service among those not installed,
// and the null one drops the token at once and says once in the log that
// the gauge animation is not built yet.
class playback_hud_t {
public:
    virtual ~playback_hud_t() = default;
    // Moves the unit's life gauge to (now, max) with the HUD's change
    // animation; the animation keeps the token until it ends.
    virtual void animate_life_gauge(gameid::UNIT_ID unit, std::int32_t now, std::int32_t max,
                                    std::shared_ptr<void> token) = 0;
};
extern service::slot_t<playback_hud_t> PlaybackHud;

// Appends the showing of the output to the chain and returns the extended
// chain, whose last node finishes when the motion has ended, the numbers
// have popped (or 2 s after a motion that popped none), the ley lines taken
// have changed and every death reaction is over. Starts nothing of the
// chain itself; the separate chains it needs (the pops token's 2 s, the
// fallen units' gauges) start at once and wait for the chain's motion. A
// null output leaves the chain as it is. active_motion_state_t::play.
Runner::node_ref_t play_active_output(Runner::node_ref_t chain, std::shared_ptr<Logic::active_output_t> output);

}  // namespace orvik::Battle

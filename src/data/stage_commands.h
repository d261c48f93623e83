// The elements of a stage document: the commands that place the stage's
// units and reimyakus (ley-line spots), set its camera, karma values,
// rewards, popup rules and options, queue script calls and switch units on
// or off; the two that act only while the document is read (level and
// replace); and the conditions that gate a conditional block. The battle
// hears a stage through the receiver on_stage_i and answers its conditions
// through the tester conditional_i; both are the battle's to implement.
//
// Every element is read field by field: a missing field, or one that does
// not convert, takes its default without a message; a field out of range
// writes an error line of "battle\btStage" (the message, then the value)
// and is used as read.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "data/enum_texts.h"
#include "data/game_ids.h"
#include "files/binvalue.h"
#include "olib/pre_shared.h"

namespace orvik::Info {

// A stage-local unit mark; the marks a document gives its units are
// negative.
using LOCAL_ID = std::int32_t;

}  // namespace orvik::Info

namespace orvik::Battle {

// The value a battle starts with for its shadows; the battle puts it back
// when a battle starts. The battle-wide value itself is the puppets' shadow
// strength (olib/puppet.h): a stage's shadow command replaces it, and the
// puppets read it when they are made.
inline constexpr float default_shadow_value = 30.0f;

}  // namespace orvik::Battle

namespace orvik::Info::Stage {

class data_t;
struct read_context_t;

// A grid cell of a placed unit: column and row.
struct position_t {
    std::int32_t x = -1;
    std::int32_t y = -1;
};
// The two factors a unit is placed with; the battle passes them on.
struct factors_t {
    float first = 1.0f;
    float second = 1.0f;
};
// The camera's axis cell; (-32768, -32768) is none, and the battle keeps its
// current axis point.
struct camera_cell_t {
    std::int32_t x = -32768;
    std::int32_t z = -32768;
};
// In radians, and the distance in world units.
struct camera_angles_t {
    float axis = 0.0f;
    float angle = 0.0f;
    float distance = 0.0f;
};

// A mark to the unit placed under it; 0 when there is none, or when the
// stage it asks has gone. The battle may keep one beyond a run.
using mark_resolver = std::function<gameid::UNIT_ID(LOCAL_ID)>;

// What running a stage tells the battle, in slot order.
class on_stage_i : public virtual virtual_t {
public:
    // A human character, a party valet, an enemy: placed at once for group
    // 0, else held back until the battle shows that group. Answers the
    // unit's id (also for a held-back unit), or 0 when nothing was made.
    virtual gameid::UNIT_ID add_human(position_t position, DIR_ID direction, gameid::RACE_ID race, factors_t factors,
                                      std::int32_t level, std::int32_t group) = 0;
    virtual gameid::UNIT_ID add_valet(position_t position, DIR_ID direction, gameid::RACE_ID race, factors_t factors,
                                      std::int32_t level, std::int32_t group) = 0;
    virtual gameid::UNIT_ID add_enemy(position_t position, DIR_ID direction, gameid::RACE_ID race, factors_t factors,
                                      std::int32_t level, std::int32_t group) = 0;
    // A reimyaku; its id or 0.
    virtual gameid::UNIT_ID add_reimyaku(position_t position, gameid::RACE_ID race) = 0;
    // Kind 0 is the initial camera, 1 and 2 two further camera records (2
    // the ground camera).
    virtual void set_camera(std::int32_t kind, camera_cell_t cell, camera_angles_t angles, float hi) = 0;
    virtual void activate(LOCAL_ID mark, const mark_resolver& resolver, bool active, std::u16string_view label) = 0;
    virtual void phase_shift(std::int32_t value) = 0;
};

// The battle's answers to the conditions, in slot order.
class conditional_i : public virtual virtual_t {
public:
    // The round counter is at least round.
    virtual bool reached_round(std::int32_t round) = 0;
    // The unit exists and its own turn counter is at least turn.
    virtual bool reached_turn(std::int32_t turn, gameid::UNIT_ID unit) = 0;
    // The counted enemies are at most count.
    virtual bool enemies_at_most(std::int32_t count) = 0;
    virtual bool is_dead(gameid::UNIT_ID unit) = 0;
};

// One element of a block. apply answers true when the command is done (the
// block then drops it); every command kind is done after one run.
class command_t : public virtual virtual_t {
public:
    virtual bool apply(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) = 0;
};

// One condition of a conditional block; test answers true once it is met
// (the block then drops it: conditions latch).
class conditional_t : public virtual virtual_t {
public:
    virtual bool test(conditional_i& tester, data_t& data) = 0;
};

template <typename T>
class mark_conditional_t : public conditional_t {
protected:
    explicit mark_conditional_t(T value) : value_(value) {}
    T value_;
};

// The element of a kind, read from the items after the kind with the
// reading context; null for a kind no command has (5, 50 and the unlisted
// ones) and for a script call that names no callable script.
std::unique_ptr<command_t> read_command(std::int32_t kind, binvalue::items_t& fields, read_context_t& context);
// A condition [kind, values...]; null for a kind no condition has and for
// an item that is no array.
std::unique_ptr<conditional_t> read_condition(const binvalue::value_t& condition);

// ---- The command kinds (the document's kind number first) ----

// Kinds 1 to 3: mark, x, y, direction, race, two factors, group, level.
class unit_command_t : public command_t {
public:
    LOCAL_ID mark = 0;
    position_t position;
    DIR_ID direction = 0;
    gameid::RACE_ID race = 0;
    factors_t factors;
    std::int32_t group = 0;
    std::int32_t level = 0;

protected:
    // Reads and checks the fields; an enemy's level defaults to the
    // context's current level and its race takes its substitute.
    unit_command_t(binvalue::items_t& fields, read_context_t& context, bool enemy);
    // Enters the placed unit in the data's locals.
    bool placed(data_t& data, gameid::UNIT_ID unit) const;
};

// 1
class human_t final : public unit_command_t {
public:
    human_t(binvalue::items_t& fields, read_context_t& context) : unit_command_t(fields, context, false) {}
    bool apply(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) override;
};
// 2
class valet_t final : public unit_command_t {
public:
    valet_t(binvalue::items_t& fields, read_context_t& context) : unit_command_t(fields, context, false) {}
    bool apply(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) override;
};
// 3: placed at its level plus the stage's level bonus.
class enemy_t final : public unit_command_t {
public:
    enemy_t(binvalue::items_t& fields, read_context_t& context) : unit_command_t(fields, context, true) {}
    bool apply(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) override;
};

// 4: a reimyaku; race 0x00900010 unless given.
class hotspot_t final : public command_t {
public:
    static constexpr gameid::RACE_ID default_race = 0x00900010;
    explicit hotspot_t(binvalue::items_t& fields);
    bool apply(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) override;

    LOCAL_ID mark = 0;
    position_t position;
    gameid::RACE_ID race = default_race;
};

// 6: passed to the battle unchanged.
class phase_shift_t final : public command_t {
public:
    explicit phase_shift_t(binvalue::items_t& fields);
    bool apply(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) override;
    std::int32_t value = 0;
};

// 7: read and kept; it changes nothing.
class debug_options_t final : public command_t {
public:
    explicit debug_options_t(binvalue::items_t& fields);
    bool apply(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) override;
    std::int32_t value = 0;
};

// 8: value 1 sets the stage option; other values do nothing.
class stage_options_t final : public command_t {
public:
    explicit stage_options_t(binvalue::items_t& fields);
    bool apply(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) override;
    std::int32_t value = 0;
};

// 9: queues a call of a script function (in the module "battle" unless
// named). Only a plain function name (letters, digits and underscores, not
// starting with a digit, at most max_name_length bytes) in a module that is
// a game script (a plain name whose script file exists) is read; any other
// is reported and dropped, as read_command's null.
class script_call_t final : public command_t {
public:
    static constexpr std::size_t max_name_length = 255;
    script_call_t(shared_string_t script, shared_wstring_t module);
    bool apply(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) override;

    shared_string_t script;
    shared_wstring_t module;
};

// 51: becomes the reading context's current level while reading; its run
// does nothing.
class level_t final : public command_t {
public:
    level_t(binvalue::items_t& fields, read_context_t& context);
    bool apply(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) override;
    std::int32_t level = 1;
};

// 52: the karma values of small zako, large zako and boss.
class karma_t final : public command_t {
public:
    explicit karma_t(binvalue::items_t& fields);
    bool apply(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) override;
    std::int32_t small_zako = 1, large_zako = 1, boss = 1;
};

// 53: kind, axis, angle, distance, hi, x, z.
class camera_t final : public command_t {
public:
    static constexpr float default_angle = 0.78539816f;  // pi / 4
    static constexpr float default_distance = 50.0f;
    explicit camera_t(binvalue::items_t& fields);
    bool apply(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) override;

    std::int32_t kind = 0;
    camera_angles_t angles{0.0f, default_angle, default_distance};
    float hi = 0.0f;
    camera_cell_t cell;
};

// 54: the active flag, then the marks, each activated in order with the
// data's mark resolver (made on the first activation).
class activate_t final : public command_t {
public:
    explicit activate_t(binvalue::items_t& fields);
    bool apply(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) override;
    bool active = true;
    std::vector<LOCAL_ID> marks;
};

// 55: while reading, with the substitution switch on, maps a race to
// another for the enemies and popups read after it (to 0 cancels it); off,
// or when run, it does nothing.
class replace_t final : public command_t {
public:
    replace_t(binvalue::items_t& fields, read_context_t& context);
    bool apply(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) override;
    gameid::RACE_ID from = 0, to = 0;
};

// 56: replaces the battle's shadow value.
class shadow_t final : public command_t {
public:
    explicit shadow_t(binvalue::items_t& fields);
    bool apply(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) override;
    float value = Battle::default_shadow_value;
};

// 57: appends a race to the rewards.
class reward_t final : public command_t {
public:
    explicit reward_t(binvalue::items_t& fields);
    bool apply(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) override;
    gameid::RACE_ID race = 0;
};

// 100: a popup candidate at its level plus the level bonus; race 0 adds
// nothing. The race takes its substitute.
class popup_t final : public command_t {
public:
    popup_t(binvalue::items_t& fields, read_context_t& context);
    bool apply(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) override;
    gameid::RACE_ID race = 0;
    std::int32_t level = 1;
};

// 101: rate, twin rate, minimum and maximum turns of the popups.
class pop_rate_t final : public command_t {
public:
    explicit pop_rate_t(binvalue::items_t& fields);
    bool apply(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) override;
    double rate = 0.0, twin_rate = 0.0;
    std::int32_t minimum_turns = 1, maximum_turns = 3;
};

// 102: what every drawn popup candidate gains.
class pop_powerup_t final : public command_t {
public:
    explicit pop_powerup_t(binvalue::items_t& fields);
    bool apply(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) override;
    std::int32_t level = 0;
    float life = 0.0f;
    std::int32_t value = 0;
};

// ---- The condition kinds ----

// 3: at most count enemies are left.
class count_t final : public mark_conditional_t<std::int32_t> {
public:
    explicit count_t(binvalue::items_t& fields);
    bool test(conditional_i& tester, data_t& data) override;
};
// 4: the unit under the mark is dead (never while the mark is unplaced).
class dead_t final : public mark_conditional_t<LOCAL_ID> {
public:
    explicit dead_t(binvalue::items_t& fields);
    bool test(conditional_i& tester, data_t& data) override;
};
// 5: the round counter has reached the round.
class round_t final : public mark_conditional_t<std::int32_t> {
public:
    explicit round_t(binvalue::items_t& fields);
    bool test(conditional_i& tester, data_t& data) override;
};
// 6: the unit under the mark has had the turn (never while the mark is
// unplaced).
class turn_t final : public mark_conditional_t<std::int32_t> {
public:
    explicit turn_t(binvalue::items_t& fields);
    bool test(conditional_i& tester, data_t& data) override;

private:
    LOCAL_ID mark_ = 0;
};

}  // namespace orvik::Info::Stage

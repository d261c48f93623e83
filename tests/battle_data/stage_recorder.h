// A stage's receiver and tester for tests: the receiver writes down every
// call and hands out unit ids from a counter; the tester answers from
// values the test sets between runs and writes down what it was asked.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/stage.h"
#include "platform/text.h"

namespace battle_data_test {

using namespace orvik::Info::Stage;

// One add call of any kind, flattened to plain numbers. unit is the id handed back to the stage, 0
// for a refused race.
struct placed_t {
    char kind;  // 'h' human, 'v' valet, 'e' enemy, 'r' reimyaku
    std::int32_t x, y, direction, race;
    float first, second;
    std::int32_t level, group;
    gameid::UNIT_ID unit;
};

// The arguments of one set_camera call, kept unchanged.
struct camera_call_t {
    std::int32_t kind;
    camera_cell_t cell;
    camera_angles_t angles;
    float hi;
};

// The resolver's answer is stored at the time of the call, because the same mark can resolve
// differently later.
struct activation_t {
    orvik::Info::LOCAL_ID mark;
    gameid::UNIT_ID resolved;  // what the resolver answered for the mark then
    bool active;
    std::string label;
};

// Each list keeps call order, and units of every kind draw ids from one counter, so a test can
// match a placed entry with what the stage stored under its mark.
class recording_receiver_t : public on_stage_i {
public:
    std::vector<placed_t> placed;
    std::vector<camera_call_t> cameras;
    std::vector<activation_t> activations;
    std::vector<std::int32_t> phases;
    // Copy of the resolver from the latest activate call, so a test can still ask it after the
    // stage has been destroyed.
    mark_resolver kept_resolver;
    // Races the receiver makes nothing for (answers 0).
    std::set<gameid::RACE_ID> refused;
    // Moves on only when a unit is made; a refused race uses up no id.
    gameid::UNIT_ID next_unit = 0x30000002;

    gameid::UNIT_ID add_human(position_t p, orvik::Info::DIR_ID d, gameid::RACE_ID race, factors_t f, std::int32_t level,
                              std::int32_t group) override {
        return place('h', p, d, race, f, level, group);
    }
    gameid::UNIT_ID add_valet(position_t p, orvik::Info::DIR_ID d, gameid::RACE_ID race, factors_t f, std::int32_t level,
                              std::int32_t group) override {
        return place('v', p, d, race, f, level, group);
    }
    gameid::UNIT_ID add_enemy(position_t p, orvik::Info::DIR_ID d, gameid::RACE_ID race, factors_t f, std::int32_t level,
                              std::int32_t group) override {
        return place('e', p, d, race, f, level, group);
    }
    gameid::UNIT_ID add_reimyaku(position_t p, gameid::RACE_ID race) override {
        // The call carries no direction, factors, level or group, so these are recorded as 0.
        return place('r', p, 0, race, {0, 0}, 0, 0);
    }
    void set_camera(std::int32_t kind, camera_cell_t cell, camera_angles_t angles, float hi) override {
        cameras.push_back({kind, cell, angles, hi});
    }
    void activate(orvik::Info::LOCAL_ID mark, const mark_resolver& resolver, bool active, std::u16string_view label) override {
        // The label is converted into a string of its own, as the view need not outlive the call.
        activations.push_back({mark, resolver(mark), active, platform::text::utf16_to_utf8(label)});
        kept_resolver = resolver;
    }
    void phase_shift(std::int32_t value) override { phases.push_back(value); }

    // Counts refused units too, since they are recorded like the others.
    std::size_t count(char kind) const {
        std::size_t n = 0;
        for (const auto& p : placed) n += p.kind == kind;
        return n;
    }

private:
    gameid::UNIT_ID place(char kind, position_t p, orvik::Info::DIR_ID d, gameid::RACE_ID race, factors_t f,
                          std::int32_t level, std::int32_t group) {
        // A refused placement is still written down, with unit 0, so tests see that the stage
        // asked for it.
        const gameid::UNIT_ID unit = refused.count(race) ? 0 : next_unit++;
        placed.push_back({kind, p.x, p.y, d, race, f.first, f.second, level, group, unit});
        return unit;
    }
};

// The round, turn and enemy-count questions are logged before they are answered, so a test can
// also prove that a condition was not asked; is_dead keeps no log.
class scripted_tester_t : public conditional_i {
public:
    std::int32_t round = 1;
    std::int32_t enemies = 10;
    std::set<gameid::UNIT_ID> dead;
    // Turns reached by each unit; a unit without an entry has reached none, even when asked about
    // turn 0.
    std::map<gameid::UNIT_ID, std::int32_t> turns;
    std::vector<std::pair<std::int32_t, gameid::UNIT_ID>> turn_questions;
    std::vector<std::int32_t> round_questions;
    std::vector<std::int32_t> count_questions;

    bool reached_round(std::int32_t n) override {
        round_questions.push_back(n);
        return round >= n;
    }
    bool reached_turn(std::int32_t n, gameid::UNIT_ID unit) override {
        turn_questions.emplace_back(n, unit);
        // Looked up with find, because operator[] would add an entry for each unit asked about.
        const auto it = turns.find(unit);
        return it != turns.end() && it->second >= n;
    }
    bool enemies_at_most(std::int32_t n) override {
        count_questions.push_back(n);
        // Inclusive: with enemies at 2, a question about 2 is met.
        return enemies <= n;
    }
    bool is_dead(gameid::UNIT_ID unit) override { return dead.count(unit) != 0; }
};

}  // namespace battle_data_test

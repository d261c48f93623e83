// Stage documents: one tagged value document per battle stage, "bt%08x"
// (the stage number in eight lower-case hexadecimal digits) among the
// battle data files. The root is an array of elements [kind, fields...];
// kind 50 is a conditional block [50, conditions, elements], every other
// known kind a command (stage_commands.h). The battle loads a stage when it
// is set up (and a script query loads its own), runs it to place units and
// the camera and to fire the conditional blocks, and asks it for the stage
// level, karma values, rewards, popups and queued script calls.
//
// Conditions take one of two shapes: [kind, values...] is one condition;
// [[condition, condition, ...]] (the list one level deeper) is a list of
// them. [condition, condition] is not a list: its first item is an array,
// so that item is read as the list.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "data/game_ids.h"
#include "data/stage_commands.h"
#include "data/unit_records.h"
#include "olib/chance_streak.h"
#include "olib/pre_shared.h"
#include "olib/random.h"
#include "olib/shared_string.h"

namespace orvik::Info::Stage {

// What one document's reading shares, root and nested blocks alike, in
// document order.
struct read_context_t {
    // The default level of the enemies and popups read after a level
    // command; 1 before any.
    std::int32_t current_level = 1;
    // Race to race, only when the loader's substitution switch is on.
    std::optional<std::map<gameid::RACE_ID, gameid::RACE_ID>> substitution;

    // The race's substitute, or the race itself.
    gameid::RACE_ID substitute(gameid::RACE_ID race) const;
};

// A popup candidate.
struct pop_entry_t {
    gameid::RACE_ID race = 0;
    std::int32_t level = 0;
    float life = 0.0f;
    std::int32_t value = 0;
};

struct karma_values_t {
    std::int32_t small_zako = 1;
    std::int32_t large_zako = 1;
    std::int32_t boss = 1;
};

// A queued script call: the function, and the script module it lies in.
struct script_call_entry_t {
    shared_string_t script;
    shared_wstring_t module;
};

struct debug_settings_t {
    std::int32_t value = 0;
    bool flag = false;
};

struct popup_rules_t {
    std::int32_t minimum_turns = 0;
    std::int32_t maximum_turns = 0;
    double rate = 0.0;
    double twin_rate = 0.0;
};

struct power_up_t {
    std::int32_t level = 0;
    float life = 0.0f;
    std::int32_t value = 0;
};

// A placed unit or reimyaku under its mark.
struct local_t {
    gameid::UNIT_ID unit = 0;
    gameid::RACE_ID race = 0;
};

class stageinf_t;

// The stage's run-time data: what its commands write and its operations
// read. It lives inside its stage record and knows it only weakly, so that
// a resolver it hands out never outlives it.
class data_t : noncopyable {
public:
    // owner: the record being built (may be empty for a data of its own).
    data_t(const std::shared_ptr<stageinf_t>& owner, std::int32_t level_bonus);

    // Seeded from the process-wide random source; a draw is the low 32 bits
    // of the new state. The two chance tables are seeded from its first
    // two draws.
    random_t shuffle_engine;
    Battle::chance_table_t popup_chances;
    Battle::chance_table_t twin_chances;

    std::int32_t level_bonus = 0;
    std::int32_t stage_level = 1;
    karma_values_t karma;
    std::vector<gameid::RACE_ID> rewards;
    std::deque<script_call_entry_t> script_calls;
    bool stage_option = false;
    debug_settings_t debug_settings;
    std::map<LOCAL_ID, local_t> locals;
    std::vector<pop_entry_t> popups;
    popup_rules_t popup_rules;
    power_up_t power_up;

    // The unit under a mark, 0 when it is not placed.
    gameid::UNIT_ID find_local(LOCAL_ID mark) const;
    // The mark resolver, made on first use: it looks marks up through a
    // weak link to this data and answers 0 once the data is gone.
    const mark_resolver& resolver();

private:
    std::weak_ptr<const data_t> self_;
    mark_resolver resolver_;
};

// The battle's view of a stage, in slot order.
class stageinf_i : public virtual virtual_t {
public:
    virtual std::int32_t level_bonus() const = 0;
    // The last level command's level (1 without one) plus the level bonus.
    virtual std::int32_t stage_level() const = 0;
    virtual const karma_values_t& karma_values() const = 0;
    virtual std::span<const gameid::RACE_ID> rewards() const = 0;
    virtual bool stage_option() const = 0;
    // Always {0, false}: no element sets them.
    virtual debug_settings_t debug_settings() const = 0;
    // How many enemies pop up now (0, 1 or 2). rounds: the rounds since the
    // last popup; space: how many enemies may still appear, asked only when
    // the popup happens; setup: the battle's difficulty record, whose second
    // word is an extra popup rate in percent (a 32-bit real). Nothing pops
    // without candidates or before the minimum turns; before the maximum
    // turns the popup chance (rate plus the extra) is drawn, from the
    // maximum on it pops without a draw. With room for two the twin chance
    // decides between one and two.
    virtual std::int32_t check_popup(std::int32_t rounds, const std::function<std::int32_t()>& space,
                                     const difficultyinf_t& setup) = 0;
    // The next candidate from the bag, which is refilled with two copies of
    // the candidates and shuffled whenever it is empty; the power-up is
    // added. With no candidates at all: the empty entry (race 0).
    virtual pop_entry_t pick_popup() = 0;
    // The oldest queued script call, taken off the queue; nothing when
    // none is queued.
    virtual std::optional<script_call_entry_t> next_script_call() = 0;
    // Runs the root block; true when no command is left in it. A run
    // consumes what it carries out, so a record cannot be replayed.
    virtual bool run(on_stage_i& receiver, conditional_i& tester, std::u16string_view label) = 0;
};

// A list of commands behind conditions that latch: each condition, once
// met in some run, is dropped; the block opens when none is left (at once
// without conditions) and its commands run from then on, each dropped once
// done. Nested blocks are not looked at until their parent is open.
class block_t : public command_t {
public:
    block_t() = default;
    explicit block_t(std::vector<std::unique_ptr<conditional_t>> conditions);

    // Reads the elements of an array (an element that is no array, empty
    // or of an unknown kind is skipped) and appends them in order.
    void read_elements(const binvalue::value_t& elements, read_context_t& context);

    // Tests the remaining conditions while closed, then runs the remaining
    // commands once open; true when no command is left (a closed block
    // with commands answers false).
    bool run(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label);
    bool apply(on_stage_i& receiver, conditional_i& tester, data_t& data, std::u16string_view label) override {
        return run(receiver, tester, data, label);
    }

    bool is_open() const { return open_; }
    std::size_t command_count() const { return commands_.size(); }
    std::size_t condition_count() const { return conditions_.size(); }

private:
    std::vector<std::unique_ptr<command_t>> commands_;
    std::vector<std::unique_ptr<conditional_t>> conditions_;
    bool open_ = true;
};

// A loaded stage. Made only by load_stage, through the pre-shared factory.
class stageinf_t : public stageinf_i, public block_t {
public:
    stageinf_t(const std::shared_ptr<stageinf_t>& owner, std::int32_t level_bonus);

    std::int32_t level_bonus() const override { return data_.level_bonus; }
    std::int32_t stage_level() const override { return data_.stage_level; }
    const karma_values_t& karma_values() const override { return data_.karma; }
    std::span<const gameid::RACE_ID> rewards() const override { return data_.rewards; }
    bool stage_option() const override { return data_.stage_option; }
    debug_settings_t debug_settings() const override { return data_.debug_settings; }
    std::int32_t check_popup(std::int32_t rounds, const std::function<std::int32_t()>& space,
                             const difficultyinf_t& setup) override;
    pop_entry_t pick_popup() override;
    std::optional<script_call_entry_t> next_script_call() override;
    bool run(on_stage_i& receiver, conditional_i& tester, std::u16string_view label) override;

    data_t& data() { return data_; }
    const data_t& data() const { return data_; }
    std::span<const pop_entry_t> bag() const { return bag_; }

private:
    data_t data_;
    std::vector<pop_entry_t> bag_;
};

// The stage of a number: never empty. A stage whose file is missing or
// whose root is no array is the default stage: nothing to run, level bonus
// 0 (whatever was asked), stage level 1, karma {1, 1, 1}, no lists. With
// substitution off, replace commands change nothing.
std::shared_ptr<stageinf_t> load_stage(std::uint32_t stage, std::int32_t level_bonus, bool substitution);

}  // namespace orvik::Info::Stage

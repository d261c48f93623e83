// The last state of the battle machine, entered (109) from any battle state
// once the outcome is decided. It plays the closing voices and actions,
// settles a victory's rewards (experience, money, "Karuma", loot, new
// valets), writes the outcome into "Result", calls the scenario's "end",
// shows the result pages one batch at a time, and closes the battle's
// screen machine (0).
//
// Everything runs in its entry handler, which the machine calls on entry
// and on every resume: each call runs the steps still pending, in order,
// until one pushes a state (a wait, a motion, the scenario call, a batch of
// messages) and returns; the state goes on with the next pending step when
// that state pops. Each step reads the outcome when it runs, since "end"
// may change "BtlOutcome" before the later steps:
//   victory            1 or more
//   non-defeats        -1 or more (the result and "end" of step_result)
//   defeat voice       -2 or less, except -5
//   valets' action     above -5
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "battle/flow/turn_states.h"
#include "battle/flow/wait_states.h"
#include "battle/logic/unit.h"
#include "battle/system/system.h"
#include "data/game_ids.h"
#include "data/unit_levels.h"
#include "ui/screens/ui_states.h"

namespace orvik::UI {
class hud_viewer_t;
namespace UNIT_PREVIEW {
class preview_t;
}
}  // namespace orvik::UI

namespace orvik::Battle {

class system_t;

// The closing actions' automatic skills.
namespace closing_skill {
inline constexpr gameid::SKILL_ID enemies = 0x20001011;
inline constexpr gameid::SKILL_ID valets = 0x2000101D;
}  // namespace closing_skill

// The battle texts of group 0 the result pages show.
namespace result_text {
inline constexpr std::int32_t karuma = 226;          // gain
inline constexpr std::int32_t money = 227;           // amount
inline constexpr std::int32_t experience = 228;      // element icon, name, experience
inline constexpr std::int32_t levels = 230;          // level before, level after
inline constexpr std::int32_t loot_one = 235;        // item icon, name, count
inline constexpr std::int32_t loot_more = 236;
inline constexpr std::int32_t drop_one = 237;        // item icon, name, count
inline constexpr std::int32_t drop_more = 238;
inline constexpr std::int32_t special = 239;         // the stage's special text
inline constexpr std::int32_t special_after = 240;
inline constexpr std::int32_t new_valet = 267;       // element icon, name
inline constexpr std::int32_t valet_left_out = 268;  // then 269
inline constexpr std::int32_t valet_left_out_2 = 269;
}  // namespace result_text

// The dropped items that are no page of their own: either brings the
// stage's special page.
inline constexpr gameid::ITEM_ID special_drop_a = 0x10000001;  // picture 207
inline constexpr gameid::ITEM_ID special_drop_b = 0x10000002;  // picture 208

// The voices of the battle's end. The installed one plays them; tests put
// a listener in its place.
class closing_voices_i {
public:
    virtual ~closing_voices_i() = default;
    // The voice of kind 9 recorded for the key (victim, 0), at factor 1.0.
    virtual void play_defeat_voice(std::uint32_t victim) = 0;
    // One of the candidates, at factor 1.0; empties the list.
    virtual void play_victory_voice(Logic::voice_requests_t& candidates) = 0;
};
closing_voices_i& closing_voices();
// Installs the voices; null puts the sound front's back.
void install_closing_voices(std::shared_ptr<closing_voices_i> voices);

// Several closing actions played as one: the first output that has an
// effect summary takes the earliest start and the latest end of all the
// summaries and takes over the others' entries (a key it holds already
// takes the later entry); every other summary is left without entries,
// starting and ending at that latest end. Outputs without a summary, and
// empty pointers, are passed over.
void merge_effect_summaries(const std::vector<std::shared_ptr<Logic::active_output_t>>& outputs);

// The experience a gain shows: 0 for a gain of 0 or less (and not a
// number), else the gain rounded half to even, at least 1, at most the
// 32-bit maximum.
std::int32_t experience_of_gain(double gain);

// What a victory gave one persistent unit.
struct unit_result_t {
    gameid::RACE_ID race = 0;
    std::int32_t experience = 0;
    Data::level_change_t change{};  // change.level: the levels gained
    std::int32_t level_before = 0;
    std::int32_t level_after = 0;
};
// By the persistent unit's key (a human's race id, a valet's key).
using unit_results_t = std::unordered_map<gameid::UNIT_ID, unit_result_t>;

class end_battle_state_t : public UI::base_ui_state_t {
public:
    // The bits of the step flags, in the order the entry handler tries them.
    enum step_t : std::uint32_t {
        step_voice,          // the defeat voice and the victory voice share it
        step_first_call,     // drops the two waits below on the first call
        step_wait_long,      // 1.1 s; drops step_wait_short too
        step_wait_short,     // 0.5 s
        step_rewards,        // a victory's rewards; the dropped-item tally
        step_enemy_action,   // victory: every enemy's closing action
        step_result,         // non-defeats: "Result" and "end" (repeats while holds live)
        step_result_wait,    // the one 0.5 s wait before "Result"
        step_valet_action,   // above -5: every valet's closing action
        step_pages,          // the result pages into the batch queue
        step_viewers,        // round and "Karuma" viewers
        step_grants,         // victory: new valets
        step_queue_empty,    // once the batches are all shown
        step_defeat_result,  // "Result" and "end" when step_result did not run
        step_last_wait,      // 2.0 s: outcome -1 with nothing shown
        step_close,
    };

    static constexpr double long_wait_seconds = 1.1;
    static constexpr double short_wait_seconds = 0.5;
    static constexpr double hold_check_seconds = 0.1;
    static constexpr double last_wait_seconds = 2.0;
    // Live holds keep "Result" waiting, re-checked every hold_check_seconds:
    // after hold_warning_checks checks (10 s) the log says so, and after
    // hold_limit_checks checks (60 s) the end goes on without them, so that
    // a hold nobody lets go cannot keep the battle open for ever.
    static constexpr std::int32_t hold_warning_checks = 100;
    static constexpr std::int32_t hold_limit_checks = 600;
    // The help entry shown while new valets are announced.
    static constexpr std::int32_t grant_help_id = 16;
    // The effect a unit's view plays when its level rose.
    static constexpr std::int32_t level_up_effect = 1024;

    // Advances the holding lists and drops the battle's shared reaction
    // queue (flow_shared).
    end_battle_state_t(const std::shared_ptr<end_battle_state_t>& self, std::weak_ptr<UI::bridge_i> context,
                       const Any::any_t& argument);
    ~end_battle_state_t() override;

    // Entered (not resumed): takes the HUD viewer hold and drops the
    // battle's hold on the turn-order viewer. Entered or resumed: runs the
    // pending steps until one pushes a state or the state closes. The
    // device of every state it pushes is the argument's (-1 without one).
    // Without a running battle it closes at once.
    void on_start(bool resumed, const Any::any_t& argument) override;

    const step_flags_t& steps() const noexcept { return steps_; }
    const unit_results_t& unit_results() const noexcept { return unit_results_; }
    // What add_money reported it added; 0 when nothing was added.
    std::int32_t money_gained() const noexcept { return money_gained_; }
    std::int32_t karuma_gain() const noexcept { return karuma_gain_; }
    const message_batch_queue_t& batches() const noexcept { return batches_; }
    // The hold re-checks made so far.
    std::int32_t hold_checks() const noexcept { return hold_checks_; }
    bool result_written() const noexcept { return result_written_; }

private:
    // The steps, in order; true when one pushed a state or closed.
    bool run_steps(system_t& system, input_info::device device);
    // The defeat voice (at its place) or the victory voice; each clears the
    // shared mark only when the outcome is its own.
    void run_voices(system_t& system, bool victory_step);
    void settle_rewards(system_t& system);
    void give_experience(system_t& system);
    void give_money(system_t& system);
    void count_karuma();
    bool play_closing_action(gameid::SKILL_ID skill, bool valets, input_info::device device);
    // True while the holds may still keep "Result" waiting (and counts the
    // check, warning once at the limit of patience).
    bool holds_keep_waiting(system_t& system);
    void write_result(system_t& system, input_info::device device);
    void build_pages(system_t& system);
    void grant_valets(system_t& system);

    std::weak_ptr<UI::bridge_i> context_;
    step_flags_t steps_;
    std::shared_ptr<UI::hud_viewer_t> hud_viewer_;
    // Keep the karma panel and the round label shown until the end closes.
    std::shared_ptr<std::int32_t> karma_token_;
    std::shared_ptr<std::int32_t> turn_no_token_;
    std::shared_ptr<UI::UNIT_PREVIEW::preview_t> help_;
    unit_results_t unit_results_;
    std::int32_t money_gained_ = 0;
    std::int32_t karuma_gain_ = 0;
    // The humans' efficacy-69 passives that announce themselves, by view.
    std::vector<karuma_display_t> karuma_displays_;
    item_tally_t dropped_;
    message_batch_queue_t batches_;
    std::int32_t hold_checks_ = 0;
    bool result_written_ = false;
};

}  // namespace orvik::Battle

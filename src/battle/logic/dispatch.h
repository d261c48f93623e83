// The machinery around the per-efficacy computations of an active skill:
// the frame that runs one row over a list of working records, the passes
// that settle hit results before any effect, their variants while a
// forecast scope is live, cover of a target by a unit standing on its line
// toward the acting unit, the scattered-hit sequence, the down reactions of
// units that fall during an action, the follow-up requests, and the
// relocation record that the moves fill.
//
// Main thread only: the forecast stack is process-wide and unsynchronised.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "battle/logic/active_computer.h"
#include "battle/logic/flow_queues.h"
#include "battle/logic/logic_types.h"
#include "battle/logic/samidare.h"

namespace orvik::Logic {

// --- the forecast stack -------------------------------------------------------

// What a forecast keeps apart from the battle: the efficacies the
// resolution skips and the keys of the units that would have been defeated.
struct forecast_scope_t {
    std::unordered_set<Info::Active::EFFICACY_ID> skipped_efficacies;
    std::unordered_set<gameid::UNIT_ID> defeated_units;
};

// Weak references to the scopes, newest last. A scope is live while its
// owner holds it.
using forecast_stack_t = std::vector<std::weak_ptr<forecast_scope_t>>;
forecast_stack_t& forecast_stack();

// Pushes a reference to the scope; the caller keeps the only owning one.
void push_forecast_scope(const std::shared_ptr<forecast_scope_t>& scope);

// Drops expired references from the top; true when a live scope remains.
bool forecast_active();
// The newest live scope, or null.
std::shared_ptr<forecast_scope_t> current_forecast();
// The two sets of the newest live scope, sharing its ownership; null when
// none is live.
std::shared_ptr<std::unordered_set<Info::Active::EFFICACY_ID>> forecast_skipped_efficacies();
std::shared_ptr<std::unordered_set<gameid::UNIT_ID>> forecast_defeated_units();

// --- relocation records ---------------------------------------------------------

// What a push stopped early leaves behind; units pushed into it refer to it.
struct collision_token_t {};

// The relocation record of a moved unit, filled by the moves.
class re_locate_data_t {
public:
    std::weak_ptr<collision_token_t> pusher_token;
    std::shared_ptr<collision_token_t> collision_token;
    std::int32_t in_water = -1;  // 1 when the unit started from a water cell
    std::int32_t value = 0;
    std::int32_t fall_mark = 0;       // -1: fell too deep
    std::int32_t collision_mark = 0;  // -1: the push was stopped early
    std::shared_ptr<void> fall_object;
    std::shared_ptr<void> collision_object;
    std::shared_ptr<void> extra_object;
    // The heights along the push: distance from the start (world units)
    // -> height; the presentation lifts the pushed unit by it.
    height_profile_t path;
    // What the move cost the unit, shown with the relocation when `shown`
    // is set: the first and the second gauge's loss.
    std::int32_t first_loss = 0;
    std::int32_t second_loss = 0;
    std::uint8_t shown = 0;
};

std::shared_ptr<re_locate_data_t> make_relocation_record();

// --- the dispatch ---------------------------------------------------------------

// The follow-up skill a stopped push adds for each unit it stopped.
inline constexpr gameid::SKILL_ID collision_follow_up_skill = 0x2000101F;

// True for the efficacies with a prediction rule.
bool predictable(const activeinf_t& row);

// Runs one row over the targets. The user key is an extra row's (0 for the
// run's rows); in_run tells whether the row lies in the run.
void dispatch_row(active_computer_t& computer, const activeinf_t& row, const work_list_t& targets,
                  gameid::UNIT_ID user_key, bool in_run);

// What follows a row's computation, by the action flags it left: bit 0 of
// the first word empties the lists of affected units; then, outside a
// forecast, the row's marks and, once per action each, the follow-up rows
// of a stopped push (bit 1) and of the skill the second word names.
void settle_row(active_computer_t& computer, const activeinf_t& row, const work_list_t& targets,
                gameid::UNIT_ID user_key);

// The predicted rows, in order: those flagged for prediction when any is,
// else those not keeping misses; only predictable ones.
std::vector<const activeinf_t*> predicted_rows(const active_computer_t& computer);

// Settles the predicted rows' hit results before any effect (no forecast,
// no scattered hits).
void hit_prepass(active_computer_t& computer);
// Under a forecast: every target unit a predicted row may reach counts as
// hit.
void forecast_prepass(active_computer_t& computer);
// Under a forecast: every row over the target units it may reach.
void forecast_dispatch(active_computer_t& computer);

// --- cover ------------------------------------------------------------------------

// Empties the cover state, resets the step counter and the one-shot flags,
// and, when cover applies to the action, gathers the candidates.
void prepare_cover(active_computer_t& computer, bool open_and_charges);
// -1 not covered, 1 covered by a candidate standing on the target's line
// toward the acting unit; decided once per target.
std::int32_t cover_test(active_computer_t& computer, ActiveWork::unit_t& target);
// Turns every unit that covered toward the acting unit and notes why.
void finish_cover(active_computer_t& computer);

// --- scattered hits -----------------------------------------------------------------

// True when the action spreads its hits at random over its area.
bool scatter_flag(active_computer_t& computer);
// The action's scattered-hit sequence, played onto the working records;
// null when the action has none.
std::shared_ptr<samidare_t> make_scattered_hits(active_computer_t& computer, bool flag);

// --- reactions and follow-ups -----------------------------------------------------------

// The reaction of a unit that went down during the action.
void down_reaction(active_computer_t& computer, ActiveWork::unit_t& work, bool reacting);
// Queues the unit's default attack on the target.
void queue_default_attack(flow_shared_t& flow, unit_t& unit, unit_t& target, std::int32_t mode);

}  // namespace orvik::Logic

/*
 * Turns the outcome of a skill into what the player sees. play_active_output sets up the play in
 * one pass: it moves the views to their new cells, picks the motion and extends the caller's
 * runner chain with it. While that motion runs, its timings reach on_timing, which shows the
 * abilities, voices, numbers, gauges and results held in the output, and commits the output at the
 * end timing. Both halves share one play_state_t. Waits are built on tokens: whatever is still
 * running holds a shared pointer, and a chain blocks on a weak pointer to it until the last holder
 * lets go.
 */
#include "battle/presentation/active_playback.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "app/sound_front.h"
#include "battle/hud/battle_messages.h"
#include "battle/logic/active_output.h"
#include "battle/logic/dispatch.h"
#include "battle/logic/skill_set.h"
#include "battle/presentation/action_results.h"
#include "battle/presentation/after_images.h"
#include "battle/presentation/motion_data.h"
#include "battle/presentation/motion_player.h"
#include "battle/presentation/motion_states.h"
#include "battle/presentation/unit_operations.h"
#include "battle/presentation/view_unit.h"
#include "battle/system/effect_playback.h"
#include "data/battle_texts.h"
#include "olib/layer_3d.h"
#include "olib/log_stream.h"
#include "olib/observable.h"
#include "olib/runner.h"
#include "olib/unbuilt.h"

namespace orvik::Battle {

namespace {

const unbuilt::piece_t life_gauge_animation_piece("the HUD's life gauge animation", PlaybackHud);

class null_playback_hud_t final : public playback_hud_t {
public:
    // The token comes in by value and is dropped when the call returns, so a chain waiting for a
    // fallen unit's gauge is not held up by an animation that does not run.
    void animate_life_gauge(gameid::UNIT_ID, std::int32_t, std::int32_t, std::shared_ptr<void>) override {
        life_gauge_animation_piece.reach();
    }
};
// Must stay above the slot that refers to it: objects at namespace scope in one source file are
// built from top to bottom.
null_playback_hud_t null_playback_hud;

}  // namespace

service::slot_t<playback_hud_t> PlaybackHud("playback HUD", null_playback_hud);

namespace Playback {

namespace {

// Byte n of the record (100 to 107): the flag bytes the playback reads.
std::uint8_t record_byte(const Info::Active::activeinf_t& skill, std::size_t offset) noexcept {
    std::uint8_t byte = 0;
    // Copying the byte needs no named field for it. The offset is not checked here, so a caller
    // must keep it inside the record.
    std::memcpy(&byte, reinterpret_cast<const unsigned char*>(&skill) + offset, 1);
    return byte;
}

// The second motion id: the 32-bit word at byte 8.
std::int32_t second_motion_id(const Info::Active::activeinf_t& skill) noexcept {
    std::int32_t id = 0;
    // A copy rather than a cast pointer, because the bytes are not declared as an integer and
    // reading them as one would break the aliasing rules. The word is read in the machine's own
    // byte order.
    std::memcpy(&id, skill.unassigned_8, sizeof id);
    return id;
}

// Offsets from the start of the skill record, for use with record_byte. A change to the layout of
// activeinf_t has to be matched here, as the compiler cannot notice it.
constexpr std::size_t voice_byte = 100;
constexpr std::size_t pop_byte = 101;
constexpr std::size_t motion_byte = 106;
constexpr std::size_t show_byte = 107;

// Both speech bits are read from byte 100, the byte that also holds next_variant_bit. When both
// are set, speech_bit_2 decides.
constexpr std::uint8_t speech_bit_1 = 0x02;
constexpr std::uint8_t speech_bit_2 = 0x04;
constexpr std::uint8_t next_variant_bit = 0x80;   // byte 100
constexpr std::uint8_t early_pops_bit = 0x10;     // byte 101
constexpr std::uint8_t fallback_bit = 0x80;       // byte 101
constexpr std::uint8_t no_motion_alone_bit = 0x40;  // byte 106

}  // namespace

double pops_token_life(std::size_t largest_count) noexcept {
    // Without numbers there is nothing to wait for, so the tail is left out as well. Three numbers
    // give three intervals of 0.33 s, 0.99 s, plus the tail.
    if (largest_count == 0) return 0.0;
    return static_cast<double>(largest_count) * pop_interval + pop_tail;
}

motion_choice_t choose_motion(const Info::Active::activeinf_t& skill, std::int32_t user_outcome,
                              const std::vector<std::int32_t>& sufferer_outcomes) {
    motion_choice_t choice;
    choice.fallback = (record_byte(skill, pop_byte) & fallback_bit) ? fallback_motion_id : 0;
    // Widened to 64 bits so that negating the lowest 32-bit value cannot overflow in the test
    // below.
    const std::int64_t outcome = user_outcome;
    // The skill goes without a motion only when all three hold: the bit is set, the user's own
    // outcome is -1, 0 or 1, and nobody else takes part. An outcome of 2, or a single sufferer, is
    // enough to play it.
    if ((record_byte(skill, motion_byte) & no_motion_alone_bit) && (outcome < 0 ? -outcome : outcome) <= 1 &&
        sufferer_outcomes.empty()) {
        choice.play = false;
        return choice;
    }
    const std::int32_t second = second_motion_id(skill);
    // The second id replaces the skill's own id as soon as it is not zero. The result may still be
    // raised by one below.
    choice.id = second != 0 ? second : static_cast<std::int32_t>(skill.id);
    const bool any_positive =
        std::any_of(sufferer_outcomes.begin(), sufferer_outcomes.end(), [](std::int32_t o) { return o > 0; });
    // With the bit set, the next id is played when no sufferer has an outcome above zero. For id
    // 120, outcomes 0 and -1 give 121, while 0 and 1 keep 120. An empty list also counts as having
    // none, and the user's outcome plays no part. The sum is made unsigned because signed overflow
    // would be undefined.
    if ((record_byte(skill, voice_byte) & next_variant_bit) && !any_positive && choice.id != 0)
        choice.id = static_cast<std::int32_t>(static_cast<std::uint32_t>(choice.id) + 1u);
    return choice;
}

const Motion::motion_entry_t* find_chosen_motion(gameid::RACE_ID kind, const motion_choice_t& choice) {
    if (!choice.play) return nullptr;
    const auto variant = static_cast<std::int32_t>(kind);
    const Motion::motion_entry_t* entry = Motion::find_motion(variant, choice.id);
    // The fallback is tried only after the chosen id has failed, and not when both are the same
    // id. With the fallback bit clear the fallback is 0, so id 0 is then looked up. The answer may
    // still be null, and callers must expect that.
    if (!entry && choice.id != choice.fallback) entry = Motion::find_motion(variant, choice.fallback);
    return entry;
}

bool early_pops(const Logic::skill_set_t& skills) {
    // One row with the bit is enough to move the numbers of the whole action to the hit timing.
    for (const Info::Active::activeinf_t& row : skills)
        if (record_byte(row, pop_byte) & early_pops_bit) return true;
    return false;
}

std::int32_t death_kind(std::int32_t stored, bool flagged, bool raised) noexcept {
    // A stored value from 3 to 8 is already a final kind and passes through, so applying the
    // function to its own result changes nothing.
    if (stored >= 3 && stored <= 8) return stored;
    std::int32_t kind = flagged ? (raised ? 8 : 5) : (raised ? 7 : 3);
    // Only a stored 1 keeps kinds 3 and 5; another value shifts them to 4 and 6. Flagged but not
    // raised gives 5 for a stored 1 and 6 for a stored 0. The raised kinds 7 and 8 are the same
    // either way.
    if (stored != 1) {
        if (kind == 3) kind = 4;
        if (kind == 5) kind = 6;
    }
    return kind;
}

// The reciprocal turns a rate of 2 into 0.5 and a rate of 0.5 into 2. Zero and negative rates get
// a fixed 1000 in place of a division by zero or a negative factor.
double slow_motion_factor(double time_scale) noexcept { return time_scale > 0.0 ? 1.0 / time_scale : 1000.0; }

std::string describe_motion(const motion_line_t& line) {
    std::string text = "battle motion: ";
    text += line.id != 0 ? std::to_string(line.id) + " variant " + std::to_string(line.variant) : "none";
    text += " from #" + std::to_string(line.user);
    // The first sufferer is introduced by " at " and the later ones by a comma, as in "battle
    // motion: 120 variant 3 from #7 at #12 covered by #9, #15 gone". Without sufferers neither
    // appears.
    const char* separator = " at ";
    for (const motion_line_t::sufferer_t& s : line.sufferers) {
        text += separator;
        text += "#" + std::to_string(s.key);
        if (s.covered_by != 0) text += " covered by #" + std::to_string(s.covered_by);
        if (s.gone) text += " gone";
        separator = ", ";
    }
    if (line.slow_factor != 1.0) {
        char factor[32];
        std::snprintf(factor, sizeof factor, "%g", line.slow_factor);
        text += ", slowed to ";
        text += factor;
    }
    if (line.after_images) text += ", after-images";
    return text;
}

std::int32_t speech_mode(std::uint8_t voice_flag, const Info::Active::activeinf_t& skill) noexcept {
    if (!voice_flag) return 0;
    const std::uint8_t byte = record_byte(skill, voice_byte);
    // Tested before the other bit, so a record with both bits set gives 3 and not 2.
    if (byte & speech_bit_2) return 3;
    if (byte & speech_bit_1) return 2;
    return 1;
}

std::vector<pop_item_t> pop_items(const Logic::number_map_t& numbers) {
    std::vector<std::int32_t> kinds;
    for (const auto& [kind, values] : numbers.entries())
        if (!values.empty()) kinds.push_back(kind);
    // Sorting fixes the order of the popups whatever order the map lists its kinds in. Values of
    // one kind keep their stored order: kind 3 with 10 and kind 1 with 5 and 6 become 1:5, 1:6,
    // 3:10.
    std::sort(kinds.begin(), kinds.end());
    std::vector<pop_item_t> items;
    for (const std::int32_t kind : kinds)
        for (const std::int32_t value : numbers.values(kind)) items.push_back({kind, value});
    return items;
}

}  // namespace Playback

namespace {

namespace Motion = Battle::Motion;
using Info::Motion::TIMING;
using Logic::ActiveOutput::unit_t;
using result_t = Logic::ActiveOutput::unit_t;

// A gauge change as the playback shows it: the token the HUD's animation
// holds, the new value and the serial that makes it newer than what the
// view holds.
struct gauge_change_t {
    // Null until play_active_output finds that the unit falls, and unused for the second gauge.
    // While someone holds it, the side chain treats the gauge as still moving.
    std::shared_ptr<void> token;
    std::int32_t now = 0;
    std::int32_t max = 0;
    std::uint32_t serial = 0;
};
struct condition_change_t {
    std::uint32_t serial = 0;
    Logic::condition_change_t change;
};
struct hover_change_t {
    std::uint32_t serial = 0;
    bool flag = false;
};
// Keyed by the address of the result. The timing code later follows these pointers to find the
// views, so the results must stay alive until the last map has been used.
template <typename V>
using by_result_t = std::unordered_map<const result_t*, V>;

// What slows the scene and trails the user while the skill plays; let go
// 1 s after the motion's end once the numbers are over.
struct keep_alive_t {
    // Created only when the action's rate is not 1. Dropping it is how the slow motion is told to
    // stop.
    std::shared_ptr<std::int32_t> hold;
    std::shared_ptr<nachbild_t> trail;
};

// The state of one play that the timing handler and the callbacks share.
struct play_state_t {
    // A strong reference: the handler and the delayed callbacks hold this state, and through it
    // the output.
    std::shared_ptr<Logic::active_output_t> output;
    // Settled once at the start. It sends the numbers either to the hit timing or to the popped
    // timing, not to both.
    bool early_pops = false;
    // Null when the scene is not slowed and the user leaves no trail, in which case the end timing
    // starts no chain for it.
    std::shared_ptr<keep_alive_t> keep_alive;
    // The pops token, watched: the main chain and the keep-alive wait for it.
    std::weak_ptr<void> pops_watch;
    by_result_t<gauge_change_t> life;
    by_result_t<gauge_change_t> second;
    by_result_t<condition_change_t> conditions;
    by_result_t<hover_change_t> hovers;
    // Both the hit_over and the end timing ask for the changes, and this flag turns the second
    // request into nothing.
    bool gauges_shown = false;
};

// The view unit attached to a result, while it lives.
std::shared_ptr<View::unit_t> active_playback_view_of(const result_t* result) {
    if (!result) return nullptr;
    // The link is untyped, so the cast is right only as long as what was attached is a
    // View::unit_t, as place_view does. An expired link gives null, which every caller has to
    // test.
    return std::static_pointer_cast<View::unit_t>(result->view_link_weak.lock());
}

std::shared_ptr<View::unit_t> shared_view(gameid::UNIT_ID key) {
    View::unit_t* view = View::find_unit(key);
    return view ? view->shared_from_this_as<View::unit_t>() : nullptr;
}

// The level of a level change: 1 raised, 0 lowered; none for no change.
std::optional<std::int32_t> level_of_change(std::int32_t change) {
    if (change == 0) return std::nullopt;
    return change > 0 ? 1 : 0;
}

// The level change of a result: the hover flag it gained (+1) or lost (-1).
std::int32_t level_change(const Logic::active_output_t& output, const result_t* result) {
    const auto it = output.flying_changes.find(result);
    // No entry means no change, which differs from an entry of zero: that one means the flag was
    // lost and gives -1.
    if (it == output.flying_changes.end()) return 0;
    return it->second ? 1 : -1;
}

// Places the view on the result's new cell and attaches it to the result.
void place_view(const Logic::active_output_t& output, result_t& result, const std::shared_ptr<View::unit_t>& view) {
    if (!view) return;
    const std::optional<std::int32_t> level = level_of_change(level_change(output, &result));
    // A gained hover flag gives level 1 and a lost one level 0. Without a change the view keeps
    // the level it has, as the result's cell carries no level of its own.
    view->set_grid_position({result.cell_after.x, result.cell_after.z, level ? *level : view->height_level.get()},
                            result.facing_after);
    result.attach_view(view);
}

// The part of a participant record taken from the result when it is made.
void snapshot_into(Motion::unit_t& record, const result_t& result, const View::unit_t* view) {
    record.unit_key = result.unit_key;
    record.kind = result.race_key;
    record.label = result.name;
    // A unit without a view still gets a record, with size 0 and no puppet.
    record.size = view ? view->size() : 0.0f;
    record.old_cell = {result.cell_before.x, result.cell_before.z, 0};
    record.old_direction = result.facing_before;
    // The new place starts as a copy of the old one, so the record describes a unit standing still
    // until place_record fills in the result's values.
    record.new_cell = record.old_cell;
    record.new_direction = record.old_direction;
    record.restore = result.restore;
    record.relocation = result.relocation;
    if (view) record.puppet = view->weak_puppet();
}

// The new place of the result in the record.
void place_record(Motion::unit_t& record, const Logic::active_output_t& output, const result_t& result) {
    // The grid's y takes the cell's z, here as in the old cell. The level set by the snapshot
    // stays at 0 unless the hover flag changed.
    record.new_cell.x = result.cell_after.x;
    record.new_cell.y = result.cell_after.z;
    if (const std::optional<std::int32_t> level = level_of_change(level_change(output, &result)))
        record.new_cell.level = *level;
    record.new_direction = result.facing_after;
}

// The skill's name: string 5 of its battle text when there is one, else
// the main text.
shared_wstring_t skill_name(gameid::SKILL_ID skill) {
    constexpr std::int32_t names = 2;
    if (const text_holder_t* entry = Info::find_bt_text_entry(names, static_cast<std::int32_t>(skill), 5))
        if (!entry->wide().empty()) return entry->wide();
    if (const text_holder_t* entry = Info::find_bt_text(names, static_cast<std::int32_t>(skill))) return entry->wide();
    return {};
}

void speak(const Logic::voice_requests_t& voices) {
    if (voices.empty()) return;
    // The requests are gathered into one list so that they go to the sound side in a single call.
    std::vector<sound::voice_key_t> keys;
    keys.reserve(voices.size());
    for (const auto& v : voices) keys.push_back({v.race, v.variant, v.kind});
    (void)sound::play_voice(keys, 1.0f, 0.0f);
}

// Shows the values one after another, 0.33 s apart, from the next step;
// one value at once.
void show_abilities(const std::shared_ptr<View::unit_t>& view, const std::vector<std::uint32_t>& values) {
    if (!view || values.empty()) return;
    if (values.size() == 1) {
        View::show_ability(static_cast<std::int32_t>(values.front()), view.get());
        return;
    }
    // Each value is followed by its own timer, so three values appear at 0, 0.33 and 0.66 s
    // counted from the next frame.
    Runner::node_ref_t chain(Runner::make_next_frame());
    for (const std::uint32_t value : values) {
        chain = Runner::then_node(chain, View::make_ability_callback(static_cast<std::int32_t>(value), view));
        chain = Runner::then_node(chain, Runner::make_timer(Playback::pop_interval));
    }
    chain.start();
}

// Shows each unit's numbers; answers the largest count of numbers of one
// unit.
std::size_t show_numbers(const by_result_t<std::vector<Playback::pop_item_t>>& lists, bool early, double interval) {
    std::size_t largest = 0;
    for (const auto& [result, items] : lists) {
        // Counted before the view is looked up, so the list of a unit that has no view still
        // lengthens the wait for the pops.
        largest = std::max(largest, items.size());
        const std::shared_ptr<View::unit_t> view = active_playback_view_of(result);
        if (!view || items.empty()) continue;
        std::optional<Unit::grid_position_t> cell;
        // The view was already put on its new cell when the play was set up. Early numbers
        // therefore get the old cell explicitly; later ones get none.
        if (early) cell = Unit::grid_position_t{result->cell_before.x, result->cell_before.z, 0};
        if (items.size() == 1) {
            View::show_number(items.front().kind, items.front().value, view, cell);
            continue;
        }
        Runner::node_ref_t chain(Runner::make_next_frame());
        for (const Playback::pop_item_t& item : items) {
            chain = Runner::then_node(chain, View::make_number_callback(item.kind, item.value, view, cell));
            chain = Runner::then_node(chain, Runner::make_timer(interval));
        }
        chain.start();
    }
    return largest;
}

by_result_t<std::vector<Playback::pop_item_t>> take_pops(Logic::by_unit_t<Logic::hit_record_t>& records) {
    by_result_t<std::vector<Playback::pop_item_t>> lists;
    for (const auto& [result, record] : records) lists[result] = Playback::pop_items(record.numbers);
    // Emptying the records here means a second pops timing finds nothing and cannot show the same
    // numbers twice.
    records.clear();
    return lists;
}

// The pops: the numbers of the hit records, and the pops token released
// once the longest list has popped.
void start_pops(play_state_t& state, bool early) {
    Logic::active_output_t& output = *state.output;
    // Has to come before take_pops, which empties the records this test looks at.
    if (!output.hit_records.empty()) output.pops_shown = 1;
    const std::size_t largest = show_numbers(take_pops(output.hit_records), early, Playback::pop_interval);
    // The output may hold no token, either because the skill's flag left it out or because it was
    // already given up. The numbers are shown all the same, but nothing waits for them.
    if (output.pops_token) {
        if (largest != 0) {
            Runner::node_ref_t chain(Runner::make_timer(Playback::pops_token_life(largest)));
            // The chain gets its reference before the output drops its own below. The token thus
            // outlives the numbers by the computed time; with no numbers it goes at once and the
            // waiting chains move on.
            chain = Runner::then_node(chain, Runner::make_discard_one(output.pops_token));
            chain.start();
        }
        output.pops_token.reset();
    }
}

// The numbers shown with the relocations, without a pause between them.
void start_late_pops(play_state_t& state) {
    Logic::active_output_t& output = *state.output;
    by_result_t<std::vector<Playback::pop_item_t>> lists;
    for (const auto& [result, numbers] : output.relocation_numbers) lists[result] = Playback::pop_items(numbers);
    // Cleared before showing, so a repeated timing shows nothing. The count is ignored afterwards
    // because these numbers do not prolong the pops token.
    output.relocation_numbers.clear();
    (void)show_numbers(lists, false, 0.0);
}

// The btEffects of the status changes, launched from each unit.
void launch_status_effects(Logic::active_output_t& output) {
    // Taken out of the output first, so the effects are launched once even if the hit timing comes
    // again.
    const auto marks = std::exchange(output.marks, {});
    for (const auto& [result, ids] : marks) {
        const std::shared_ptr<View::unit_t> view = active_playback_view_of(result);
        if (!view) continue;
        // Read from the view at this moment, so the effect starts where the view stands now and
        // not at the cell the unit held before the action.
        const Unit::grid_position_t at = view->grid_position();
        for (const std::uint32_t id : ids) {
            const effect_target_t source = make_effect_target(static_cast<std::int32_t>(view->race_record_id()),
                                                              view->size(), {at.x, at.y, at.level}, 0.0, 1,
                                                              view->direction());
            (void)play_effect(static_cast<Info::Motion::EFFECT_ID>(id), source, 0.0);
        }
    }
}

void show_gauges(by_result_t<gauge_change_t>& changes, bool life) {
    // The changes are moved into a local map. For a unit whose view is gone, the token is released
    // with that map at the end of the function, so a wait on it still ends.
    auto taken = std::exchange(changes, {});
    for (auto& [result, change] : taken) {
        const std::shared_ptr<View::unit_t> view = active_playback_view_of(result);
        if (!view) continue;
        auto& gauge = life ? view->life : view->second_gauge;
        (void)gauge.write({change.now, change.max}, change.serial);
        // Only the life gauge is animated by the HUD. The token is handed over with the call, and
        // from then on the HUD decides how long the side chain waits.
        if (life) PlaybackHud->animate_life_gauge(view->unit_key(), change.now, change.max, std::move(change.token));
    }
}

// The gauges, conditions and hover flags, written into the views with the
// serials taken when the play began. Shown once.
void show_changes(play_state_t& state) {
    if (state.gauges_shown) return;
    state.gauges_shown = true;
    show_gauges(state.life, true);
    show_gauges(state.second, false);
    for (auto& [result, entry] : std::exchange(state.conditions, {})) {
        const std::shared_ptr<View::unit_t> view = active_playback_view_of(result);
        if (!view) continue;
        // Starts from the list the view holds now and applies only the differences, so conditions
        // this action did not touch remain.
        std::vector<Info::CONDITION_ID> list = view->conditions.get();
        list.insert(list.end(), entry.change.gained.begin(), entry.change.gained.end());
        // Sorting puts equal ids side by side, which std::unique needs in order to drop them.
        // Removing the lost ids last lets a loss win over a gain: 2 and 5, gaining 5 and 3 and
        // losing 2, ends as 3 and 5.
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        const auto& lost = entry.change.lost;
        std::erase_if(list, [&lost](Info::CONDITION_ID id) {
            return std::find(lost.begin(), lost.end(), id) != lost.end();
        });
        (void)view->conditions.write(list, entry.serial);
    }
    for (auto& [result, entry] : std::exchange(state.hovers, {})) {
        const std::shared_ptr<View::unit_t> view = active_playback_view_of(result);
        if (view) (void)view->efficacy_1.write(entry.flag, entry.serial);
    }
}

void run_timed_actions(Logic::active_output_t& output, std::int32_t timing) {
    const auto it = output.notes.find(timing);
    if (it == output.notes.end()) return;
    // Moved out and erased before use, so each timing shows its entries once and the loop does not
    // depend on the map any more.
    const auto entries = std::move(it->second);
    output.notes.erase(it);
    for (const auto& [result, values] : entries) show_abilities(active_playback_view_of(result), values);
}

void speak_timed_voices(Logic::active_output_t& output, std::int32_t timing) {
    const auto it = output.timed_voices.find(timing);
    if (it == output.timed_voices.end()) return;
    const auto entries = std::move(it->second);
    output.timed_voices.erase(it);
    for (const Logic::timed_voice_t& entry : entries) {
        // A delay of zero or less speaks within this call, while a longer one needs a chain of its
        // own.
        if (entry.delay <= 0.0) {
            speak(entry.voices);
            continue;
        }
        Runner::node_ref_t chain(Runner::make_timer(entry.delay));
        // The callback owns a copy of the voices, because the local list is gone long before the
        // timer ends.
        chain = Runner::then_node(chain, Runner::make_callback([voices = entry.voices] { speak(voices); }));
        chain.start();
    }
}

void on_timing(const std::shared_ptr<play_state_t>& state, TIMING timing) {
    Logic::active_output_t& output = *state->output;
    const auto t = static_cast<std::int32_t>(timing);
    // Notes and voices are looked up for whatever timing arrives, including those without a case
    // below, and they come before the timing's own work.
    run_timed_actions(output, t);
    speak_timed_voices(output, t);
    const Info::Active::activeinf_t* skill = output.skills.record();
    switch (timing) {
    case TIMING::begin:
        // Tests bit 0x10 of the top byte of the flags; the shift binds tighter than the mask. A
        // message that is already held is not posted again, and the handle is kept until the end
        // timing.
        if (skill && (skill->flags >> 24 & 0x10) && !output.message_handle)
            UI::post_message_keep(output.message_handle, skill_name(skill->id));
        break;
    case TIMING::hit:
        launch_status_effects(output);
        if (state->early_pops) start_pops(*state, true);
        break;
    case TIMING::hit_over:
        show_changes(*state);
        break;
    case TIMING::popped:
        // The counterpart of the test at the hit timing: the numbers start here only if they were
        // not sent out early.
        if (!state->early_pops) start_pops(*state, false);
        // Cleared after showing, so another popped timing does not repeat the change.
        if (output.karuma_cost) {
            ResultsHud->show_karuma(output.karuma_cost->after);
            output.karuma_cost.reset();
        }
        break;
    case TIMING::marked_popped:
        start_late_pops(*state);
        break;
    case TIMING::end: {
        output.message_handle.reset();
        // A motion without a hit timing never showed the gauges: the views
        // take the action's values now, so they do not keep the old ones.
        show_changes(*state);
        show_action_results(output);
        (void)output.commit();
        if (state->keep_alive) {
            // Runs apart from the main chain. The callback holds the state, so the output also
            // lives until the slow motion and the trail have been let go.
            Runner::node_ref_t chain(Runner::make_timer(Playback::keep_alive_delay));
            chain = Runner::then_node(chain, Runner::make_block_one(state->pops_watch));
            chain = Runner::then_node(chain, Runner::make_callback([state] { state->keep_alive.reset(); }));
            chain.start();
        }
        break;
    }
    }
}

// The target records of the output's view records, for the motion's
// effects; none when the output has no records.
std::unique_ptr<std::vector<Motion::target_record_t>> outcome_list_of(Logic::active_output_t& output) {
    // Null and an empty list are different answers: null leaves the motion's own outcome_list
    // alone, while an empty list replaces it.
    std::unique_ptr<Logic::view_records_t> records = output.take_view_records();
    if (!records) return nullptr;
    auto list = std::make_unique<std::vector<Motion::target_record_t>>();
    for (const Logic::view_record_t& r : *records) {
        Motion::target_record_t target;
        const View::unit_t* view = View::find_unit(r.unit_key);
        target.kind = view ? static_cast<std::int32_t>(view->race_record_id()) : static_cast<std::int32_t>(r.unit_key);
        target.size = static_cast<float>(r.scale);
        target.cell = {r.cell.x, r.cell.z, 0};
        target.world[0] = r.world.x;
        target.world[1] = r.world.y;
        target.world[2] = r.world.z;
        target.value = static_cast<double>(r.value);
        target.hit = r.flag != 0;
        list->push_back(target);
    }
    return list;
}

}  // namespace

// Builds the play but does not start the returned chain; that is left to the caller. Some effects
// do not wait for it: the views are moved, fallen views are told to go, and the grace and side
// chains are started during this call. A null output hands the chain back unchanged.
Runner::node_ref_t play_active_output(Runner::node_ref_t chain, std::shared_ptr<Logic::active_output_t> output) {
    if (!output) return chain;
    // 1. The output lives as long as the handler and the callbacks below.
    auto state = std::make_shared<play_state_t>();
    state->output = output;
    Logic::active_output_t& out = *output;

    // 2. Fresh serials: these changes are newer than anything the views hold.
    for (const auto& [result, record] : out.life_records)
        state->life[result] = {nullptr, record.value, record.maximum, OBSERVABLE::next_serial()};
    // Taking the serials here, and not when the values are shown, places these changes before any
    // whose serial is taken while the motion plays.
    for (const auto& [result, record] : out.second_records)
        state->second[result] = {nullptr, record.value, record.maximum, OBSERVABLE::next_serial()};
    for (const auto& [result, change] : out.condition_changes)
        state->conditions[result] = {OBSERVABLE::next_serial(), change};
    for (const auto& [result, flag] : out.flying_changes)
        state->hovers[result] = {OBSERVABLE::next_serial(), flag != 0};

    // 3. The skill record and the early pops.
    const Info::Active::activeinf_t* skill = out.skills.record();
    // Looks at all rows of the skill set, while the motion and the flags below come from the
    // single record.
    state->early_pops = Playback::early_pops(out.skills);

    // 4. The user.
    auto user = std::make_shared<Motion::user_t>();
    std::shared_ptr<View::unit_t> user_view;
    if (out.user) {
        user_view = shared_view(out.user->unit_key);
        // The view takes its final cell before the motion begins. The motion learns where the unit
        // came from through the record, whose old place is read from the result and not from the
        // view.
        place_view(out, *out.user, user_view);
        snapshot_into(*user, *out.user, user_view.get());
        place_record(*user, out, *out.user);
        user->speech_mode = skill ? Playback::speech_mode(out.user->acting_voice, *skill) : 0;
    }
    user->target_cell = {out.target.x, out.target.z};
    // The action's rate: another value than 1 slows the scene while it plays.
    user->time_scale = out.power;

    // The sufferers: every unit taking part but the user, in the logic's order.
    std::vector<result_t*> sufferers;
    // Null entries are skipped, and the user is left out because it already has its own record.
    for (result_t* result : out.units)
        if (result && result != out.user) sufferers.push_back(result);

    // 5. The motion.
    const Motion::motion_entry_t* entry = nullptr;
    Playback::motion_line_t line;
    line.user = out.user_key;
    if (skill) {
        std::vector<std::int32_t> outcomes;
        for (const result_t* result : sufferers) outcomes.push_back(result->result);
        // An action without a user is judged with outcome 0, which counts as small in the test for
        // playing no motion.
        const Playback::motion_choice_t choice =
            Playback::choose_motion(*skill, out.user ? out.user->result : 0, outcomes);
        entry = Playback::find_chosen_motion(user->kind, choice);
        if (entry) {
            const auto kind = static_cast<std::int32_t>(user->kind);
            // The entry does not say which id found it, so the lookup is repeated and the
            // addresses compared. The same is done with variant 0, which the log names when that
            // lookup gives the same entry. Without an entry the id stays 0 and is logged as
            // "none".
            line.id = entry == Motion::find_motion(kind, choice.id) ? choice.id : choice.fallback;
            line.variant = entry == Motion::find_motion(0, line.id) ? 0 : kind;
        }
    }

    // 6. The motion with its targets and named objects.
    const std::shared_ptr<Motion::motion_t> motion =
        Motion::make_motion(skill ? static_cast<std::int32_t>(skill->id) : 0, entry, user, user->target_cell);
    if (auto list = outcome_list_of(out)) motion->outcome_list = std::move(list);
    // Several objects may share a name; they are collected under it in the order the output lists
    // them.
    for (const auto& [name, object] : out.named_objects)
        motion->outcome_map[std::u16string(name.view())].push_back(object);

    // 7. The sufferer records, the deaths and their waits.
    bool covers = false;
    double side_wait = 0.0;
    // Weak references, so that waiting for a gauge does not itself keep its token alive.
    std::vector<std::weak_ptr<void>> gauge_waits;
    std::vector<std::weak_ptr<void>> deaths;
    for (result_t* result : sufferers) {
        const std::shared_ptr<View::unit_t> view = shared_view(result->unit_key);
        place_view(out, *result, view);
        std::shared_ptr<Motion::suffer_t> record;
        // A unit that already has a record keeps it along with its old place and cover. Only the
        // new place, the outcome and, for a fallen unit, the death are then written over it.
        if (const auto it = motion->sufferer_index.find(result->unit_key); it != motion->sufferer_index.end()) {
            record = it->second;
        } else {
            record = Motion::make_sufferer();
            snapshot_into(*record, *result, view.get());
            record->cover_key = result->covered_by;
            if (record->cover_key != 0) covers = true;
            motion->add_sufferer(record);
        }
        place_record(*record, out, *result);
        record->outcome = result->result;
        record->relocation_flag = result->relocation && result->relocation->shown != 0;
        line.sufferers.push_back({result->unit_key, result->covered_by, result->down_after == 2});
        // Everything below concerns fallen units only, those whose down_after is 2.
        if (result->down_after != 2) continue;

        std::shared_ptr<void> death_token;
        if (result->has_capture()) {
            // The resolved kind is written back into the result, and the death record reads it
            // from there below. This must therefore happen before the death record is filled.
            result->aftermath = Playback::death_kind(result->aftermath, result->capture_flag() != 0,
                                                     result->capture_gained());
            death_token = std::make_shared<std::int32_t>(0);
            // Kept as a weak reference while the token itself moves into the death record. The
            // final wait of the main chain ends once the token is released, and only results with
            // a capture take part in it.
            deaths.push_back(death_token);
        }
        std::shared_ptr<void> gauge_token;
        if (const auto it = state->life.find(result); it != state->life.end()) {
            // Made at most once for each life change. The strong reference stays in the state
            // until show_gauges hands it to the HUD; without a life change there is no token and
            // no wait.
            if (!it->second.token) it->second.token = std::make_shared<std::int32_t>(0);
            gauge_token = it->second.token;
        }
        if (view) {
            side_wait = Playback::death_side_wait;
            // The token may be null here. Its weak reference then counts as expired and blocks
            // nothing, but side_wait still gives the fallen unit its time.
            gauge_waits.push_back(gauge_token);
        }
        auto death = std::make_unique<Motion::death_record_t>();
        death->kind = result->aftermath;
        death->value = result->has_capture() ? static_cast<std::int32_t>(result->capture_key()) : 0;
        death->puppet = record->puppet.lock();
        death->wait_link = gauge_token;
        death->token = std::move(death_token);
        record->death = std::move(death);
        // From here on the view lives only as long as the output and the
        // motion refer to it, and goes with them after its death reaction.
        if (view) (void)view->suicide();
    }

    // 8. Cover links: the unit that covers another plays the cover for it.
    if (covers) {
        for (const std::shared_ptr<Motion::suffer_t>& covered : motion->sufferers) {
            if (!covered || covered->cover_key == 0) continue;
            for (const std::shared_ptr<Motion::suffer_t>& cover : motion->sufferers) {
                // The covering unit has to be among the sufferers itself; if it is not, no link is
                // made and the covered unit plays as usual.
                if (cover && cover->unit_key == covered->cover_key) {
                    cover->cover_link = covered;
                    break;
                }
            }
        }
    }

    // 9. Slow motion, from the moment the waits before the action are over.
    auto keep_alive = std::make_shared<keep_alive_t>();
    if (out.power != 1.0) {
        auto start = std::make_shared<std::int32_t>(0);
        keep_alive->hold = std::make_shared<std::int32_t>(0);
        const double factor = Playback::slow_motion_factor(out.power);
        (void)AfterImageMakers->make_slow_motion(start, keep_alive->hold, factor);
        // The start token moves into the chain ahead of the motion. It is released when the chain
        // gets there, which is what sets off the slow motion made above.
        chain = Runner::then_node(chain, Runner::make_discard_one(std::move(start)));
        // Only the log line is clamped. A rate of 2 is logged as slowed to 0.5, while a rate of
        // 0.5 gives factor 2, is held at 1 and is not mentioned.
        line.slow_factor = std::clamp(factor, 0.0, 1.0);
    }
    // 10. After-images behind the user, when it held the rate flag.
    if (out.user_efficacy48 && user_view) {
        // The trail copies a puppet, so a view without one gets none and the log does not mention
        // after-images.
        if (const std::shared_ptr<puppet::puppet_t> puppet = user_view->puppet()) {
            keep_alive->trail = AfterImageMakers->make_trail(puppet, core::current_time_scale());
            line.after_images = true;
        }
    }
    if (keep_alive->hold || keep_alive->trail) state->keep_alive = std::move(keep_alive);
    DebugPrintf("%s", Playback::describe_motion(line).c_str());

    // 11. The timing handler.
    OBSERVABLE::token_t subscription =
        motion->subscribe([state](const TIMING& timing) { on_timing(state, timing); }, nullptr);

    // 12. The pops token: dropped 2 s after the motion unless numbers hold it.
    auto motion_done = std::make_shared<std::int32_t>(0);
    if (skill && (skill->flags >> 24 & 0x40)) {
        // With bit 0x40 of the flags' top byte set there is no token at all, so neither the main
        // chain nor the keep-alive waits for numbers.
        out.pops_token.reset();
    } else {
        if (!out.pops_token) out.pops_token = std::make_shared<std::int32_t>(0);
        // Covers motions that never reach a pops timing, whose token would otherwise keep the main
        // chain blocked. If the pops have already taken the token, the reset finds nothing and the
        // pops' own chain sets the time.
        Runner::node_ref_t grace(Runner::make_block_one(motion_done));
        grace = Runner::then_node(grace, Runner::make_timer(Playback::pops_grace));
        grace = Runner::then_node(grace, Runner::make_callback([output] { output->pops_token.reset(); }));
        grace.start();
    }
    // Read only after the token has been settled above. A strong reference here would block the
    // very chains that wait for it to go.
    state->pops_watch = out.pops_token;

    // 13. The main chain: the motion, then the pops.
    chain = Runner::then_node(chain, motion);
    // Releasing this token starts the grace period. The local copy is gone once this function
    // returns, so the node is then its last holder.
    chain = Runner::then_node(chain, Runner::make_discard_one(motion_done));
    chain = Runner::then_node(chain, Runner::make_block_one(state->pops_watch));
    // Has to be taken before the subscription is moved into the chain below. The subscription
    // stays in that node until the motion and the pops are over, so the handler hears every
    // timing.
    const std::weak_ptr<void> subscription_watch = subscription;
    chain = Runner::then_node(chain, Runner::make_discard_one(std::move(subscription)));

    // 14. The side chain keeps the scene busy while a fallen unit's gauge
    // still moves, and half a second after.
    if (side_wait > 0.0 || !gauge_waits.empty()) {
        std::shared_ptr<std::int32_t> busy = make_busy_handle();
        // The side chain starts counting when the main chain drops the subscription. Then come the
        // gauges, the extra time and the release of the busy handle, in that order.
        Runner::node_ref_t side(Runner::make_block_one(subscription_watch));
        side = Runner::then_node(side, Runner::make_block_multi(std::move(gauge_waits)));
        side = Runner::then_node(side, Runner::make_timer(side_wait));
        side = Runner::then_node(side, Runner::make_discard_one(std::move(busy)));
        side.start();
    }

    // 15. The ley lines taken.
    const bool wait = !(out.user && out.user->no_wait);
    // Each set of claims is appended after the previous one, and null entries are skipped. The
    // wait is left out only when there is a user whose no_wait is set.
    for (const std::unique_ptr<Logic::ley_claims_t>& claims : out.claimed)
        if (claims) chain = append_reimyaku_changes(chain, *claims, wait);

    // 16. Every death reaction.
    if (!deaths.empty()) chain = Runner::then_node(chain, Runner::make_block_multi(std::move(deaths)));
    return chain;
}

Runner::node_ref_t active_motion_state_t::play(const Runner::node_ref_t& chain,
                                               const std::shared_ptr<Logic::active_output_t>& output) {
    return play_active_output(chain, output);
}

}  // namespace orvik::Battle

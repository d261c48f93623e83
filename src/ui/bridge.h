// The one interface through which every screen of a game mode (the battle,
// the camp) reads and changes game data: a screen never asks the battle or
// the camp system for unit data, it asks the bridge, by unit key. The bridge
// also owns what all screens of one mode share: the screen state machine,
// the observables, the interface sound player and one line of the debug
// overlay naming the current screen states.
//
// The bridges alive form a process-wide stack; the newest attached live one
// is the current bridge, which panels built without an explicit bridge take.
// Main thread only: neither the stack nor the debug line is locked.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "data/game_ids.h"
#include "data/unit_model_types.h"
#include "olib/debug_overlay.h"
#include "olib/observable.h"
#include "olib/pre_shared.h"
#include "olib/shared_string.h"
#include "olib/state_machine.h"
#include "platform/math.h"

namespace orvik::core {
class core_t;
}

namespace orvik::UI {

struct bridge_i;
struct observables_t;
struct sound_effect_i;

// Transition numbers of a screen machine.
enum EVENT : std::uint32_t {};
// The answer of a dialog, chosen by the state that opens it.
enum RESPONSE_ID : std::int32_t {};

using screen_machine_t = StateMachine::internal::state_machine_t<std::weak_ptr<bridge_i>, EVENT, 1>;
using screen_state_t = StateMachine::internal::state_t<std::weak_ptr<bridge_i>, EVENT>;

// Two gauge values (hit points first).
using gauge_pair_t = std::pair<float, float>;
// The four status values; the first two are the gauges' maxima.
using status_values_t = std::array<float, 4>;
// One of a unit's two observable view value pairs.
using value_pair_t = std::pair<std::int32_t, std::int32_t>;

// The status of a unit as the equipment screen compares it: one half for
// the unit now, one with the previewed item in the slot.
struct equip_preview_t {
    struct half_t {
        status_values_t status {};               // unit_status
        std::int8_t movement_pair[2] {};         // the first two bytes of unit_movement_pair
        std::int32_t movement_range = 0;         // unit_movement_range
        Data::passive_range_t passives_45 {};    // unit_passives_of, efficacy 45
        Data::passive_range_t passives_65 {};    // unit_passives_of, efficacy 65
        std::int32_t movement_value = 0;         // unit_movement_value
    };
    half_t before;
    half_t after;
};

// Unit keys (gameid::UNIT_ID, read as unsigned 32 bits), as every operation
// below reads them:
//   below 0x1000000: a human character; only 1 to 255 name one, 0 and 256
//     to 0xFFFFFF name nothing;
//   top byte 0x30: a unit that exists only inside a battle;
//   top byte 0x35: a valet;
//   any other top byte: names nothing.
// A key that names nothing, or a unit the implementation cannot find, is
// not an error: no operation throws for it, each returns the empty result
// its comment gives ("absent:"). Inside a battle a key is looked up among
// the battle's units first and the persistent tables second, and a battle
// unit answers from its live state; the camp reads the persistent tables.
//
// One implementation per game mode (the battle's and the camp's), each made
// through the pre-shared factory and kept as long as its mode holds it.
struct bridge_i : public pre_shared::enable_pre_shared_from_this<bridge_i>,
                  public noncopyable,
                  public virtual virtual_t {
    // Every bridge has its own sound player from birth; every other field is
    // empty until attach. The self pointer is the pre-shared factory's: a
    // bridge made with an empty one is not owned, and attach refuses it.
    template <typename T>
    explicit bridge_i(const std::shared_ptr<T>& self)
        : bridge_i(self ? std::shared_ptr<bridge_i>(self, this) : std::shared_ptr<bridge_i>(), construct_tag {}) {}
    // Lets go of the debug line, the sound player (which plays a waiting
    // batch), the observables, the machine and the owner, in that order;
    // then the empty observables complete. The bridge's stack entry stays until current_bridge or a later attach
    // drops it.
    ~bridge_i() override;

    // 0. Joins the bridge to its game mode, in this order: stores the
    // machine; makes the observables with the core; keeps the core weakly;
    // drops dead bridges from the end of the stack and pushes this one (it
    // is current from now on). A bridge no shared pointer owns throws
    // std::bad_weak_ptr here, before it is pushed. Then, when a machine is
    // given: makes the debug line, adds it (weakly) to the core's debug
    // overlay, and hooks the machine so that the line names the current
    // state and every state below it, nearest first, each after " < ", with
    // "class", "struct", "orvik::", the ending "_state_t" and, with a name
    // prefix P (the battle passes "Battle", the camp "Camp"), "P::" cut out:
    // "choice_equip_unit < camp_menu". Without a machine there is no line:
    // the line of an earlier attach is let go, and its hook with it. The
    // hook names the states of the machine it was added to. The battle's
    // bridge calls this and then subscribes to the observables.
    virtual void attach(core::core_t& core, std::shared_ptr<screen_machine_t> machine, const char* name_prefix);
    // 1. The integer the camp was entered with; 0 here and in the battle.
    virtual std::int32_t entry_argument();
    // 2. True for the battle's bridge, false for the camp's.
    virtual bool is_battle() = 0;
    // 3. Registers the callback in the running system's deferred-call queue:
    // it runs at every drain while the returned token lives and is removed at
    // the first drain after the token dies. An empty callback is not queued,
    // but a token is returned. Absent system: an empty token.
    virtual std::shared_ptr<void> add_deferred_call(std::function<void()> callback) = 0;
    // 4. Drains the running system's deferred-call queue now; nothing when
    // no system runs.
    virtual void run_deferred_calls() = 0;
    // 5. Calls the script callback the game mode was entered with (the
    // camp's); nothing here and in the battle.
    virtual void call_script(std::int32_t value);

    // 6. The party's human characters. 7. The valets that may be used.
    // 8. The humans followed by the valets.
    virtual std::vector<gameid::UNIT_ID> human_keys() = 0;
    virtual std::vector<gameid::UNIT_ID> valet_keys() = 0;
    virtual std::vector<gameid::UNIT_ID> unit_keys() = 0;

    // 9. The unit's race; a human without data has its key as race, a
    // battle-only unit without a live battle unit its registration's race.
    // Absent: 0.
    virtual gameid::RACE_ID unit_race(gameid::UNIT_ID key) = 0;
    // 10. The display name; a human without data gets battle text (2, key),
    // empty when missing; a battle-only unit its registration's name.
    // Absent: empty.
    virtual shared_wstring_t unit_name(gameid::UNIT_ID key) = 0;
    // 11. The persistent unit the unit shows now (in a battle, the battle
    // unit's current data). 12. The one a battle unit was made from;
    // outside a battle as 11. Absent: null.
    virtual Data::unit_t* unit_data(gameid::UNIT_ID key) = 0;
    virtual Data::unit_t* unit_base_data(gameid::UNIT_ID key) = 0;
    // 13. The unit as a human (null for every valet). 14. As a valet (null
    // for every human). Absent: null.
    virtual Data::human_t* unit_human(gameid::UNIT_ID key) = 0;
    virtual Data::valet_t* unit_valet(gameid::UNIT_ID key) = 0;
    // 15. Levels and experience; in a battle the battle unit's. Absent: null.
    virtual Data::level_state_t* unit_progress(gameid::UNIT_ID key) = 0;
    // 16. The two gauges now; outside a battle both at their maxima.
    // Absent: 0, 0.
    virtual gauge_pair_t unit_gauges(gameid::UNIT_ID key) = 0;
    // 17. The status values from race and passives. Absent: four zeros.
    virtual status_values_t unit_status(gameid::UNIT_ID key) = 0;
    // 18. The small status record; its first two bytes are the movement
    // pair. Absent: four zero bytes.
    virtual Data::small_status_t unit_movement_pair(gameid::UNIT_ID key) = 0;
    // 19. The record's signed movement range, widened. Absent: 0.
    virtual std::int32_t unit_movement_range(gameid::UNIT_ID key) = 0;
    // 20. The unit's efficacy-74 total. Absent: 100, not 0.
    virtual std::int32_t unit_movement_value(gameid::UNIT_ID key) = 0;
    // 21. Whether the unit holds a passive of efficacy 1. Absent: false.
    virtual bool unit_has_efficacy_1(gameid::UNIT_ID key) = 0;
    // 22. The unit's values before and after putting the item in the slot;
    // the battle fills both halves with the present values.
    virtual equip_preview_t unit_equip_preview(gameid::UNIT_ID key, std::int32_t slot, gameid::ITEM_ID item) = 0;
    // 23. In a battle a copy of the battle unit's list; outside, the
    // persistent unit's one ability (none when 0). Absent: empty.
    virtual std::vector<Info::ABILITY_ID> unit_abilities(gameid::UNIT_ID key) = 0;
    // 24. The unit's passives of one efficacy. Absent: an empty range of a
    // static empty table.
    virtual Data::passive_range_t unit_passives_of(gameid::UNIT_ID key, Info::Passive::EFFICACY_ID efficacy) = 0;
    // 25. The usable active skills (the flag goes to the battle unit's
    // skill list: the battle's status page passes true, the camp false).
    // Absent: empty.
    virtual std::vector<Data::mastered_active_t> unit_skills(gameid::UNIT_ID key, bool flag) = 0;
    // 26. Tuning (0, 54) for a human, (0, 55) for a valet, default 0; in a
    // battle from the unit's base data. Absent: 0.
    virtual std::int32_t unit_skill_capacity(gameid::UNIT_ID key) = 0;
    // 27. Every active skill of the unit. Absent: empty.
    virtual std::vector<Data::skill_entry_t> unit_all_skills(gameid::UNIT_ID key) = 0;

    // 28. The item in the equipment slot. Absent, beyond the slots or an
    // empty slot: 0.
    virtual gameid::ITEM_ID equip_item(gameid::UNIT_ID key, std::int32_t index) = 0;
    // 29. 30. The slot's first (second) flag byte. Absent or beyond the
    // slots: the default.
    virtual std::uint8_t equip_slot_flag(gameid::UNIT_ID key, std::int32_t index, std::uint8_t fallback) = 0;
    virtual std::uint8_t equip_slot_flag2(gameid::UNIT_ID key, std::int32_t index, std::uint8_t fallback) = 0;
    // 31. The number of equipment slots. 32. The equipment record's flag
    // word. Absent: 0.
    virtual std::int32_t equip_slot_count(gameid::UNIT_ID key) = 0;
    virtual std::int32_t equip_flags(gameid::UNIT_ID key) = 0;
    // 33. A valet's race capacity times tuning (0, 60) (default 1); 0 for
    // every other unit. Absent: 0.
    virtual std::int32_t unit_point_capacity(gameid::UNIT_ID key, std::int32_t value) = 0;
    // 34. In a battle, the name of the unit a valet belongs to; the camp
    // answers empty. Absent: empty.
    virtual shared_wstring_t valet_master_name(gameid::UNIT_ID key) = 0;
    // 35. A valet's four heredity values summed. Absent: 0.
    virtual std::int32_t valet_parameter_total(gameid::UNIT_ID key) = 0;
    // 36. Whether the slot accepts the item; the battle answers false.
    // Absent: false.
    virtual bool can_equip(gameid::UNIT_ID key, std::int32_t slot, gameid::ITEM_ID item) = 0;
    // 37. Whether the unit holds a passive of efficacy 56; the camp answers
    // false. Absent: false.
    virtual bool unit_has_efficacy_56(gameid::UNIT_ID key) = 0;
    // 38. 39. The live battle unit's two integers; 0 outside a battle.
    // Absent: 0.
    virtual std::int32_t battle_unit_value1(gameid::UNIT_ID key) = 0;
    virtual std::int32_t battle_unit_value2(gameid::UNIT_ID key) = 0;

    // View values: one integer and two pairs per unit that the screens can
    // observe. Setting one publishes it every time (no comparison with the
    // old value) unless the entry is held.
    // 40. The unit's observable integer. 41. 42. Its pair 0 (1).
    // 43. Its pair at the index (0 or 1). Absent: empty_value() /
    // empty_pair().
    virtual OBSERVABLE::observable_i<std::int32_t>& observable_value(gameid::UNIT_ID key) = 0;
    virtual OBSERVABLE::observable_i<value_pair_t>& observable_first_pair(gameid::UNIT_ID key) = 0;
    virtual OBSERVABLE::observable_i<value_pair_t>& observable_second_pair(gameid::UNIT_ID key) = 0;
    virtual OBSERVABLE::observable_i<value_pair_t>& observable_pair(gameid::UNIT_ID key, std::int32_t index) = 0;
    // 44. Sets and publishes the integer. 45. 46. Pair 0 (1).
    // 47. The pair at the index. Nothing here.
    virtual void set_observed_value(gameid::UNIT_ID key, std::int32_t value);
    virtual void set_first_pair(gameid::UNIT_ID key, std::int32_t first, std::int32_t second);
    virtual void set_second_pair(gameid::UNIT_ID key, std::int32_t first, std::int32_t second);
    virtual void set_observed_pair(gameid::UNIT_ID key, std::int32_t index, std::int32_t first, std::int32_t second);
    // 48. The integer now. Absent: 0. 49. 50. Pair 0 (1) now. 51. The pair
    // at the index now. Absent: 0, 0.
    virtual std::int32_t observed_value(gameid::UNIT_ID key) = 0;
    virtual value_pair_t observed_first_pair(gameid::UNIT_ID key) = 0;
    virtual value_pair_t observed_second_pair(gameid::UNIT_ID key) = 0;
    virtual value_pair_t observed_pair(gameid::UNIT_ID key, std::int32_t index) = 0;

    // 52. The battle camera turns to the unit over 1.5 s; the camp does
    // nothing. Absent: nothing.
    virtual void look_at_unit(gameid::UNIT_ID key) = 0;
    // 53. The camera turns to the position over 1.5 s (the flag goes to the
    // battle system inverted); the camp does nothing.
    virtual void look_at_position(const platform::math::vector3_t& position, bool flag) = 0;
    // 54. A new copy of the battle camera's focus point; the camp answers
    // empty.
    virtual std::shared_ptr<platform::math::vector3_t> focus_point() = 0;
    // 55. While any holder keeps it, the same token; else a new one holding
    // 1 (kept weakly by the battle's bridge). The camp answers empty.
    virtual std::shared_ptr<std::int32_t> hold_token() = 0;
    // 56. The running system releases every live node of its screen node
    // container; nothing when no system runs.
    virtual void release_screen() = 0;

    // The observables that never publish: what operations 40 to 43 hand out
    // for a key that names nothing. Each bridge has its own, so that what
    // screens subscribe to them goes with the bridge: on its death they
    // complete (with true) and drop every subscription.
    OBSERVABLE::observable_i<std::int32_t>& empty_value() noexcept { return empty_value_; }
    OBSERVABLE::observable_i<value_pair_t>& empty_pair() noexcept { return empty_pair_; }
    // The empty range operation 24 hands out for a key that names nothing.
    static Data::passive_range_t empty_passives();

    // The fields. Empty until attach, except the sound player.
    const std::weak_ptr<core::core_t>& owner() const noexcept { return owner_; }
    const std::shared_ptr<screen_machine_t>& machine() const noexcept { return machine_; }
    const std::shared_ptr<observables_t>& observables() const noexcept { return observables_; }
    const std::shared_ptr<sound_effect_i>& sound_player() const noexcept { return sound_player_; }
    const std::shared_ptr<debug_overlay::single_supplier_t>& debug_line() const noexcept { return debug_line_; }

private:
    struct construct_tag {};
    bridge_i(const std::shared_ptr<bridge_i>& self, construct_tag);

    std::weak_ptr<core::core_t> owner_;
    std::shared_ptr<screen_machine_t> machine_;
    std::shared_ptr<observables_t> observables_;
    std::shared_ptr<sound_effect_i> sound_player_;
    std::shared_ptr<debug_overlay::single_supplier_t> debug_line_;
    OBSERVABLE::subject_t<std::int32_t> empty_value_;
    OBSERVABLE::subject_t<value_pair_t> empty_pair_;
};

// The top live bridge of the stack, or null when none lives. Drops dead
// entries from the end on the way; the bridge is not kept alive.
bridge_i* current_bridge();

// The number of entries on the bridge stack, dead ones included; for tests.
std::size_t bridge_stack_size();

// The pattern that shortens the state names of the debug line: without a
// prefix "class\s*|struct\s*|orvik\s*::\s*|_state_t"; with a prefix P the
// alternative P, white space, "::", white space is added, P taken literally
// (its pattern characters escaped). A prefix too long for the pattern's
// 1024 characters is left out.
std::string state_name_pattern(const char* name_prefix);

}  // namespace orvik::UI

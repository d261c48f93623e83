// The motion player: one motion script played for an acting unit (the user)
// and the units its action affects (the sufferers). A motion is a runner
// node: when it starts it lays its whole entry out at once, as chains of
// timers, callbacks and command nodes at absolute offsets from the start,
// raises its timing events while those chains run, and expires after `end`,
// which starts whatever its creator chained behind it. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "battle/presentation/motion_data.h"
#include "data/enum_texts.h"
#include "data/game_ids.h"
#include "olib/observable.h"
#include "olib/pre_shared.h"
#include "olib/runner.h"
#include "olib/shared_string.h"

namespace orvik::puppet {
class puppet_t;
}

namespace orvik::Logic {
struct restore_locate_data_t;
class re_locate_data_t;
}  // namespace orvik::Logic

namespace orvik::Info::Motion {

// The timing events of a motion, in the order of their values.
enum class TIMING : std::int32_t {
    begin = 0,          // at the start, before anything else
    hit = 1,            // the hit window opens (at the pops' end without one)
    hit_over = 2,       // the hit window ends (right after hit without one)
    popped = 3,         // after the last plain pop command
    marked_popped = 4,  // after the last marked pop command
    end = 5,            // the motion ends, just before it expires
};

}  // namespace orvik::Info::Motion

namespace orvik::Battle::Motion {

class motion_t;
class suffer_t;

struct cell2_t {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const cell2_t&, const cell2_t&) = default;
};

struct cell3_t {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t level = 0;
    friend bool operator==(const cell3_t&, const cell3_t&) = default;
};

// One participant of a motion. current_cell and current_direction point at
// the old or the new place; they start at the old one.
class unit_t : public virtual virtual_t, noncopyable {
public:
    gameid::UNIT_ID unit_key = 0;
    // The unit's race: the variant of motion look-ups and the speaker of
    // voices.
    gameid::RACE_ID kind = 0;
    shared_wstring_t label;
    float size = 0.0f;
    cell3_t old_cell;
    Info::DIR_ID old_direction = 0;
    cell3_t new_cell;
    Info::DIR_ID new_direction = 0;
    std::shared_ptr<Logic::restore_locate_data_t> restore;
    std::shared_ptr<Logic::re_locate_data_t> relocation;
    std::weak_ptr<puppet::puppet_t> puppet;
    cell3_t* current_cell = &old_cell;
    Info::DIR_ID* current_direction = &old_direction;

protected:
    unit_t() = default;
};

class user_t : public unit_t {
public:
    user_t() = default;

    cell2_t target_cell;
    std::int32_t reserved = 0;
    // Which of the user's voice variants to use, 0 to 3.
    std::int32_t speech_mode = 0;
    double time_scale = 0.0;
};

// What a sufferer asks for when it reacts with a motion of its own: the
// first word names the motion, the third an alternative that wins when it
// is not 0.
struct reaction_request_t {
    std::int32_t motion_id = 0;
    std::int32_t reserved = 0;
    std::int32_t second_motion_id = 0;
};

// How a defeated sufferer leaves, scheduled by the player: kinds 1 and 2
// fade out, 3 to 8 are captured, others only keep the puppet a moment.
struct death_record_t {
    std::int32_t kind = 0;
    std::int32_t value = 0;
    std::shared_ptr<puppet::puppet_t> puppet;
    std::weak_ptr<void> wait_link;
    std::shared_ptr<void> token;
};

class suffer_t : public unit_t, public pre_shared::enable_pre_shared_from_this<suffer_t> {
public:
    explicit suffer_t(const std::shared_ptr<suffer_t>& owner) { set_weak_this(owner); }

    // How the action affected the unit; 0 or less: not at all.
    std::int32_t outcome = 0;
    bool reacting = true;
    bool relocation_flag = false;
    // The sufferer this one covers, while its record lives.
    std::weak_ptr<suffer_t> cover_link;
    // The unit that covers this one; 0 when nobody does.
    gameid::UNIT_ID cover_key = 0;
    std::shared_ptr<void> opacity_handle;
    std::unique_ptr<death_record_t> death;
    const reaction_request_t* reaction = nullptr;
};

std::shared_ptr<suffer_t> make_sufferer();

// The slot of one unit in a group of puppet changes: the change handle and
// the command whose node claimed it last.
struct transform_slot_t {
    std::shared_ptr<void> handle;
    const command_t* owner = nullptr;
};

struct transform_group_t {
    transform_slot_t user_slot;
    std::unique_ptr<std::unordered_map<const suffer_t*, transform_slot_t>> sufferer_slots;

    // The map, made on first use.
    std::unordered_map<const suffer_t*, transform_slot_t>& slots();
};

// The state of one play, shared by every node of the motion.
struct shared_t {
    double travel_time = 0.0;
    transform_group_t horizontal;
    transform_group_t vertical;
    transform_group_t scaling;
    transform_group_t opacity;
    std::shared_ptr<void> animation;
    std::shared_ptr<void> screen_fader;
    std::shared_ptr<void> atyer;
    std::shared_ptr<void> angler;
    std::shared_ptr<void> distancer;
};

// One command of a motion script. Commands are made once by the loader and
// shared by every play of their entry.
class command_t : public virtual virtual_t {
public:
    class holder_t;

    explicit command_t(std::int32_t type) : type_id(type) {}

    // The node that performs the command in this play, or none when there is
    // nothing to do. Throws "no motion" or "no shared" for an empty
    // reference.
    virtual std::shared_ptr<Runner::node_t> make_node(const std::shared_ptr<motion_t>& motion,
                                                      const std::shared_ptr<shared_t>& shared) const = 0;

    const std::int32_t type_id;

protected:
    static void check_references(const std::shared_ptr<motion_t>& motion, const std::shared_ptr<shared_t>& shared);
};

// What every command node holds: the motion and its shared state stay
// alive while any node of the play lives.
class command_t::holder_t : public virtual virtual_t {
public:
    holder_t(std::shared_ptr<motion_t> motion, std::shared_ptr<shared_t> shared)
        : motion_ref(std::move(motion)), shared_ref(std::move(shared)), motion(motion_ref.get()),
          shared(shared_ref.get()) {}

    std::shared_ptr<motion_t> motion_ref;
    std::shared_ptr<shared_t> shared_ref;
    motion_t* motion;
    shared_t* shared;
};

// The units of the battle with their puppets, for a screen fade.
class roster_i {
public:
    virtual ~roster_i() = default;
    virtual std::vector<std::pair<gameid::UNIT_ID, std::weak_ptr<puppet::puppet_t>>> units() const = 0;
};

// Where an effect aims: a unit's kind and size, its cell, the cell's raised
// world position, a value and whether it was hit.
struct target_record_t {
    std::int32_t kind = 0;
    float size = 0.0f;
    cell3_t cell;
    float world[3] = {0.0f, 0.0f, 0.0f};
    double value = 0.0;
    bool hit = false;
};

class motion_t : public Runner::node_t, public OBSERVABLE::observable_i<Info::Motion::TIMING> {
public:
    using timing_subject_t = OBSERVABLE::subject_t<Info::Motion::TIMING>;

    motion_t(const std::shared_ptr<motion_t>& owner, std::int32_t action_id, const motion_entry_t* entry,
             std::shared_ptr<user_t> user, cell2_t target_cell);

    bool subscribe_for(std::shared_ptr<const void> owner, value_callback_t on_value,
                       completion_callback_t on_completed) override;
    OBSERVABLE::token_t subscribe(value_callback_t on_value, completion_callback_t on_completed) override;

    std::shared_ptr<motion_t> shared_motion();

    std::shared_ptr<user_t> user;
    unit_t* user_unit = nullptr;
    std::int32_t action_id = 0;
    cell2_t target_cell;
    // Nothing fills these three; the commands that read them find them empty.
    std::shared_ptr<roster_i> roster;
    std::unordered_set<gameid::UNIT_ID> spared_units;
    std::shared_ptr<void> effect_link;
    const motion_entry_t* entry = nullptr;
    std::unique_ptr<std::vector<target_record_t>> outcome_list;
    std::unordered_map<std::u16string, std::vector<std::shared_ptr<void>>> outcome_map;
    std::vector<std::shared_ptr<suffer_t>> sufferers;
    std::unordered_map<gameid::UNIT_ID, std::shared_ptr<suffer_t>> sufferer_index;
    std::shared_ptr<timing_subject_t> timing;

    // Appends a sufferer unless its unit is listed already.
    void add_sufferer(const std::shared_ptr<suffer_t>& sufferer);

protected:
    // The layout. An exception escaping it is logged here; the motion still
    // raises `end` and expires, so nobody waits for it forever.
    void run() override;

private:
    void lay_out();
    // Raises the event unless the subject is done; `end` only once.
    void raise_end_and_expire();

    bool end_raised_ = false;
};

// A new idle motion of an action.
std::shared_ptr<motion_t> make_motion(std::int32_t action_id, const motion_entry_t* entry,
                                      std::shared_ptr<user_t> user, cell2_t target_cell);
// A new idle reaction motion of a sufferer: the request's first motion id as
// its action id, the parent's user and target cell.
std::shared_ptr<motion_t> make_motion(const reaction_request_t& request, const motion_entry_t* entry,
                                      const std::shared_ptr<motion_t>& parent);

// Seconds the motion's travel takes: the entry's travel factor times the
// distance from the user's old cell to its target cell (at least 1 cell),
// at least 0.01; 0 without an entry, a factor or a finite result.
double travel_time_of(const motion_t& motion);

}  // namespace orvik::Battle::Motion

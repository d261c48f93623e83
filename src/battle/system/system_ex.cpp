/*
 * Runs one battle as a single object: the constructor reads the stage, its terrain and the tuning
 * values, derives the reward, logic and drop rates, and builds the bridge and the screen machine
 * on the stepping core. From then on most calls are handed on, turn, outcome, event and tally
 * state to books_, held-back units to delayed_, and stage questions to stage_, with a neutral
 * answer where no stage was loaded. The machine does not run until start_battle_machine attaches
 * it to the core's advancers. destroy, also called by the destructor, shuts the machine down and
 * then clears shared state outside the object.
 */
#include "battle/system/system_ex.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "app/shell_state.h"
#include "battle/logic/reimyaku.h"
#include "battle/logic/unit.h"
#include "battle/logic/unit_registry.h"
#include "battle/system/battle_bridge.h"
#include "battle/system/screen_joins.h"
#include "battle/system/stage_triggers.h"
#include "data/money_and_difficulty.h"
#include "data/stage_commands.h"
#include "data/terrain_surface.h"
#include "files/bt_config.h"
#include "olib/pre_shared.h"
#include "olib/puppet.h"
#include "olib/shell_services.h"
#include "script/script_vars.h"
#include "ui/widget/font_text.h"

namespace orvik::Battle {

namespace {

// The script variable the HUD shows as the karma.
constexpr const char* karma_variable = "Karuma";
// The image whose icons the font texts show inline during a battle.
constexpr std::int32_t battle_icon_strip_image = 250;


// The HUD's grid line viewer for this system, set up at the first frame:
// the lines of the holders registered meanwhile, on this battle's field.

std::shared_ptr<std::int32_t> make_start_token(core::core_t& core) {
    // The same token goes to the core's container and to start_token_, so release_scene, which
    // resets the member, gives up only the system's own share.
    auto token = std::make_shared<std::int32_t>(1);
    core.apothanasia().push(token);
    return token;
}

// The machine gets a weak reference to the bridge, so it does not keep the bridge alive; the
// bridge is attached second because it needs the finished machine. In the constructor this means
// bridge_ must be declared before machine_.
std::shared_ptr<UI::screen_machine_t> make_machine(const std::shared_ptr<bridge_t>& bridge, core::core_t& core) {
    auto machine = pre_shared::make_shared<UI::screen_machine_t>(std::weak_ptr<UI::bridge_i>(bridge));
    bridge->attach(core, machine, "Battle");
    return machine;
}

// The stage's terrain, prepared so that it becomes the current terrain; its
// walk mesh goes to the holder the battle keeps.
Info::Terrain::terrain_ref_t select_terrain(std::int32_t stage_id,
                                            std::shared_ptr<Info::Terrain::walk_mesh_i>& walk_mesh) {
    // The mesh leaves through the reference parameter while terrain_ is being initialised.
    // walk_mesh_ must therefore stay declared before terrain_: declared after it, the member would
    // not yet exist at this assignment, and its own initialisation would come too late.
    auto [terrain, mesh] = Info::Terrain::select_terrain(stage_id);
    walk_mesh = std::move(mesh);
    return terrain;
}

// Height above a cell's ground at which the initial camera looks.
constexpr float camera_target_raise = 5.0f;
// The camera kinds of the stage's camera command.
constexpr std::int32_t initial_camera_kind = 0;
constexpr std::int32_t boss_camera_kind = 1;
constexpr std::int32_t whole_field_camera_kind = 2;

// Callers pick the fallback to suit the use: 1.0 for a factor, which leaves a product unchanged,
// and 0.0 for a chance or percentage, which switches it off.
double tuning(std::int32_t key, double fallback) { return btConfig::get_double(key, fallback); }

}  // namespace

// Members are initialised in the order the header declares them, whatever the order written here,
// and several depend on earlier ones: the three container pointers on has_3d_, machine_ on
// bridge_, stage_level_ on stage_, level_record_ on stage_level_. Without a stage the level is 1.
// Reordering the header's fields can break this.
system_ex::system_ex(const std::shared_ptr<system_ex>& self, const setup_t& setup)
    : battle_core_t(self, 1),
      start_token_(make_start_token(*this)),
      has_3d_(*this),
      environment_(has_3d_.environment),
      renders_(has_3d_.renders),
      shadows_(has_3d_.shadows),
      bridge_(pre_shared::make_shared<bridge_t>()),
      machine_(make_machine(bridge_, *this)),
      bridge_raw_(bridge_.get()),
      machine_raw_(machine_.get()),
      stage_id_(setup.stage_id),
      terrain_(select_terrain(setup.stage_id, walk_mesh_)),
      stage_(Info::Stage::load_stage(static_cast<std::uint32_t>(setup.stage_id), setup.level_offset,
                                     setup.stage_option)),
      stage_level_(stage_ ? stage_->stage_level() : 1),
      level_record_(Info::level_table().find(stage_level_)),
      special_mode_(setup.special_mode ? 1 : 0),
      repeat_play_(setup.repeat_play ? 1 : 0),
      script_mode_(setup.script_mode) {
    // The stepping core keeps the start token until it first runs.
    hold_until_resume(start_token_);

    // The special variant wins over the repeat one.
    const std::int32_t mode = special_mode_ ? 2 : repeat_play_ ? 1 : 0;
    const auto level_value = static_cast<std::int32_t>(level_record_->unassigned_4);
    // The mode selects one of three neighbouring keys, 15, 16 or 17. With a tuned rate of 1.5, a
    // level value of 4 and a common factor of 2 the first rate is 12. The second is stored as a
    // percentage, so 25 becomes 0.25.
    reward_rates_ = {tuning(15 + mode, 1.0) * level_value * tuning(18, 1.0), tuning(13, 0.0) * 0.01,
                     tuning(19, 1.0)};
    // Keys 20 to 22 fill slots 0 to 2, each scaled by the common key 23.
    for (std::int32_t i = 0; i < 3; ++i) logic_rates_[i] = tuning(20 + i, 1.0) * tuning(23, 1.0);
    // Keys 24 to 26 fill slots 3 to 5, scaled by key 27 in the same way.
    for (std::int32_t i = 0; i < 3; ++i) logic_rates_[3 + i] = tuning(24 + i, 1.0) * tuning(27, 1.0);
    // Each tier owns five consecutive keys: three chances by mode, then factor a, then factor b.
    // Tier 0 uses 28 to 32, tier 1 33 to 37, tier 2 38 to 42. For tier 1 in the special mode the
    // key is 28 + 5 + 2 = 35, and a tuned 40 there gives a chance of 0.4.
    for (std::int32_t tier = 0; tier < 3; ++tier) drop_chances_[tier] = tuning(28 + 5 * tier + mode, 0.0) * 0.01;
    // Keys 31, 36 and 41; unlike the chances, these factors do not depend on the mode.
    for (std::int32_t tier = 0; tier < 3; ++tier) drop_factors_a_[tier] = tuning(31 + 5 * tier, 1.0);
    for (std::int32_t tier = 0; tier < 3; ++tier) drop_factors_b_[tier] = tuning(32 + 5 * tier, 1.0);
    // The record is copied, so later reads do not depend on the table. When none is found for the
    // difficulty, the member keeps its zeroed default.
    if (const Info::difficultyinf_t* record = Info::find_difficultyinf(Data::difficulty()))
        difficulty_record_ = *record;

    // Process-wide resets.
    Logic::enemy_t::reset_enemy_counts();
    // Font texts take their inline icons from image 250 in a battle.
    if (widget::icon_strip_image_id() != battle_icon_strip_image) {
        widget::set_icon_strip_image_id(battle_icon_strip_image);
    }
    ScreenJoins->reset_hud(GetScriptVar(karma_variable));
    // The stage's data may change it when the stage is applied.
    puppet::battle_shadow_strength = default_shadow_value;

    ScreenJoins->register_transitions(*machine_);

    // At the first frame: the difficulty record again and the grid line
    // viewer; the call then lets its token go, so it runs once.
    auto slot = std::make_shared<std::weak_ptr<void>>();
    // The closure needs its own token to remove it, but the token exists only once this call
    // returns, hence the shared slot filled afterwards. The slot is weak so that the closure does
    // not keep its own token alive.
    std::shared_ptr<void> token = add_deferred_call([this, slot] {
        // Reading again picks up a difficulty changed since construction; if no record is found,
        // the earlier copy stays.
        if (const Info::difficultyinf_t* record = Info::find_difficultyinf(Data::difficulty()))
            difficulty_record_ = *record;
        ScreenJoins->set_up_grid_lines(*this);
        // The locked pointer keeps the token alive while its entry in kept_ is erased, and gives
        // the value to compare the entries with.
        if (std::shared_ptr<void> held = slot->lock()) std::erase(kept_, held);
    });
    *slot = token;
    // The slot had to be filled before this move, which leaves the local token empty.
    kept_.push_back(std::move(token));

    if (has_3d_.layer) has_3d_.layer->attach(*this);
    DIApplication.Update(shell::Shell().pause != 0);
}

// The members are still alive while destroy runs here, which it needs because it uses books_ and
// machine_.
system_ex::~system_ex() { destroy(); }

// May be called before the destructor; the flag is set before any work, so a second or nested call
// returns at once.
void system_ex::destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    books_.set_turn_order_viewer(false);
    ScreenJoins->clear_turn_order_preview();
    machine_->shutdown(false);
    // Comes after the machine's shutdown, so that nodes added by the shutdown are drained as well.
    suiciders().drain();
    // An order the shutdown posted would otherwise greet the next battle.
    ScreenJoins->clear_turn_order_preview();
    ScreenJoins->reset_hud(GetScriptVar(karma_variable));
    // Units something still holds stay findable after the battle.
    Logic::registry::purge_expired();
    Logic::purge_cell_map();
}

// An empty name is passed as a default view, whose data pointer is null, and not as whatever view
// the empty string would give.
bool system_ex::load_field_environment(core::field_work_t& work) {
    const shared_wstring_t& name = terrain_->name;
    return load_field(work, name.empty() ? std::u16string_view() : std::u16string_view(name.view()));
}

// The current round goes along with the placement data, since delayed_ does not hold the round
// count itself.
gameid::UNIT_ID system_ex::add_stage_unit(std::int32_t kind, Info::Stage::position_t cell, Info::DIR_ID direction,
                                          gameid::RACE_ID race, Info::Stage::factors_t fractions, std::int32_t level,
                                          std::int32_t group) {
    return delayed_.add_stage_unit(kind, cell, direction, race, fractions, level, group, round_count());
}

std::shared_ptr<Logic::unit_t> system_ex::create_stage_unit(const stage_unit_t& record) {
    return Battle::create_stage_unit(record, round_count());
}

// The namespace qualifier matters: without it the call would find this method again and recurse
// without end.
bool system_ex::create_unit(Logic::unit_t* unit, const stage_unit_t& record) {
    return Battle::create_unit(unit, record);
}

// Every known kind builds the same record, but only the initial camera touches the view; the other
// two are just stored for later. An unknown kind returns before anything is changed.
void system_ex::set_stage_camera(std::int32_t kind, Info::Stage::camera_cell_t cell,
                                 Info::Stage::camera_angles_t angles, float hi) {
    camera_record_t record;
    record.height = hi;
    record.axis = angles.axis;
    record.elevation = angles.angle;
    record.distance = angles.distance;
    record.x = cell.x;
    record.z = cell.z;
    switch (kind) {
        case boss_camera_kind: boss_camera_ = record; return;
        case whole_field_camera_kind:
            record.ground = 1;
            whole_field_camera_ = record;
            return;
        case initial_camera_kind: break;
        default: return;
    }
    // The initial camera takes effect at once: the angles and distance now,
    // and the target over its cell, or the cell under the target when the
    // record names none.
    if (environment_) {
        core::environment_block_t& view = environment_->block();
        // The reference to the target camera is taken after this call, so that it names the camera
        // the call left in place.
        graphic::camera_holder_t::make_unique(view.target_camera);
        graphic::raw_camera_t& target = *view.target_camera;
        graphic::raw_camera_t& current = view.current.camera;
        for (graphic::raw_camera_t* camera : {&target, &current})
            camera->yaw = record.axis, camera->pitch = record.elevation, camera->distance = record.distance;
        // One negative coordinate is enough to count as no cell, and then both are replaced: a
        // command with x 3 and z -1 loses its 3 too. The cameras keep their position in this
        // branch; only the record changes.
        if (cell.x < 0 || cell.z < 0) {
            // Floor, not truncation, keeps a target just outside the field from landing in cell 0:
            // -0.5 gives -1. With a cell size of 10 and an origin of 100, a target at 125 gives
            // column 2.
            record.x = static_cast<std::int32_t>(
                std::floor((target.x - terrain_->origin_x) / Info::Terrain::cell_size));
            // Rows grow as world z falls, hence the negative divisor: with an origin of 100 and a
            // cell size of 10, a target at 75 gives -25 / -10 = 2.5, so row 2.
            record.z = static_cast<std::int32_t>(
                std::floor((target.z - terrain_->origin_z) / -Info::Terrain::cell_size));
        } else {
            // Both cameras get this same point, so target and current view agree in position as
            // well as in angles and distance.
            const platform::math::vector3_t at =
                Info::Terrain::cell_center_world(Info::Terrain::grid_cell_t{cell.x, cell.z}, camera_target_raise);
            for (graphic::raw_camera_t* camera : {&target, &current})
                camera->x = at.x, camera->y = at.y, camera->z = at.z;
        }
    }
    // Stored last so that it includes a cell derived above. Without an environment the cell stays
    // as the command gave it, negative values included.
    initial_camera_ = record;
}

// The returned pointer shares ownership with the core's pointer but points at the system_t base,
// so holding it keeps the whole battle object alive. It is null when the core has no owner to
// share.
std::shared_ptr<system_t> system_ex::shared_this() {
    std::shared_ptr<core::core_t> core = core::core_t::shared_from_this();
    if (!core) return nullptr;
    return std::shared_ptr<system_t>(core, static_cast<system_t*>(this));
}

std::shared_ptr<const system_t> system_ex::shared_this_const() const {
    std::shared_ptr<const core::core_t> core = core::core_t::shared_from_this();
    if (!core) return nullptr;
    return std::shared_ptr<const system_t>(core, static_cast<const system_t*>(this));
}

std::optional<camera_record_t> system_ex::initial_camera() { return initial_camera_; }
// Null when the terrain came without a walk mesh.
std::shared_ptr<Collision::collision_t> system_ex::collision() const {
    return walk_mesh_ ? walk_mesh_->collision() : nullptr;
}
bool system_ex::has_outcome() const { return books_.has_outcome(); }
std::int32_t system_ex::outcome() const { return books_.outcome(); }
bool system_ex::set_outcome(std::int32_t outcome, std::uint8_t flag, bool force) {
    return books_.set_outcome(outcome, flag, force);
}
std::uint8_t system_ex::outcome_flag() const { return books_.outcome_flag(); }
std::shared_ptr<Logic::unit_t> system_ex::acting_unit() const { return books_.acting_unit(); }
void system_ex::clear_acting_unit() { books_.clear_acting_unit(); }
void system_ex::set_acting_unit(std::shared_ptr<Logic::unit_t> unit) { books_.set_acting_unit(unit); }
face_record_t* const& system_ex::current_turn_id() const { return books_.current_turn_id(); }
void system_ex::set_current_turn(std::shared_ptr<face_record_t> turn) { books_.set_current_turn(std::move(turn)); }
void system_ex::next_round() { books_.next_round(); }
// Told at each unit's turn start; the battle keeps nothing of it.
void system_ex::unit_turn_hook(bool, std::int32_t) {}
void system_ex::run_stage_triggers() { Battle::run_stage_triggers(stage_.get(), books_); }
bool system_ex::has_event(std::int32_t id) const { return books_.has_event(id); }
bool system_ex::take_event_once(std::int32_t id) { return books_.take_event_once(id); }
// The stage gets the rounds passed since the last popup, for example 3 in round 7 after one in
// round 4. The count of ley lines is passed as a function, so it is taken only if the stage calls
// it. Without a stage the answer is 0.
std::int32_t system_ex::check_popup() {
    if (!stage_) return 0;
    // The room the stage asks about: the ley lines the enemies hold.
    return stage_->check_popup(books_.round_count() - books_.last_popup_round(),
                               [] { return Logic::count_reimyaku_in_state(2); }, difficulty_record_);
}
Info::Stage::pop_entry_t system_ex::stage_pick() {
    return stage_ ? stage_->pick_popup() : Info::Stage::pop_entry_t{0, 1, 0.0f, 0};
}
std::int32_t system_ex::mark_popup() { return books_.mark_popup(); }
void system_ex::link_units(std::int32_t id, std::int32_t partner) { books_.link_units(id, partner); }
std::int32_t system_ex::next_link(std::int32_t id, std::int32_t value) { return books_.next_link(id, value); }
void system_ex::unlink_unit(std::int32_t id) { books_.unlink_unit(id); }
bool system_ex::has_links(std::int32_t id) const { return books_.has_links(id); }
void system_ex::add_dropped_item(gameid::ITEM_ID item, std::int32_t count) {
    add_to_tally(books_.dropped(), item, count);
}
bool system_ex::has_dropped_item(gameid::ITEM_ID item) const { return tally_has(books_.dropped(), item); }
const item_tally_t& system_ex::dropped_items() const { return books_.dropped(); }
// Leaves an empty tally behind, so a second take returns nothing until more items are added. A
// reference from dropped_items sees the emptied tally.
item_tally_t system_ex::take_dropped_items() { return std::exchange(books_.dropped(), item_tally_t()); }
// The loot tally: what defeated enemies held, handed to the end of battle.
void system_ex::add_loot_item(gameid::ITEM_ID item, std::int32_t count) { add_to_tally(books_.loot(), item, count); }
bool system_ex::has_loot_item(gameid::ITEM_ID item) const { return tally_has(books_.loot(), item); }
const item_tally_t& system_ex::loot_items() const { return books_.loot(); }
item_tally_t system_ex::take_loot_items() { return std::exchange(books_.loot(), item_tally_t()); }
bool system_ex::has_live_holds() const { return books_.has_live_holds(); }
void system_ex::add_hold(std::shared_ptr<void> object) { books_.add_hold(object); }

bool system_ex::has_live_locks() const { return books_.has_live_locks(); }
// A null object adds an entry that has already expired.
void system_ex::add_lock(std::shared_ptr<void> object) { books_.add_lock(object); }
bool system_ex::has_turn_order_viewer() const { return books_.has_turn_order_viewer(); }
void system_ex::set_turn_order_viewer(bool hold) { books_.set_turn_order_viewer(hold); }

void system_ex::raise_core_flag() { state_maker().zero_next_elapsed = true; }

// The call names the base explicitly because the plain name would be this override again.
void system_ex::set_captured() { battle_core_t::set_captured(); }

void system_ex::set_captured_hold() { battle_core_t::set_captured_hold(); }

Info::Stage::karma_values_t system_ex::stage_record() const {
    return stage_ ? stage_->karma_values() : Info::Stage::karma_values_t{0, 0, 0};
}
// Uses the round of this call, not the one in which the units were placed.
std::vector<gameid::UNIT_ID> system_ex::register_units(std::int32_t group, double fade_time) {
    return delayed_.register_units(group, fade_time, terrain_, round_count());
}
void system_ex::preload_delay_units(std::int32_t group) { delayed_.preload(group, *this); }

// The member is refreshed at each call and returned by reference, so a reference kept from an
// earlier call shows the newer value. It is 0 without a stage.
const std::uint8_t& system_ex::stage_flag() {
    stage_flag_ = stage_ && stage_->stage_option() ? 1 : 0;
    return stage_flag_;
}

const Info::Stage::debug_settings_t& system_ex::stage_pair() {
    stage_pair_ = stage_ ? stage_->debug_settings() : Info::Stage::debug_settings_t{};
    return stage_pair_;
}

Info::Stage::popup_rules_t system_ex::stage_rate_record() const {
    return stage_ ? stage_->data().popup_rules : Info::Stage::popup_rules_t{};
}

// The function returns a reference, so the case without a stage needs a list that outlives the
// call; the static empty one serves for that.
const std::vector<gameid::RACE_ID>& system_ex::stage_grant_list() const {
    static const std::vector<gameid::RACE_ID> none;
    return stage_ ? stage_->data().rewards : none;
}

valet_rounds_t& system_ex::valet_rounds() { return valet_rounds_; }
const valet_rounds_t& system_ex::valet_rounds() const { return valet_rounds_; }

// The machine is attached before it is started, so it is already among the core's advancers when
// its first state begins.
void system_ex::start_battle_machine() {
    advancer::container_t::attach(core::core_t::advancer_container(), *machine_);
    ScreenJoins->start_machine(*machine_);
}

// The spare objects are released before the core's own pause runs, so their destructors still see
// the core as it was.
void system_ex::pause() {
    spare_.clear();
    battle_core_t::pause();
}

// Only the set-up is passed here; the constructor's first argument, the object's own shared
// pointer, is supplied by the pre-shared factory.
std::shared_ptr<system_ex> make_system_ex(const setup_t& setup) { return pre_shared::make_shared<system_ex>(setup); }

// The static cast relies on system_ex being the only implementation of system_t; a second one
// would need a checked cast here.
void start_battle_machine() {
    if (system_t* const system = current_system()) static_cast<system_ex*>(system)->start_battle_machine();
}

}  // namespace orvik::Battle

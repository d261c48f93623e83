/*
 * Builds the input of one unit's action, a skill use or a move, and passes it on to be previewed
 * or run. set_skill fills in skill, cost and caption, set_summon_choice may add what is brought
 * in, and set_target or set_move fixes the cell and works out the rate from the actor's passives.
 * That order matters, because set_skill drops an earlier target cell and summon choice. The ranges
 * and the watched unit are made on first use and then reused. preview_skill_here and use_skill go
 * through the sequence on an input of their own.
 */
#include "battle/logic/action_input.h"

#include <limits>

#include "battle/logic/action_caption.h"
#include "battle/logic/active_computer.h"
#include "battle/logic/active_resolution.h"
#include "battle/logic/world.h"
#include "data/walk_units.h"

namespace orvik::Logic {

namespace {

using Info::Passive::EFFICACY_ID;

// Marks a rate not worked out yet. It compares unequal even to itself, so a test for it needs
// isnan rather than ==.
constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// 1.0 times the value of every passive of the efficacy, in the unit's order.
double passive_product(unit_t& unit, EFFICACY_ID efficacy) {
    // A unit without such passives keeps 1.0; two passives of 1.5 and 0.5 give 0.75.
    double rate = 1.0;
    const auto range = unit.efficacy_rows(efficacy);
    for (auto it = range.first; it != range.second; ++it) rate *= it->second->value;
    return rate;
}

Info::Terrain::terraininf_t* battle_terrain(world_t* system) {
    return system ? &system->terrain() : &Info::Terrain::default_terrain();
}

}  // namespace

// The summon choice is cloned because each snapshot owns its own. The bases are constructed
// afresh, not copied from the other snapshot.
captured_active_skill_t::captured_active_skill_t(const captured_active_skill_t& other)
    : virtual_t(),
      raw_action_input_t(),
      actor(other.actor),
      skill(other.skill),
      cost(other.cost),
      caption(other.caption),
      summon(other.summon ? std::make_unique<summon_choice_t>(*other.summon) : nullptr),
      cell(other.cell),
      state(other.state),
      cells(other.cells) {}

captured_active_skill_t& captured_active_skill_t::operator=(const captured_active_skill_t& other) {
    if (this == &other) return *this;
    actor = other.actor;
    skill = other.skill;
    cost = other.cost;
    caption = other.caption;
    summon = other.summon ? std::make_unique<summon_choice_t>(*other.summon) : nullptr;
    cell = other.cell;
    state = other.state;
    cells = other.cells;
    return *this;
}

// The extension goes to one range at most. With an extension of 2, a row with the flag gets impact
// 0 and effect 2, a row without it impact 2 and effect 0, and an unflagged range_it row 0 for
// both.
std::int32_t impact_extension(const activeinf_t& row, std::int32_t extension) {
    if ((row.cost_flags & Info::Active::cost_flags::extend_effect_range) != 0) return 0;
    if (row.impact_range == Info::Range::range_it) return 0;
    return extension;
}

std::int32_t effect_extension(const activeinf_t& row, std::int32_t extension) {
    return (row.cost_flags & Info::Active::cost_flags::extend_effect_range) != 0 ? extension : 0;
}

action_input_t::action_input_t(const std::shared_ptr<action_input_t>&, unit_t& actor, cell_t origin,
                               std::int32_t facing, Info::Terrain::terraininf_t* terrain)
    : unit_pack_t(actor.shared_from_this()),
      actor_(&actor),
      actor_id_(actor.key()),
      origin_(origin),
      origin_facing_(facing),
      terrain_(nullptr),
      difficulty_(nullptr),
      rate_(not_a_number) {
    // The opponents that react to a move: every standing unit of the other
    // side with flank control, with its direction toward the actor.
    const bool actor_player = actor.side_flags() != 0;
    for (unit_t* unit : units_with_efficacy(EFFICACY_ID::flank_control)) {
        // Sides are compared as zero or nonzero, so two units with different nonzero flags still
        // count as the same side.
        if (unit == nullptr || (unit->side_flags() != 0) == actor_player || unit->down_state() != 0) continue;
        opponents_.emplace_back(unit, Info::Range::direction_towards(unit->cell(), actor.cell()));
    }
    world_t* system = current_world();
    // A terrain given by the caller wins over the battle's. It must be settled before the walk
    // traits below, which are built on it.
    terrain_ = terrain ? terrain : battle_terrain(system);
    difficulty_ = system ? &system->difficulty_record() : nullptr;
    walk_traits_owner_ = std::make_unique<Info::Range::walk_range_traits_t>(
        Info::Terrain::terrain_ref_t(terrain_), actor.walk_unit(), Info::Range::walk_normal,
        battle_walk_units());
    walk_traits_ = walk_traits_owner_.get();
}

// An input that goes away with its watched unit still open completes it, so subscribers are told.
action_input_t::~action_input_t() { close_watched_unit(); }

void action_input_t::reset() {
    kind_ = kind_none;
    skill_.clear();
    cost_ = skill_cost_t{};
    caption_ = {};
    target_ = Info::Terrain::invalid_cell;
    use_rate = 0;
    scripted = 0;
    onto_downed = 0;
    rate_ = not_a_number;
    summon_choice_.reset();
    // Dropping the cached result makes the next walk_range() search again from wherever the actor
    // then stands.
    walk_range_.reset();
}

// A use without a record returns false before anything is changed, so the earlier selection stays
// whole.
bool action_input_t::set_skill(const skill_use_t& use) {
    const activeinf_t* record = use.skill.record();
    if (record == nullptr) return false;
    shared_wstring_t caption = skill_caption(record->id);
    // The use may refer to this input's own skill, which then needs no copy.
    if (&use.skill != &skill_) skill_ = use.skill;
    cost_ = use.cost;
    caption_ = std::move(caption);
    scripted = 0;
    target_ = Info::Terrain::invalid_cell;
    summon_choice_.reset();
    refresh_ranges();
    return true;
}

bool action_input_t::set_selection(const skill_use_t& use, shared_wstring_t caption) {
    if (!set_skill(use)) return false;
    // Replaces the caption set_skill has just looked up, so it has to come after that call.
    caption_ = std::move(caption);
    return true;
}

void action_input_t::refresh_ranges() {
    const activeinf_t* record = skill_.record();
    if (record == nullptr) return;
    // The total is read from the actor on each refresh, so passives gained or lost since the skill
    // was set count.
    const std::int32_t extension = actor_->efficacy_52_total();
    auto& impact = impact_range();
    auto& effect = effect_range();
    impact.set_range(record->impact_range);
    effect.set_range(record->effect_range);
    impact.set_extension(impact_extension(*record, extension));
    effect.set_extension(effect_extension(*record, extension));
}

void action_input_t::set_target(cell_t cell) { set_target(cell, {}); }

void action_input_t::set_target(cell_t cell, const std::vector<unit_t*>& units) {
    // Without a skill record this does nothing, and the effect range made on the next line keeps
    // range_none.
    refresh_ranges();
    effect_range().set_origin(cell);
    target_ = cell;
    target_units_ = units;
    kind_ = kind_skill;
    use_rate = actor_->has_efficacy(EFFICACY_ID::rate_flag) ? 1 : 0;
    // The rate is fixed at this moment; later changes to the actor's passives show only after
    // another set_target or set_move.
    rate_ = passive_product(*actor_, EFFICACY_ID::cell_rate_factor);
}

void action_input_t::set_move(cell_t cell, bool check_downed) {
    target_ = cell;
    kind_ = kind_move;
    onto_downed = 0;
    use_rate = actor_->has_efficacy(EFFICACY_ID::rate_flag) ? 1 : 0;
    // Only down state 1 counts here, unlike the constructor, which passes over units in any
    // nonzero down state.
    if (check_downed)
        for (unit_t* unit : units_at(cell))
            if (unit != nullptr && unit->down_state() == 1) onto_downed = 1;
    rate_ = passive_product(*actor_, EFFICACY_ID::move_rate_factor);
}

void action_input_t::set_summon_choice(gameid::UNIT_ID unit_key, std::uint32_t enemy_parameter, std::int32_t mode,
                                       float life_rate, const skill_cost_t& cost) {
    // Needs the skill to be set first: set_skill would discard this choice, and the caption below
    // is taken from the current skill.
    summon_choice_ = std::make_unique<summon_choice_t>(summon_choice_t{mode, enemy_parameter, life_rate, unit_key});
    cost_ = cost;
    const activeinf_t* record = skill_.record();
    shared_wstring_t caption = record ? skill_caption(record->id) : shared_wstring_t{};
    // Side flags of 0 show the skill's caption alone, so the name of what is brought in appears
    // only for the other side.
    if (actor_->side_flags() == 0)
        caption_ = std::move(caption);
    else
        caption_ = join_caption(caption, chosen_name(unit_key));
}

void action_input_t::set_captured_skill(const captured_active_skill_t* snapshot) {
    // The input keeps its own copy, so the caller's snapshot may change or go afterwards; null
    // clears the one held.
    captured_skill_ = snapshot ? std::make_unique<captured_active_skill_t>(*snapshot) : nullptr;
}

Info::Range::walk_result_t& action_input_t::walk_range() {
    if (!walk_range_)
        walk_range_ = std::make_unique<Info::Range::walk_result_t>(Info::Range::search(actor_->cell(), *walk_traits_));
    return *walk_range_;
}

target_area_t action_input_t::target_area() {
    // Key 0 stands for no summon choice.
    const gameid::UNIT_ID key = summon_choice_ ? summon_choice_->unit_key : 0;
    return Logic::target_area(*this, target_cells(*this, skill_, key), skill_);
}

Info::Range::impact_rangeinf_ex& action_input_t::impact_range() {
    // Made at the origin and facing given at construction; refresh_ranges supplies the skill's
    // range and extension.
    if (!impact_range_)
        impact_range_ = std::make_unique<Info::Range::impact_rangeinf_ex>(Info::Range::grid_extent_t(*terrain_), origin_,
                                                                          origin_facing_);
    return *impact_range_;
}

Info::Range::effect_rangeinf_ex& action_input_t::effect_range() {
    if (!effect_range_)
        effect_range_ = std::make_unique<Info::Range::effect_rangeinf_ex>(
            Info::Range::grid_extent_t(*terrain_), origin_, origin_facing_, Info::Range::range_none, 0);
    return *effect_range_;
}

watched_unit_t& action_input_t::watched_unit() {
    if (!watched_unit_) watched_unit_ = std::make_unique<watched_unit_t>();
    return *watched_unit_;
}

void action_input_t::close_watched_unit() {
    // Taking the pointer out first leaves the member empty while subscribers run, so a nested or
    // second call finds nothing to close. One that has already completed is not notified again.
    std::unique_ptr<watched_unit_t> watched = std::move(watched_unit_);
    if (watched && !watched->completed()) watched->set_and_notify(true);
}

std::shared_ptr<action_input_t> make_action_input(unit_t& actor, cell_t origin, std::int32_t facing,
                                                  Info::Terrain::terraininf_t* terrain) {
    // make_shared supplies the constructor's first argument, the input's own shared pointer, so
    // only the other four are passed here.
    return pre_shared::make_shared<action_input_t>(actor, origin, facing, terrain);
}

std::shared_ptr<action_input_t> make_action_input(unit_t& actor) {
    return make_action_input(actor, actor.cell(), actor.facing(), nullptr);
}

// The use is taken by value because expanding its linked skills changes it, and the caller's copy
// must stay as it was. The actor's own cell is the target.
void preview_skill_here(unit_t& actor, skill_use_t use, const std::vector<unit_t*>& target_units) {
    expand_linked_skills(use.skill);
    const auto input = make_action_input(actor);
    if (!input->set_skill(use)) return;
    input->set_target(actor.cell(), target_units);
    preview_active(*input);
}

std::shared_ptr<active_output_t> use_skill(unit_t& actor, const skill_use_t& use, cell_t target,
                                           gameid::UNIT_ID unit_key, float life_rate, std::uint32_t enemy_parameter,
                                           std::int32_t mode, const created_unit_callback_t& callback) {
    const auto input = make_action_input(actor);
    // A use that names no skill still resolves: without rows, the acting
    // unit's result is a miss (-1).
    (void)input->set_skill(use);
    // With key 0 nothing is brought in, so the callback is not subscribed and the cost stays the
    // one set_skill took from the use.
    if (unit_key != 0) {
        // Subscribed before the run, so a unit reported during it reaches the callback. The input
        // holds the subscription.
        if (callback) input->subscriptions.push_back(input->watched_unit().subscribe(unit_adaptor_t(callback), {}));
        input->set_summon_choice(unit_key, enemy_parameter, mode, life_rate, use.cost);
    }
    // Comes last because set_skill clears the target cell. It also sets the kind and the rate,
    // even when no skill was accepted.
    input->set_target(target);
    // The follow-up requests of this run are its own and dropped with it.
    return run_active(*input, nullptr, 1);
}

}  // namespace orvik::Logic

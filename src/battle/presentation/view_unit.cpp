#include "battle/presentation/view_unit.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>
#include <utility>

#include "battle/logic/unit.h"
#include "battle/presentation/live_puppet.h"
#include "battle/presentation/puppet_control.h"
#include "data/unit.h"
#include "olib/puppet.h"
#include "olib/unbuilt.h"
#include "olib/waft.h"

namespace orvik::Battle::View {
namespace {

// The world height of one height level of a unit.
constexpr float height_step = 1.25f;
// The faint animation holds its request under this id, above the stance.
constexpr std::int32_t faint_request_id = 1;
constexpr float enlarged_scale = 1.5f;
// "STOP" holds its request under this id while the unit stands inverted.
constexpr std::int32_t stop_request_id = static_cast<std::int32_t>(0x80000002u);

struct registry_entry_t {
    unit_t* view = nullptr;
    std::weak_ptr<unit_t> weak;
};

// Outlives every battle: the entries are only weak.
std::unordered_map<gameid::UNIT_ID, registry_entry_t>& view_unit_registry() {
    static std::unordered_map<gameid::UNIT_ID, registry_entry_t> entries;
    return entries;
}


// The direction as the puppet's facing angle: a quarter turn per step, 0
// facing the grid's -y; not a number for no direction (4 or more, or below
// 0).
float facing_angle(std::int32_t direction) {
    if (direction < 0 || direction >= 4) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(direction) * static_cast<float>(std::numbers::pi / 2);
}

// The grid position as the sway node takes it: the cell's centre.
Actor::ground_t ground_of(const Unit::grid_position_t& p) {
    return {static_cast<float>(p.x) + 0.5f, static_cast<float>(p.y) + 0.5f, p.level};
}

// The world point of a grid position: the cell's centre on the terrain,
// raised by the height level.
vector3_t world_position(const Unit::grid_position_t& p, std::int32_t level) {
    const float height = static_cast<float>(level) * height_step;
    if (const auto& terrain = Info::current_terrain())
        return terrain->intersect_ray(static_cast<float>(p.x) + 0.5f, static_cast<float>(p.y) + 0.5f, height);
    vector3_t centre = cell_centre({p.x, p.y, 0});
    centre.y += height;
    return centre;
}

// The puppet an actor record describes, made in the current containers.
std::shared_ptr<puppet::puppet_t> make_actor_puppet(const Info::actorinf_t& actor, const vector3_t& at, float scale) {
    puppet_record_t record;
    record.kind = static_cast<std::uint32_t>(actor.kind);
    record.name = std::string(actor.sprite_name());
    record.size = actor.size;
    record.scale = actor.scale;
    record.shadow = actor.shadow;
    record.flags = actor.flags & Info::actor_numbered_name;
    return puppet::make_effect_puppet(record, at, scale, 0.0f);
}

}  // namespace


// --- the HUD's viewers ------------------------------------------------

namespace {
// The viewers come with the HUD; the map's views are the interface's own
// answers until an implementation gives them.
const unbuilt::piece_t conditions_display_piece("condition display of the battle HUD", UnitViewers);
const unbuilt::piece_t ability_viewer_piece("ability viewer of the battle HUD", UnitViewers);
const unbuilt::piece_t affinity_view_piece("affinity view of the battle HUD", UnitViewers);
const unbuilt::piece_t resist_view_piece("resisted conditions view of the battle HUD", UnitViewers);
}  // namespace

std::shared_ptr<void> null_unit_viewers_t::make_conditions_viewer(const std::shared_ptr<unit_t>&,
                                                                  const std::vector<Info::CONDITION_ID>&,
                                                                  std::shared_ptr<void>) {
    conditions_display_piece.reach();
    return nullptr;
}

std::shared_ptr<void> null_unit_viewers_t::make_ability_viewer(const std::shared_ptr<unit_t>&, std::int32_t) {
    ability_viewer_piece.reach();
    return nullptr;
}

std::shared_ptr<void> unit_viewers_i::make_affinity_view(const std::shared_ptr<unit_t>&, std::int32_t) {
    affinity_view_piece.reach();
    return nullptr;
}

std::shared_ptr<void> unit_viewers_i::make_resist_conditions_view(
    const std::shared_ptr<unit_t>&, const std::vector<std::pair<Info::CONDITION_ID, std::int32_t>>&) {
    resist_view_piece.reach();
    return nullptr;
}

namespace {
null_unit_viewers_t null_unit_viewers;
}
service::slot_t<unit_viewers_i> UnitViewers("unit viewers", null_unit_viewers);

// --- the view --------------------------------------------------------

unit_t::unit_t(const std::shared_ptr<unit_t>& self, unit_init_t desc)
    : UpdateV2::node_t(self),
      observable_unit_t(desc),
      suicider::node_t(self),
      race_record_(desc.race_record),
      actor_record_(Info::find_actorinf_or_default(desc.race)),
      enlarged_(desc.enlarged),
      key_(desc.key),
      second_key_(desc.second_key),
      given_race_(desc.given_race),
      name_(desc.name),
      race(desc.race),
      height_level(desc.efficacy_1 != 0 ? 1 : 0),
      position_{desc.cell_x, desc.cell_y, desc.efficacy_1 != 0 ? 1 : 0},
      direction_(desc.direction) {
    const std::shared_ptr<const void> owner = self;
    // Each reaction runs at once: the puppet exists from here on, and a
    // unit made fallen faints on it.
    (void)race.subscribe_for(owner, [this](const gameid::RACE_ID& r) { on_race(r); }, {});
    (void)life.subscribe_for(owner, [this](const Info::now_max_t& v) { on_life(v); }, {});
    (void)conditions.subscribe_for(
        owner, [this](const std::vector<Info::CONDITION_ID>& v) { on_conditions(v); }, {});
    (void)efficacy_1.subscribe_for(owner, [this](const bool& v) { on_efficacy_1(v); }, {});
    UpdateV2::attach_to_suicider(*this);
    view_unit_registry().insert_or_assign(key_, registry_entry_t{this, self});
}

unit_t::~unit_t() {
    auto& entries = view_unit_registry();
    const auto it = entries.find(key_);
    if (it != entries.end() && it->second.view == this) entries.erase(it);
}

gameid::RACE_ID unit_t::race_record_id() const { return race_record_ ? race_record_->id : 0; }

void unit_t::on_race(gameid::RACE_ID r) {
    const Info::raceinf_t* record = Info::find_raceinf(r);
    // A race the table lacks keeps the puppet the unit already has.
    if (!record && puppet_) return;
    if (record) race_record_ = record;
    const Info::actorinf_t* actor = Info::find_actorinf_or_default(r);
    // The new puppet takes over where the old one stands.
    const vector3_t at = current_position();
    const float turned = current_facing();
    std::shared_ptr<puppet::puppet_t> made =
        make_actor_puppet(*actor, at, enlarged_ ? enlarged_scale : 1.0f);
    if (!made) return;
    // The old puppet goes with the faint request on it; a fallen unit
    // faints again on the new one.
    const bool replaced = puppet_ != nullptr;
    faint_.reset();
    puppet_ = std::move(made);
    puppet_raw_ = puppet_.get();
    actor_record_ = actor;
    if (puppet::implement_t* live = puppet::live_of(puppet_raw_); live && live->part() && !std::isnan(turned)) {
        live->part()->facing = turned;
        live->part()->reset_turn();
    }
    if (replaced) {
        release_sway();
        on_life(life.get());
    }
    // A hovering unit sways with the new puppet: the altitude reaction is
    // subscribed with the first puppet (it runs at once) and run again for
    // every later one.
    if (altitude_observed_) {
        on_height_level(height_level.get());
    } else {
        altitude_observed_ = height_level.subscribe_for(
            shared_from_this_as<unit_t>(), [this](const std::int32_t& level) { on_height_level(level); }, {});
    }
}

void unit_t::on_life(const Info::now_max_t& value) {
    if (value.first >= 1) {
        faint_.reset();
        return;
    }
    if (faint_) return;
    puppet::implement_t* live = puppet::live_of(puppet_raw_);
    if (!live) return;
    faint_ = puppet::play_animation(live, "FAINT", nullptr, faint_request_id, false,
                                    std::numeric_limits<double>::quiet_NaN());
}

void unit_t::on_conditions(const std::vector<Info::CONDITION_ID>& list) {
    if (list.empty()) {
        condition_viewer_.reset();
        return;
    }
    std::shared_ptr<unit_t> self = shared_from_this_as<unit_t>();
    if (!self) return;
    condition_viewer_ = UnitViewers->make_conditions_viewer(self, list, std::move(condition_viewer_));
}

void unit_t::on_efficacy_1(bool flag) {
    if (!OBSERVABLE::serial_is_newer(efficacy_1.serial(), height_level.serial())) return;
    (void)height_level.write(flag ? 1 : 0, efficacy_1.serial());
}

void unit_t::on_height_level(std::int32_t level) {
    if (puppet_ && level > 0) {
        if (!sway_.expired()) return;
        sway_ = Actor::internal::make_waft(puppet_, ground_of(position_), level);
        return;
    }
    release_sway();
}

void unit_t::release_sway() {
    if (std::shared_ptr<Actor::waft_t> node = sway_.lock()) {
        node->land(ground_of(position_));
        sway_.reset();
    }
}

std::optional<std::pair<std::int32_t, bool>> unit_t::sprite_direction() const {
    puppet::implement_t* live = puppet::live_of(puppet_raw_);
    if (!live || !live->part()) return std::nullopt;
    return puppet::facing_diagonal(*live);
}

float unit_t::puppet_offset() const { return actor_record_ ? actor_record_->height : 0.0f; }

vector3_t unit_t::raised_position() const { return world_position(position_, position_.level); }

vector3_t unit_t::ground_position() const { return world_position(position_, 0); }

float unit_t::facing() const { return facing_angle(direction_); }

float unit_t::size() const {
    const puppet::implement_t* live = puppet::live_of(puppet_raw_);
    if (!live) return 1.0f;
    return live->scale_x() * live->scale_y() * live->scale_x();
}

vector3_t unit_t::current_position() const {
    if (const puppet::implement_t* live = puppet::live_of(puppet_raw_)) return live->position();
    return raised_position();
}

float unit_t::current_facing() const {
    if (const puppet::implement_t* live = puppet::live_of(puppet_raw_); live && live->part())
        return live->part()->facing;
    return facing();
}

void unit_t::set_grid_position(const Unit::grid_position_t& position, std::int32_t direction) {
    position_ = position;
    direction_ = direction;
}

void unit_t::place_puppet() {
    puppet::implement_t* live = puppet::live_of(puppet_raw_);
    if (!live) return;
    live->set_position(raised_position());
    const float angle = facing();
    if (live->part() && !std::isnan(angle)) {
        live->part()->facing = angle;
        live->part()->reset_turn();
    }
}

void unit_t::invert(std::vector<std::shared_ptr<void>>& handles) {
    puppet::implement_t* live = puppet::live_of(puppet_raw_);
    if (!live) return;
    handles.push_back(live->add_invert(true));
    handles.push_back(puppet::play_animation(live, "STOP", nullptr, stop_request_id, false,
                                             std::numeric_limits<double>::quiet_NaN()));
}

std::shared_ptr<double> unit_t::add_opacity(double value) {
    if (puppet::implement_t* live = puppet::live_of(puppet_raw_)) return live->add_opacity(value);
    return std::make_shared<double>(value);
}

void unit_t::write_life(Info::now_max_t value) { (void)life.write(value); }

// --- factory and registry ---------------------------------------------

std::shared_ptr<unit_t> make_unit(Logic::unit_t& unit) {
    return pre_shared::make_shared<unit_t>(describe_unit(unit, 0));
}

effect_target_t make_effect_target(const unit_t& view) {
    const Unit::grid_position_t p = view.grid_position();
    const float size = view.actor_record() ? view.actor_record()->size : 0.0f;
    const std::int32_t d = view.direction();
    return Battle::make_effect_target(0, size, {p.x, p.y, p.level}, 0.0, 0,
                                      d >= 0 && d < 4 ? std::optional<std::int32_t>(d) : std::nullopt);
}

void for_each_unit(const std::function<void(unit_t&)>& function) {
    auto& entries = view_unit_registry();
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->second.weak.expired()) {
            it = entries.erase(it);
            continue;
        }
        function(*it->second.view);
        ++it;
    }
}

unit_t* find_unit(gameid::UNIT_ID key) {
    auto& entries = view_unit_registry();
    const auto it = entries.find(key);
    if (it == entries.end()) return nullptr;
    if (it->second.weak.expired()) {
        entries.erase(it);
        return nullptr;
    }
    return it->second.view;
}

std::size_t view_unit_registry_size() { return view_unit_registry().size(); }

}  // namespace orvik::Battle::View

#include "battle/presentation/view_unit.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>
#include <utility>

#include "battle/logic/unit.h"
#include "battle/presentation/live_puppet.h"
#include "battle/presentation/puppet_control.h"
#include "battle/system/later_units.h"
#include "data/unit.h"
#include "olib/puppet.h"

namespace orvik::Battle::View {
namespace {

// The world height of one height level of a unit.
constexpr float height_step = 1.25f;
// The faint animation holds its request under this id, above the stance.
constexpr std::int32_t faint_request_id = 1;
constexpr float enlarged_scale = 1.5f;

struct registry_entry_t {
    unit_t* view = nullptr;
    std::weak_ptr<unit_t> weak;
};

// Outlives every battle: the entries are only weak.
std::unordered_map<gameid::UNIT_ID, registry_entry_t>& registry() {
    static std::unordered_map<gameid::UNIT_ID, registry_entry_t> entries;
    return entries;
}

// Current gauge value as the view shows it: 0 below 1.0, else capped at the
// maximum; both truncated toward zero.
Info::now_max_t view_gauge(float current, float maximum) {
    const auto truncate = [](float v) {
        if (!(v == v)) return 0;  // not a number
        if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
        if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
        return static_cast<std::int32_t>(v);
    };
    const std::int32_t max = truncate(maximum);
    const std::int32_t now = current < 1.0f ? 0 : truncate(current > maximum ? maximum : current);
    return {now, max};
}

// The persistent record's name: the party unit's own, or the enemy's face.
shared_wstring_t persistent_name(Logic::unit_t& unit) {
    if (auto* player = dynamic_cast<Logic::player_t*>(&unit)) return player->persistent().name();
    if (auto* enemy = dynamic_cast<Logic::enemy_t*>(&unit)) return enemy->data().name();
    return {};
}

// The direction as the puppet's facing angle: a quarter turn per step, 0
// facing the grid's -y; not a number for no direction (4 or more, or below
// 0).
float facing_angle(std::int32_t direction) {
    if (direction < 0 || direction >= 4) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(direction) * static_cast<float>(std::numbers::pi / 2);
}

// The world point of a grid position: the cell's centre on the terrain,
// raised by the height level.
vector3_t raised_position(const Unit::grid_position_t& p) {
    const float height = static_cast<float>(p.level) * height_step;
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

unit_desc_t describe_unit(Logic::unit_t& unit, std::uint8_t enlarged) {
    unit_desc_t desc;
    desc.key = unit.key();
    desc.given_race = unit.race();
    desc.race_record = &unit.race_info();
    desc.race = desc.race_record->id;
    desc.name = persistent_name(unit);
    desc.cell_x = unit.cell().x;
    desc.cell_y = unit.cell().z;
    desc.direction = unit.facing();
    desc.efficacy_1 = unit.has_efficacy(Info::Passive::EFFICACY_ID::flies) ? 1 : 0;
    desc.enlarged = enlarged;
    desc.level = unit.level();
    const std::array<float, 4> status = unit.status();
    const auto [life, second] = unit.gauges();
    desc.life = view_gauge(life, status[0]);
    desc.second_gauge = view_gauge(second, status[1]);
    desc.conditions = unit.condition_keys();
    return desc;
}

// --- observed values -------------------------------------------------

observable_unit_t::observable_unit_t(unit_desc_t& desc)
    : level(desc.level),
      life(desc.life),
      second_gauge(desc.second_gauge),
      conditions(std::move(desc.conditions)),
      efficacy_1(desc.efficacy_1 != 0) {}

observable_unit_t::observable_unit_t() = default;

// --- the view --------------------------------------------------------

unit_t::unit_t(const std::shared_ptr<unit_t>& self, unit_desc_t desc)
    : UpdateV2::node_t(self),
      observable_unit_t(desc),
      suicider::node_t(self),
      race_record_(desc.race_record),
      actor_record_(Info::find_actorinf_or_default(desc.race)),
      enlarged_(desc.enlarged),
      key_(desc.key),
      given_race_(desc.given_race),
      name_(desc.name),
      race(desc.race),
      height_level(desc.efficacy_1 != 0 ? 1 : 0),
      position_{desc.cell_x, desc.cell_y, desc.efficacy_1 != 0 ? 1 : 0},
      direction_(desc.direction) {
    const std::shared_ptr<const void> owner = self;
    // The race reaction runs at once: the puppet exists from here on.
    (void)race.subscribe_for(owner, [this](const gameid::RACE_ID& r) { on_race(r); }, {});
    UpdateV2::attach_to_suicider(*this);
    registry().insert_or_assign(key_, registry_entry_t{this, self});
    (void)life.subscribe_for(owner, [this](const Info::now_max_t& v) { on_life(v); }, {});
    (void)conditions.subscribe_for(
        owner, [this](const std::vector<Info::CONDITION_ID>& v) { on_conditions(v); }, {});
    (void)efficacy_1.subscribe_for(owner, [this](const bool& v) { on_efficacy_1(v); }, {});
}

unit_t::~unit_t() = default;

gameid::RACE_ID unit_t::race_record_id() const { return race_record_ ? race_record_->id : 0; }

void unit_t::on_race(gameid::RACE_ID r) {
    const Info::raceinf_t* record = Info::find_raceinf(r);
    // A race the table lacks keeps the puppet the unit already has.
    if (!record && puppet_) return;
    if (record) race_record_ = record;
    const Info::actorinf_t* actor = Info::find_actorinf_or_default(r);
    std::shared_ptr<puppet::puppet_t> made =
        make_actor_puppet(*actor, raised_position(position_), enlarged_ ? enlarged_scale : 1.0f);
    if (!made) return;
    // The old puppet goes with the faint request on it; a fallen unit
    // faints again on the new one.
    const bool replaced = puppet_ != nullptr;
    faint_.reset();
    puppet_ = std::move(made);
    puppet_raw_ = puppet_.get();
    actor_record_ = actor;
    place_puppet();
    if (replaced) on_life(life.get());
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
        condition_display_.reset();
        return;
    }
    // The icons over the unit belong to the battle HUD.
    report_later_unit("condition display of the battle HUD");
}

void unit_t::on_efficacy_1(bool flag) {
    if (!OBSERVABLE::serial_is_newer(efficacy_1.serial(), height_level.serial())) return;
    (void)height_level.write(flag ? 1 : 0, efficacy_1.serial());
}

void unit_t::place_puppet() {
    puppet::implement_t* live = puppet::live_of(puppet_raw_);
    if (!live) return;
    live->set_position(raised_position(position_));
    const float angle = facing_angle(direction_);
    if (live->part() && !std::isnan(angle)) {
        live->part()->facing = angle;
        live->part()->reset_turn();
    }
}

void unit_t::reposition(std::int32_t cell_x, std::int32_t cell_y, std::int32_t direction) {
    position_.x = cell_x;
    position_.y = cell_y;
    direction_ = direction;
    place_puppet();
}

std::shared_ptr<double> unit_t::fade_in_progress() {
    if (puppet::implement_t* live = puppet::live_of(puppet_raw_)) return live->add_opacity(0.0);
    return std::make_shared<double>(0.0);
}

void unit_t::write_life(Info::now_max_t value) { (void)life.write(value); }

float unit_t::model_scale_product() const {
    const puppet::implement_t* live = puppet::live_of(puppet_raw_);
    if (!live) return 1.0f;
    return live->scale_x() * live->scale_y() * live->scale_x();
}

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

unit_t* find_unit(gameid::UNIT_ID key) {
    auto& entries = registry();
    const auto it = entries.find(key);
    if (it == entries.end()) return nullptr;
    if (it->second.weak.expired()) {
        entries.erase(it);
        return nullptr;
    }
    return it->second.view;
}

std::size_t view_unit_registry_size() { return registry().size(); }

}  // namespace orvik::Battle::View

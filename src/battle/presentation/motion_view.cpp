/*
 * Turns one JSON entry into a scene that plays an attack and then a walk. The entry is read
 * completely first, then the scene is loaded, then the item prepares terrain, motion and units; a
 * failure at one of these steps yields no item. From there update() keeps the clock that starts
 * the attack once, the attack's end callback starts the walk, and running_ holds whichever of the
 * two is current. Grid positions are written before the movement is shown, so a unit's grid cell
 * can run ahead of its puppet.
 */
#include "battle/presentation/motion_view.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/logic/dispatch.h"
#include "battle/presentation/motion_commands.h"
#include "battle/presentation/motion_data.h"
#include "battle/presentation/motion_player.h"
#include "battle/presentation/view_scene.h"
#include "battle/presentation/view_unit.h"
#include "data/terrain_paths.h"
#include "data/terrain_surface.h"
#include "data/unit_records.h"
#include "graphics/development_view.h"
#include "olib/pre_shared.h"
#include "olib/runner.h"

namespace orvik::Battle::View {

namespace {

// Height above the ground at which the camera looks, as a battle's does.
constexpr float camera_target_raise = 5.0f;

// A grid cell as the entry gives it. read_cell lets through only coordinates from 0 to 255.
struct cell_setting_t {
    std::int32_t x = 0, y = 0;
};

struct unit_setting_t {
    gameid::UNIT_ID key = 0;
    gameid::RACE_ID race = 0;
    cell_setting_t cell;
    std::int32_t direction = 0;
    // Equal to cell unless the entry's sufferer names another, so fill_record can write a new cell
    // for both units alike.
    cell_setting_t pushed_to;
    std::int32_t collision_damage = 0;
};

struct motion_setting_t {
    std::int32_t stage = 0, action = 0;
    // Seconds of the item's own clock before the attack starts.
    double after = 0.5;
    float yaw = 0.5f, pitch = 0.9f, distance = 60.0f;
    unit_setting_t user, sufferer;
    std::vector<cell_setting_t> walk;
};

// Accepts exactly two integers: [4, 3] gives x 4 and y 3, while [4], [4.0, 3] and [256, 0] give
// nothing.
std::optional<cell_setting_t> read_cell(const nlohmann::json& value) {
    if (!value.is_array() || value.size() != 2 || !value[0].is_number_integer() || !value[1].is_number_integer())
        return std::nullopt;
    // Read in 64 bits so that the range test sees the value before it is narrowed; 4294967297 cut
    // to 32 bits would pass as 1.
    const std::int64_t x = value[0].get<std::int64_t>(), y = value[1].get<std::int64_t>();
    if (x < 0 || y < 0 || x > 255 || y > 255) return std::nullopt;
    return cell_setting_t{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

// The entry's cell of that name: the fallback when it has none.
std::optional<cell_setting_t> read_cell(const nlohmann::json& entry, const char* key,
                                        std::optional<cell_setting_t> fallback) {
    // The fallback stands in for a missing key only. A key that is present but malformed gives
    // nothing, so a mistyped cell refuses the entry instead of being replaced unnoticed.
    const auto it = entry.find(key);
    if (it == entry.end()) return fallback;
    return read_cell(*it);
}

// Reads an id from 1 to 4294967295. Missing, zero, negative, fractional and larger values all come
// back as nothing, so callers need a single test.
std::optional<std::uint32_t> read_id(const nlohmann::json& entry, const char* key) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_number_unsigned()) return std::nullopt;
    const std::uint64_t value = it->get<std::uint64_t>();
    if (value == 0 || value > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Reads one unit, or nothing when a required field is absent or out of range. The last two fields
// are looked at only for the sufferer; a user that names them has them ignored.
std::optional<unit_setting_t> motion_view_read_unit(const nlohmann::json& entry, const char* key, bool sufferer) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_object()) return std::nullopt;
    const nlohmann::json& u = *it;
    const auto unit_key = read_id(u, "key");
    const auto race = read_id(u, "race");
    const auto direction = graphics::ViewEntryNumber(u, "direction", 0.0, 0.0, 3.0);
    const auto cell = read_cell(u, "cell", std::nullopt);
    if (!unit_key || !race || !direction || !cell) return std::nullopt;
    unit_setting_t s;
    s.key = *unit_key;
    s.race = *race;
    s.cell = *cell;
    // The cast cuts off a fraction, so 2.7 would become direction 2.
    s.direction = static_cast<std::int32_t>(*direction);
    // Set before the early return, so that the user's record gets the same old and new cell.
    s.pushed_to = *cell;
    if (!sufferer) return s;
    // A sufferer without this key falls back to its own cell and is pushed nowhere.
    const auto pushed = read_cell(u, "pushed_to", *cell);
    const auto damage = graphics::ViewEntryNumber(u, "collision_damage", 0.0, 0.0, 9999.0);
    if (!pushed || !damage) return std::nullopt;
    s.pushed_to = *pushed;
    s.collision_damage = static_cast<std::int32_t>(*damage);
    return s;
}

// Gathers the whole setting or nothing: one bad field refuses the entry, and the caller logs a
// single message that lists what is needed.
std::optional<motion_setting_t> read_setting(const nlohmann::json& entry) {
    motion_setting_t s;
    const auto stage = read_id(entry, "stage");
    const auto action = read_id(entry, "action");
    const auto after = graphics::ViewEntryNumber(entry, "after", 0.5, 0.0, 60.0);
    const auto user = motion_view_read_unit(entry, "user", false);
    const auto sufferer = motion_view_read_unit(entry, "sufferer", true);
    const auto yaw = graphics::ViewEntryNumber(entry, "yaw", 0.5, -7.0, 7.0);
    const auto pitch = graphics::ViewEntryNumber(entry, "pitch", 0.9, 0.0, 1.57);
    const auto distance = graphics::ViewEntryNumber(entry, "distance", 60.0, 1.0, 500.0);
    if (!yaw || !pitch || !distance) return std::nullopt;
    s.yaw = static_cast<float>(*yaw);
    s.pitch = static_cast<float>(*pitch);
    s.distance = static_cast<float>(*distance);
    // An empty walk is refused because start_walk takes the last cell as the destination without
    // testing for one.
    const auto walk = entry.find("walk");
    if (!stage || !action || !after || !user || !sufferer || walk == entry.end() || !walk->is_array() ||
        walk->empty())
        return std::nullopt;
    // One bad cell refuses the whole list; leaving it out would join two cells that may not be
    // neighbours.
    for (const auto& item : *walk) {
        const auto cell = read_cell(item);
        if (!cell) return std::nullopt;
        s.walk.push_back(*cell);
    }
    s.stage = static_cast<std::int32_t>(*stage);
    s.action = static_cast<std::int32_t>(*action);
    s.after = *after;
    s.user = *user;
    s.sufferer = *sufferer;
    return s;
}

// A view unit standing on its cell, as the battle makes it.
std::shared_ptr<unit_t> make_view_unit(const unit_setting_t& s) {
    unit_init_t init;
    init.key = s.key;
    init.given_race = init.race = s.race;
    init.race_record = Info::find_raceinf(s.race);
    init.cell_x = s.cell.x;
    init.cell_y = s.cell.y;
    init.direction = s.direction;
    // The entry carries no such values, so both units get the same fixed pair.
    init.life = init.second_gauge = {100, 100};
    auto view = pre_shared::make_shared<unit_t>(std::move(init));
    view->set_grid_position({s.cell.x, s.cell.y, 0}, s.direction);
    view->place_puppet();
    return view;
}

// Fills the fields that the user's and the sufferer's records have in common. With cell [4, 3] and
// pushed_to [5, 3] the old cell is (4, 3, 0) and the new one (5, 3, 0). The direction is the same
// before and after, so a push does not turn the unit.
template <class record_t>
void fill_record(record_t& record, const std::shared_ptr<unit_t>& view, const unit_setting_t& s) {
    record.unit_key = s.key;
    record.kind = s.race;
    record.old_cell = {s.cell.x, s.cell.y, 0};
    record.old_direction = static_cast<Info::DIR_ID>(s.direction);
    record.new_cell = {s.pushed_to.x, s.pushed_to.y, 0};
    record.new_direction = static_cast<Info::DIR_ID>(s.direction);
    // The record refers to the puppet weakly, so commands have to lock it at each use and do
    // without it once it is gone.
    record.puppet = view->weak_puppet();
}

// The running view. prepare() has to return true before update() or draw() is called, since
// start_attack relies on the terrain, the entry and both units being set.
class motion_item_t final : public graphics::view_item_t {
public:
    motion_item_t(std::unique_ptr<puppet::view_scene_t> scene, motion_setting_t setting, graphics::view_log_t log)
        : scene_(std::move(scene)), setting_(std::move(setting)), log_(std::move(log)) {}

    ~motion_item_t() override {
        // Whatever runs goes before the units and the scene it runs in.
        running_.reset();
        sufferer_.reset();
        user_.reset();
        terrain_mesh_.reset();
    }

    // Sets up what the two phases need and logs the reason when a piece is missing. After false
    // the maker drops the item; the destructor copes with members that were never filled.
    bool prepare() {
        auto [terrain, mesh] = Info::Terrain::select_terrain(setting_.stage);
        if (terrain.is_default()) {
            log_("no terrain of stage " + std::to_string(setting_.stage));
            return false;
        }
        terrain_ = terrain;
        // Held for the item's lifetime and released after the units.
        terrain_mesh_ = std::move(mesh);
        // The lookup takes the user's race along with the action, so the same action can be
        // missing for another race.
        entry_ = Motion::find_motion(static_cast<std::int32_t>(setting_.user.race), setting_.action);
        if (!entry_) {
            log_("no motion " + std::to_string(setting_.action));
            return false;
        }
        look_at_field();
        user_ = make_view_unit(setting_.user);
        sufferer_ = make_view_unit(setting_.sufferer);
        if (!user_->puppet() || !sufferer_->puppet()) {
            log_("a unit without a puppet");
            return false;
        }
        return true;
    }

    // The time is added first and the start tested before the scene steps. With after at 0.5 and
    // steps of 0.2 the attack starts in the third call, at 0.6; with after at 0 it starts in the
    // first.
    void update(double seconds) override {
        clock_ += seconds;
        if (!started_ && clock_ >= setting_.after) start_attack();
        scene_->step(seconds);
    }

    void draw() override { scene_->draw(); }

private:
    // The camera a battle starts with, turned to the cell between the two
    // units at the view's angles.
    void look_at_field() {
        core::environment_block_t& view = scene_->layer().layer->environment().block();
        // Has to come before the loop below, which writes through the pointer that target_camera
        // holds.
        graphic::camera_holder_t::make_unique(view.target_camera);
        // The midpoint in cell coordinates, which may lie between cells: for units at [3, 3] and
        // [4, 3] it is (3.5, 3), and the half cell added below makes it (4, 3.5).
        const float x = 0.5f * static_cast<float>(setting_.user.cell.x + setting_.sufferer.cell.x);
        const float y = 0.5f * static_cast<float>(setting_.user.cell.y + setting_.sufferer.cell.y);
        const platform::math::vector3_t at = Info::Terrain::world_at({x + 0.5f, y + 0.5f}, camera_target_raise);
        // The target and the current camera get the same values, so the view begins at its goal
        // with no distance left to travel.
        for (graphic::raw_camera_t* camera : {view.target_camera.get(), &view.current.camera}) {
            camera->x = at.x, camera->y = at.y, camera->z = at.z;
            camera->yaw = setting_.yaw, camera->pitch = setting_.pitch, camera->distance = setting_.distance;
        }
    }

    void start_attack() {
        // Set first, as this flag alone keeps update() from starting a second attack.
        started_ = true;
        auto user = std::make_shared<Motion::user_t>();
        fill_record(*user, user_, setting_.user);
        // The aim is the cell the sufferer is hit on, not the one it is pushed to.
        user->target_cell = {setting_.sufferer.cell.x, setting_.sufferer.cell.y};
        auto sufferer = Motion::make_sufferer();
        fill_record(*sufferer, sufferer_, setting_.sufferer);
        // Counts as a hit for conditions_hold, but stays below 2, where damage_node_t begins to
        // play its animation, and below 3, where the heavy hit mark begins.
        sufferer->outcome = 1;
        // The push the logic would have recorded: shown, and stopped against
        // something when it did damage.
        auto relocation = Logic::make_relocation_record();
        relocation->value = 1;
        relocation->collision_mark = setting_.sufferer.collision_damage;
        sufferer->relocation = relocation;
        // Set together with the record: conditions_hold looks at the flag alone, while drop_like_t
        // wants both.
        sufferer->relocation_flag = true;
        // The logic has moved the sufferer already.
        sufferer_->set_grid_position({setting_.sufferer.pushed_to.x, setting_.sufferer.pushed_to.y, 0},
                                     setting_.sufferer.direction);

        auto motion = Motion::make_motion(setting_.action, entry_, user, user->target_cell);
        motion->add_sufferer(sufferer);
        // Chained before start(), so that the end cannot pass unheard. The callback logs the
        // puppet's cell and only then starts the walk.
        Runner::then(motion, Runner::make_callback([this] {
            log_("attack ended");
            log_("#" + std::to_string(setting_.sufferer.key) + " stands at " + cell_text(*sufferer_));
            start_walk();
        }));
        log_("attack " + std::to_string(setting_.action) + " from #" + std::to_string(setting_.user.key) + " at #" +
             std::to_string(setting_.sufferer.key));
        // Assigned before start(): should the motion end within that call, start_walk has already
        // put the mover here, and a later assignment would overwrite it.
        running_ = motion;
        motion->start();
    }

    // The cell the unit's puppet stands on, "x,y".
    static std::string cell_text(const unit_t& unit) {
        // Worked out from the unit's current position rather than its grid cell, so the log shows
        // where the movement really ended.
        const effect_cell_t cell = cell_of_point(unit.current_position());
        return std::to_string(cell.x) + "," + std::to_string(cell.y);
    }

    void start_walk() {
        // Routes run from the destination back to the start.
        std::vector<Info::Terrain::grid_cell_t> route;
        // A walk of (3,3), (2,3), (1,3) becomes the route (1,3), (2,3), (3,3).
        for (auto it = setting_.walk.rbegin(); it != setting_.walk.rend(); ++it) route.push_back({it->x, it->y});
        std::vector<Info::Terrain::waypoint_t> path = Info::Terrain::build_waypoints(*terrain_, route, nullptr, true);
        const cell_setting_t end = setting_.walk.back();
        // The user ends facing as the last waypoint says. With no waypoints, or a negative
        // direction in the last one, it keeps the direction it has. This is read before the path
        // is moved into the request below.
        const std::int32_t direction = path.empty() || path.back().direction < 0
                                           ? user_->direction()
                                           : static_cast<std::int32_t>(path.back().direction);
        // The end position is written first, as the move playback does.
        user_->set_grid_position({end.x, end.y, 0}, direction);
        Motion::mover_request_t request;
        request.grid = user_;
        request.path = std::move(path);
        request.camera_follow = true;
        auto mover = Motion::make_mover_node(std::move(request));
        Runner::then(mover, Runner::make_callback([this] { log_("walk ended at " + cell_text(*user_)); }));
        // Takes the place of the ended motion, again before start().
        running_ = mover;
        mover->start();
    }

    std::unique_ptr<puppet::view_scene_t> scene_;
    motion_setting_t setting_;
    graphics::view_log_t log_;
    Info::Terrain::terrain_ref_t terrain_;
    std::shared_ptr<Info::Terrain::walk_mesh_i> terrain_mesh_;
    // Not owned by the item; null until prepare() has found it.
    const Motion::motion_entry_t* entry_ = nullptr;
    std::shared_ptr<unit_t> user_, sufferer_;
    std::shared_ptr<Runner::node_t> running_;
    // Seconds summed over the update() calls.
    double clock_ = 0.0;
    bool started_ = false;
};

// Returns null for a bad setting, a scene that does not load or a failed prepare(). The cheap test
// of the setting comes first, so a bad entry loads nothing.
std::unique_ptr<graphics::view_item_t> make_motion_view(const nlohmann::json& entry, const graphics::view_log_t& log) {
    std::optional<motion_setting_t> setting = read_setting(entry);
    if (!setting) {
        log("a motion entry needs a \"stage\", an \"action\", a \"user\" and a \"sufferer\" each with a \"key\", a "
            "\"race\", a \"cell\" [x, y] and a \"direction\" 0 to 3 (the sufferer may name \"pushed_to\" and a "
            "\"collision_damage\"), and a \"walk\" list of cells");
        return nullptr;
    }
    auto scene = std::make_unique<puppet::view_scene_t>();
    if (!scene->load(entry, log)) return nullptr;
    auto item = std::make_unique<motion_item_t>(std::move(scene), std::move(*setting), log);
    if (!item->prepare()) return nullptr;
    return item;
}

}  // namespace

void RegisterMotionViewKind() { graphics::RegisterViewKind("motion", &make_motion_view); }

}  // namespace orvik::Battle::View

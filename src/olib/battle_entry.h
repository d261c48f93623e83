// The battle's entry beneath the script host: the battle's stepping core
// with the operations the scripts reach, which the battle area implements,
// the setup record
// a new battle is built from, the factory service through which the battle
// area builds it, and the operations the scripts start, run, show, hold and
// end the one battle with. The battle lives in the stepping process body
// named "Battle" (olib/process_body.h), published in one place while it
// exists. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "olib/camera_env.h"
#include "olib/process_body.h"
#include "olib/scene_core.h"
#include "olib/service.h"

namespace orvik::Battle {

// Log lines of the battle entry name this path and line.
inline constexpr const char* source_path = "battle\\btBattle";
inline constexpr int line_old_battle_released = 1831;

// What a new battle is built from, in the order of the scripts' arguments
// where they give it.
struct setup_t {
    std::int32_t stage_id = 0;      // names the stage document and keys its terrain
    std::int32_t level_offset = 0;  // added by the stage reader to the stage's base level
    std::int32_t play_count = 0;    // only its test below is kept
    bool repeat_play = false;       // play_count > 1: repeat tuning, no first-victory grants
    bool special_mode = false;      // special tuning (wins over repeat_play), no first-victory grants
    bool stage_option = false;      // passed to the stage reader
    bool spare_flag = false;        // carried, not read
    std::int32_t script_mode = 0;   // not 0: no automatic outcome; 1000 or more: no set-up commands, no grid lines
};

// A cell of the battle field.
struct cell_t {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// The battle's stepping core with the operations the scripts reach,
// implemented by the battle area.
class battle_core_t : public core::stepping::core_t {
public:
    using core::stepping::core_t::core_t;

    // Moves the camera target to the unit's cell (logic units first, then
    // the other registered objects); false when no such unit exists. The
    // distance from the camera, when asked for.
    virtual bool look_unit(std::int32_t unit, float lag, float* distance) = 0;
    // Moves the camera target to the world position of the cell, raised by
    // extra_height (unless it is not a number) and 5 more; with height_mode
    // 1 the height comes from the bounding sphere of the field's four corner
    // cells. With validate 1, a cell outside 0 <= x < width, 0 <= y < height
    // gives false and changes nothing (distance 0).
    virtual bool look_at_cell(cell_t cell, float lag, std::int32_t validate, std::int32_t height_mode,
                              float extra_height, float* distance) = 0;
    // The 3D layer's camera block (its target camera and six lags, which the
    // layer approaches each frame); null when the battle has no 3D layer.
    virtual core::environment_t* camera_3d() = 0;
    // The stage's delayed units of the group enter with a fade over the time;
    // their unit ids.
    virtual std::vector<std::int32_t> register_units(std::int32_t group, double time) = 0;
    virtual void preload_delay_units(std::int32_t group) = 0;
    // A battle message (null: one without text); its handle.
    virtual std::int32_t show_message(const char16_t* text) = 0;
    virtual void hide_message(std::int32_t handle) = 0;
    virtual void darken(double duration, float level) = 0;
    // Refreshes every unit's display.
    virtual void mark_dirty() = 0;
    // Starts the battle's state machine in its begin-battle state; throws
    // the machine's error when it already runs.
    virtual void start_battle_machine() = 0;

    using core::stepping::core_t::set_captured;
    using core::stepping::core_t::set_captured_hold;
    // The core keeps the global captured flag set every frame from now on.
    virtual void set_captured();
    // The core draws nothing more, so the last picture stays.
    virtual void set_captured_hold() { core::stepping::core_t::set_captured_hold(true); }
};

// The owner of the battle's process body.
using battle_process_t = process::stepping::process_t<battle_core_t>;
using battle_body_t = process::stepping::detail::process_t::body_t;

// Builds the battle system; installed by the battle area.
class factory_service_t {
public:
    virtual ~factory_service_t() = default;
    // The new system, or null when it cannot be built.
    virtual std::shared_ptr<battle_core_t> make(const setup_t& setup) = 0;
};

class null_factory_service_t : public factory_service_t {
public:
    // Without the battle area no battle is built.
    std::shared_ptr<battle_core_t> make(const setup_t&) override {
        service::report_null("battle", "make");
        return nullptr;
    }
};
extern service::slot_t<factory_service_t> FactoryService;

// The battle's process body, null while no battle exists.
battle_body_t* battle_process();
// The running battle's core, null while no battle exists.
battle_core_t* current_battle_core();

// Sets a battle up: checks the valets' models once, fills the setup record,
// releases an old battle (one reference, with a warning line) and starts a
// new battle process that waits until it runs. True only when a new battle
// was made: an old battle still held elsewhere (no new battle) and a
// factory that failed both give false.
[[nodiscard]] bool start_battle(std::int32_t stage_id, std::int32_t play_count, bool special_mode,
                                std::int32_t level_offset, bool stage_option, bool spare_flag,
                                std::int32_t script_mode);
// Brings the battle to the top of the process stack, starts its core on the
// first call and its state machine on every call; false without a battle or
// when the machine already runs (its error logged).
[[nodiscard]] bool run_battle();
// Drops one reference of the battle process (destroying it at zero); false
// without one.
bool abort_battle();
// active: updates, running; keep_updating: updates, held; neither: stopped.
void set_battle_active(bool active, bool keep_updating);
void set_battle_visible(bool visible);
bool battle_visible();
bool battle_active();
// Sets the battle core's captured flags and the global captured flag.
void capture_battle();

// The camera components the scripts aim directly.
enum class camera_component_t : int { axis = 3, angle = 4, distance = 5 };
// Gives the component of the battle's target camera (made unshared first)
// its new target and lag; false without a battle system or camera block.
bool look_camera(camera_component_t component, float target, float lag);

}  // namespace orvik::Battle

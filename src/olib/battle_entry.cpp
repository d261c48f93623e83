/*
 * Controls the one battle through its process body, which each operation looks up afresh, so a
 * call without a battle does nothing or reports false. start_battle drops a previous battle and
 * has the installed factory build a new core; run_battle must follow it to bring the battle
 * forward and start its state machine. The remaining functions change flags on the body, the core
 * or the 3D camera block.
 */
#include "olib/battle_entry.h"

#include <exception>

#include "olib/graphic_state.h"
#include "olib/log_stream.h"
#include "olib/scenario_services.h"
#include "olib/unit_model_services.h"

namespace orvik::Battle {

namespace {
null_factory_service_t null_factory;
}

// Until a real factory is installed the slot answers with the null one, which makes no core, so
// start_battle gives false.
service::slot_t<factory_service_t> FactoryService("battle", null_factory);

void battle_core_t::set_captured() {
    core::stepping::core_t::set_captured(true);
    CapturedFlag = 1;
}

battle_body_t* battle_process() { return battle_process_t::global().stepping_body(); }

battle_core_t* current_battle_core() { return battle_process_t::global().system().get(); }

bool start_battle(std::int32_t stage_id, std::int32_t play_count, bool special_mode, std::int32_t level_offset,
                  bool stage_option, bool spare_flag, std::int32_t script_mode) {
    UnitModelService->check_valet_models();
    // The braces fill the fields in declaration order, so level_offset goes second although it is
    // the fourth argument. A play_count of 1 leaves repeat_play false; 2 sets it.
    const setup_t setup{stage_id,     level_offset, play_count, play_count > 1, special_mode,
                        stage_option, spare_flag,   script_mode};
    // The old battle has to be released before the start below, which refuses while its body is
    // still held.
    if (battle_body_t* old = battle_process()) {
        process::common::release_body(old);
        LOG::write_line(source_path, line_old_battle_released, LOG::level_t::warning,
                        std::string_view("I had an abortion old battle. Because you started a new battle."));
    }
    const int started =
        process::stepping::start<battle_core_t>([&setup] { return FactoryService->make(setup); });
    if (started < 0) {
        // The old battle's body is still held elsewhere: no second battle.
        LOG::log() << u"warning: the new battle was not started: the old battle is still held." << LOG::endl;
    }
    return started == 1;
}

bool run_battle() {
    battle_process_t& owner = battle_process_t::global();
    battle_core_t* const system = current_battle_core();
    if (!owner.stepping_body() || !system) return false;
    owner.run();
    try {
        system->start_battle_machine();
        return true;
    } catch (const std::exception& e) {
        process::log_exception(e.what());
    } catch (...) {
        process::log_exception(nullptr);
    }
    return false;
}

bool abort_battle() {
    battle_body_t* const body = battle_process();
    if (!body) return false;
    // Only one reference goes, so true does not mean the battle is destroyed.
    process::common::release_body(body);
    return true;
}

void set_battle_active(bool active, bool keep_updating) {
    battle_body_t* const body = battle_process();
    if (!body) return;
    if (active) {
        // active wins over keep_updating. A held battle has updates set but mode -1, and
        // battle_active tests for mode 1, so it does not count as active.
        body->updates = true, body->mode = 1, body->frozen = false;
    } else if (keep_updating) {
        body->updates = true, body->mode = -1, body->frozen = true;
    } else {
        body->updates = false, body->mode = 0, body->frozen = false;
    }
}

void set_battle_visible(bool visible) {
    if (battle_body_t* body = battle_process()) body->draws = visible;
}

bool battle_visible() {
    const battle_body_t* body = battle_process();
    return body && body->draws;
}

bool battle_active() {
    const battle_body_t* body = battle_process();
    return body && body->mode == 1;
}

void capture_battle() {
    battle_core_t* const system = current_battle_core();
    if (!battle_process() || !system) return;
    // The first also raises the global captured flag.
    system->set_captured();
    system->set_captured_hold();
}

bool look_camera(camera_component_t component, float target, float lag) {
    battle_core_t* const system = current_battle_core();
    core::environment_t* const camera = system ? system->camera_3d() : nullptr;
    if (!camera) return false;
    core::environment_block_t& block = camera->block();
    // The target may be shared with other holders, so it is made unshared before one component is
    // written.
    graphic::camera_holder_t::make_unique(block.target_camera);
    graphic::raw_camera_t& t = *block.target_camera;
    // The order must match both camera_component_t and camera_rates, since one index serves both.
    // With angle (4), target 30 and lag 8, pitch becomes 30 and camera_rates[4] becomes 8; the
    // current camera follows in later frames.
    float* const targets[6] = {&t.x, &t.y, &t.z, &t.yaw, &t.pitch, &t.distance};
    const int index = static_cast<int>(component);
    *targets[index] = target;
    block.current.camera_rates[index] = lag;
    return true;
}

}  // namespace orvik::Battle

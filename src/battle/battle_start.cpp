#include "battle/battle_start.h"

#include <memory>
#include <mutex>

#include "battle/ai/behaviours.h"
#include "battle/ai/plan_context.h"
#include "battle/command/command_hooks.h"
#include "battle/hud/battle_options.h"
#include "battle/hud/cockpit_viewers.h"
#include "battle/hud/command_viewers.h"
#include "battle/hud/field_displays.h"
#include "battle/hud/ability_viewer.h"
#include "battle/hud/grid_lines.h"
#include "battle/hud/life_gauge_viewer.h"
#include "battle/hud/hud_panel.h"
#include "battle/hud/results_hud.h"
#include "battle/hud/unit_viewers.h"
#include "battle/flow/auto_action_logic.h"
#include "battle/logic/appearance_joins.h"
#include "battle/logic/unit.h"
#include "battle/presentation/active_playback.h"
#include "battle/presentation/after_images.h"
#include "battle/presentation/leyline_triggers.h"
#include "battle/presentation/motion_commands.h"
#include "battle/presentation/puppet_control.h"
#include "battle/presentation/stage_views.h"
#include "battle/presentation/time_stop_view.h"
#include "battle/system/battle_rewards.h"
#include "battle/system/effect_playback.h"
#include "battle/system/query_functions.h"
#include "battle/system/stage_setup.h"
#include "battle/system/system_ex.h"
#include "data/walk_units.h"
#include "olib/battle_entry.h"
#include "olib/puppet.h"
#include "olib/service.h"

namespace orvik::Battle {

namespace {

// The battle factory's lock over the published pointer of the running
// battle.
std::mutex& factory_mutex() {
    static std::mutex m;
    return m;
}

// The holder of the grid lines of a kind on this battle's field: while it
// lives the lines show.
std::shared_ptr<void> register_grid_lines(system_ex& system, std::int32_t kind) {
    return UI::GRID_LINE::add_grid_line_holder(kind, &system);
}

// Grid lines of the whole field, for the battle's whole life.
constexpr std::int32_t field_grid_lines = UI::GRID_LINE::kind_battle;
// At this script mode and above the stage sets nothing up and no grid
// lines show.
constexpr std::int32_t bare_script_mode = 1000;

class factory_t : public factory_service_t {
public:
    std::shared_ptr<battle_core_t> make(const setup_t& setup) override {
        {
            std::lock_guard lock(factory_mutex());
            publish_system(nullptr);
        }
        std::lock_guard lock(factory_mutex());
        std::shared_ptr<system_ex> system = published_system().lock();
        if (!system) {
            system = make_system_ex(setup);
            publish_system(system);
            if (core::has_3d_t* layer = system->has_3d(); layer && layer->layer) {
                system_ex* const raw = system.get();
                layer->layer->replace_field(
                    [raw](core::field_work_t& work) { return raw->load_field_environment(work); });
            }
            if (setup.script_mode < bare_script_mode) {
                run_stage_setup(*system);
                std::shared_ptr<void> holder = register_grid_lines(*system, field_grid_lines);
                if (holder) system->keep_alive_list().push_back(std::move(holder));
            }
        }
        return system;
    }
};

// The engine core's puppet factories make the battle's live puppets, and
// ask the running battle whether it keeps shadows: a battle with its 3D
// layer's shadow list does.
class puppet_service_t : public puppet::live_puppet_service_t {
public:
    bool battle_has_shadows() override {
        system_t* const system = current_system();
        return system && system->layer_container() != nullptr;
    }
};

// A summoned or called unit's view is made as a stage unit's is; the debug
// console's mode lets a summon make a temporary valet.
class appearance_joins_t final : public Logic::appearance_joins_t {
public:
    bool make_view(Logic::unit_t& unit, std::uint8_t creation_flag) override {
        return make_view_unit_init(unit, creation_flag) != nullptr;
    }
    bool debug_mode() override { return Battle::debug_mode() != 0; }
};

}  // namespace

void InstallBattleSystem() {
    // What the running battle asks of its screens.
    ScreenJoins.install(make_screen_joins());
    FactoryService.install(std::make_shared<factory_t>());
    puppet::Service.install(std::make_shared<puppet_service_t>());
    // What an action earns comes from the running battle's rewards.
    RewardsService.install(make_battle_rewards_service());
    // The walk searches ask the battle's own units; the view lives as long
    // as the program.
    Info::Range::WalkUnitsService.install(std::shared_ptr<Info::Range::walk_units_service_t>(
        std::shared_ptr<void>(), &Logic::battle_walk_units()));
    // The motion scripts' commands; types whose makers come later stay on
    // their stand-ins, named in the log when "btMotion" loads.
    Motion::install_motion_makers();
    // The trails and the slow motion of the motion states.
    AfterImageMakers.install(make_after_image_makers());
    // The effect playback's requests reach the effect engine and the sound
    // effects.
    EffectOutputs.install(make_effect_outputs());
    // The screens that cover the field fade the corner image.
    UI::HudPanel.install(std::make_shared<UI::corner_image_panel_t>());
    // The skill gate keeps an enemy's behaviour skills for its behaviours.
    install_behaviour_claims(make_behaviour_claims());
    // The scripts' battle queries in every new Lua state, and the names and
    // carried items behind the scripts' battle data functions.
    InstallQueryFunctions();
    // The command states' joins into the HUD (its grid lines).
    CommandHooks.install(std::make_shared<battle_command_hooks_t>());
    // The command screens' ranges, markers and overlays on the field.
    PreviewDisplays.install(std::make_shared<UI::field_displays_t>());
    // The battle options behind the settings dialog's game page.
    InstallBattleOptions();
    // The ley-line cells under the acting unit at its turn start, their views
    // and the pop-up markers.
    install_leyline_services(make_leyline_services());
    // What a time stop shows: the field inverted and the units around its
    // caster.
    Logic::TimeStopView.install(View::make_time_stop_view());
    // Summons and calls: the new unit's view and the debug mode.
    Logic::AppearanceJoins.install(std::make_shared<appearance_joins_t>());
    // The automatic actions, the passive proposals and the pop-up summons
    // of the turn flow run through the battle logic.
    install_auto_action_logic(make_auto_action_logic());
    // The names of abilities over the units and the playback's life gauges.
    View::UnitViewers.install(UI::make_hud_unit_viewers());
    PlaybackHud.install(UI::LIFE_GAUGE_VIEWER::make_playback_hud());
    // What an action's results show: the "Karuma" count.
    ResultsHud.install(UI::make_results_hud());
    // The cockpits the command phase holds over and under the units.
    UI::CommandViewers.install(UI::make_cockpit_command_viewers());
}

}  // namespace orvik::Battle

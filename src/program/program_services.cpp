#include "program/program_services.h"

#include <memory>

#include "adv/adv_start.h"
#include "adv/effect_test_capture.h"
#include "app/display_settings.h"
#include "app/help_dialogs.h"
#include "app/input_devices.h"
#include "app/language_dialog.h"
#include "app/mouse_cursor.h"
#include "app/music_stream.h"
#include "app/settings_dialog.h"
#include "battle/battle_start.h"
#include "battle/presentation/motion_view.h"
#include "battle/presentation/puppet_view.h"
#include "camp/camp_system.h"
#include "camp/status_view.h"
#include "camp/guide_view.h"
#include "camp/name_editor_view.h"
#include "data/terrain_surface.h"
#include "data/unit_registry.h"
#include "effects/effects_view.h"
#include "effects/engine/effect.h"
#include "effects/scene/scene_mgr.h"
#include "effects/scene/test_scene.h"
#include "graphics/development_view.h"
#include "graphics/frame_overlay.h"
#include "graphics/graphics_services.h"
#include "menus/menus_start.h"
#include "online/online_service.h"
#include "online/startup_dialog.h"
#include "script/script_start.h"
#include "ui/battle_texts.h"
#include "ui/image_records.h"
#include "ui/money_difficulty_lookup.h"
#include "ui/numbers_records.h"
#include "ui/ui_start.h"
#include "ui/widget/font_text_view.h"
#include "ui/widget/widget_view.h"

namespace program {

void InstallProgramServices() {
    InstallScriptHostServices();
    adv::InstallAdvServices();
    graphics::InstallGraphicsServices();
    graphics::InstallTextServices();
    graphics::InstallDevelopmentView();
    menus::InstallMenuServices();
    shell::InstallSoundServices();
    shell::InstallInputServices();
    shell::InstallDisplayServices();
    shell::InstallCursorService();
    shell::InstallSettingsDialogService();
    shell::InstallHelpDialogs();
    shell::InstallLanguageDialog();
    online::InstallStartupDialog();
    online::InstallOnlineService();
    ui::InstallWidgetServices();
    // The 3D layer updates, draws and clears the effect table through it.
    InstallEffectEngine();
    // The scripts' background scene and the effect test scene.
    InstallSceneManager();
    trevane::InstallEffectTest();
    adv::InstallEffectTestCapture();
    // The widgets' image lookup reads the battle data's "btImage" table;
    // it lives above the battle data, so the program joins the two.
    orvik::Info::ImageRecordService.install(std::make_shared<orvik::Info::data_image_record_service_t>());
    orvik::Info::NumbersRecordService.install(std::make_shared<orvik::Info::data_numbers_record_service_t>());
    // The screens' texts are the battle data's "btText", joined the same way.
    orvik::UI::BattleTextService.install(std::make_shared<orvik::UI::data_battle_text_service_t>());
    orvik::UI::MoneyDifficultyService.install(std::make_shared<orvik::UI::data_money_difficulty_service_t>());
    // The script host and the battle entry reach the party's units through
    // the unit model service.
    orvik::Data::InstallUnitModelService();
    // The scripts' battle data functions reach money, units, party and stock
    // through the battle data service; the battle system installs it below,
    // with the names and carried items its queries share.
    // The battle's terrain loads its fields' walk meshes through the
    // graphics; until a battle prepares a field the default terrain is
    // current.
    orvik::Info::Terrain::InstallTerrain();
    // The battle system: its factory behind the scripts' battle functions,
    // and the puppets' question whether the battle keeps shadows.
    orvik::Battle::InstallBattleSystem();
    // The camp behind the scripts' `_CMP_Show`.
    orvik::Camp::install_camp_services();
    ui::RegisterFontTextViewKind();
    ui::RegisterWidgetViewKinds();
    effects::RegisterEffectsViewKind();
    orvik::puppet::RegisterPuppetViewKind();
    orvik::Battle::View::RegisterMotionViewKind();
    orvik::Camp::RegisterStatusViewKind();
    orvik::Camp::RegisterNameEditorViewKind();
    orvik::Camp::RegisterGuideViewKind();
}

}  // namespace program

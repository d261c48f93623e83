// The script message box of the script API.
#include <cmath>

#include "adv/choices.h"
#include "adv/host_scenario.h"
#include "adv/message_layout.h"
#include "adv/message_pages.h"
#include "adv/scenario_joins.h"
#include "adv/script_services.h"
#include "olib/shell_services.h"
#include "script/script_api.h"

namespace script_api {

void Message(const char* text, bool modal, int font_kind, float position) {
    // A replayed load runs its pages unseen: a box would hold the replay.
    if (adv::LoadReplay().running) return;
    adv::ApplySaveSnapshotRule();
    const std::u16string expanded = adv::ExpandGlobalWords(ScriptArgWide(text));
    graphics::D3DFontDesc description;
    const graphics::D3DFontDesc* font = adv::GetFontByKind(font_kind, description);
    const game_viewport_t& screen = GameViewportRect;
    const float height = static_cast<float>(screen.bottom - screen.top);
    const auto y = screen.top + static_cast<std::int32_t>(std::trunc(height * position));
    (void)adv::ShowScriptMessage(y, expanded, modal, font);
}

}  // namespace script_api

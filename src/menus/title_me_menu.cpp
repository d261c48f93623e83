#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell_state.h"
#include "files/file_names.h"
#include "files/json_access.h"
#include "files/ui_fonts.h"
#include "menus/title_process.h"
#include "olib/title_services.h"
#include "ui/menu/popup_menu.h"

namespace menus {

namespace {

// The data file table's row of pictures ("bmp\%s", ".png", then ".jpg").
constexpr std::int32_t picture_file_row = 17;
// The popup's own frame pictures.
constexpr const char16_t* me_menu_frame = u"frame.png";
// Rows are this much taller than the base font.
constexpr double me_menu_row_factor = 1.2;
// A variant not seen yet: greyed out and not selectable.
constexpr std::uint32_t unseen_item_flags = popup_item_flag::unselectable;
constexpr std::uint32_t unseen_item_color = 0xFF808080u;
constexpr std::uint32_t seen_item_color = 0xFFFFFFFFu;  // the menu's default colour

// The number of names of an entry, split as the flag searches split it; -1
// when it holds more than the menu can show.
std::int32_t count_names(const std::string& entry) {
    const TitleEntryNames names = SplitTitleEntry(entry);
    return names.tooMany ? -1 : std::int32_t(names.names.size());
}

bool listed(const CMenu* menu) {
    const auto& menus = CMenu::Menus();
    return menu && std::find(menus.begin(), menus.end(), menu) != menus.end();
}

}  // namespace

MeMenuState& TitleMeMenu() {
    static MeMenuState state;
    return state;
}

bool MeMenuState::IsOpen() const { return listed(menu); }

void MeMenuState::Close() {
    CMenu* open = menu;
    menu = nullptr;
    if (listed(open)) delete open;
    count = 0;
    chosen = -1;
    keyHeld = 1;
}

bool CTitleProcess::MeMenu(std::int32_t entry, const std::array<const char*, title_entry_names>& labels) {
    std::vector<std::u16string> wide;
    wide.reserve(labels.size());
    // Null and empty labels both count as none.
    for (const char* label : labels) wide.emplace_back(label ? TRANS_CODE::Utf8ToWide(label) : u"");
    return OpenMeMenu(entry, wide);
}

bool CTitleProcess::OpenMeMenu(std::int32_t entry, const std::vector<std::u16string>& labels) {
    TitleFlagData& flags = TitleFlags();
    MeMenuState& state = TitleMeMenu();
    flags.meMenuEntry = entry;
    if (entry < 0 || std::size_t(entry) >= flags.nameEntries.size()) return false;

    const std::int32_t names = count_names(flags.nameEntries[std::size_t(entry)]);
    if (names >= 0 && names <= 1) {
        // A single variant needs no question: the next update calls the
        // script with choice 0.
        state.chosen = 0;
        return true;
    }
    if (std::size_t(entry) >= flags.flagBytes.size()) return false;
    const std::uint8_t seen = flags.flagBytes[std::size_t(entry)];
    ReleaseTitleBalloon();
    if (state.menu) state.Close();
    if (names < 0) return false;

    state.count = names;
    const std::int32_t base_height = shell::Shell().base_text_height;
    const auto row_height = std::int32_t(std::trunc(base_height * me_menu_row_factor));
    auto handler = [](CMenu* menu, std::int32_t event, std::intptr_t index, void*) -> std::int32_t {
        // A popup destroyed by anyone else must not be reached through the
        // state afterwards.
        if (event == popup_event::destroyed) {
            if (TitleMeMenu().menu == menu) TitleMeMenu().menu = nullptr;
            return 0;
        }
        return OnMeMenuEvent(menu, event, index);
    };
    auto* made = new CMenu();  // registers itself in the popup-menu list
    CMenu* menu = made->Open(CMenu::automatic, row_height, handler, nullptr, 0);
    state.menu = menu;
    if (!menu) return false;  // Open deleted it

    (void)menu->SetFrameImage(CreateFileName(DataFileNames, picture_file_row, me_menu_frame));
    graphics::D3DFontDesc font;
    const UiText::font_desc_t& interface_font = UiText::interface_font()[0];
    font.font = interface_font.logfont;
    font.flags = static_cast<std::uint32_t>(interface_font.flags);
    font.scale = interface_font.scale;
    font.font.lfHeight = base_height;
    menu->SetFont(font);

    for (std::int32_t k = 0; k < names; ++k) {
        CMenu::item_t item;
        item.text = std::size_t(k) < labels.size() ? labels[std::size_t(k)] : std::u16string();
        item.value = 0;
        const bool variant_seen = (seen >> k) & 1u;
        item.flags = variant_seen ? 0u : unseen_item_flags;
        item.color = variant_seen ? seen_item_color : unseen_item_color;
        (void)menu->AddItem(item);
    }
    menu->SetFocus();
    return true;
}

std::int32_t CTitleProcess::OnMeMenuEvent(CMenu* menu, std::int32_t event, std::intptr_t index) {
    MeMenuState& state = TitleMeMenu();
    TitleScreen* title = CurrentTitleState().get();
    switch (event) {
    case popup_event::decide: {
        if (index < 0 || !menu || index >= std::intptr_t(menu->items.size())) return 0;
        if (menu->GetItem(std::int32_t(index))->flags & popup_item_flag::unselectable) {
            PlayTitleSound(title_sound_disabled);
            return 0;
        }
        state.Close();
        state.chosen = std::int32_t(index);
        PlayTitleSound(title_sound_decide);
        // The release of the button that chose must not act on the title.
        if (title) title->leftHeld = 1;
        return 1;
    }
    case popup_event::cancel:
        state.Close();
        PlayTitleSound(title_sound_cancel);
        if (title) title->rightHeld = 1;
        return 1;
    default: return 0;
    }
}

}  // namespace menus

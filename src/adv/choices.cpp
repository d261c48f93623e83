#include "adv/choices.h"

#include <algorithm>
#include <cmath>

#include "adv/adv_entry.h"
#include "adv/adv_runtime.h"
#include "adv/advance_modes.h"
#include "adv/backlog.h"
#include "adv/message_font.h"
#include "adv/message_frame.h"
#include "adv/message_pages.h"
#include "adv/message_windows.h"
#include "adv/scenario_joins.h"
#include "adv/script_process.h"
#include "adv/script_services.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "files/ui_fonts.h"
#include "files/ui_text_tables.h"
#include "olib/battle_entry.h"
#include "olib/log_stream.h"
#include "olib/service.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "script/script_api.h"
#include "script/script_call.h"
#include "script/script_host.h"
#include "script/script_vars.h"

namespace adv {

namespace {

// Interface texts of the backlog entries a choice makes.
constexpr std::uint32_t select_text = 128;  // "Select"
constexpr std::uint32_t cancel_text = 129;  // "Cancel"
// Longest item text taken from a script, in UTF-16 units.
constexpr std::size_t max_item_length = 4094;
// The row height is the base text height times this.
constexpr double row_height_factor = 1.2;
// Rows kept free of the screen's height.
constexpr std::int32_t spare_rows = 4;
// Font kinds of GetFontByKind, in the low four bits.
constexpr std::int32_t font_kind_mask = 0xF;
constexpr std::int32_t font_kind_message = 1, font_kind_interface_p = 2, font_kind_dialog = 3;
// A hotkey's state: down at the last test. Set when the key is added, so a
// key held then does not pick the item.
constexpr std::uint8_t key_was_down = 0x80;
constexpr std::uint8_t key_state_added = 0xFF;
constexpr std::pair<float, float> centre_anchor{0.5f, 0.5f};
constexpr std::int32_t default_color = -1;

std::int32_t row_height() {
    return static_cast<std::int32_t>(std::trunc(shell::Shell().base_text_height * row_height_factor));
}

graphics::D3DFontDesc to_font_desc(const UiText::font_desc_t& from) {
    graphics::D3DFontDesc d;
    d.font = from.logfont;
    d.flags = static_cast<std::uint32_t>(from.flags);
    d.scale = from.scale;
    return d;
}

bool load_replay_not_fast_forward() { return LoadReplay().running && !LoadReplay().fast_forward; }

// The menu under construction when it is still registered, else null.
CSelectMenu* building_menu() {
    choice_state_t& c = Choices();
    if (!c.building || !IsRegisteredPopupMenu(c.building) || c.building->serial() != c.building_serial) return nullptr;
    return c.building;
}

// The menu under construction, made when there is none.
CSelectMenu* ensure_building_menu() {
    if (CSelectMenu* menu = building_menu()) return menu;
    choice_state_t& c = Choices();
    c.building = CreateSelectMenu(nullptr);
    c.building_serial = c.building ? c.building->serial() : 0;
    c.default_cursor = -1;
    return c.building;
}

bool item_selectable(CMenu& menu, std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(menu.items.size())) return false;
    return (menu.items[static_cast<std::size_t>(index)]->flags & choice_item_flag::not_selectable) == 0;
}

void delete_if_registered(CMenu* menu) {
    if (IsRegisteredPopupMenu(menu)) delete menu;
}

// The input devices read again, so the press that closed the menu does not
// also advance the story.
void reset_wheel_and_poll() {
    ScriptRuntime().wheel = DIApplication.wheel_offset;
    DIApplication.Poll(CDIApplication::poll_all);
}

const char16_t* interface_text(std::uint32_t index) {
    const char16_t* text = orvik::UI::get_ui_text(UiText::system_texts, index);
    return text ? text : u"";
}

std::int32_t on_pick(CMenu* menu, std::int32_t index) {
    if (index < 0 || menu->items.empty()) return 0;
    choice_state_t& c = Choices();
    const std::int32_t code = menu->GetItem(-1)->value;
    const char16_t* script = GetFrameScriptName(0, true);
    (void)RecordSeenChoice(script ? script : u"", c.choice_id, code);
    SetScriptVar("Result", index);
    SetScriptVar("Code", code);
    AppendChoice(index, code);
    if (index < static_cast<std::int32_t>(menu->items.size())) {
        const std::u16string& text = menu->items[static_cast<std::size_t>(index)]->text;
        AddBacklogText(text, interface_text(select_text), {}, {});
    }
    SoundService->play_effect(u"se001");
    delete_if_registered(menu);
    return 1;
}

std::int32_t on_cancel(CMenu* menu) {
    if (!Choices().cancel_allowed) return 1;
    SetScriptVar("Result", -1);
    SetScriptVar("Code", -1);
    AppendChoice(-1, -1);
    AddBacklogText(interface_text(cancel_text), interface_text(select_text), {}, {});
    SoundService->play_effect(u"se002");
    delete_if_registered(menu);
    reset_wheel_and_poll();
    return 1;
}

std::int32_t on_cursor_moved(CMenu* menu, std::int32_t index) {
    const choice_state_t& c = Choices();
    if (c.hover_function.empty() || menu->items.empty()) return 1;
    ScriptValueList arguments;
    AddScriptNumberArg(arguments, index);
    AddScriptNumberArg(arguments, menu->GetItem(-1)->value);
    (void)CallScriptFunction(GetScriptHost(), c.hover_function, nullptr, 0, &arguments);
    return 1;
}

// The keys are read as the system reports them, and only while the main
// window is in front, so a key typed into another window picks nothing.
std::int32_t on_key_test(CMenu* menu, void* user) {
    auto* select = dynamic_cast<CSelectMenu*>(menu);
    if (!select || !select->hotkeys) return 0;
    const bool foreground = ShellService->foreground_window() == MainWindowHandle;
    std::int32_t picked = -1;
    for (auto& [key, entry] : *select->hotkeys) {
        const bool down = ShellService->system_key_down(key);
        if (foreground && picked < 0 && down && (entry.state & key_was_down) == 0 && item_selectable(*menu, entry.index))
            picked = entry.index;
        entry.state = down ? key_was_down : 0;
    }
    if (picked < 0) return 0;
    menu->current = picked;
    return SelectMenuEvent(menu, popup_event::decide, picked, user);
}

// Set while the runtime reset deletes every menu: the windows and the input
// were reset already, and a closing menu must leave them as the reset made them.
bool deleting_all_menus = false;

void on_closed(CMenu* menu) {
    choice_state_t& c = Choices();
    c.open = false;
    c.anchors.erase(menu);
    if (c.building == menu) c.building = nullptr;
    if (deleting_all_menus) return;
    CurrentMessageWindow().page_lines = -1;
    reset_wheel_and_poll();
    CurrentMessageWindow().speaker_name.clear();
}

std::int32_t menu_bottom_limit() { return MessageButtonBarTop(); }

}  // namespace

// ------------------------------------------------------------ choice history

std::vector<choice_record_t>& ChoiceHistory() {
    static std::vector<choice_record_t> history;
    return history;
}

void ClearChoiceHistory() { ChoiceHistory().clear(); }

void AppendChoice(std::int32_t index, std::int32_t code) {
    if (load_replay_not_fast_forward()) return;
    ChoiceHistory().push_back({index, code});
}

bool TakeReplayChoice(choice_record_t& out) {
    if (!load_replay_not_fast_forward()) return false;
    load_replay_t& r = LoadReplay();
    const auto& history = ChoiceHistory();
    if (r.replay_position < history.size()) {
        out = history[r.replay_position++];
        return true;
    }
    ++r.replay_position;
    EndLoadReplayHere();
    return false;
}

// ------------------------------------------------------------ state

choice_state_t& Choices() {
    static choice_state_t state;
    return state;
}

void SetNextMenuAnchor(float x, float y) { Choices().next_anchor = {x, y}; }
void SetNextMenuColor(std::int32_t color) { Choices().next_color = color; }

bool IsRegisteredPopupMenu(const CMenu* menu) {
    if (!menu) return false;
    const std::vector<CMenu*>& menus = CMenu::Menus();
    return std::find(menus.begin(), menus.end(), menu) != menus.end();
}

void ResetChoiceState() { Choices() = choice_state_t{}; }

// ------------------------------------------------------------ the menu

CSelectMenu* CreateSelectMenu(const graphics::D3DFontDesc* font) {
    choice_state_t& c = Choices();
    c.hover_function.clear();
    auto* menu = new CSelectMenu();  // registers itself in the popup-menu list
    if (orvik::Battle::current_battle_core() && orvik::Battle::battle_visible()) menu->flags |= popup_flag::blur;
    c.anchors[menu] = c.next_anchor;
    c.next_anchor = centre_anchor;
    graphics::D3DFontDesc description = font ? *font : MessageFontRecord();
    description.font.lfHeight = shell::Shell().base_text_height;
    menu->SetFont(description);
    menu->color = static_cast<std::uint32_t>(c.next_color);
    // Items may be added before the menu opens: they are measured at the row height.
    menu->item_height = row_height();
    SetModeIconVisible(false);
    return menu;
}

CSelectMenu* BuildingSelectMenu() { return building_menu(); }

graphics::D3DFontDesc* GetFontByKind(std::int32_t kind, graphics::D3DFontDesc& out) {
    switch (kind & font_kind_mask) {
        case font_kind_message: out = MessageFontRecord(); return &out;
        case font_kind_interface_p: out = to_font_desc(UiText::interface_font_p()[0]); return &out;
        case font_kind_dialog: out = to_font_desc(UiText::localized_dialog_font()[0]); return &out;
        default: return nullptr;
    }
}

void SelectMenu(std::int32_t choice_id, bool cancel_allowed, std::int32_t cursor,
                const std::array<const char*, select_text_count>& texts) {
    ApplySaveSnapshotRule();
    load_replay_t& r = LoadReplay();
    if (r.running && r.fast_forward) {
        r.stop_request = true;
    } else if (r.running) {
        choice_record_t recorded;
        if (TakeReplayChoice(recorded)) {
            // A menu `_newmenu` made is never shown during the replay: left
            // registered, it would hold the story once the replay ends.
            ClearSelectMenu();
            SetScriptVar("Result", recorded.index);
            SetScriptVar("Code", recorded.code);
            return;
        }
        // The history is used up: the replay ended here and the player
        // answers this choice, rather than the script going on with an old
        // "Result".
        DebugPrintf("Script Loading Error. select(%d)", choice_id);
    }

    CSelectMenu* menu = ensure_building_menu();
    if (!menu) return;
    choice_state_t& c = Choices();
    c.open = true;
    c.cancel_allowed = cancel_allowed;

    std::size_t first = 0;
    if (texts[0] && texts[0][0] == '$') {
        c.hover_function = texts[0] + 1;
        first = 1;
    }
    std::int32_t position = 0;
    for (std::size_t i = first; i < texts.size(); ++i) {
        if (!texts[i] || !texts[i][0]) break;
        const std::u16string_view text = ScriptArgWide(texts[i]).substr(0, max_item_length);
        CMenu::item_t item;
        item.text = u" " + std::u16string(text) + u" ";
        item.value = position++;
        menu->AddItem(item);
    }

    c.choice_id = choice_id;
    // Opening gives the menu the interface font: the choice's own is put back.
    const graphics::D3DFontDesc font = menu->font_description;
    const std::uint32_t open_flags = popup_flag::modal | (menu->flags & popup_flag::blur);
    if (!menu->Open(0, row_height(), &SelectMenuEvent, nullptr, open_flags)) {
        c.building = nullptr;
        return;
    }
    menu->SetFont(font);
    PlaceSelectMenu();
    // Made active: the popup menus take input only in the focused menu.
    menu->SetFocus();

    const std::int32_t target = cursor > 0 ? cursor : c.default_cursor;
    if (target >= 0) menu->MoveSelection(target - menu->current);
    c.default_cursor = -1;
    c.building = nullptr;

    ShowMessageWindowNow();
    if (ProcessSettings().MsgSkipLowCancel == 0) {
        StoreSystemFlag(system_flag::msg_skip_mode, false);
        StoreSystemFlag(system_flag::msg_skip_flag, false);
    }
    ShowPendingTexts();
}

void AddChoiceItem(const char* text, std::int32_t code, const char* tip) {
    load_replay_t& r = LoadReplay();
    // During a load replay the recorded answer stands in for the menu; once
    // the record is used up the player will be shown this one, so it gets
    // its items.
    if (r.running && !r.fast_forward && r.replay_position < ChoiceHistory().size()) return;
    if (r.running && r.fast_forward) r.stop_request = true;
    CSelectMenu* menu = ensure_building_menu();
    if (!menu) return;
    choice_state_t& c = Choices();

    const std::u16string full(ScriptArgWide(text).substr(0, max_item_length));
    std::size_t at = 0;
    bool make_default = false, key_shown = true;
    char16_t key = 0;
    std::uint32_t flags = 0;
    std::int32_t color = default_color;
    for (;;) {
        if (at >= full.size()) {
            ClearSelectMenu();
            return;
        }
        const char16_t mark = full[at];
        if (mark >= u'A') break;
        if (mark == u'!') {
            make_default = true;
        } else if (mark == u'&') {
            if (at + 1 < full.size() && (full[at + 1] == u'+' || full[at + 1] == u'-')) {
                key_shown = full[at + 1] == u'+';
                ++at;
            }
            if (at + 1 < full.size() && full[at + 1] != 0 && full[at + 1] < 0x80) {
                key = full[at + 1];
                ++at;
            }
        } else if (mark == u'*') {
            color = static_cast<std::int32_t>(disabled_choice_color);
            flags |= choice_item_flag::star_mark;
        } else if (mark == u'+') {
            flags |= choice_item_flag::plus_mark;
        } else if (mark == u'@') {
            color = static_cast<std::int32_t>(disabled_choice_color);
            flags |= choice_item_flag::at_mark;
        } else {
            break;
        }
        ++at;
    }

    const std::u16string rest = full.substr(at);
    const bool printable = key >= 0x20 && key < 0x7F;
    CMenu::item_t item;
    item.flags = flags;
    item.text = key != 0 && key_shown && printable ? u" " + rest + u"(" + key + u")" : u" " + rest + u" ";
    item.color = static_cast<std::uint32_t>(color);
    item.value = code;
    if (const std::u16string_view help = ScriptArgWide(tip); !help.empty()) item.help_text = std::u16string(help);
    const std::int32_t index = menu->AddItem(item);
    if (make_default) c.default_cursor = index;

    if (key != 0) {
        if (!menu->hotkeys) menu->hotkeys = std::make_unique<CSelectMenu::hotkey_table_t>();
        const CSelectMenu::hotkey_t entry{index, key_state_added};
        const char16_t upper = key >= u'a' && key <= u'z' ? key - u'a' + u'A' : key;
        menu->hotkeys->emplace(static_cast<std::uint8_t>(upper), entry);
        if (key >= u'0' && key <= u'9')
            menu->hotkeys->emplace(static_cast<std::uint8_t>(platform::input::vk::numpad0 + (key - u'0')), entry);
    }
    PlaceSelectMenu();
}

void PlaceSelectMenu() {
    CSelectMenu* menu = building_menu();
    if (!menu) return;
    // The menu stands clear of the frame and the button bar it lays out.
    (void)PrepareMessageFrame();
    const game_viewport_t& screen = GameViewportRect;
    const std::int32_t h = std::max(1, row_height());
    const std::int32_t space = menu_bottom_limit() - screen.top;
    const std::int32_t rows =
        std::max(0, std::min(static_cast<std::int32_t>(menu->items.size()), space / h - spare_rows));
    menu->override_height = rows * h;
    menu->override_width = CMenu::automatic;
    menu->Layout();
    const auto anchor_it = Choices().anchors.find(menu);
    const std::pair<float, float> anchor = anchor_it != Choices().anchors.end() ? anchor_it->second : centre_anchor;
    const std::int32_t width = menu->outer.right - menu->outer.left;
    const std::int32_t height = menu->outer.bottom - menu->outer.top;
    menu->x = static_cast<std::int32_t>(std::trunc((screen.right - screen.left) * (anchor.first - 0.5))) +
              (screen.back_buffer_width - width) / 2;
    menu->y = static_cast<std::int32_t>(std::trunc((screen.bottom - screen.top) * (anchor.second - 0.5))) +
              (screen.back_buffer_height - height) / 2;
    menu->Layout();
}

void ClearSelectMenu() {
    choice_state_t& c = Choices();
    if (CSelectMenu* menu = building_menu()) {
        c.anchors.erase(menu);
        delete menu;
    }
    c.default_cursor = -1;
    c.building = nullptr;
}

std::int32_t SelectMenuEvent(CMenu* menu, std::int32_t event, std::intptr_t parameter, void* user) {
    if (!menu) return 0;
    switch (event) {
        case popup_event::decide: return on_pick(menu, static_cast<std::int32_t>(parameter));
        case popup_event::cancel: return on_cancel(menu);
        case popup_event::changed: return on_cursor_moved(menu, static_cast<std::int32_t>(parameter));
        // Item state and after-draw touch the cursor sprite of the menu; the
        // popup menu draws its own highlight and has none.
        case popup_event::draw_item: return 0;
        case popup_event::frame: return on_key_test(menu, user);
        case popup_event::after_draw: return 0;
        case popup_event::destroyed: on_closed(menu); return 0;
        default: return 0;
    }
}

void DeleteAllPopupMenus() {
    // Newest first; each deletion takes the menu out of the list.
    deleting_all_menus = true;
    while (!CMenu::Menus().empty()) {
        CMenu* menu = CMenu::Menus().back();
        delete menu;
    }
    deleting_all_menus = false;
    Choices().anchors.clear();
    Choices().building = nullptr;
}

}  // namespace adv

/*
 * Carries out the scripts' system calls mostly by recording a wish or handing it on, not by doing
 * the work inside the call. Quitting and the menu-style save and load become messages posted to
 * the main window, while a restart or direct load is left as a request in the script runtime. Text
 * settings go into the overrides shared with the text reveal, and the metric getters all derive
 * from one cell height. The cancel label functions share two fields of the uppermost script
 * process, looked up afresh on each call.
 */
#include "adv/host_system.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "adv/adv_entry.h"
#include "adv/adv_runtime.h"
#include "adv/advance_modes.h"
#include "adv/backlog_view.h"
#include "adv/choices.h"
#include "adv/message_layout.h"
#include "adv/message_windows.h"
#include "adv/script_process.h"
#include "adv/text_speed.h"
#include "app/main_window.h"
#include "app/neighbour_services.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "files/file_names.h"
#include "files/trans_code.h"
#include "olib/shell_services.h"
#include "platform/window.h"
#include "script/save_slots.h"
#include "script/script_api.h"

namespace script_api {

namespace {

namespace wm = platform::window::wm;

// Data files: "bmp\%s" with ".png", then ".jpg".
constexpr std::int32_t picture_file_id = 17;
// The factors of the text metrics: a cell is 1.1 font heights, a line 1.45 cells.
constexpr double cell_factor = 1.1;
constexpr double line_factor = 1.45;
// The character-count modes of CountMessageChars.
constexpr std::int32_t count_code_page_units = 1, count_graphemes = 2;

bool post_to_main_window(std::uint32_t message, std::uintptr_t wparam) {
    return PostMessageToWindow(MainWindowHandle, message, wparam, 0);
}

std::uint32_t slot_command_mode(int mode) {
    return mode < 0 ? slot_command_no_ask : mode == 0 ? slot_command_ask : slot_command_plain;
}

// The command id goes in the low word and the mode in the high word. A slot out of range still
// posts a message, with id 0; slot 5 posts first + 5.
void post_slot_command(std::int32_t first, int slot, int mode) {
    const std::int32_t id = slot >= 0 && slot < save_slot_count ? first + slot : 0;
    post_to_main_window(wm::command, platform::window::make_wparam(static_cast<std::uint32_t>(id), slot_command_mode(mode)));
}

// The newest automatic slot (109 before the first automatic save, so that
// it takes 100).
std::int32_t newest_auto_slot() {
    // Must run before the current slot is read on the next line.
    InitAutoSaveSlot();
    return CurrentAutoSaveSlot();
}

// The product is truncated, not rounded: a font height of 24 gives 26.4, so 26.
std::int32_t message_cell_height() { return static_cast<std::int32_t>(adv::MessageFontHeightSetting() * cell_factor); }

std::int32_t window_line_height() {
    const std::int32_t line = adv::CurrentMessageWindow().font_record.font.lfHeight;
    // A font record may hold a zero or negative height, which is no usable line height; the cell
    // height stands in for it.
    return line >= 1 ? line : message_cell_height();
}

// A text in the thread's code page as wide text; empty when it does not convert.
std::u16string from_thread_code_page(const char* text) {
    if (!text || !*text) return {};
    const int length = static_cast<int>(std::strlen(text));
    // One wide unit per byte at most, and the terminator.
    std::vector<char16_t> wide(static_cast<std::size_t>(length) + 1);
    const TRANS_CODE::result_t r = TRANS_CODE::MultiToWide(TRANS_CODE::CP_THREAD_ACP, text, length, nullptr,
                                                           wide.data(), static_cast<int>(wide.size()));
    if (!r.ok()) return {};
    // The length is the count the conversion reports, since the buffer is larger than the text.
    return std::u16string(wide.data(), static_cast<std::size_t>(r.count));
}

}  // namespace

// ------------------------------------------------------------ flags and game flow

bool IsEffectSkip() { return adv::SkipInEffect() || ProcessSettings().AdvEffectEnable == 0; }
bool IsHSceneSkip() { return ProcessSettings().HSceneSkip != 0; }
bool IsFullScreen() { return !shell::Shell().window_mode; }

void InitVar(bool clear_party) { adv::InitAdvScript(clear_party, false); }

void QuitGame(bool at_once) { post_to_main_window(at_once ? quit_now_message : wm::close, 0); }

void FromStartScript() { adv::ScriptRuntime().restart_request = true; }

void SaveGameFile(int slot, int mode) { post_slot_command(save_slot_command, slot, mode); }

void LoadGameFile(int slot, int mode) {
    // Only -1 is replaced by the newest automatic slot. Any other negative slot passes through and
    // ends as command 0, unlike in LoadGameDataNow.
    post_slot_command(load_slot_command, slot == -1 ? newest_auto_slot() : slot, mode);
}

void LoadGameDataNow(int slot) {
    if (slot >= save_slot_count) return;
    // There is one request field, so a later call before it is consumed replaces the earlier slot.
    adv::ScriptRuntime().load_request = slot < 0 ? newest_auto_slot() : slot;
}

void OpenConfig() { shell::DialogService->show_settings(settings_first_page_command); }

void ChangeScreen() { (void)shell::SetScreenMode(shell::Shell().window_mode ? 1 : 0); }

// ------------------------------------------------------------ import and export

bool ImportMenu(int) { return false; }
bool ExportMenu() { return false; }
void SetImportSource(const char*, const char*, bool, int, int) {}
bool ApplyImportData() { return false; }
void ResetImportData() {}
bool IsAvailableImport() { return false; }
bool IsAvailableExport() { return false; }

// ------------------------------------------------------------ message text

void SetEnterCursor(bool enabled, bool follows_text, bool hidden) {
    adv::mode_icon_t& icon = adv::ModeIcon();
    icon.enabled = enabled;
    icon.follows_text = follows_text;
    icon.hidden = hidden;
}

int GetTextFontSizeBase() { return message_cell_height(); }
// Starts from the already truncated cell height: font height 24 gives 26, then 37.7, so 37, where
// a single truncation of the whole product would give 38.
int GetTextHeightBase() { return static_cast<std::int32_t>(message_cell_height() * line_factor); }
int GetTextFontSize() { return window_line_height(); }
int GetTextHeight() {
    const std::int32_t cell = message_cell_height();
    // Adds the base metrics' line gap to the window's own height: with a cell of 26 the gap is 37
    // - 26 = 11, so a window line of 30 gives 41.
    return window_line_height() + static_cast<std::int32_t>(cell * line_factor) - cell;
}

void SetTextDrawTime(double seconds) { adv::TextReveal().overrides.draw_time = seconds; }

void SetTextDrawPoint(int x, int y) {
    // Each coordinate is judged separately, so one may be set and the other not. -10000 itself is
    // kept; -10001 becomes unset.
    const auto stored = [](int value) {
        return value < text_point_unset_below ? adv::text_overrides_t::point_unset : value;
    };
    adv::text_overrides_t& overrides = adv::TextReveal().overrides;
    overrides.point_x = stored(x);
    overrides.point_y = stored(y);
}

void SetTextColumn(int columns) { adv::TextReveal().overrides.columns = columns < 1 ? default_text_columns : columns; }

int GetTextColumn() {
    // The stored column count is left untouched, so it applies again once the backlog view is
    // gone.
    return adv::CurrentBacklogView() ? default_text_columns : adv::TextReveal().overrides.columns;
}

int GetMsgLength(const char* text, bool graphemes) {
    const std::u16string expanded = adv::ExpandGlobalWords(ScriptArgWide(text));
    return adv::CountMessageChars(static_cast<std::int32_t>(expanded.size()), expanded.c_str(),
                                  graphemes ? count_graphemes : count_code_page_units);
}

// ------------------------------------------------------------ choice menus, cancel label

void SetMenuPos(float x, float y) { adv::SetNextMenuAnchor(x, y); }

void SetMenuColor(int a, int r, int g, int b) {
    // Masking and shifting in unsigned arithmetic keeps an alpha of 128 or more from overflowing a
    // signed int. Components 255, 16, 32, 48 give 0xFF102030.
    const auto component = [](int value, int shift) { return (static_cast<std::uint32_t>(value) & 0xFFu) << shift; };
    adv::SetNextMenuColor(static_cast<std::int32_t>(component(a, 24) | component(r, 16) | component(g, 8) |
                                                    component(b, 0)));
}

void SetMenuDefaultFrame(const char* name) {
    const std::u16string wide = from_thread_code_page(name);
    const char16_t* path = CreateFileName(DataFileNames, picture_file_id, wide.c_str());
    shell::PopupMenuService->load_frame_image(path ? std::u16string_view(path) : std::u16string_view());
}

void SetCancelLabel(const char* label) {
    adv::CScriptProcess* process = adv::UppermostScriptProcess();
    if (!process) return;
    if (label && *label) {
        process->cancel_label = label;
        return;
    }
    process->cancel_label.clear();
    process->cancel_input = false;
}

const char* GetCancelLabel() {
    const adv::CScriptProcess* process = adv::UppermostScriptProcess();
    // The pointer refers to the process's own string, so it holds only until the label changes or
    // the process goes.
    return process && !process->cancel_label.empty() ? process->cancel_label.c_str() : nullptr;
}

bool IsCancelInput() {
    const adv::CScriptProcess* process = adv::UppermostScriptProcess();
    // Reading does not reset the flag; in this group of functions only clearing the label does.
    return process && process->cancel_input;
}

}  // namespace script_api

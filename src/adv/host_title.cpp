#include "adv/host_title.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "adv/adv_entry.h"
#include "adv/scenario_joins.h"
#include "files/file_names.h"
#include "olib/log_stream.h"
#include "olib/title_services.h"
#include "platform/format.h"
#include "platform/text.h"
#include "script/script_call.h"
#include "script/script_host.h"

namespace script_api {

namespace {

// Data files: "script\%s" with ".scb", then ".lua".
constexpr std::int32_t host_title_script_file_id = 6;
// The gallery's picture script and the label every such script must have.
constexpr const char16_t* gallery_script = u"title_cg";
constexpr std::string_view gallery_default_label = "normal";

std::string_view host_title_bytes(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// The name the item file is read under: the text, or the text formatted
// with the number. Nothing for a bad format or a name that is too long.
std::optional<std::string> item_file_name(const char* text, int number) {
    const std::string_view pattern = host_title_bytes(text);
    if (number < 0 || pattern.empty()) {
        if (pattern.size() > title_item_name_limit) return std::nullopt;
        return std::string(pattern);
    }
    char buffer[title_item_name_limit + 1];
    const platform::format_result_t result = platform::format_to(buffer, sizeof buffer, pattern, number);
    // A name without a conversion is used as it is.
    if (result.status == platform::format_status_t::extra_argument) {
        if (pattern.size() > title_item_name_limit) return std::nullopt;
        return std::string(pattern);
    }
    if (!result.ok()) return std::nullopt;
    return std::string(buffer, result.length);
}

// The part-th name of an entry, split as the gallery's flags split it; none
// when the entry has fewer names (a malformed entry offers its first eight).
std::optional<std::string> entry_name(const std::string& entry, int part) {
    const TitleEntryNames names = SplitTitleEntry(entry);
    if (part < 0 || std::size_t(part) >= names.names.size()) return std::nullopt;
    return std::string(names.names[std::size_t(part)]);
}

std::u16string script_path(std::u16string_view script) {
    const char16_t* path = CreateFileName(DataFileNames, host_title_script_file_id, std::u16string(script).c_str());
    return path ? std::u16string(path) : std::u16string();
}

}  // namespace

// ------------------------------------------------------------ data files

bool LoadTitleScranbleData(const char* name) { return TitleService->load_scramble_data(host_title_bytes(name)); }
bool LoadTitleNameData(const char* name) { return TitleService->load_name_data(host_title_bytes(name)); }
bool LoadTitleBalloonData(const char* name) { return TitleService->load_balloon_data(host_title_bytes(name)); }
bool LoadTitlePageData(const char* name) { return TitleService->load_page_data(host_title_bytes(name)); }
bool LoadTitleFlagData() { return TitleService->load_flag_data(); }

// ------------------------------------------------------------ state and process

void InitTitle() { TitleService->init(); }
void ExecTitle() { TitleService->exec(); }
void ExitTitle() { TitleService->exit(); }
void CaptureTitle() { TitleService->capture(); }
void InitMouse() { TitleService->init_mouse(); }
void ActiveMouse() { TitleService->active_mouse(); }
void BeginAddTitleItem() { TitleService->begin_items(); }
void EndAddTitleItem() {
    // The title's items are pictures: no font texture set of their labels is
    // cached, so there is none to release here or before the scripts below.
    TitleService->end_items();
}

bool AddTitleItem(const char* image, int number, const char* name) {
    const std::optional<std::string> definition = item_file_name(image, number);
    const std::optional<std::string> animation = item_file_name(name, number);
    if (definition && animation && TitleService->add_item(*definition, *animation)) return true;
    DebugPrintf("Title: AddItem error.");
    return false;
}

void CaptureVisual(int) {}

void CallVisual(int index, const char*, const char*, const char*) {
    const std::optional<std::string> entry = TitleService->name_entry(index);
    if (!entry) return;
    ScriptHost* host = GetScriptHost();
    const std::u16string path = script_path(gallery_script);
    if (!host || path.empty() || !IsScriptLabel(host, &path, gallery_default_label)) return;
    const std::string first = entry_name(*entry, 0).value_or(std::string());
    const std::string_view label = IsScriptLabel(host, &path, first) ? std::string_view(first) : gallery_default_label;
    (void)adv::CallScript(&path, label);
}

void MeMenu(int entry, const char* label1, const char* label2, const char* label3, const char* label4,
            const char* label5, const char* label6, const char* label7, const char* label8) {
    const std::array<std::string, title_entry_names> labels = {
        std::string(host_title_bytes(label1)), std::string(host_title_bytes(label2)), std::string(host_title_bytes(label3)),
        std::string(host_title_bytes(label4)), std::string(host_title_bytes(label5)), std::string(host_title_bytes(label6)),
        std::string(host_title_bytes(label7)), std::string(host_title_bytes(label8))};
    (void)TitleService->me_menu(entry, labels);
}

void MeCall(int part, const char* label) {
    const std::optional<std::string> entry = TitleService->name_entry(TitleService->me_menu_entry());
    if (!entry) return;
    const std::optional<std::string> script = entry_name(*entry, part);
    if (!script) return;
    const std::u16string path = script_path(platform::text::utf8_to_utf16(*script));
    if (path.empty()) return;
    (void)adv::CallScript(&path, host_title_bytes(label));
}

// ------------------------------------------------------------ flags and pages

int GetSave99Flag(int index) { return TitleService->flag_byte(index); }
void SetSave99Flag(int index, int value) { TitleService->set_flag_byte(index, value); }
bool CheckFlag(const char* name) { return TitleService->find_flag(host_title_bytes(name)); }
bool SetFullCompFlag(bool complete) { return TitleService->set_full_comp_flag(complete); }
bool CheckFullCompFlag() { return TitleService->full_comp_flag(); }
void SetTitleMode(int mode) { TitleService->set_mode(mode); }
int GetTitleMode() { return TitleService->mode(); }
void SetTitlePageMax(int count) { TitleService->set_page_count(count); }
void SetTitlePage(int page) { TitleService->set_page(page); }
int GetTitlePage() { return TitleService->page(); }
void BackTitlePage() { TitleService->step_page(-1); }
void NextTitlePage() { TitleService->step_page(+1); }

void InterruptSkip() {
    adv::load_replay_t& replay = adv::LoadReplay();
    if (replay.running && replay.fast_forward) replay.stop_request = true;
}
void set_faint_naked() {}

}  // namespace script_api

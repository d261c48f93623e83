/*
 * Carries a page's texts from the pending list to the screen and the backlog, then sets up the
 * wait that follows. EndMessagePage drives the path: it counts the page, has ShowPendingTexts pass
 * each queued text to ShowPendingText, asks for a save snapshot and arms the countdown.
 * SetSavePoint starts the count anew and captures an image when saving is enabled. The counter,
 * the snapshot request and the snapshot text sit in the shared SavePoints record, while the text
 * and timing state comes from the current message window and AdvanceModes.
 */
#include "adv/message_pages.h"

#include <algorithm>
#include <string>

#include "adv/adv_runtime.h"
#include "adv/backlog.h"
#include "adv/choices.h"
#include "adv/message_font.h"
#include "adv/message_layout.h"
#include "adv/scenario_joins.h"
#include "adv/scene_objects.h"
#include "adv/script_process.h"
#include "adv/script_services.h"
#include "adv/speaker_names.h"
#include "app/neighbour_services.h"
#include "app/settings.h"
#include "files/debug_print.h"
#include "olib/process.h"
#include "platform/text.h"
#include "script/save_slots.h"
#include "script/script_host.h"

namespace adv {

namespace {

constexpr std::size_t title_limit = 63;
constexpr char16_t separator[] = u"--------------------------------------------";

// The names the dump prints, by flag number; 9, 10 and 15 are settings and
// have none.
constexpr const char16_t* flag_names[system_flag::count] = {
    u"LoadEnable",      u"SaveEnable",        u"RestartEnable",  u"MsgAutoMode",         u"DisableSkip",
    u"DisableLog",      u"DisableRecord",     u"DisableSystemMenu", u"DisableInput",     nullptr,
    nullptr,            u"DisableSavePoint",  u"DisableSelSkip", u"SSUploadEnable",      u"MsgSkipFlag",
    nullptr,            u"SkipRender",        u"MsgUpper",       u"FaceRight",           u"MultiMsg",
    u"CancelLoadSkip",  u"EnableRealtimeScene", u"StrictWaitSkipped", u"MsgSkipMode",   u"DisableCtrlSkip",
    u"ThumbnailMosaic", u"DebugMsgFlag",      u"EnableReload",
};

// Null becomes an empty string, so the script commands below may be given arguments that were left
// out.
std::u16string wide(const char* text) { return text ? platform::text::utf8_to_utf16(text) : std::u16string(); }

// Null without a host or with no frame running. The pointer leads into the host's own list, so use
// it before the frames change.
const ScriptFrame* innermost_frame() {
    const ScriptHost* host = GetScriptHost();
    return host && !host->frames.empty() ? &host->frames.back() : nullptr;
}

// The speaker's name over the page's first text, once per page.
void draw_speaker_name(MessageWindowRecord& w, graphics::D3DFont* font) {
    const speaker_name_t& record = FindSpeakerName(w.speaker_name.c_str());
    const std::u16string shown = FormatSpeakerName(record, w.speaker_name);
    const std::int32_t width = font ? font->MeasureText(shown).cx : 0;
    // Centres the name on layout_value plus the indent, counted in font heights: with layout_value
    // 100, font height 24, indent 2 and a name 60 wide, x is 100 + 48 - 30 = 118. Without a font
    // the width is 0 and the name starts at that point instead.
    const std::int32_t x = w.layout_value + MessageFontHeight() * record.indent - width / 2;
    // Relative to the window's top: text at 400 over a window at 420 gives -20, and text that
    // starts lower than the window's top gives 0.
    const std::int32_t y = w.text_top <= w.window_top ? w.text_top - w.window_top : 0;
    std::uint32_t carried = 0;
    DrawTextRun(x, y, font, record.color, &carried, shown.c_str(), static_cast<std::int32_t>(shown.size()), 0);
    // The star tells ShowPendingText that the name is done; EndMessagePage clears it for the next
    // page.
    w.speaker_name.assign(1, u'*');
}

void dump_processes() {
    const ScriptHost* host = GetScriptHost();
    std::string indent;
    for (CProcess* process : ProcessStack()) {
        if (!process) continue;
        const char* inactive = process->updates ? "" : " inactive";
        const char* hide = process->draws ? "" : " hide";
        if (const auto* script = dynamic_cast<const CScriptProcess*>(process)) {
            const std::int32_t depth = script->frame_depth;
            // The depth is checked for its sign before the cast, because a negative value would
            // turn into a huge index.
            const ScriptFrame* frame =
                host && depth >= 0 && std::size_t(depth) < host->frames.size() ? &host->frames[depth] : nullptr;
            // %s takes a UTF-16 string and %S a narrow one, so each conversion has to follow its
            // argument's type.
            DebugPrintW(u"%S|- %S #%u \"%s\" [%S]%S%S", indent.c_str(), process->name.c_str(),
                        static_cast<std::uint32_t>(depth), frame ? frame->script_name.c_str() : nullptr,
                        frame ? frame->label.c_str() : nullptr, inactive, hide);
        } else {
            DebugPrintW(u"%S|- %S%S%S", indent.c_str(), process->name.c_str(), inactive, hide);
        }
        indent += "  ";
    }
}

}  // namespace

save_points_t& SavePoints() {
    static save_points_t state;
    return state;
}

const SaveHeader& CurrentSaveHeader() { return CurrentSaveImage().header; }

// A refusal takes hold one page late: the first page to end with the flag set still asks, because
// the page before it was allowed, and the second does not. Once the flag is off again the next
// page asks at once. The rule only raises the request and never withdraws one.
void ApplySaveSnapshotRule(bool update_last_page) {
    auto& s = SavePoints();
    const bool refused = GetSystemFlag(system_flag::disable_save_point);
    if ((s.last_page_allowed || !refused) && !s.snapshots_suppressed) s.snapshot_requested = true;
    // Stored after the test above, which needs the previous page's value.
    if (update_last_page) s.last_page_allowed = !refused;
}

// The star goes first, so it takes no room from the limit: a star and 70 letters keep the first 63
// letters. Only one is dropped, so "**A" becomes "*A".
std::u16string SavePointTitle(std::u16string_view title) {
    if (!title.empty() && title.front() == u'*') title.remove_prefix(1);
    return std::u16string(title.substr(0, title_limit));
}

void SetSavePoint(std::u16string_view title, const char* label, bool argument) {
    // Leaving this early keeps the page counter and the choice history untouched while a replay
    // runs.
    if (LoadReplayRunning()) return;
    if (const ScriptHost* host = GetScriptHost(); host && host->frames.size() >= 2) {
        // Only top-level save points count: a load could not call back into a called label.
        const ScriptFrame& inner = host->frames.back();
        const ScriptFrame& caller = host->frames[host->frames.size() - 2];
        DebugPrintW(u"Save: warning. save nest(%d) \"%s\" [%S]", static_cast<std::int32_t>(host->frames.size()),
                    inner.script_name.c_str(), inner.label.c_str());
        DebugPrintW(u"                     caller \"%s\" [%S]", caller.script_name.c_str(), caller.label.c_str());
        return;
    }
    const std::u16string kept = SavePointTitle(title);
    // An empty label and a null one become the same, so no_label and the capture agree on what
    // counts as none.
    if (label && !*label) label = nullptr;
    ClearChoiceHistory();
    auto& s = SavePoints();
    s.no_label = label == nullptr;
    s.page_counter = 0;
    // The choice history and the page counter start anew even while saving is disabled; only the
    // capture depends on the flag.
    if (!GetSystemFlag(system_flag::save_enable)) return;
    CaptureSavePoint(kept, label, argument);
}

void EndMessagePage(std::int32_t page, bool track, double delay) {
    auto& s = SavePoints();
    // Stops at the largest value, since overflow of a signed integer is undefined.
    if (s.page_counter < INT32_MAX) ++s.page_counter;
    if (track) {
        const ScriptFrame* frame = innermost_frame();
        (void)MarkPageRead(frame ? std::u16string_view(frame->script_name) : std::u16string_view(), page);
    }
    // Has to come before the name is cleared and the countdown is worked out: ShowPendingText
    // draws the name from speaker_name and can raise auto_wait, which is read further down.
    ShowPendingTexts();
    ApplySaveSnapshotRule();

    s.page_end_mark = 1;
    auto& windows = MessageWindows();
    MessageWindowRecord& w = CurrentMessageWindow();
    w.speaker_name.clear();
    // The word plane keeps no surface of the render target between frames,
    // so there is no cached reference to drop here.

    // The page waits.
    auto& modes = AdvanceModes();
    // Stays 0 when there is neither a delay nor automatic mode, so no countdown is armed.
    modes.auto_countdown = 0;
    windows.page_waits = true;
    modes.timed_wait_state = modes.timed_wait_state == 1 ? -1 : 0;
    modes.timed_wait_deadline = 0.0;
    windows.saved_page_waits = true;
    UpdateMessageButtons();
    UpdateModeIcon();
    SetModeIconVisible(true);

    // The automatic countdown runs from the moment the last character shows.
    const double reveal_seconds = std::max(0.0, TextReveal().running_time - CharacterDrawTime());
    const std::int32_t reveal = SaturateToInt32(reveal_seconds * 1000.0);
    const auto& settings = ProcessSettings();
    const auto interval = SaturateToInt32(double(settings.MsgAutoInterval));
    // A delay given by the script wins over automatic mode. It is in seconds and counts from the
    // end of the reveal: 2.5 with 800 ms still to reveal gives 3300 ms.
    if (delay > 0.0) {
        modes.remaining_auto_wait = delay;
        modes.auto_countdown = SaturateToInt32(double(SaturateToInt32(delay * 1000.0)) + reveal);
    } else if (AutoModeOn()) {
        // Added as doubles, so two large values saturate instead of overflowing.
        std::int32_t base = SaturateToInt32(double(reveal) + interval);
        if (FirstVoicePlaying()) {
            // The script process waits for the voices before it counts.
            modes.auto_countdown = modes.auto_interval = interval;
        } else {
            if (settings.MsgAutoNoVoiceToSkip != 0) base = 0;
            // With 800 ms to reveal, an interval of 2000 and auto_wait at 2400, the page waits
            // 2800 ms. With MsgAutoNoVoiceToSkip set, base is 0 and the wait is auto_wait's 2400.
            modes.auto_countdown = modes.auto_interval = std::max(base, modes.auto_wait);
        }
    }

    ShowMessageWindowNow();
    // Replaces the unconditional showing above: the icon goes when input is disabled or the page
    // has no lines.
    SetModeIconVisible(!GetSystemFlag(system_flag::disable_input) && CurrentMessageWindow().page_lines > 0);
}

void ShowPendingTexts() {
    // Taken first: a text that fails to draw must not be shown again.
    std::vector<std::u16string> texts = std::move(CurrentMessageWindow().pending_texts);
    // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly.
    CurrentMessageWindow().pending_texts.clear();
    // The result is dropped so that one failed text does not hold back those after it.
    for (const auto& text : texts) (void)ShowPendingText(text);
}

bool ShowPendingText(std::u16string_view text) {
    const std::u16string expanded = ExpandGlobalWords(text);
    MessageWindowRecord& w = CurrentMessageWindow();
    const bool backlog_shown = IsBacklogShown();
    // "*" marks a name already drawn on this page (or none to show).
    const bool starred = !w.speaker_name.empty() && w.speaker_name.front() == u'*';
    const bool named = !w.speaker_name.empty() && !starred;
    // A starred name leaves the entry's name as the page's first text set it.
    if (!backlog_shown && !starred) GetBacklog().open_entry.name = w.speaker_name;
    if (!backlog_shown) AddBacklogLine(expanded);

    auto& s = SavePoints();
    // During a replay the text starts over with each call, so it holds just the latest one.
    if (s.snapshot_restart || LoadReplayRunning()) {
        s.snapshot_restart = false;
        s.snapshot_text.clear();
    }
    s.snapshot_text += expanded;

    bool owned = false;
    graphics::D3DFont* font = FontForRecordOrWindow(w.font_record, owned);
    if (!backlog_shown && font) GetBacklog().open_entry.font = FontRecordOf(*font);

    auto& modes = AdvanceModes();
    const std::int32_t interval = SaturateToInt32(double(ProcessSettings().MsgAutoInterval));
    // Read before ShowMessage, to measure afterwards how much this text added to the wait.
    const std::int32_t base = w.page_lines > 0 ? modes.auto_wait : interval;

    bool ok = false;
    // This also binds the window's render target, so it must precede the drawing of the name.
    if (CreateMessageLayers()) {
        bool new_page = true;
        if (named) {
            BeginMessageOutput(new_page);
            draw_speaker_name(w, font);
            new_page = false;  // the name is on the page: the text must not clear it
        }
        ok = ShowMessage(expanded, new_page, font);
        // The growth is raised to at least 200 ms and at least the interval: with base and
        // interval 2000 and auto_wait at 2050, the growth of 50 becomes 2000 and the wait 4000.
        if (modes.auto_wait > base)
            modes.auto_wait = SaturateToInt32(double(base) + std::max({200, interval, modes.auto_wait - base}));
    }
    if (owned && font) font->Release();

    // The text is already in the snapshot text by now, and in the backlog unless that was on
    // screen, so only its drawing is lost.
    if (!ok) {
        DebugPrintW(u"");
        DebugPrintW(u"%s:%s: warning. %s", u"script", u"_text", expanded.c_str());
        DumpBacklog();
        DebugPrintW(u"");
    }
    return ok;
}

void SetMessageFrame(const char* sprite_name, const char* frame_name, bool force) {
    const std::u16string sprite = wide(sprite_name), frame = wide(frame_name);
    MessageWindowRecord& current = CurrentMessageWindow();
    if (!force && sprite == current.sprite_name && frame == current.frame_name) return;
    current.sprite_name = sprite;
    current.frame_name = frame;
    // Both windows rebuild their sprite and frame when next drawn.
    ReleaseMessageButtonSprites();
    for (auto& w : MessageWindows().windows) {
        w.frame_sprite.reset();
        w.frame_plane.reset();
        w.icon_x = w.icon_y = 0;
        w.marker_x = w.marker_y = -1;
    }
}

void DumpSaveHeader() {
    const SaveHeader& header = CurrentSaveHeader();
    const std::uint32_t product_version = header.program_version();
    DebugPrintW(u"AutoSave   : %s", header.title().c_str());
    DebugPrintW(u"%s", separator);
    DebugPrintW(u"size       : %u", header.total_size());
    DebugPrintW(u"version    : %u", header.version());
    // One byte, one byte and two bytes: 0x01020003 prints as 1.2.3.
    DebugPrintW(u"ProductVer : %u.%u.%u", product_version >> 24, (product_version >> 16) & 0xFFu,
                product_version & 0xFFFFu);
    DebugPrintW(u"ProductName: %S", header.product_code().c_str());
    DebugPrintW(u"filename   : %s", wide(header.script_name().c_str()).c_str());
    DebugPrintW(u"label      : %S", header.label().c_str());

    std::u16string flags = u"Flags      :";
    for (int n = 0; n < system_flag::count; ++n)
        if (flag_names[n] && GetSystemFlag(n)) (flags += u' ') += flag_names[n];
    if (LoadReplayRunning()) flags += u" Loading";
    DebugPrintW(u"%s", flags.c_str());
    DebugPrintW(u"");

    const ScriptHost* host = GetScriptHost();
    DebugPrintW(u"ProcessStack: %d", static_cast<std::int32_t>(ProcessStack().size()));
    DebugPrintW(u"ScriptStack: %d", host ? static_cast<std::int32_t>(host->frames.size()) : 0);
    DebugPrintW(u"%s", separator);
    dump_processes();

    DebugPrintW(u"");
    DebugPrintW(u"ScreenInfo");
    DebugPrintW(u"%s", separator);
    DumpBacklog();
    // The popup menu service tells only whether a menu is registered, not its items.
    if (shell::PopupMenuService->any_registered()) DebugPrintW(u"<select>");
    DebugPrintW(u"");
}

void RecordBacklog(const char* text, const char* name, const char* voice, const char* face) {
    AddBacklogText(wide(text), wide(name), wide(voice), wide(face));
}

bool PlayMovie(std::u16string_view) {
    ShowFacePicture(nullptr);
    ClearSceneObjects(nullptr);
    return false;
}

}  // namespace adv

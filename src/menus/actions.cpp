#include "menus/actions.h"

#include <lua.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "adv/adv_entry.h"
#include "adv/scenario_joins.h"
#include "app/modal_dialog.h"
#include "app/shell_state.h"
#include "files/product_identity.h"
#include "files/ui_text_tables.h"
#include "menus/message_box.h"
#include "menus/system_sound.h"
#include "menus/toplevel.h"
#include "olib/log_stream.h"
#include "platform/text.h"
#include "platform/window.h"
#include "script/precision_guard.h"
#include "script/save_slots.h"
#include "script/script_host.h"
#include "script/slot_catalogue.h"

namespace menus {

namespace {

namespace win = platform::window;

// The interface texts of the actions.
namespace text {
constexpr std::uint32_t return_to_title_question = 7;  // system
constexpr std::uint32_t quit_question = 8;             // system
constexpr std::uint32_t error_caption = 235;           // system
constexpr std::uint32_t warning_caption = 236;         // system
constexpr std::uint32_t information_caption = 238;     // system
constexpr std::uint32_t overwrite_question = 1;        // saveload: save title, slot, slot title
constexpr std::uint32_t saved = 2;                     // saveload
constexpr std::uint32_t save_failed = 3;               // saveload
constexpr std::uint32_t load_question = 31;            // saveload: slot, slot title
constexpr std::uint32_t loaded = 32;                   // saveload
constexpr std::uint32_t load_failed = 33;              // saveload
}  // namespace text

// The notice of a script error that stopped the story. The interface text
// tables have no such texts; they are the program's own.
constexpr char16_t script_failure_heading[] = u"+A script error stopped the story.";
constexpr char16_t script_failure_ending[] = u"+The game goes back to the title.";
// The longest line of the notice's message, so that the box stays on the
// screen; longer ones are wrapped at blanks.
constexpr std::size_t script_failure_line_length = 64;

// The question texts' buffers, terminator included.
constexpr std::size_t overwrite_question_capacity = 4096;
constexpr std::size_t load_question_capacity = 1024;

constexpr std::int32_t answer_yes = static_cast<std::int32_t>(shell::dialog_result::yes);
constexpr std::uint32_t question_flags = shell::mb::yesno | mb_flag::silent;
constexpr double milliseconds_per_second = 1000.0;
// The shell's wait on the quit message: lparam 1 waits in 80 ms steps while
// the window keeps the focus, so the voice is not cut off.
constexpr win::lparam_t wait_while_focused = 1;

const char16_t* system_text(std::uint32_t index) { return orvik::UI::get_ui_text(UiText::system_texts, index); }
const char16_t* saveload_text(std::uint32_t index) { return orvik::UI::get_ui_text(UiText::saveload_texts, index); }
// A caption that is missing is shown empty.
const char16_t* caption_or_empty(std::uint32_t index) {
    const char16_t* caption = system_text(index);
    return caption ? caption : u"";
}
const char16_t* product_caption() { return UiText::product_info().c_str(); }

bool slot_in_catalogue(std::int32_t slot) { return slot >= 0 && slot < save_slot_count; }
// A slot's entry says it holds a save.
bool slot_used(std::int32_t slot) {
    if (!slot_in_catalogue(slot)) return false;
    LoadSlotCatalogue();
    return SlotCatalogue()[static_cast<std::size_t>(slot)].used;
}
// The slot's save title; empty for a slot without a save.
std::u16string slot_title(std::int32_t slot) {
    return slot_used(slot) ? SlotCatalogue()[static_cast<std::size_t>(slot)].header.title() : std::u16string();
}
// A command id of 0 stands for the slot's own command (none past the slots).
std::int32_t command_of(std::int32_t command, std::int32_t slot, std::int32_t first) {
    if (command != 0) return command;
    return slot_in_catalogue(slot) ? first + slot : 0;
}

void post_to_main_window(std::uint32_t message, win::wparam_t wparam, win::lparam_t lparam) {
    win::post_message(shell::Shell().main_window, message, wparam, lparam);
}

std::function<double()>& voice_length_source() {
    static std::function<double()> source;
    return source;
}
double remaining_voice_length() {
    const auto& source = voice_length_source();
    return source ? source() : adv::GetVoiceLength();
}

void set_main_window_close(bool enabled) {
    // The window may be gone by the time a box left open at the end goes.
    if (win::window_t* window = shell::Shell().main_window) window->enable_close(enabled);
}

// The main window's Close greyed while the quit box is open. The box's
// completion owns it, so Close comes back however the box goes: with an
// answer (the completion releases it at once, so a box object that outlives
// its answer cannot turn Close on under a newer quit box), or closed without
// one along with the other top-level menus.
class close_greyed_t {
public:
    close_greyed_t() { set_main_window_close(false); }
    ~close_greyed_t() { release(); }
    close_greyed_t(const close_greyed_t&) = delete;
    close_greyed_t& operator=(const close_greyed_t&) = delete;
    void release() {
        if (released_) return;
        released_ = true;
        set_main_window_close(true);
    }

private:
    bool released_ = false;
};

// Makes the main window vanish in place: it keeps its placement (stored on
// the quit message) and the foreground, so the shell's wait for the voice
// runs its length.
void vanish_main_window(win::window_t& window) {
    if (window.vanish()) return;
    static bool told = false;
    if (!told) {
        told = true;
        DebugPrintf("menus: the window cannot be made transparent here; it is hidden, and the wait for the voice ends "
                    "with its focus");
    }
}

// Any answer but yes declines the question: the caller hears -1 and the
// decline sound plays. True when declined.
bool declined(std::int32_t answer, const saveload_notify_t& notify) {
    if (answer == answer_yes) return false;
    if (notify) notify(saveload_outcome::declined);
    PlaySystemSound(u"se002");
    return true;
}

// Performs a save once the answer is known (6 goes on, anything else
// declines).
struct save_process_t {
    std::int32_t slot;
    std::int32_t command;
    bool member;
    std::int32_t notice;
    saveload_notify_t notify;

    void operator()(std::int32_t answer) const {
        if (declined(answer, notify)) return;
        const std::int32_t id = command_of(command, slot, save_command_first);
        // The actions always allow overwriting: a used user slot was asked about.
        const std::int32_t result = SaveGameData(id, true);
        DebugPrintf("saveload: slot command %d: save result %d", id, result);
        if (notify) notify(result);
        if (result == save_result::saved) {
            PlaySystemVoice("post_save", u"se001");
            if (notice >= 0)
                OpenMessageBox(member, saveload_text(text::saved), caption_or_empty(text::information_caption),
                               shell::mb::ok, nullptr);
            return;
        }
        PlaySystemSound(u"se003");
        OpenMessageBox(member, saveload_text(text::save_failed), caption_or_empty(text::warning_caption), shell::mb::ok,
                       nullptr);
    }
};

// Performs a load once the answer is known.
struct load_process_t {
    bool no_question_for_automatic;
    std::int32_t slot;
    std::int32_t command;
    bool member;
    std::int32_t notice;
    saveload_notify_t notify;

    void operator()(std::int32_t answer) const {
        if (declined(answer, notify)) return;
        const std::int32_t id = command_of(command, slot, load_command_first);
        const std::int32_t result = LoadGameData(id);
        DebugPrintf("saveload: slot command %d: load result %d", id, result);
        // The game state was replaced (or reset): whoever holds the menu
        // episode must not go back to the old one.
        if (result == load_result::loaded || result == load_result::restore_failed) MarkEpisodeStateChanged();
        if (notify) notify(result);
        if (result == load_result::loaded) {
            PlaySystemVoice("post_load", nullptr);
            if (notice > 0)
                OpenMessageBox(member, saveload_text(text::loaded), caption_or_empty(text::information_caption),
                               shell::mb::ok, nullptr);
            return;
        }
        PlaySystemSound(u"se003");
        // A slot refused before the game was touched leaves it going on. Once
        // the reset has run, what is left of the game cannot go on:
        // dismissing the notice restarts the scenario from its restart entry.
        messagebox_t::completion_t restart;
        if (result == load_result::restore_failed)
            restart = [](std::int32_t) { post_to_main_window(win::wm::command, restart_script_command, 0); };
        OpenMessageBox(member, saveload_text(text::load_failed), caption_or_empty(text::warning_caption), shell::mb::ok,
                       std::move(restart));
    }
};

// The message's lines, without their leading blanks, each cut at blanks to
// at most the given length (a longer word on its own), CR LF between them.
std::u16string wrapped_lines(std::u16string_view text, std::size_t length) {
    std::u16string out;
    auto add_line = [&](std::u16string_view line) {
        if (line.empty()) return;
        if (!out.empty()) out += u"\r\n";
        out += line;
    };
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(u"\r\n", at), text.size());
        std::u16string_view line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty()) {
            const std::size_t start = line.find_first_not_of(u' ');
            if (start == std::u16string_view::npos) break;
            line.remove_prefix(start);
            std::size_t cut = line.size();
            if (cut > length) {
                const std::size_t blank = line.rfind(u' ', length);
                cut = blank == std::u16string_view::npos || blank == 0 ? length : blank;
            }
            add_line(line.substr(0, cut));
            line.remove_prefix(cut);
        }
    }
    return out;
}

}  // namespace

void ShowScriptFailure(const ScriptFailure& failure) {
    std::u16string text = script_failure_heading;
    std::u16string where = failure.script_name.empty() ? u"(no script)" : failure.script_name;
    if (failure.line > 0) where += u", line " + platform::text::utf8_to_utf16(std::to_string(failure.line));
    text += u"\r\n" + where + u":\r\n";
    const std::u16string message =
        failure.message.empty() ? u"unknown error" : platform::text::utf8_to_utf16(failure.message);
    text += wrapped_lines(message, script_failure_line_length);
    text += u"\r\n";
    text += script_failure_ending;
    PlaySystemSound(u"se003");
    OpenMessageBox(IsSystemMenuEpisodeOpen(), text.c_str(), caption_or_empty(text::error_caption), shell::mb::ok,
                   [](std::int32_t) { post_to_main_window(win::wm::command, restart_script_command, 0); });
}

bool PlaySystemVoice(const char* key, const char16_t* fallback) {
    bool handled = false;
    ScriptHost* host = GetScriptHost();
    lua_State* L = host ? host->state : nullptr;
    if (L && key) {
        ScriptStackKeeper keeper(L);
        ScriptPrecisionGuard precision;
        const int top = lua_gettop(L);
        int handler = 0;
        if (host->message_handler) {
            lua_pushcfunction(L, host->message_handler);
            handler = lua_gettop(L);
        }
        lua_getglobal(L, "system_voice");
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, key);
            if (lua_isfunction(L, -1)) {
                const int status = lua_pcall(L, 0, LUA_MULTRET, handler);
                if (status == 0) {
                    // Deliberately the slot at (new top - old top) from the
                    // bottom: from the empty stack the actions run on, the
                    // last result, or the table for a hook that returns
                    // nothing, which so counts as handled.
                    handled = lua_toboolean(L, lua_gettop(L) - top) != 0;
                } else {
                    ReportScriptError(L, status, u"system_voice");
                }
            }
        }
    }
    if (!handled && fallback) PlaySystemSound(fallback);
    return handled;
}

void SaveAndNotify(std::int32_t slot, std::int32_t command, bool member, std::int32_t ask, std::int32_t notice,
                   saveload_notify_t notify) {
    save_process_t process{slot, command, member, notice, std::move(notify)};
    if (ask >= 0 && slot < user_slot_count && slot_used(slot)) {
        PlaySystemVoice("pre_save", nullptr);
        PlaySystemSound(u"se001");
        const std::u16string question =
            orvik::UI::format_ui_text(UiText::saveload_texts, text::overwrite_question, overwrite_question_capacity,
                                      CurrentSaveImage().header.title(), slot + 1, slot_title(slot));
        OpenMessageBox(member, question.c_str(), product_caption(), question_flags, std::move(process));
        return;
    }
    PlaySystemVoice("pre_save_no_ask", nullptr);
    process(answer_yes);
}

void LoadAndNotify(std::int32_t slot, std::int32_t command, bool member, std::int32_t ask, std::int32_t notice,
                   saveload_notify_t notify, const load_and_notify_t& options) {
    load_process_t process{options.no_question_for_automatic, slot, command, member, notice, std::move(notify)};
    const bool ask_first =
        ask >= 0 && (slot < user_slot_count || (IsAutoSlot(slot) && !options.no_question_for_automatic));
    if (ask_first) {
        PlaySystemVoice("pre_load", nullptr);
        PlaySystemSound(u"se001");
        const std::u16string question = orvik::UI::format_ui_text(UiText::saveload_texts, text::load_question,
                                                                  load_question_capacity, slot + 1, slot_title(slot));
        OpenMessageBox(member, question.c_str(), product_caption(), question_flags, std::move(process));
        return;
    }
    PlaySystemVoice("pre_load_no_ask", nullptr);
    process(answer_yes);
}

bool ExecuteSlotCommand(std::int32_t command, std::int32_t ask, std::int32_t notice) {
    if (const std::int32_t slot = SlotOfSaveCommand(command); slot >= 0) {
        SaveAndNotify(slot, command, false, ask, notice, nullptr);
        return false;
    }
    if (const std::int32_t slot = SlotOfLoadCommand(command); slot >= 0) {
        LoadAndNotify(slot, command, false, ask, notice, nullptr, load_and_notify_t{});
        return true;
    }
    PlaySystemSound(u"se003");
    return false;
}

bool RequestReturnToTitle() {
    PlaySystemVoice("pre_restart", nullptr);
    PlaySystemSound(u"se001");
    OpenMessageBox(IsSystemMenuEpisodeOpen(), system_text(text::return_to_title_question), product_caption(),
                   shell::mb::yesno, [](std::int32_t answer) {
                       // No: the box has played "se002".
                       if (answer != answer_yes) return;
                       MarkEpisodeStateChanged();
                       adv::ExecRestartScript();
                       PlaySystemVoice("post_restart", u"se001");
                   });
    return true;
}

void SetVoiceLengthSource(std::function<double()> source) { voice_length_source() = std::move(source); }

void RequestQuit() {
    if (IsQuitBoxOpen()) return;
    PlaySystemVoice("pre_quit", u"se001");
    // A second request while the box is open does nothing; the window
    // manager's close requests do not even reach the shell.
    auto close_greyed = std::make_shared<close_greyed_t>();
    OpenMessageBox(
        IsSystemMenuEpisodeOpen(), system_text(text::quit_question), product_caption(), shell::mb::yesno,
        [close_greyed = std::move(close_greyed)](std::int32_t answer) {
            close_greyed->release();
            if (answer != answer_yes) return;
            shell::shell_state_t& s = shell::Shell();
            if (PlaySystemVoice("post_quit", u"se001")) {
                const double seconds = remaining_voice_length();
                // The window goes at once while the voice ends.
                if (s.window_mode && s.main_window) vanish_main_window(*s.main_window);
                const auto milliseconds =
                    seconds > 0.0 ? static_cast<win::wparam_t>(seconds * milliseconds_per_second) : 0;
                post_to_main_window(shell::user_message::wait, milliseconds, wait_while_focused);
            }
            MarkEpisodeStateChanged();
            post_to_main_window(shell::user_message::quit_now, 0, 0);
        },
        true);
}

}  // namespace menus

/*
 * Handles the main window's messages in two phases. MainWndProc offers a message to the cover
 * while the disguise is active, then does its own part for activation, size, cursor and system
 * commands. What it does not finish goes to phase_two, which asks the popup menus and the top
 * process before it acts on close, keys, menus, commands and posted requests. The handlers share
 * the state behind Shell(), above all pause, closing, quitting and active. Work that must wait
 * until the current message is done is posted back to the window, and commands that need a new
 * frame wait in a list.
 */
#include "app/window_proc.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/d3d_application.h"
#include "app/frame_tick.h"
#include "app/log_lines.h"
#include "app/main_window.h"
#include "app/modal_dialog.h"
#include "app/neighbour_services.h"
#include "app/platform_utilities.h"
#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/text_input_dialog.h"
#include "files/file_lookup.h"
#include "files/file_names.h"
#include "files/product_identity.h"
#include "files/ui_resources.h"
#include "files/ui_text_document.h"
#include "olib/process.h"
#include "olib/shell_services.h"
#include "platform/clock.h"
#include "platform/input.h"
#include "platform/path.h"
#include "platform/text.h"

namespace shell {

namespace win = platform::window;
namespace wm = win::wm;
namespace vk = platform::input::vk;
using win::lparam_t;
using win::lresult_t;
using win::window_t;
using win::wparam_t;

namespace {

constexpr std::uint32_t imn_openstatuswindow = 0x0002, imn_setopenstatus = 0x0008;
// The scripts' system flag that locks the system menu.
constexpr int system_menu_locked_flag = 7;

// Called after dialogs, menu loops and changes of activation, so that the input side learns the
// present pause flag.
void update_input() { DIApplication.Update(Shell().pause != 0); }

void play(std::u16string_view name) { SoundService->play_effect(name); }

// Modal dialogs over the game run in dialog-box mode.
template <typename F>
auto in_dialog_box_mode(F&& run) {
    // The result is held while the mode is switched back, so run has to return a value; a callable
    // that returns void does not compile here.
    DialogService->enable_dialog_box(true);
    auto result = run();
    DialogService->enable_dialog_box(false);
    return result;
}

// Checked before the reacquire timer is started.
bool input_exists() { return InputService->exists(); }

// The window menu in window mode, the popup menu in fullscreen.
platform::menu_t* active_menu() {
    // The pointer is borrowed, the state keeps the ownership. It can be null, in fullscreen for
    // instance while the popup has not been built, so callers test it.
    shell_state_t& s = Shell();
    return (s.window_mode ? s.window_menu : s.popup_menu).get();
}

platform::menu_t* file_menu() {
    platform::menu_t* menu = active_menu();
    if (!menu) return nullptr;
    // The popup holds the whole window menu as its "Menu" submenu.
    if (!Shell().window_mode) menu = menu->sub_menu(0);
    // The File menu is the first submenu: one step down from the window menu, two steps down from
    // the fullscreen popup.
    return menu ? menu->sub_menu(0) : nullptr;
}

void quit_now(window_t& window) {
    shell_state_t& s = Shell();
    // Both flags are set before the window is touched, since showing, hiding and destroying it can
    // send messages whose handlers read them; OnActivation, for one, returns at once in fullscreen
    // while closing is set.
    s.closing = 1;
    s.quitting = 1;
    if (s.letterbox_ready && s.window_mode) {
        // A minimised or hidden window is brought back first, so that SaveWindowRect finds it at
        // its normal place.
        if (window.is_minimized()) window.show(win::sw::restore);
        if (!window.is_visible()) window.show(win::sw::showna);
        SaveWindowRect();
    }
    window.show(win::sw::hide);
    window.destroy();
}

// In fullscreen the user is asked before a document opens a window of its
// own; true when it may go on (after the switch to window mode).
bool leave_fullscreen_for_document(window_t& window) {
    if (Shell().window_mode) return true;
    // The second button is the default, so an Enter pressed without thought answers No and the
    // game stays in fullscreen.
    const std::intptr_t answer =
        ShowMessageBox(&window, UiTextOrEmpty(111), GetUiText236(), mb::yesno | mb::iconexclamation | mb::defbutton2);
    if (answer != dialog_result::yes) return false;
    SetScreenMode(0);
    return true;
}

void open_image_folder() {
    const char16_t* name = CreateUserFileName(UserFileNames, 0, u"ss");
    if (!name || !*name) return;
    const platform::path::resolved_t folder = platform::path::resolve_absolute(name);
    if (folder.path.empty()) return;
    // A folder that exists already is no error for create_directories; ec is set when the folder
    // cannot be made, and then nothing is opened.
    std::error_code ec;
    std::filesystem::create_directories(folder.path, ec);
    if (ec) return;
    char16_t url[4096];
    const std::u16string game_path = platform::path::to_game(folder.path);
    // A result of 0 or less means there is no usable URL in the buffer.
    if (PathToFileUrl(url, std::size(url), game_path.c_str(), -1, true) > 0)
        win::open_url(platform::text::utf16_to_utf8(url));
}

void write_capture_format(std::uint32_t format) {
    // The setting in memory and the stored one change together. The formats are 0 for BMP, 1 for
    // JPEG and 3 for PNG, and PNG is what is passed as the default.
    ProcessSettings().CaptureFormat = format;
    RegWriteDwordUnlessDefault(section_main, u"CaptureFormat", format, 3);
}

void save_screenshot(window_t& window, bool upload) {
    play(u"se005");
    const std::optional<std::u16string> path = CaptureService->save_screenshot();
    // on_init_menu_popup enables the upload item by the same network setting and system flag. They
    // are tested again because a command can reach the window without that menu having been
    // opened. The picture itself has been saved by now either way.
    if (!upload || !path || ProcessSettings().ConnectNetwork == 0 || !SystemFlag(13)) return;
    // The dialog gets a bare pointer into this string, which therefore has to live until the modal
    // run returns.
    const std::string narrow = platform::text::utf16_to_utf8(*path);
    in_dialog_box_mode([&] { return RunModalDialog(142, &window, reinterpret_cast<std::intptr_t>(narrow.c_str())); });
}

// A command that waits for the next frame waits once, however often it
// comes meanwhile.
void wait_for_frame(wparam_t wparam, lparam_t lparam) {
    auto& waiting = Shell().commands_waiting_for_frame;
    const std::uint32_t id = win::low_word(wparam);
    // Commands are compared by the low word alone, so the first one's notification code and lparam
    // are kept and later ones with the same id are dropped.
    if (std::none_of(waiting.begin(), waiting.end(), [&](const auto& c) { return win::low_word(c.first) == id; }))
        waiting.emplace_back(wparam, lparam);
}

// The high word of a slot command says what to do with the slot: -1 saves, 1 loads, and 0 stands
// for any other code. The quick commands pass the same -1 and 1 directly.
std::int32_t slot_mode(wparam_t wparam) {
    const std::uint32_t code = win::high_word(wparam);
    return code == command::slot_notification_save ? -1 : code == command::slot_notification_load ? 1 : 0;
}

lresult_t window_proc_on_command(window_t& window, std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    shell_state_t& s = Shell();
    const std::uint32_t id = win::low_word(wparam);
    // Read once for the whole command. Cases that the disguise forbids hand the message to the
    // default procedure through def.
    const bool disguised = DisguiseActive();
    auto def = [&] { return win::def_window_proc(window, message, wparam, lparam); };

    if ((id >= command::load_slot_first && id <= command::load_slot_last) ||
        (id >= command::save_slot_first && id <= command::save_slot_last)) {
        SystemMenuService->run_slot_command(id, slot_mode(wparam), 0);
        return 0;
    }
    // 41051 is the first page's command under another id (no menu item).
    if ((id >= command::settings_page_first && id <= command::settings_page_last) ||
        id == command::settings_first_page) {
        if (disguised) return def();
        // The second id is mapped to the first page's own, so show_settings sees a single id for
        // that page.
        DialogService->show_settings(id == command::settings_first_page ? command::settings_page_first : id);
        update_input();
        return 0;
    }
    switch (id) {
        case command::quick_load:
            if (disguised) return def();
            // The mode is given outright, and the last argument of -1 sets a quick slot apart from
            // the ordinary slots, which pass 0.
            SystemMenuService->run_slot_command(command::load_slot_first, 1, -1);
            return 0;
        case command::quick_save:
            if (disguised) return def();
            SystemMenuService->run_slot_command(command::save_slot_first, -1, -1);
            return 0;
        case command::return_to_title:
            if (disguised) return def();
            SystemMenuService->return_to_title();
            return 0;
        case command::exit:
            // The close message is sent, so its handling is over when send returns. That handling
            // clears closing again unless quit_now has destroyed the window.
            s.closing = 1;
            window.send(wm::close, 0, 0);
            return 0;
        case command::switch_screen_mode:
            if (disguised) return def();
            // Has to come before the switch, which changes the window's rectangle.
            SaveWindowRect();
            ToggleScreenMode();
            return def();
        case command::save_screenshot:
            save_screenshot(window, false);
            return 0;
        case command::upload_screenshot:
            save_screenshot(window, true);
            return 0;
        case command::format_jpeg:
            write_capture_format(1);
            return 0;
        case command::format_png:
            write_capture_format(3);
            return 0;
        case command::format_bmp:
            write_capture_format(0);
            return 0;
        case command::open_image_folder:
            // The disguise is tested first, so under it the user is not asked about leaving
            // fullscreen. The question itself may already have switched to window mode when this
            // goes on.
            if (disguised || !leave_fullscreen_for_document(window)) return def();
            open_image_folder();
            return 0;
        case command::frame_overlay:
            if (disguised) return def();
            CaptureService->toggle_overlay();
            return def();
        case command::fast_forward:
            if (disguised) return def();
            ScenarioService->toggle_fast_forward();
            return 0;
        case command::auto_advance:
            if (disguised) return def();
            ScenarioService->toggle_auto_advance();
            return 0;
        case command::re_reading:
            if (disguised) return def();
            (void)ScenarioService->toggle_backlog();
            return 0;
        case command::system_menu:
            if (disguised) return def();
            // The toggle's own answer decides the sound: F6 that closes the
            // menu is accepted as well as F6 that opens it.
            if (!SystemFlag(system_menu_locked_flag))
                play(SystemMenuService->toggle_system_menu() ? u"se001" : u"se003");
            return 0;
        case command::support_mail:
            if (disguised || !leave_fullscreen_for_document(window)) return def();
            DialogService->send_support_mail();
            return def();
        case command::disguise:
        case command::restore_disguise:
            // The cover can be put on at any time, but it comes off only when the cover service
            // agrees.
            if (!disguised || CoverService->can_close()) {
                CoverService->toggle();
                // Asked anew, because disguised still holds the state from before the toggle. The
                // game resumes only if the cover is now gone.
                if (!DisguiseActive()) {
                    s.pause = 0;
                    CloseIme();
                }
            }
            update_input();
            return 0;
        case command::about:
            if (disguised) return def();
            in_dialog_box_mode([&] { return RunModalDialog(128, &window, 0); });
            update_input();
            return 0;
        case command::restart_script:
            ScenarioService->exec_restart_script();
            return 0;
        case command::open_popup:
            // The popup is missing until BuildPopupMenu has succeeded; the message then just gets
            // its default handling.
            if (s.popup_menu) {
                play(u"se001");
                const win::point_t at = window.cursor_pos();
                const std::uint32_t chosen =
                    in_dialog_box_mode([&] { return TrackPopupMenu(*s.popup_menu, &window, at); });
                // The menu returns the chosen id, 0 for no choice, and the command is sent from
                // here. Dialog-box mode has ended by then, so a command that opens a dialog enters
                // the mode on its own.
                if (chosen != 0) window.send(wm::command, win::make_wparam(chosen, 0), 0);
            }
            return def();
        case command::popup_back:
            play(u"se002");
            return def();
        case command::settings:
            if (disguised) return def();
            // The Enter that chose Settings must not act in the dialog: while
            // it is held the command waits for the next frame, whose poll
            // reads the keys again.
            if (DIApplication.keys[vk::return_] & 0x80) {
                wait_for_frame(wparam, lparam);
                return 0;
            }
            // Key messages still in the queue were typed before the dialog existed and would
            // otherwise reach it.
            win::remove_messages(&window, wm::keyfirst, wm::keylast);
            DialogService->show_settings(id);
            update_input();
            return 0;
        default: {
            if (disguised) return def();
            lresult_t result = 0;
            // Ids without a case of their own are offered as documents first, with result filled
            // in when one takes the command. The rest go to the system menu as slot commands.
            if (OpenCommandDocument(window, message, wparam, lparam, result)) return result;
            SystemMenuService->run_slot_command(id, slot_mode(wparam), 0);
            return 0;
        }
    }
}

// Turns "greyed" into the menu's "enabled" and puts up with a missing menu.
void set_item_greyed(platform::menu_t* menu, std::uint32_t item, bool by_position, bool greyed) {
    if (menu) menu->enable(item, by_position, !greyed);
}

void on_init_menu_popup(wparam_t wparam) {
    shell_state_t& s = Shell();
    // The whole active menu is brought up to date whenever one of its popups is about to open,
    // while opened is just the popup that will appear.
    platform::menu_t* menu = active_menu();
    auto* opened = reinterpret_cast<platform::menu_t*>(wparam);
    if (!menu) return;
    const std::u16string mode_text =
        s.window_mode ? AddMnemonic(UiTextOrEmpty(123), u'F') : AddMnemonic(UiTextOrEmpty(122), u'W');
    menu->set_item_text(command::switch_screen_mode, false, mode_text + u"\tAlt+Enter");
    // The values are those write_capture_format stores; a setting other than 1, 3 or 0 leaves all
    // three items unchecked.
    const std::uint32_t capture = ProcessSettings().CaptureFormat;
    menu->check(command::fast_forward, false, ScenarioService->fast_forward_running());
    menu->check(command::auto_advance, false, ScenarioService->auto_advance_running());
    menu->check(command::disguise, false, DisguiseActive());
    menu->check(command::format_jpeg, false, capture == 1);
    menu->check(command::format_png, false, capture == 3);
    menu->check(command::format_bmp, false, capture == 0);
    menu->remove(command::delete_on_open, false);

    if (DisguiseActive()) {
        // Everything in the opened popup is greyed by position, then the three commands that the
        // disguise allows are enabled by id. The other way round they would be greyed again.
        if (opened)
            for (std::size_t i = 0; i < opened->size(); ++i) opened->enable(static_cast<std::uint32_t>(i), true, false);
        for (const std::uint32_t id : {command::exit, command::disguise, command::restore_disguise})
            menu->enable(id, false, true);
        return;
    }
    // Undoes the greying of an earlier opening, under the disguise for example. It must come
    // before the tests below, which grey single items again.
    if (opened)
        for (std::size_t i = 0; i < opened->size(); ++i) opened->enable(static_cast<std::uint32_t>(i), true, true);
    const bool busy = SystemMenuService->message_box_open();
    const bool save_load_open = SystemMenuService->save_load_menu_open();
    // The entries are addressed by position and 2, 5 and 7 are passed over, so an entry added to
    // or taken from the File menu means new numbers here.
    if (platform::menu_t* file = file_menu()) {
        const bool load_greyed = !SystemFlag(0) || save_load_open || busy;
        const bool save_greyed = !SystemFlag(1) || save_load_open || busy;
        set_item_greyed(file, 0, true, load_greyed);
        set_item_greyed(file, 1, true, save_greyed);
        // Needs all that loading needs and an existing quick save besides.
        set_item_greyed(file, 3, true, load_greyed || !ScriptHostService->quick_save_exists());
        set_item_greyed(file, 4, true, save_greyed);
        set_item_greyed(file, 6, true, !SystemFlag(2) || busy);
        set_item_greyed(file, 8, true, SystemMenuService->quit_refused());
    }
    const bool script_on_top = CProcess::IsTopNamed("Script");
    set_item_greyed(menu, command::re_reading, false, !ScenarioService->can_open_backlog() || busy);
    set_item_greyed(menu, command::system_menu, false, !SystemMenuService->system_menu_available() || busy);
    set_item_greyed(menu, command::settings, false, busy);
    // True when the script is the top process and no system menu, save or load menu, backlog or
    // popup menu lies over it.
    const bool quiet = script_on_top && !SystemMenuService->system_menu_open() && !save_load_open &&
                       !SystemFlag(8) && !ScenarioService->backlog_shown() &&
                       PopupMenuService->all_hidden();
    // A mode that is running can be switched off whatever is on the screen; quiet is needed only
    // to start it. With auto-advance running and the backlog shown, quiet is false and the item
    // stays enabled.
    menu->enable(command::auto_advance, false, ScenarioService->auto_advance_running() || quiet);
    menu->enable(command::fast_forward, false,
                 ScenarioService->fast_forward_running() ||
                     (quiet && !ScenarioService->fast_forward_blocked()));
    set_item_greyed(menu, command::disguise, false, !CoverService->available());
    // Taken out of the menu altogether, not just greyed.
    if (!SystemFlag(27)) menu->remove(command::reload, false);
    ScriptHostService->refresh_save_slots();
    menu->enable(command::upload_screenshot, false, ProcessSettings().ConnectNetwork != 0 && SystemFlag(13));
}

void on_mouse_move(window_t& window, wparam_t wparam, lparam_t lparam) {
    shell_state_t& s = Shell();
    // With a picture of its own the cursor replaces the system's, which is hidden on every move
    // over the client area. on_mouse_move shares this with the ncmousemove case, which brings the
    // system cursor back.
    if (CursorService->custom_picture()) {
        window.show_system_cursor(false);
        if (CursorService->hardware_usable()) {
            CursorService->show_hardware(true, true);
            CursorService->move_hardware(win::point_x(lparam), win::point_y(lparam));
        }
    }
    // In fullscreen the pointer opens the menu by touching the top edge: y = 0 opens it, y = 1
    // does not.
    if (s.window_mode || win::point_y(lparam) > 0) return;
    // A drag that reaches the top edge with the left or right button held must not open the menu.
    if (wparam & (win::mk::lbutton | win::mk::rbutton)) return;
    if (DisguiseActive() && ProcessSettings().FullScreenDisguiseType != 1) return;
    // Costs little on repeated moves, since it returns at once when the popup exists.
    BuildPopupMenu();
    // Posted, because the menu runs a loop of its own and the mouse message should be finished
    // before that starts.
    win::post_message(&window, wm::command, command::open_popup, 0);
}

// Phase 2: the popup menus and the top process first, then the window's own handling.
lresult_t phase_two(window_t& window, std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    shell_state_t& s = Shell();
    // An answer of 0 from the popup menus or from the top process ends the message, so the cases
    // below do not see it.
    if (PopupMenuService->message(window, message, wparam, lparam) != 0) return 0;
    if (CProcess* top = CProcess::Top(); top && top->WndProc(&window, message, wparam, lparam) == 0) return 0;
    const bool disguised = DisguiseActive();
    switch (message) {
        case wm::destroy:
            s.quitting = 1;
            s.popup_menu.reset();
            // Puts the quit message in the queue, which is how the message loop learns that it
            // should end.
            win::post_quit_message(0);
            return win::def_window_proc(window, message, wparam, lparam);
        case wm::paint:
            if (s.loop_running) DrawFrameNow(false);
            return 0;
        case wm::close: {
            // 1 refuses the close, 2 takes the usual way through the system menu, and any other
            // answer quits at once. Without the disguise it stays 2.
            int query = 2;
            if (disguised) query = CoverService->close_query();
            if (query == 1) {
                s.closing = 0;
                return 0;
            }
            if (query != 2) {
                quit_now(window);
                return 0;
            }
            // The user may have to answer a question about quitting, so the window has to be on
            // the screen first.
            if (window.is_minimized()) window.show(win::sw::restore);
            if (!window.is_visible()) window.show(win::sw::showna);
            SystemMenuService->request_quit(window);
            // Quitting has only been requested here. quit_now sets the flag again when the window
            // really goes.
            s.closing = 0;
            return 0;
        }
        case wm::keydown:
            if (wparam == vk::pause && !disguised) {
                // space_resumed tells how a pause ended: 0 when the Pause key was used, 1 when
                // Space was. Space without a pause is an ordinary key.
                s.space_resumed = 0;
                s.pause = s.pause ? 0 : 1;
                return 0;
            }
            if (wparam == vk::space && s.pause && !disguised) {
                s.space_resumed = 1;
                s.pause = 0;
                return 0;
            }
            return win::def_window_proc(window, message, wparam, lparam);
        case wm::keyup:
            if (wparam == vk::snapshot && (win::held_modifiers() & win::modifier::shift)) {
                LogWriteBlankLine();
                ScenarioService->dump_save_header();
                return 0;
            }
            return win::def_window_proc(window, message, wparam, lparam);
        case wm::char_: {
            // At the limit the oldest character goes before the new one is added, so the buffer
            // keeps the latest ones.
            if (s.typed_characters.size() >= typed_character_limit) s.typed_characters.erase(0, 1);
            // The buffer is matched against typed words; other characters keep their place.
            s.typed_characters.push_back(wparam < 0x80 ? static_cast<char>(wparam) : '?');
            return 0;
        }
        case wm::command:
            return window_proc_on_command(window, message, wparam, lparam);
        case wm::initmenupopup:
            on_init_menu_popup(wparam);
            return 0;
        case wm::entermenuloop:
            // The game stands still while a menu is open, and the input devices are released for
            // as long.
            s.pause = 1;
            InputService->set_acquire(7u, false);
            return 0;
        case wm::exitmenuloop:
            // Under the disguise the game stays paused, so the end of the menu loop must not
            // resume it.
            if (!disguised) s.pause = 0;
            update_input();
            return 0;
        case user_message::quit_now:
            quit_now(window);
            return 0;
        case user_message::wait:
            // With lparam 0 the whole time is slept in one piece. Otherwise it is cut into slices
            // of 80 ms, rounded up, and the wait ends early once the window loses the focus: 200
            // gives (200 + 79) / 80 = 3 slices, 240 ms at most by count.
            if (lparam == 0) {
                platform::clock::sleep_ms(static_cast<std::uint32_t>(wparam));
            } else {
                for (wparam_t n = (wparam + 79) / 80; n > 0 && window.has_focus(); --n) platform::clock::sleep_ms(80);
            }
            return 0;
        case user_message::message_box: {
            // The record is only borrowed, so its sender has to keep it and its texts valid until
            // the box has been answered.
            const auto* record = reinterpret_cast<const message_box_record_t*>(lparam);
            if (!record) return 0;
            const std::intptr_t result = in_dialog_box_mode(
                [&] { return ShowMessageBox(record->owner, record->text, record->caption, record->type); });
            // Quitting is posted so that this message returns before the window is destroyed.
            if (result == record->quit_result) win::post_message(&window, user_message::quit_now, 0, 0);
            return 0;
        }
        case user_message::screen_mode_failed: {
            const std::intptr_t result = in_dialog_box_mode([&] { return RunModalDialog(130, &window, lparam); });
            // Result 7 ends the program; with any other the game goes on.
            if (result == 7) win::post_message(&window, user_message::quit_now, 0, 0);
            return 0;
        }
        case user_message::text_input: {
            // The dialog's own result is not used: the answer lies in the request, which lparam
            // points to and which also becomes the creation argument.
            HandleTextInputMessage(reinterpret_cast<INPUTTEXTINFO*>(lparam), [&] {
                return in_dialog_box_mode(
                    [&] { return RunModalDialog(text_input_dialog, &window, lparam, InputTextDialogProc); });
            });
            return 0;
        }
        case user_message::account_login:
            // A null lparam carries nothing to log in with and is ignored.
            if (lparam) OnlineService->show_login(window, reinterpret_cast<void*>(lparam));
            return 0;
        case user_message::settings_changed:
            // Screens that show a setting follow what the dialog changed.
            DeferredCallService->run_deferred_calls();
            return 0;
        default:
            return win::def_window_proc(window, message, wparam, lparam);
    }
}

// A fullscreen device has no screen while its window is minimised: it is
// lost, and can be reset once the window is back (the frame tick resets it).
void follow_fullscreen_screen(bool minimized) {
    platform::gpu::device_t* device = GetD3DDevice();
    // In window mode minimising costs the device nothing, so it is left alone.
    if (!device || Shell().window_mode) return;
    using loss_t = platform::gpu::device_t::loss_t;
    // On the way back only a device that is really lost becomes ready for a reset. A size message
    // without a loss before it leaves a working device as it is.
    if (minimized) device->simulate_loss(loss_t::lost);
    else if (device->test_cooperative_level() == platform::gpu::device_lost) device->simulate_loss(loss_t::ready_for_reset);
}

// Timer callback that repeats until the window is active, then takes the input devices back and
// removes its own timer.
void reacquire_when_active(std::uint32_t id, void*) {
    if (!Shell().active) return;
    InputService->set_acquire(7u, true);
    update_input();
    KillCallbackTimer(id);
}

}  // namespace

void BuildPopupMenu() {
    shell_state_t& s = Shell();
    // Built once and kept until the window is destroyed.
    if (s.popup_menu) return;
    std::shared_ptr<platform::menu_t> copy = ui_resources::LoadMenuResource(ui_resources::main_window_menu);
    // popup_menu stays empty, so open_popup shows nothing and the next call tries again.
    if (!copy) return;
    UiText::ApplyMenuTexts(copy.get(), "151");
    RebuildWebLinkMenu(*copy);
    copy->append_separator();
    const std::u16string back = UiTextOrEmpty(226) + u"(&R)";
    copy->append_command(back, command::popup_back);
    auto popup = std::make_shared<platform::menu_t>();
    // The loaded menu must be the popup's first entry, because file_menu looks for it at position
    // 0. copy is empty after the move.
    popup->append_popup(u"Menu", std::move(copy));
    // Stored last, so the state does not hold a half-built menu.
    s.popup_menu = std::move(popup);
}

// Settles what follows from the window gaining or losing activation, in this order: its visibility
// in fullscreen, the active flag, the pause, and then sound and input, which depend on both.
void OnActivation(window_t& window, bool becoming_active) {
    shell_state_t& s = Shell();
    if (!GetD3DApplication()) return;
    if (!s.window_mode) {
        // A fullscreen window on its way out must not be shown or minimised again.
        if (s.closing) return;
        if (becoming_active) {
            if (window.is_minimized()) window.show(win::sw::show);
        } else {
            // An inactive fullscreen window is minimised unless the cover service chooses another
            // way to show it.
            window.show(CoverService->inactive_show(static_cast<int>(win::sw::showminimized)));
        }
    }
    // In window mode with PauseInactive at 0 the game plays on in the background, as long as the
    // window is not minimised.
    const bool stays_active =
        becoming_active || (s.window_mode && PauseInactive == 0 && !window.is_minimized());
    if (stays_active) {
        s.active = 1;
        // Ends up as 1 only while the game runs on without being the active window.
        RegWriteDword(section_main, u"SafetyPause", becoming_active ? 0 : 1);
    } else {
        s.active = 0;
        RegWriteDword(section_main, u"SafetyPause", 0);
    }
    // Staying active under the disguise leaves the pause flag as it was.
    if (!stays_active) s.pause = 1;
    else if (!DisguiseActive()) s.pause = 0;
    // Read back from the state, not from stays_active: under the disguise the window can be active
    // and the game still paused, and then the sounds must stay silent.
    const bool paused = s.pause != 0;
    SoundService->set_music_paused(paused);
    ScenarioService->set_looping_sounds(!paused);
    if (paused) ScenarioService->stop_all_voices();
    InputService->set_acquire(7u, stays_active);
    if (becoming_active) update_input();
}

void PostCommandsWaitingForFrame() {
    shell_state_t& s = Shell();
    // The list is emptied before anything is posted, so a command that has to wait again enters a
    // new list for the next frame. Without a main window the commands taken out are dropped.
    const auto waiting = std::exchange(s.commands_waiting_for_frame, {});
    if (!s.main_window) return;
    for (const auto& [wparam, lparam] : waiting) win::post_message(s.main_window, wm::command, wparam, lparam);
}

lresult_t MainWndProc(window_t& window, std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    shell_state_t& s = Shell();
    // The cover comes before everything else while it is up, and its 0 means that the message is
    // dealt with.
    if (DisguiseActive() && CoverService->message(window, message, wparam, lparam) == 0)
        return 0;
    // Raw input never arrives as a message here: the input devices read
    // SDL's events before they become messages.
    switch (message) {
        case wm::create:
            s.closing = 0;
            window.set_title(UiText::product_info());
            // Posted, so that it is handled only after the creation has finished.
            win::post_message(&window, user_message::created, 0, 0);
            break;
        case wm::destroy:
            s.closing = 1;
            break;
        case wm::size:
            follow_fullscreen_screen(wparam == win::size_kind::minimized);
            // A minimised window has no client area worth keeping, so the last real size stays.
            if (wparam != win::size_kind::minimized) ClientDrawRect = {0, 0, win::point_x(lparam), win::point_y(lparam)};
            if (wparam == win::size_kind::restored) {
                // Activation is sent and so takes effect at once, while the fit is posted and runs
                // after this size message.
                window.send(user_message::activation, 1, 0);
                win::post_message(&window, user_message::fit_window, 2, 0);
            } else if (wparam == win::size_kind::minimized) {
                window.send(user_message::activation, 0, 0);
            }
            break;
        case wm::activate:
            // Remembers that a mouse click activated the window. The button message that follows
            // clears the mark and is swallowed, so the click does not act in the game.
            if (win::low_word(wparam) == win::wa::clickactive) s.click_activation = 1;
            if (win::low_word(wparam) != win::wa::inactive && !DisguiseActive()) CloseIme();
            break;
        case wm::activateapp:
            window.send(user_message::activation, wparam, 0);
            break;
        case wm::getminmaxinfo:
            if (auto* info = reinterpret_cast<win::min_max_info_t*>(lparam)) {
                // Lifts the system's limit, so the window may become larger than the screen.
                info->max_size = {0x7FFFFFFF, 0x7FFFFFFF};
                info->max_track_size = {0x7FFFFFFF, 0x7FFFFFFF};
            }
            return 0;
        case wm::ncmousemove:
            // Over the frame and title bar the system's cursor takes over from the game's own.
            if (CursorService->hardware_usable()) {
                CursorService->show_hardware(false, true);
                window.show_system_cursor(true);
            }
            return 0;
        case wm::syscommand: {
            // The system uses the lowest four bits of wparam for itself, so they are masked off
            // before the comparison.
            const std::uint32_t command_id = static_cast<std::uint32_t>(wparam & 0xFFF0);
            // The screen saver and the monitor's power saving are held off while the game runs.
            if (command_id == win::sc::screensave || command_id == win::sc::monitorpower) return 0;
            // A visible fullscreen window accepts just close and the mouse menu; moving, sizing
            // and the like are dropped.
            if (!s.window_mode && window.is_visible() && !window.is_minimized() && command_id != win::sc::close &&
                command_id != win::sc::mousemenu)
                return 0;
            break;
        }
        case wm::mousemove:
            on_mouse_move(window, wparam, lparam);
            break;
        case wm::lbuttondown:
        case wm::rbuttondown:
        case wm::mbuttondown:
            if (s.click_activation) {
                s.click_activation = 0;
                update_input();
                return 0;
            }
            break;
        case wm::entersizemove:
            s.pause = 1;
            break;
        case wm::exitsizemove:
            // As with menus, the end of moving or sizing resumes the game only without the
            // disguise.
            if (!DisguiseActive()) s.pause = 0;
            break;
        case wm::ime_notify:
            if (wparam == imn_openstatuswindow || wparam == imn_setopenstatus)
                win::post_message(&window, user_message::close_ime, 0, 0);
            break;
        case wm::dpichanged:
            // The high word carries the new DPI; the other calls here pass 0.
            FitWindowToMonitor(win::high_word(wparam));
            return 1;
        case user_message::quit_now:
            // Only marks the window as closing; phase_two then does the quitting.
            s.closing = 1;
            break;
        case user_message::fit_window:
            // Several of these can pile up during a resize. As long as another one waits this one
            // does nothing, so the last does the work once.
            if (!win::message_waiting(&window, user_message::fit_window)) FitWindowToMonitor(0);
            break;
        case user_message::activation:
            OnActivation(window, wparam != 0);
            break;
        case user_message::reacquire_pads:
            if (input_exists()) SetCallbackTimer(reacquire_when_active, nullptr);
            return 0;
        case user_message::close_ime:
            if (!DisguiseActive()) CloseIme();
            return 1;
        default:
            break;
    }
    // Cases that end in break come here for their second half; those that return have finished the
    // message.
    return phase_two(window, message, wparam, lparam);
}

}  // namespace shell

/*
 * Covers the main window with a black picture, a text editor or a tray icon, and undoes every
 * change when the cover object is destroyed. ToggleDisguise builds the configured kind or asks the
 * active cover to go. The active cover sits in one process-wide pointer, through which the service
 * at the end forwards window messages, drawing and close queries. The base constructor saves
 * sound, music, icon and title before changing them, and its destructor puts them back. The editor
 * differs from the rest: it runs inside a modal loop and is destroyed when that loop returns.
 */
#include "menus/disguise.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "app/d3d_application.h"
#include "app/ds_sound.h"
#include "app/main_window.h"
#include "app/modal_dialog.h"
#include "app/music_stream.h"
#include "app/platform_helpers.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "app/system_information.h"
#include "files/file_names.h"
#include "files/product_identity.h"
#include "files/save_file.h"
#include "files/text_cleanup.h"
#include "files/ui_resources.h"
#include "files/ui_text_document.h"
#include "files/ui_text_tables.h"
#include "menus/dialog_support.h"
#include "olib/log_stream.h"
#include "platform/gpu.h"
#include "platform/input.h"
#include "platform/menu_model.h"
#include "platform/tray.h"

namespace menus {

namespace {

namespace win = platform::window;
namespace dm = platform::dm;

constexpr std::int32_t disguise_silent_volume = -10000;
constexpr std::size_t disguise_title_limit = 4096;
constexpr std::size_t disguise_tip_limit = 127;
constexpr char16_t memo_byte_order_mark = 0xFEFF;
constexpr std::uint32_t disguise_notepad_font_height = 12;

// The shell's own: the main window of the shell state, the sound device,
// the music window, the dialog presenter.
class shell_cover_shell_t final : public cover_shell_t {
public:
    bool window_mode() override { return shell::Shell().window_mode; }
    std::uint32_t cover_kind(bool window_mode) override {
        const ::Settings& s = ::ProcessSettings();
        return window_mode ? s.WindowDisguiseType : s.FullScreenDisguiseType;
    }
    std::u16string window_title() override { return main() ? main()->title() : std::u16string(); }
    void set_window_title(std::u16string_view title) override {
        if (main()) main()->set_title(title);
    }
    std::shared_ptr<const platform::image::picture_t> window_icon() override {
        return main() ? main()->icon() : nullptr;
    }
    void set_window_icon(std::shared_ptr<const platform::image::picture_t> icon) override {
        if (main()) main()->set_icon(std::move(icon));
    }
    std::shared_ptr<const platform::image::picture_t> icon_picture(std::int32_t icon) override {
        // The resource is looked up by a name built from the number, so 102 becomes "icon102".
        return ImageHolderFromIconResource(u"icon" + platform::text::utf8_to_utf16(std::to_string(icon)))
            .CreateBitmap();
    }
    std::int32_t master_volume() override { return shell::GetMasterSoundVolume(); }
    void set_master_volume(std::int32_t volume) override { shell::SetMasterSoundVolume(volume); }
    // The state that a cover saves is the current music volume; pause_music and resume_music hand
    // it back as the argument of the volume message before they switch the pause flag to 1 or 0.
    std::int32_t music_state() override { return shell::Music().current_volume.load(); }
    void pause_music(std::int32_t state) override {
        shell::SendMusicMessage(shell::music_message::volume, static_cast<win::wparam_t>(state), 0);
        shell::SendMusicMessage(shell::music_message::pause, 1, 0);
    }
    void resume_music(std::int32_t state) override {
        shell::SendMusicMessage(shell::music_message::volume, static_cast<win::wparam_t>(state), 0);
        shell::SendMusicMessage(shell::music_message::pause, 0, 0);
    }
    void show_window(int command) override {
        if (main()) main()->show(command);
    }
    // With no usable window this is false, so callers take it for hidden and try to show it, which
    // is then a no-op in show_window.
    bool window_visible() override { return main() && main()->is_visible(); }
    bool window_minimized() override { return main() && main()->is_minimized(); }
    void activate_window() override {
        if (main()) main()->set_foreground();
    }
    void send_to_window(std::uint32_t message, win::wparam_t wparam, win::lparam_t lparam) override {
        if (main()) main()->send(message, wparam, lparam);
    }
    void post_to_window(std::uint32_t message, win::wparam_t wparam, win::lparam_t lparam) override {
        if (main()) win::post_message(main(), message, wparam, lparam);
    }
    bool add_tray_icon(std::u16string_view tip, std::shared_ptr<const platform::image::picture_t> icon) override {
        if (!main()) return false;
        // A window nobody sees (the offscreen driver) keeps off the user's
        // desktop: its tray icon would be the only thing of it shown there.
        if (main()->headless()) {
            DebugPrintf("TDISGUISE_HIDE: %s", "No tray icon without a display.");
            return false;
        }
        win::window_t* window = main();
        std::string why;
        // The callback only posts, so a click is handled later as an ordinary message of the
        // window and not inside the tray's own call. The mouse message travels in lparam, where
        // TDISGUISE_HIDE::HookMessage reads it. The raw window pointer is captured, so the icon
        // must not outlive the window.
        const bool added = platform::tray::add_icon(
            tip, std::move(icon),
            [window](std::uint32_t mouse_message) {
                win::post_message(window, tray_callback_message, 1, static_cast<win::lparam_t>(mouse_message));
            },
            {}, &why);
        if (!added) DebugPrintf("TDISGUISE_HIDE: %s", why.c_str());
        return added;
    }
    void remove_tray_icon() override { platform::tray::remove_icon(); }
    std::uint32_t track_tray_menu() override {
        const std::shared_ptr<platform::menu_t> menu = ui_resources::LoadMenuResource(ui_resources::tray_disguise_menu);
        // The entries to show are in the first submenu of the resource. A menu that did not load,
        // a missing submenu or no window all give 0, which HandleTray treats as nothing chosen.
        platform::menu_t* items = menu ? menu->sub_menu(0) : nullptr;
        if (!items || !main()) return 0;
        // The menu is drawn in the main window: a hidden one shows for it.
        const bool hidden = !main()->is_visible();
        if (hidden) main()->show(win::sw::show);
        const std::uint32_t chosen = shell::TrackPopupMenu(*items, main(), main()->cursor_pos());
        // The window is looked up again because it may have been destroyed by the time the menu
        // returns.
        if (hidden && main()) main()->show(win::sw::hide);
        return chosen;
    }
    void enable_dialog_box(bool on) override { (void)shell::DialogService->enable_dialog_box(on); }
    void clear_to_black() override {
        if (platform::gpu::device_t* device = shell::GetD3DDevice())
            (void)device->clear(0, nullptr, platform::gpu::clear::target, 0xFF000000u, 1.0f, 0);
    }
    // The fixed size stands in when there is no window, so that the editor's layout still has a
    // usable rectangle to compute from.
    win::rect_t window_client() override { return main() ? main()->client_rect() : win::rect_t{0, 0, 1280, 720}; }

private:
    // A destroyed window counts as none. The calls above then do nothing or return a default,
    // which matters because a cover's destructor can still call them while the program shuts down.
    static win::window_t* main() {
        win::window_t* w = shell::Shell().main_window;
        return w && !w->destroyed() ? w : nullptr;
    }
};

std::shared_ptr<cover_shell_t>& disguise_installed_shell() {
    static std::shared_ptr<cover_shell_t> shell;
    return shell;
}

// The covers' process-wide pointers: the active one and the one being made.
// The active one is never destroyed at exit: it goes with the main window
// (its WM_DESTROY), while the shell it restores still exists.
std::unique_ptr<TDISGUISE>& disguise_active_cover() {
    static auto* cover = new std::unique_ptr<TDISGUISE>;
    return *cover;
}
// A cover closed from inside its own message hook waits here until the
// hook has returned.
std::unique_ptr<TDISGUISE>& disguise_parked_cover() {
    static auto* cover = new std::unique_ptr<TDISGUISE>;
    return *cover;
}
// The base constructor sets this, and the code that made the cover clears it once construction is
// over. Confirm falls back on it for a caption while the active slot is still empty.
TDISGUISE*& disguise_under_construction() {
    static TDISGUISE* cover = nullptr;
    return cover;
}

// A missing text becomes an empty string, so callers can use the result without a null test.
std::u16string disguise_system_text(std::uint32_t index) {
    const char16_t* text = orvik::UI::get_ui_text(UiText::system_texts, index);
    return text ? std::u16string(text) : std::u16string();
}

// What the confirmation dialog shows.
struct disguise_confirm_request_t {
    std::u16string text, caption;
    std::int32_t icon = cover_icon;
    bool white = false;
    std::unique_ptr<shell::dialog_font_scaler_t> scaler;
};

std::intptr_t disguise_confirm_dialog_proc(platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                                  platform::lparam_t lparam) {
    // After initdialog has stored the request in the dialog's user data, each later message finds
    // it there. The cases below test it because a message could come before that.
    auto* request = reinterpret_cast<disguise_confirm_request_t*>(dialog.user_data());
    switch (message) {
        case dm::initdialog: {
            request = reinterpret_cast<disguise_confirm_request_t*>(lparam);
            dialog.set_user_data(lparam);
            UiText::font_desc_t font;
            UiText::ApplyDialogTexts(font, &dialog, "138");
            request->scaler = shell::DialogSupportService->make_font_scaler();
            // The scaler is given the font that was passed to ApplyDialogTexts, so the texts have
            // to be applied first.
            request->scaler->attach(dialog, font, true, true);
            dialog.set_text(request->caption);
            (void)dialog.set_item_text(confirm_text_control, request->text);
            if (request->white)
                if (platform::control_t* text = dialog.item(confirm_text_control))
                    text->set_colors(platform::control_colors_t{platform::rgb(0, 0, 0), platform::rgb(255, 255, 255)});
            // The buttons' mnemonics, and No as the key that answers first.
            dialog.set_accelerators({{win::fvirt::virtkey, 'Y', shell::dialog_result::yes},
                                     {win::fvirt::virtkey, 'N', shell::dialog_result::no}});
            return 1;
        }
        case dm::command: {
            // Only Yes and No end the dialog; any other identifier returns 0 as not handled and
            // leaves the question open.
            const auto id = static_cast<std::int32_t>(win::low_word(wparam));
            if (id == shell::dialog_result::yes || id == shell::dialog_result::no) {
                (void)shell::EndDialog(&dialog, id);
                return 1;
            }
            return 0;
        }
        case dm::dpichanged:
            if (request && request->scaler) (void)request->scaler->on_dpi_changed(wparam, true, false);
            return 1;
        case dm::destroy:
            // The scaler lets go while the dialog still exists. The request that owns it is
            // destroyed later, when Confirm returns.
            if (request && request->scaler) request->scaler->detach();
            return 1;
        default: return 0;
    }
}

// The dialog fills the main window: its box at the top-left corner, its
// rectangle (in dialog units of its font) as large as the window allows,
// the edit field over all of it.
void disguise_fill_main_window(platform::dialog_t& dialog) {
    const win::rect_t client = CoverShell().window_client();
    const shell::dialog_base_units_t units =
        shell::DialogSupportService->base_units(dialog).value_or(shell::dialog_base_units_t{6, 13});
    // The presenter's box keeps a padding of 8 pixels around the rectangle.
    constexpr std::int32_t padding = 16;
    // Horizontal dialog units are quarters of the base width, vertical ones eighths of the base
    // height. A client of 1280 by 720 with base units 6 and 13 gives (1280 - 16) * 4 / 6 = 842 and
    // (720 - 16) * 8 / 13 = 433. The clamp keeps the result within 16 bits and at least 1, even
    // for a window smaller than the padding, where the difference turns negative.
    const auto cx = static_cast<std::int16_t>(
        std::clamp((client.width() - padding) * 4 / std::max(1, units.x), 1, 0x7FFF));
    const auto cy = static_cast<std::int16_t>(
        std::clamp((client.height() - padding) * 8 / std::max(1, units.y), 1, 0x7FFF));
    dialog.set_rect({0, 0, cx, cy});
    dialog.move_to({{0, 0}, false});
    if (platform::control_t* edit = dialog.item(notepad_edit_control)) edit->set_rect({0, 0, cx, cy});
}

}  // namespace

cover_shell_t& ShellForCovers() {
    static shell_cover_shell_t shell;
    return shell;
}
// The change takes effect at the next CoverShell() call. Replace the shell only while no cover
// lives: a destructor asks for the shell anew and would otherwise put the old values back on the
// wrong one.
void SetCoverShell(std::shared_ptr<cover_shell_t> shell) { disguise_installed_shell() = std::move(shell); }
cover_shell_t& CoverShell() {
    const std::shared_ptr<cover_shell_t>& installed = disguise_installed_shell();
    return installed ? *installed : ShellForCovers();
}

// ------------------------------------------------------------ savers

void WindowTextSaver::save(cover_shell_t& shell) {
    text_ = shell.window_title();
    if (text_.size() > disguise_title_limit) text_.resize(disguise_title_limit);
    saved_ = true;
}
void WindowTextSaver::restore(cover_shell_t& shell) {
    // The flag matters for a cover made without a caption: nothing was saved then, and restoring
    // anyway would blank the window's title. Clearing it makes a second restore harmless.
    if (saved_) shell.set_window_title(text_);
    saved_ = false;
}
void ClassIconSaver::save(cover_shell_t& shell) {
    icon_ = shell.window_icon();
    saved_ = true;
}
void ClassIconSaver::restore(cover_shell_t& shell) {
    // The flag and not the pointer decides, because a null icon is a valid saved value when the
    // window had none.
    if (saved_) shell.set_window_icon(std::move(icon_));
    saved_ = false;
}

// ------------------------------------------------------------ the base

TDISGUISE::TDISGUISE(const char16_t* caption, std::int32_t icon) {
    cover_shell_t& shell = CoverShell();
    disguise_under_construction() = this;
    // Both values have to be read before the sound is muted and the music paused below, or the
    // destructor would restore silence.
    savedMasterVolume = shell.master_volume();
    savedMusicState = shell.music_state();
    // Null and empty differ here. The tray cover passes null and keeps the title, while the black
    // cover passes an empty string and so blanks it.
    if (caption) {
        has_caption_ = true;
        // The text is copied because the editor cover passes the buffer of a temporary string,
        // which is gone once this constructor has returned.
        caption_ = caption;
        windowText.save(shell);
        shell.set_window_title(caption_);
    }
    windowIcon.save(shell);
    shell.set_window_icon(shell.icon_picture(icon == 0 ? cover_icon : icon));
    shell.set_master_volume(disguise_silent_volume);
    shell.pause_music(savedMusicState);
}

// A derived destructor has run before this one, so the tray cover shows the window again while it
// still carries the cover's icon; the old one follows here.
TDISGUISE::~TDISGUISE() {
    cover_shell_t& shell = CoverShell();
    shell.resume_music(savedMusicState);
    shell.set_master_volume(savedMasterVolume);
    windowIcon.restore(shell);
    windowText.restore(shell);
    // The test keeps the destructor from clearing the mark of a different cover that is being made
    // at that moment.
    if (disguise_under_construction() == this) disguise_under_construction() = nullptr;
}

bool TDISGUISE::CloseActive() {
    // The pointer is cleared before the cover goes, so that its destructor
    // finds no active cover.
    std::unique_ptr<TDISGUISE> gone = std::move(disguise_active_cover());
    // A count above 0 means one of the cover's own functions is still on the call stack. With a
    // tray click, HookMessage raises it to 1 and the toggle it leads to may end up here, so the
    // cover is parked instead of deleted. LeaveHook then brings the count to 0 and destroys it.
    if (gone && gone->hooked_ > 0) disguise_parked_cover() = std::move(gone);
    gone.reset();
    return true;
}

void TDISGUISE::LeaveHook(TDISGUISE* cover) {
    // May destroy the cover: nothing of it is touched after.
    if (--cover->hooked_ == 0 && disguise_parked_cover().get() == cover) disguise_parked_cover().reset();
}

// The result says whether the cover stays: 0 lets the caller go on, 1 tells it to stop and leave
// things as they are.
int TDISGUISE::Ask(std::uint32_t text, platform::dialog_t* owner, const char16_t* caption, std::int32_t icon,
                   bool app_window) {
    // A cover that does not ask counts as answered with Yes. The tray cover made in full-screen
    // mode takes this way as long as restoreWindow is set, for returning and for exiting alike.
    if (!AsksConfirmation()) return 0;
    // One question at a time: the key again while it is up keeps the cover.
    if (asking_) return 1;
    asking_ = true;
    // The string has to live in a local, since Confirm gets only a pointer to its characters.
    const std::u16string question = disguise_system_text(text);
    const int button = Confirm(question.c_str(), owner, caption, icon, app_window);
    asking_ = false;
    // Only Yes lets the cover go: a box that was given up on keeps it.
    return button == shell::dialog_result::yes ? 0 : 1;
}

int TDISGUISE::AskReturn(platform::dialog_t* owner, const char16_t* caption, std::int32_t icon, bool app_window) {
    return Ask(disguise_text::return_question, owner, caption, icon, app_window);
}

int TDISGUISE::AskExit(platform::dialog_t* owner, const char16_t* caption, std::int32_t icon, bool app_window) {
    return Ask(disguise_text::exit_question, owner, caption, icon, app_window);
}

bool TDISGUISE::DrawOver() {
    CoverShell().clear_to_black();
    return true;
}

int TDISGUISE::HookMessage(win::window_t&, std::uint32_t, win::wparam_t, win::lparam_t) { return 1; }

int TDISGUISE::Confirm(const char16_t* text, platform::dialog_t*, const char16_t* caption, std::int32_t icon,
                       bool) {
    // The request lives on this stack frame and reaches the dialog as an address. That holds
    // because both ways of showing the box return only after it has been answered.
    disguise_confirm_request_t request;
    const TDISGUISE* cover = disguise_active_cover() ? disguise_active_cover().get() : disguise_under_construction();
    // An empty caption counts as missing. For the black cover, whose own caption is empty, a
    // question asked without one is titled with the product's text; the editor passes its own name
    // and keeps it.
    if (caption && *caption) request.caption = caption;
    else if (cover && cover->caption() && !cover->caption()->empty()) request.caption = *cover->caption();
    else request.caption = UiText::product_info();
    if (text) request.text = text;
    request.icon = icon ? icon : cover_icon;
    if (const ::SystemInformation* info = ::WriteSystemInformation()) request.white = (info->os_flags & 1) != 0;
    cover_shell_t& shell = CoverShell();
    shell.enable_dialog_box(true);
    // The box is drawn in the main window: a hidden one shows for the
    // question and hides again after it.
    const bool hidden = !shell.window_visible();
    if (hidden) shell.show_window(win::sw::show);
    std::intptr_t result;
    if (ui_resources::FindDialogTemplate(confirm_dialog_resource)) {
        result = shell::RunModalDialog(confirm_dialog_resource, shell::Shell().main_window,
                                       reinterpret_cast<std::intptr_t>(&request), disguise_confirm_dialog_proc);
    } else {
        // The second button, No, is the default here, so a stray Enter keeps the cover.
        result = shell::ShowMessageBox(shell::Shell().main_window, request.text, request.caption,
                                       shell::mb::yesno | shell::mb::defbutton2);
    }
    if (hidden) shell.show_window(win::sw::hide);
    shell.enable_dialog_box(false);
    return static_cast<int>(result);
}

// ------------------------------------------------------------ the tray

TDISGUISE_HIDE::TDISGUISE_HIDE(bool full_screen) : TDISGUISE(nullptr, cover_icon), fullScreen(full_screen) {}

TDISGUISE_HIDE::~TDISGUISE_HIDE() {
    cover_shell_t& shell = CoverShell();
    // The flag is false once the player has confirmed Exit from the tray; the window then stays
    // hidden until the program ends instead of appearing for a moment.
    if (restoreWindow) {
        shell.show_window(shell.window_minimized() ? win::sw::restore : win::sw::show);
    }
    // The flag is false when the icon was never taken or when Exit has already removed it.
    if (trayIconAdded) shell.remove_tray_icon();
    trayIconAdded = false;
}

int TDISGUISE_HIDE::HookMessage(win::window_t&, std::uint32_t message, win::wparam_t, win::lparam_t lparam) {
    // Returning 1 passes the message on. While the tray menu or a question is up its loop can
    // deliver more tray clicks, and the counter keeps those from starting a second menu.
    if (message != tray_callback_message || reentry > 0) return 1;
    ++reentry;
    EnterHook();
    HandleTray(static_cast<std::uint32_t>(lparam));
    // This has to come before LeaveHook, which may free the object that holds the counter.
    --reentry;
    LeaveHook(this);  // the boss key may have closed this cover
    return 0;
}

void TDISGUISE_HIDE::HandleTray(std::uint32_t mouse) {
    cover_shell_t& shell = CoverShell();
    std::uint32_t command = 0;
    // Only the release of a button acts; other mouse messages leave the command at 0 and fall
    // through without effect.
    if (mouse == win::wm::lbuttonup) command = disguise_command::tray_restore;
    else if (mouse == win::wm::rbuttonup) {
        if (!fullScreen) shell.activate_window();
        command = shell.track_tray_menu();
    }
    if (command == disguise_command::tray_restore) {
        // The toggle is sent, not posted, so it is dealt with before this call returns. The cover
        // may be closed by then, and only the raised hook count keeps the object alive.
        shell.send_to_window(win::wm::command, disguise_command::toggle, 0);
    } else if (command == disguise_command::tray_exit) {
        if (!shell.window_visible()) {
            // A refusal returns before anything has changed: the icon stays in the tray and the
            // window stays hidden.
            if (AskExit(nullptr, nullptr, 0, false) != 0) return;
            restoreWindow = false;
            shell.post_to_window(shell::user_message::quit_now, 0, 0);
        } else {
            shell.post_to_window(win::wm::close, 0, 0);
        }
        // The icon goes at once and does not wait for the destructor; the cleared flag stops a
        // second removal there.
        if (trayIconAdded) shell.remove_tray_icon();
        trayIconAdded = false;
    }
}

// ------------------------------------------------------------ the text editor

TDISGUISE_NOTEPAD::TDISGUISE_NOTEPAD(bool full_screen)
    : TDISGUISE(disguise_system_text(disguise_text::notepad_caption).c_str(), notepad_icon), fullScreen(full_screen) {
    // Each new editor starts with an empty field. Without this reset LoadMemo would see the memo
    // as loaded from an earlier cover and leave the field blank.
    Memo().memoLoaded = false;
}

TDISGUISE_NOTEPAD::~TDISGUISE_NOTEPAD() = default;

int TDISGUISE_NOTEPAD::AskReturn(platform::dialog_t* owner, const char16_t* caption, std::int32_t icon, bool) {
    return TDISGUISE::AskReturn(dialog ? dialog : owner, caption, icon ? icon : iconId, false);
}

int TDISGUISE_NOTEPAD::AskExit(platform::dialog_t* owner, const char16_t* caption, std::int32_t icon, bool) {
    return TDISGUISE::AskExit(dialog ? dialog : owner, caption, icon ? icon : iconId, false);
}

int TDISGUISE_NOTEPAD::HookMessage(win::window_t&, std::uint32_t message, win::wparam_t wparam, win::lparam_t) {
    if (!dialog) return 1;
    // Messages that say the window or the program becomes active are ended here with 0, so the
    // main window does not act on them while the editor is open. A low word of 0 means
    // deactivation, which is passed on.
    if (message == win::wm::activate && win::low_word(wparam) != 0) return 0;
    if (message == win::wm::activateapp && wparam != 0) return 0;
    return 1;
}

void TDISGUISE_NOTEPAD::NotifyHook() {
    // The rectangle is computed afresh from the current client size. Before initdialog and after
    // destroy there is no dialog to fit.
    if (dialog) disguise_fill_main_window(*dialog);
}

std::intptr_t TDISGUISE_NOTEPAD::DialogProc(platform::dialog_t& d, std::uint32_t message, platform::wparam_t wparam,
                                            platform::lparam_t) {
    switch (message) {
        case dm::initdialog: {
            // The pointer is set from here until destroy. NotifyHook, HookMessage, the questions
            // and ToggleDisguise all use it to tell whether the editor is open.
            dialog = &d;
            UiText::font_desc_t font;
            UiText::ApplyDialogTexts(font, &d, "139");
            // The height must be changed before the font goes to the scaler below.
            font.logfont.lfHeight = disguise_notepad_font_height;
            fontScaler = shell::DialogSupportService->make_font_scaler();
            fontScaler->attach(d, font, true, true);
            // The main window carries the caption; the editor is all its client.
            d.set_style(d.style() & ~platform::ws::caption);
            d.set_text(disguise_system_text(disguise_text::notepad_caption));
            disguise_fill_main_window(d);
            d.set_accelerators({{win::fvirt::virtkey, platform::input::vk::f1, disguise_command::toggle}});
            if (platform::edit_t* edit = d.edit(notepad_edit_control)) LoadMemo(*edit);
            return 1;
        }
        case dm::command:
            switch (win::low_word(wparam)) {
                case disguise_command::toggle:
                case disguise_command::restore: {
                    const std::u16string name = disguise_system_text(disguise_text::notepad_name);
                    // A question not answered with Yes leaves the dialog running, and the command
                    // still counts as handled.
                    if (AskReturn(&d, name.c_str(), iconId, false) != 0) return 1;
                    (void)shell::EndDialog(&d, 0);
                    return 1;
                }
                case disguise_command::escape:
                case disguise_command::exit:
                    // Both commands go through the close message, so the exit question and the
                    // quit flag are handled in one place.
                    d.send(dm::close);
                    return 1;
                default: return 0;
            }
        case dm::close: {
            const std::u16string name = disguise_system_text(disguise_text::notepad_name);
            if (AskExit(&d, name.c_str(), iconId, false) != 0) return 1;
            // This only records the wish. RunNotepadCover posts the quit after the loop has ended
            // and the cover is gone.
            quitRequested = true;
            (void)shell::EndDialog(&d, 0);
            return 1;
        }
        case dm::dpichanged:
            if (fontScaler) (void)fontScaler->on_dpi_changed(wparam, true, false);
            return 1;
        case dm::destroy:
            // The text is taken here because the edit control still exists, and because returning
            // and exiting both pass this point.
            if (const platform::edit_t* edit = d.edit(notepad_edit_control)) StoreMemo(*edit);
            if (fontScaler) fontScaler->detach();
            done = true;
            dialog = nullptr;
            return 1;
        default: return 0;
    }
}

// ------------------------------------------------------------ toggling

TDISGUISE* ActiveDisguise() { return disguise_active_cover().get(); }

bool RunNotepadCover(const std::function<std::unique_ptr<TDISGUISE_NOTEPAD>()>& factory) {
    if (disguise_active_cover()) return false;
    std::unique_ptr<TDISGUISE_NOTEPAD> made = factory();
    // The dialog procedure keeps this raw pointer, so the active slot must not be emptied before
    // the modal loop returns. ToggleDisguise leaves an open editor to its dialog, and the service
    // does not close an editor cover when the window is destroyed.
    TDISGUISE_NOTEPAD* cover = made.get();
    disguise_active_cover() = std::move(made);
    disguise_under_construction() = nullptr;
    cover_shell_t& shell = CoverShell();
    shell.enable_dialog_box(true);
    (void)shell::RunModalDialog(notepad_dialog_resource, shell::Shell().main_window, 0,
                                [cover](platform::dialog_t& d, std::uint32_t m, platform::wparam_t w,
                                        platform::lparam_t l) { return cover->DialogProc(d, m, w, l); });
    // Read before the reset below, which destroys the cover.
    const bool quit = cover->quitRequested;
    shell.enable_dialog_box(false);
    disguise_active_cover().reset();
    shell.activate_window();
    // Posted last, when sound, icon and title are already restored and the active slot is empty.
    if (quit) shell.post_to_window(shell::user_message::quit_now, 0, 0);
    return true;
}

bool ToggleDisguise() {
    if (TDISGUISE* cover = disguise_active_cover().get()) {
        // The editor's own loop runs: its dialog takes the key, as F1 there.
        if (auto* notepad = dynamic_cast<TDISGUISE_NOTEPAD*>(cover); notepad && notepad->dialog) {
            notepad->dialog->send_command(disguise_command::toggle, 1);
            return !disguise_active_cover();
        }
        if (cover->AskReturn(nullptr, nullptr, 0, false) != 0) return false;
        // This destroys the object it is called on unless a hook is still using it, so nothing may
        // touch the cover afterwards.
        return cover->CloseActive();
    }
    cover_shell_t& shell = CoverShell();
    // The mode is read once, so that the setting looked up and the kind of cover built belong to
    // the same mode.
    const bool window_mode = shell.window_mode();
    const std::uint32_t kind = shell.cover_kind(window_mode);
    if (kind == 0) return false;
    // This branch blocks: RunNotepadCover returns only when the player has left the editor, so
    // true here means that the cover has come and gone.
    if (kind == 2) {
        if (window_mode) return RunNotepadCover([] { return std::make_unique<TDISGUISE_NOTEPAD_WINDOW>(); });
        return RunNotepadCover([] { return std::make_unique<TDISGUISE_NOTEPAD_FULLSCREEN>(); });
    }
    if (kind == 3) {
        auto hide = std::make_unique<TDISGUISE_HIDE>(!window_mode);
        disguise_under_construction() = nullptr;
        // The window is hidden before the tray is tried. If no icon can be added, destroying the
        // tray cover shows it again.
        shell.show_window(win::sw::hide);
        std::u16string tip = UiText::product_info();
        if (tip.size() > disguise_tip_limit) tip.resize(disguise_tip_limit);
        if (shell.add_tray_icon(tip, shell.icon_picture(cover_icon))) {
            hide->trayIconAdded = true;
            hide->shown = true;
            disguise_active_cover() = std::move(hide);
            return true;
        }
        // No desktop took the icon: the window comes back, the black cover follows.
        hide.reset();
    }
    // Reached for kind 1, for kinds without a branch above, and after a failed tray icon. In that
    // last case the tray cover has already been destroyed, which matters: the black cover then
    // saves the real volume and icon and not the muted state.
    if (!disguise_active_cover()) {
        disguise_active_cover() = std::make_unique<TDISGUISE_BLACK>();
        disguise_under_construction() = nullptr;
    }
    return true;
}

bool IsDisguiseOnOrEnabled() {
    if (disguise_active_cover()) return true;
    cover_shell_t& shell = CoverShell();
    return shell.cover_kind(shell.window_mode()) != 0;
}

// ------------------------------------------------------------ the memo

memo_state_t& Memo() {
    static memo_state_t memo;
    return memo;
}

std::u16string MemoPath() { return CreateUserFileName(UserFileNames, 0, u"memo.txt"); }

void LoadMemo(platform::edit_t& edit) {
    memo_state_t& memo = Memo();
    if (memo.memoLoaded) return;
    // Set before reading, so an unreadable file still counts as loaded and whatever the player
    // types will be stored.
    memo.memoLoaded = true;
    if (memo.memoPending) {
        // A pending memo is one whose save failed earlier in this run, so it is newer than the
        // file and is shown in its place.
        std::u16string_view text = memo.memoText;
        // The mark belongs to the file and not to the text. StoreMemo puts it in front again, so
        // leaving it here would add another one at each round.
        if (!text.empty() && text.front() == memo_byte_order_mark) text.remove_prefix(1);
        edit.set_text(text);
        return;
    }
    std::u16string text;
    const std::u16string path = MemoPath();
    ::LoadTextFileToString(text, path.c_str(), 0);
    edit.set_text(TRANS_CODE::NormalizeLineEnds(text.c_str(), static_cast<std::int32_t>(text.size())));
}

void StoreMemo(const platform::edit_t& edit) {
    memo_state_t& memo = Memo();
    // If the field was never filled from the memo, storing it would overwrite the player's text
    // with an empty one.
    if (!memo.memoLoaded) return;
    const std::u16string& text = edit.text();
    memo.memoText = std::u16string(1, memo_byte_order_mark) +
                    TRANS_CODE::NormalizeLineEnds(text.c_str(), static_cast<std::int32_t>(text.size()));
    // Marked before the attempt, because SaveMemo clears the flag only on success; after a failure
    // the next LoadMemo finds the text here.
    memo.memoPending = true;
    if (!SaveMemo()) DebugPrintf("Error: TDISGUISE_NOTEPAD: %s", "The memo cannot be written.");
}

bool SaveMemo() {
    memo_state_t& memo = Memo();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(memo.memoText.size() * 2);
    for (const char16_t c : memo.memoText) {
        // The low byte goes first: the mark 0xFEFF becomes FF FE, and the letter A, 0x0041,
        // becomes 41 00. Writing the bytes one by one makes the order independent of the
        // machine's.
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    const std::u16string path = MemoPath();
    if (path.empty() || SaveFile(path, bytes.data(), static_cast<std::uint32_t>(bytes.size()), false) == 0)
        return false;
    // Once written, the file is the only copy, and the next editor reads it from there.
    memo.memoText.clear();
    memo.memoPending = false;
    return true;
}

// ------------------------------------------------------------ the service

namespace {

class cover_service_impl_t final : public shell::cover_service_t {
public:
    bool active() override { return ActiveDisguise() != nullptr; }
    bool can_close() override { return true; }
    bool available() override { return IsDisguiseOnOrEnabled(); }
    void toggle() override { (void)ToggleDisguise(); }
    win::lresult_t message(win::window_t& window, std::uint32_t message, win::wparam_t wparam,
                           win::lparam_t lparam) override {
        TDISGUISE* cover = ActiveDisguise();
        if (!cover) return 1;
        // The hook may have destroyed the cover, so afterwards the pointer is first compared with
        // the active one and used only when the two still match.
        const int result = cover->HookMessage(window, message, wparam, lparam);
        // The cover goes with the window, putting back what it changed (the
        // text editor ends with its own loop, which the window's going ends).
        if (message == win::wm::destroy && ActiveDisguise() == cover && !dynamic_cast<TDISGUISE_NOTEPAD*>(cover))
            cover->CloseActive();
        return result;
    }
    int close_query() override {
        TDISGUISE* cover = ActiveDisguise();
        // There are three answers: 2 when no cover is active, 1 when the player keeps the game
        // running, 0 when the exit may go on.
        return cover ? cover->AskExit(nullptr, nullptr, 0, false) : 2;
    }
    int inactive_show(int fallback) override {
        TDISGUISE* cover = ActiveDisguise();
        // The tray cover answers 0, the command that hides a window; the other covers hand the
        // given value back unchanged.
        return cover ? cover->ValueHook(fallback) : fallback;
    }
    void window_changed() override {
        if (TDISGUISE* cover = ActiveDisguise()) cover->NotifyHook();
    }
    bool draw() override {
        TDISGUISE* cover = ActiveDisguise();
        // Without a cover the frame is left as the game drew it, and true lets it be presented.
        return cover ? cover->DrawOver() : true;
    }
};

}  // namespace

// The service holds no state of its own and looks up the active cover on each call, so it can be
// installed before any cover exists.
void InstallCoverService() { shell::CoverService.install(std::make_shared<cover_service_impl_t>()); }

}  // namespace menus

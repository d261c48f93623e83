// The boss-key covers: F1 (command 41027) hides the game behind a black
// picture, a text-editor look-alike whose memo lives in "memo.txt", or a
// tray icon with the window gone, and brings it back on the same key once
// the player answers Yes to "Would you like to return it?".
//
// Every cover mutes the sound, pauses the music and shows its own title and
// icon on the main window while it lives; its destructor puts back the
// volume, the music, the icon and the title, so that however a cover ends
// (its key, its Exit, the program quitting from inside it) the game comes
// back as it was found. The kind is the setting "WindowDisguiseType" in
// window mode and "FullScreenDisguiseType" in full-screen mode:
//   0 none (the key does nothing), 1 black, 2 text editor, 3 tray, any
//   other as 1; a tray icon that no desktop takes falls back to black.
//
// The text editor takes over the main window itself: its dialog (139)
// fills the window and runs modally (the dialog loop is the cover's own
// loop, F1 and Escape its keys), the game behind is drawn black.
//
// What the covers change of the shell goes through cover_shell_t, so that
// tests can see each change and its undoing. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/neighbour_services.h"
#include "platform/dialog_model.h"
#include "platform/window.h"

namespace platform::image {
struct picture_t;
}

namespace menus {

// Resources and messages of the covers.
inline constexpr std::int32_t confirm_dialog_resource = 138;
inline constexpr std::int32_t notepad_dialog_resource = 139;
inline constexpr std::int32_t notepad_icon = 101;
inline constexpr std::int32_t cover_icon = 102;
inline constexpr std::int32_t confirm_text_control = 1298;
inline constexpr std::int32_t notepad_edit_control = 1300;
inline constexpr std::uint32_t tray_callback_message = platform::window::wm::user + 11;  // 1035
namespace disguise_command {
inline constexpr std::uint16_t toggle = 41027, restore = 41032, exit = 41003, tray_restore = 41030,
                               tray_exit = 41031, escape = 2;
}
// The "system" texts the covers show.
namespace disguise_text {
inline constexpr std::uint32_t return_question = 136, exit_question = 137, notepad_caption = 138, notepad_name = 139;
}

// What a cover changes of the shell and asks of it.
class cover_shell_t {
public:
    virtual ~cover_shell_t() = default;
    virtual bool window_mode() = 0;
    // "WindowDisguiseType" in window mode, else "FullScreenDisguiseType".
    virtual std::uint32_t cover_kind(bool window_mode) = 0;
    virtual std::u16string window_title() = 0;
    virtual void set_window_title(std::u16string_view title) = 0;
    virtual std::shared_ptr<const platform::image::picture_t> window_icon() = 0;
    virtual void set_window_icon(std::shared_ptr<const platform::image::picture_t> icon) = 0;
    // The icon resource's picture (icon 101, 102); null when it cannot be read.
    virtual std::shared_ptr<const platform::image::picture_t> icon_picture(std::int32_t icon) = 0;
    virtual std::int32_t master_volume() = 0;
    virtual void set_master_volume(std::int32_t volume) = 0;  // SetMasterSoundVolume, -10000 silent
    // The music window's state value (its volume), and pausing it with the
    // state handed over, or resuming it at the state.
    virtual std::int32_t music_state() = 0;
    virtual void pause_music(std::int32_t state) = 0;
    virtual void resume_music(std::int32_t state) = 0;
    // The main window: shown (ShowWindow commands), and whether it is
    // visible or minimised now.
    virtual void show_window(int command) = 0;
    virtual bool window_visible() = 0;
    virtual bool window_minimized() = 0;
    virtual void activate_window() = 0;
    // Sends or posts a message to the main window.
    virtual void send_to_window(std::uint32_t message, platform::window::wparam_t wparam,
                                platform::window::lparam_t lparam) = 0;
    virtual void post_to_window(std::uint32_t message, platform::window::wparam_t wparam,
                                platform::window::lparam_t lparam) = 0;
    // The tray icon (icon id 1 of the main window): true when a desktop
    // took it; its clicks come back as tray_callback_message.
    virtual bool add_tray_icon(std::u16string_view tip, std::shared_ptr<const platform::image::picture_t> icon) = 0;
    virtual void remove_tray_icon() = 0;
    // The tray menu 153 at the pointer: the chosen command, 0 for none.
    virtual std::uint32_t track_tray_menu() = 0;
    virtual void enable_dialog_box(bool on) = 0;  // EnableDialogBox
    // Clears the back buffer to opaque black.
    virtual void clear_to_black() = 0;
    // The main window's client size in pixels.
    virtual platform::window::rect_t window_client() = 0;
};
// The shell's own (the main window of the shell state, the sound device,
// the music window, the dialog presenter).
cover_shell_t& ShellForCovers();
// Replaces what the covers reach (null: the shell's own again); for tests.
void SetCoverShell(std::shared_ptr<cover_shell_t> shell);
cover_shell_t& CoverShell();

// The old value of something a cover changed, put back when it goes.
class WindowTextSaver {
public:
    void save(cover_shell_t& shell);
    void restore(cover_shell_t& shell);

private:
    bool saved_ = false;
    std::u16string text_;  // at most 4096 characters
};
class ClassIconSaver {
public:
    void save(cover_shell_t& shell);
    void restore(cover_shell_t& shell);

private:
    bool saved_ = false;
    std::shared_ptr<const platform::image::picture_t> icon_;
};

class _TDISGUISE {
public:
    virtual ~_TDISGUISE() = default;
};

class TDISGUISE : public _TDISGUISE {
public:
    // caption: the main window's title while the cover lives (null: the
    // title stays); icon 0 means 102.
    TDISGUISE(const char16_t* caption, std::int32_t icon);
    ~TDISGUISE() override;
    TDISGUISE(const TDISGUISE&) = delete;
    TDISGUISE& operator=(const TDISGUISE&) = delete;

    virtual bool AsksConfirmation() { return true; }
    // Destroys the active cover (this one) and clears the pointer; true.
    virtual bool CloseActive();
    // 1 when confirmation is asked and the player did not answer Yes to
    // "Would you like to return it?" (the cover stays), else 0.
    virtual int AskReturn(platform::dialog_t* owner, const char16_t* caption, std::int32_t icon, bool app_window);
    // The same with "Are you sure you want to exit?": 1 keeps the game.
    virtual int AskExit(platform::dialog_t* owner, const char16_t* caption, std::int32_t icon, bool app_window);
    // The show command for the window when the game becomes inactive.
    virtual int ValueHook(int value) { return value; }
    // The main window changed (its size, its mode).
    virtual void NotifyHook() {}
    // After the game drew: the whole back buffer black; true (present).
    virtual bool DrawOver();
    // Sees every message of the main window first; 0 ends it with 0.
    virtual int HookMessage(platform::window::window_t& window, std::uint32_t message,
                            platform::window::wparam_t wparam, platform::window::lparam_t lparam);

    // The covers' Yes/No box (dialog 138, a message box when it cannot be
    // made): 6 Yes, 7 No. The caption is the given one, else the cover's,
    // else the product's; the icon the given one, else 102.
    static int Confirm(const char16_t* text, platform::dialog_t* owner, const char16_t* caption, std::int32_t icon,
                       bool app_window);

    const std::u16string* caption() const { return has_caption_ ? &caption_ : nullptr; }

protected:
    int Ask(std::uint32_t text, platform::dialog_t* owner, const char16_t* caption, std::int32_t icon,
            bool app_window);
    // Around a message hook that may close its own cover: the cover closed
    // meanwhile goes once the hook leaves (LeaveHook may destroy it).
    void EnterHook() { ++hooked_; }
    static void LeaveHook(TDISGUISE* cover);

    std::int32_t savedMasterVolume = 0;
    std::int32_t savedMusicState = 0;
    bool has_caption_ = false;
    std::u16string caption_;
    WindowTextSaver windowText;
    ClassIconSaver windowIcon;

private:
    int hooked_ = 0;
    bool asking_ = false;
};

class TDISGUISE_BLACK : public TDISGUISE {
public:
    TDISGUISE_BLACK() : TDISGUISE(u"", cover_icon) {}
};

class TDISGUISE_HIDE : public TDISGUISE {
public:
    explicit TDISGUISE_HIDE(bool full_screen);
    ~TDISGUISE_HIDE() override;

    // In full-screen mode the window comes back without a question.
    bool AsksConfirmation() override { return !(restoreWindow && fullScreen); }
    int ValueHook(int) override { return 0; }
    // Only the tray's callback, not re-entered: a left click is the boss
    // key, a right click the tray menu (Restore as the left click, Exit
    // quits after the question while the window is hidden).
    int HookMessage(platform::window::window_t& window, std::uint32_t message, platform::window::wparam_t wparam,
                    platform::window::lparam_t lparam) override;

    bool shown = false;
    int reentry = 0;

private:
    void HandleTray(std::uint32_t mouse_message);

public:
    bool trayIconAdded = false;
    bool restoreWindow = true;
    bool fullScreen = false;
};

class TDISGUISE_NOTEPAD : public TDISGUISE {
public:
    explicit TDISGUISE_NOTEPAD(bool full_screen);
    ~TDISGUISE_NOTEPAD() override;

    // While the dialog exists it owns the question and its icon is 101.
    int AskReturn(platform::dialog_t* owner, const char16_t* caption, std::int32_t icon, bool app_window) override;
    int AskExit(platform::dialog_t* owner, const char16_t* caption, std::int32_t icon, bool app_window) override;
    int HookMessage(platform::window::window_t& window, std::uint32_t message, platform::window::wparam_t wparam,
                    platform::window::lparam_t lparam) override;
    // The window changed: the editor fills it again.
    void NotifyHook() override;

    // The editor dialog's procedure (dialog 139).
    std::intptr_t DialogProc(platform::dialog_t& dialog, std::uint32_t message, platform::wparam_t wparam,
                             platform::lparam_t lparam);

    std::int32_t iconId = notepad_icon;
    platform::dialog_t* dialog = nullptr;
    bool fullScreen = false;
    bool done = false;
    // Set when the player chose Exit: the game quits once the dialog is gone.
    bool quitRequested = false;
    std::unique_ptr<shell::dialog_font_scaler_t> fontScaler;
};
class TDISGUISE_NOTEPAD_FULLSCREEN : public TDISGUISE_NOTEPAD {
public:
    TDISGUISE_NOTEPAD_FULLSCREEN() : TDISGUISE_NOTEPAD(true) {}

protected:
    explicit TDISGUISE_NOTEPAD_FULLSCREEN(bool full_screen) : TDISGUISE_NOTEPAD(full_screen) {}
};
class TDISGUISE_NOTEPAD_WINDOW : public TDISGUISE_NOTEPAD_FULLSCREEN {
public:
    TDISGUISE_NOTEPAD_WINDOW() : TDISGUISE_NOTEPAD_FULLSCREEN(false) {}
};

// The active cover, null when none.
TDISGUISE* ActiveDisguise();
// The boss-key action: closes the active cover after its question, or
// shows the kind the settings choose; true when a cover was closed or shown.
bool ToggleDisguise();
// A cover is active, or none is and the kind for the display mode is not 0.
bool IsDisguiseOnOrEnabled();
// Runs the text-editor cover the factory makes until its dialog is gone;
// false (nothing done) while a cover is active.
bool RunNotepadCover(const std::function<std::unique_ptr<TDISGUISE_NOTEPAD>()>& factory);

// The memo: "memo.txt" of the per-user save folder, UTF-16LE with its
// byte-order mark and CR LF line ends. A memo that could not be written
// stays pending in memory and is shown the next time in this run.
struct memo_state_t {
    bool memoPending = false;
    std::u16string memoText;  // 0xFEFF first, CR LF line ends
    bool memoLoaded = false;
};
memo_state_t& Memo();
// The memo file's game path.
std::u16string MemoPath();
// Once per cover: the pending memo, else the file's text with its line ends
// made CR LF (an empty field when it cannot be read).
void LoadMemo(platform::edit_t& edit);
// When the memo was loaded: the field's text becomes the pending memo and
// is saved; a failed save is logged and the memo stays pending.
void StoreMemo(const platform::edit_t& edit);
// Writes the pending memo (temporary file, then moved); true when written.
bool SaveMemo();

// Installs the covers as shell::CoverService.
void InstallCoverService();

}  // namespace menus

// The main window and the message queue, over SDL2.
//
// The game's window procedure works with numbered messages (create,
// destroy, size, activation, keys, characters, mouse, paint, close,
// commands, DPI changes, the game's own user messages). This layer turns
// SDL's window, keyboard, mouse, focus, resize and display events into
// those messages, keeps every posted message with its payload in one queue
// of the main thread, and hands them to the window's procedure when the
// loop dispatches them. The numbers are those the game compares.
//
// The window owns an OpenGL 3.3 core context. Where no display is available
// it runs on SDL's offscreen driver, which still gives a real context
// (Mesa's software renderer), so headless runs draw for real.
//
// One instance per class: a window of a class holds a lock file named after
// the class in the settings folder while it lives, so another process (or
// this one) can find it by class and title, as the game's single-instance
// check does.
//
// Threads: the main thread makes, drives and destroys windows. Posting a
// message is safe from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {
class menu_t;
}
namespace platform::image {
struct picture_t;
}

namespace platform::window {

// Message numbers.
namespace wm {
inline constexpr std::uint32_t null = 0x0000, create = 0x0001, destroy = 0x0002, move = 0x0003, size = 0x0005,
                               activate = 0x0006, setfocus = 0x0007, killfocus = 0x0008, paint = 0x000F,
                               close = 0x0010, quit = 0x0012, activateapp = 0x001C, getminmaxinfo = 0x0024,
                               ncmousemove = 0x00A0, keydown = 0x0100, keyup = 0x0101, char_ = 0x0102,
                               syskeydown = 0x0104, syskeyup = 0x0105, syschar = 0x0106, command = 0x0111,
                               syscommand = 0x0112, timer = 0x0113, initmenupopup = 0x0117,
                               mousemove = 0x0200, lbuttondown = 0x0201, lbuttonup = 0x0202,
                               lbuttondblclk = 0x0203, rbuttondown = 0x0204, rbuttonup = 0x0205,
                               rbuttondblclk = 0x0206, mbuttondown = 0x0207, mbuttonup = 0x0208,
                               mbuttondblclk = 0x0209, mousewheel = 0x020A, xbuttondown = 0x020B,
                               xbuttonup = 0x020C, entermenuloop = 0x0211, exitmenuloop = 0x0212,
                               entersizemove = 0x0231, exitsizemove = 0x0232, ime_notify = 0x0282,
                               dpichanged = 0x02E0, user = 0x0400;
inline constexpr std::uint32_t keyfirst = keydown, keylast = 0x0109;
}  // namespace wm

// WM_SIZE kinds.
namespace size_kind {
inline constexpr std::uint32_t restored = 0, minimized = 1, maximized = 2;
}
// WM_ACTIVATE states.
namespace wa {
inline constexpr std::uint32_t inactive = 0, active = 1, clickactive = 2;
}
// WM_SYSCOMMAND commands.
namespace sc {
inline constexpr std::uint32_t size = 0xF000, move = 0xF010, minimize = 0xF020, maximize = 0xF030,
                               close = 0xF060, mousemenu = 0xF090, keymenu = 0xF100, restore = 0xF120,
                               screensave = 0xF140, monitorpower = 0xF170;
}
// Mouse message key flags.
namespace mk {
inline constexpr std::uint32_t lbutton = 0x01, rbutton = 0x02, shift = 0x04, control = 0x08, mbutton = 0x10,
                               xbutton1 = 0x20, xbutton2 = 0x40;
}
// Show commands.
namespace sw {
inline constexpr int hide = 0, shownormal = 1, showminimized = 2, maximize = 3, shownoactivate = 4, show = 5,
                     minimize = 6, showminnoactive = 7, showna = 8, restore = 9;
}
// Window styles beyond the dialog model's (platform::ws) and extended styles.
namespace style {
inline constexpr std::uint32_t overlapped = 0x00000000u, popup = 0x80000000u, visible = 0x10000000u,
                               minimize = 0x20000000u, maximize = 0x01000000u, caption = 0x00C00000u,
                               sysmenu = 0x00080000u, thickframe = 0x00040000u, minimizebox = 0x00020000u,
                               maximizebox = 0x00010000u;
inline constexpr std::uint32_t ex_topmost = 0x00000008u, ex_appwindow = 0x00040000u;
}  // namespace style
// The insert-after values of set_pos, and its flags.
enum class z_order_t { keep, top, topmost, notopmost };
namespace swp {
inline constexpr std::uint32_t nosize = 0x0001, nomove = 0x0002, nozorder = 0x0004, noredraw = 0x0008,
                               noactivate = 0x0010, framechanged = 0x0020, showwindow = 0x0040,
                               hidewindow = 0x0080;
}
// Key flags of an accelerator entry.
namespace fvirt {
inline constexpr std::uint8_t virtkey = 0x01, shift = 0x04, control = 0x08, alt = 0x10;
}

using wparam_t = std::uintptr_t;
using lparam_t = std::intptr_t;
using lresult_t = std::intptr_t;

constexpr std::uint32_t low_word(std::uintptr_t v) { return static_cast<std::uint32_t>(v & 0xFFFF); }
constexpr std::uint32_t high_word(std::uintptr_t v) { return static_cast<std::uint32_t>((v >> 16) & 0xFFFF); }
constexpr wparam_t make_wparam(std::uint32_t low, std::uint32_t high) { return (low & 0xFFFF) | wparam_t(high & 0xFFFF) << 16; }
// A point in an lparam, each coordinate a signed 16-bit number.
constexpr lparam_t make_point_lparam(int x, int y) {
    return static_cast<lparam_t>(static_cast<std::uint16_t>(x) | static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16);
}
constexpr int point_x(lparam_t l) { return static_cast<std::int16_t>(l & 0xFFFF); }
constexpr int point_y(lparam_t l) { return static_cast<std::int16_t>((l >> 16) & 0xFFFF); }

struct rect_t {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool operator==(const rect_t&) const = default;
};
struct point_t {
    std::int32_t x = 0, y = 0;
};
// The record of WM_GETMINMAXINFO (lparam points at it).
struct min_max_info_t {
    point_t reserved, max_size, max_position, min_track_size, max_track_size;
};

class window_t;

// Keyboard modifiers held when a message was made (accelerators read them).
namespace modifier {
inline constexpr std::uint8_t shift = 0x01, control = 0x02, alt = 0x04;
}

// The modifiers held now.
std::uint8_t held_modifiers();
// Whether Scroll Lock is toggled on: SDL keeps it among the key modifiers
// (SDL 2.0.18 and later; before that it is never reported on).
bool scroll_lock_on();

struct message_t {
    window_t* window = nullptr;  // null for thread messages (WM_QUIT)
    std::uint32_t message = wm::null;
    wparam_t wparam = 0;
    lparam_t lparam = 0;
    // What lparam points at, kept alive until the message has been handled.
    std::shared_ptr<void> payload;
    std::uint8_t modifiers = 0;
};

using procedure_t = std::function<lresult_t(window_t& window, std::uint32_t message, wparam_t wparam, lparam_t lparam)>;

struct create_params_t {
    std::string class_name;
    std::u16string title;
    std::uint32_t style = style::overlapped;
    std::uint32_t ex_style = 0;
    rect_t rect{0, 0, 1280, 720};  // in screen coordinates
    procedure_t procedure;         // required
    bool vsync = false;
};

class window_t {
public:
    // Makes the window hidden, with its context current, then sends
    // WM_CREATE; a procedure that answers -1 fails the creation. A class
    // that a live window holds fails too (one instance per class). Null
    // with a readable reason on failure.
    static std::unique_ptr<window_t> create(const create_params_t& params, std::string& error);
    // Destroys the window (when not yet done) and frees SDL's window and
    // context. The graphics device must be gone by then.
    ~window_t();
    window_t(const window_t&) = delete;
    window_t& operator=(const window_t&) = delete;

    // Sends WM_DESTROY, hides the window, drops its queued messages and
    // gives up its class; the context stays until the object goes, so the
    // device can still release what it made.
    void destroy();
    bool destroyed() const { return destroyed_; }

    const std::string& class_name() const { return class_name_; }
    const std::u16string& title() const { return title_; }
    void set_title(std::u16string_view title);
    // The window's icon (the class icon of the window's kind): an
    // a8r8g8b8 picture, or null for the system's own. A picture of another
    // format is kept but not shown.
    const std::shared_ptr<const platform::image::picture_t>& icon() const { return icon_; }
    void set_icon(std::shared_ptr<const platform::image::picture_t> icon);

    std::uint32_t style() const { return style_; }
    std::uint32_t ex_style() const { return ex_style_; }
    // A caption gives a framed window; a popup without one is borderless.
    // WS_EX_TOPMOST keeps it above other windows.
    void set_style(std::uint32_t style, std::uint32_t ex_style);

    // Fullscreen on the display that holds the window: exclusive with a
    // display mode of that size and refresh rate (0: any), or borderless
    // over the whole display.
    enum class fullscreen_t { off, exclusive, desktop };
    bool set_fullscreen(fullscreen_t kind, int width = 0, int height = 0, int refresh_rate = 0);
    fullscreen_t fullscreen() const { return fullscreen_; }

    // The window's rectangle in screen coordinates, and the client
    // rectangle (0, 0, w, h). A window here is its client area: the window
    // manager draws any frame outside it, and the menu bar is drawn inside.
    rect_t window_rect() const;
    rect_t client_rect() const;
    bool set_pos(z_order_t z, int x, int y, int width, int height, std::uint32_t flags);
    // The previous visibility, as ShowWindow answers.
    bool show(int command);
    bool is_visible() const;
    bool is_minimized() const;
    bool set_foreground();
    bool has_focus() const;
    // Makes the window fully transparent where it is, for a window about to
    // go: it keeps its place, size and the focus, so whatever waits while it
    // is in the foreground goes on waiting. Where the video driver cannot
    // make a window transparent it is hidden instead (and then loses the
    // focus). True when made transparent, false when hidden or when the
    // window is gone; vanished() answers whether either was done.
    bool vanish();
    bool vanished() const { return vanished_; }

    // The close switch, as the Close command of a window menu greyed or not:
    // while off, the close requests of the window manager (the close box,
    // the session's request to end) and Alt+F4 (SC_CLOSE under the default
    // handling) are dropped and never reach the procedure. A WM_CLOSE the
    // program sends itself still does. On at creation.
    void enable_close(bool enabled) { close_enabled_ = enabled; }
    bool close_enabled() const { return close_enabled_; }
    // Makes a WM_PAINT wait in the queue (one at a time).
    void invalidate();

    // The menu bar: the menu model shown over the window in window mode
    // (drawn by the interface layer), or none.
    void set_menu(std::shared_ptr<menu_t> menu) { menu_ = std::move(menu); }
    const std::shared_ptr<menu_t>& menu() const { return menu_; }

    // The display that holds most of the window, and its DPI (96 when the
    // display does not say).
    int display_index() const;
    std::uint32_t dpi() const;

    // The pointer in client coordinates, and the system cursor's visibility.
    // Without a display the pointer is where the last motion event that
    // reached the window, or the last move, put it: events pushed by the
    // input script bypass SDL's own mouse state, as a real mouse would not.
    point_t cursor_pos() const;
    // Moves the pointer to a point of the client area.
    void set_cursor_pos(point_t p);
    // A motion event reached the window (the event conversion tells it).
    void note_pointer(point_t p) { pointer_ = p, pointer_known_ = true; }
    // Mouse capture for a press dragged out of the window: while held, the
    // window gets the mouse's motion and buttons outside its client area
    // too. Only the window with the input focus can take it, and losing the
    // focus or destroying the window ends it. Without a display there is no
    // system mouse to capture: the capture is only remembered, so that the
    // game's presses and releases run the same way. True when the capture
    // is now held (taking it) or no longer held (releasing it); taking it
    // fails on a window without the focus, a gone window or a video driver
    // that cannot capture.
    bool capture_mouse(bool capture);
    bool mouse_captured() const;
    void show_system_cursor(bool show);
    // The system's standard arrow over the window, shown; show_system_cursor
    // (false) hides it again. system_cursor_shown answers what was last set.
    void show_system_arrow();
    bool system_cursor_shown() const;

    // What the graphics device is made over.
    void* native_handle() const { return window_; }  // SDL_Window*
    void* gl_context() const { return context_; }
    bool headless() const { return headless_; }
    const std::string& video_driver() const { return driver_; }
    // The drawable size in pixels.
    int drawable_width() const;
    int drawable_height() const;
    void make_current();
    // Plain drawing for the time before a device exists.
    void clear(float r, float g, float b, float a);
    void present();

    // The number SDL's events carry for this window.
    std::uint32_t event_window_id() const { return id_; }

    const procedure_t& procedure() const { return procedure_; }
    // Calls the procedure now (SendMessage).
    lresult_t send(std::uint32_t message, wparam_t wparam = 0, lparam_t lparam = 0);

private:
    window_t() = default;
    friend struct window_access;
    void* window_ = nullptr;   // SDL_Window
    void* context_ = nullptr;  // SDL_GLContext
    std::uint32_t id_ = 0;     // SDL's window id
    int lock_fd_ = -1;         // the class's instance lock
    std::filesystem::path lock_file_;
    std::string class_name_;
    std::u16string title_;
    std::shared_ptr<const platform::image::picture_t> icon_;
    std::uint32_t style_ = 0, ex_style_ = 0;
    procedure_t procedure_;
    std::shared_ptr<menu_t> menu_;
    fullscreen_t fullscreen_ = fullscreen_t::off;
    bool headless_ = false;
    point_t pointer_{};
    bool pointer_known_ = false;
    bool captured_ = false;  // the capture as remembered without a display
    bool destroyed_ = false;
    bool shown_once_ = false;
    bool visible_ = false;
    bool vanished_ = false;
    bool close_enabled_ = true;
    std::uint32_t last_dpi_ = 0;
    std::string driver_;
};

// ------------------------------------------------------------ the queue

// Posts to the window (null: a thread message). False for a destroyed
// window. Any thread.
bool post_message(window_t* window, std::uint32_t message, wparam_t wparam, lparam_t lparam);
// Posts with a payload: lparam is the payload's address, and the queue
// keeps the payload until the message has been handled (or dropped).
bool post_message(window_t* window, std::uint32_t message, wparam_t wparam, std::shared_ptr<void> payload);
// Posts WM_QUIT with the exit code.
void post_quit_message(int exit_code);

// Looks for a message (after turning waiting SDL events into messages);
// with remove, takes it off the queue.
bool peek_message(message_t& out, bool remove);
// Waits for a message and takes it: 0 for WM_QUIT, else 1. While it waits
// the wait hook runs every interval.
int get_message(message_t& out);
// The window's procedure with the message; 0 for thread messages and
// destroyed windows.
lresult_t dispatch_message(const message_t& message);

// Whether a message of the window with that number waits in the queue.
bool message_waiting(const window_t* window, std::uint32_t message);
// Drops the window's queued messages from first to last (inclusive);
// returns how many.
std::size_t remove_messages(const window_t* window, std::uint32_t first, std::uint32_t last);

// Runs while get_message waits, at most every interval_ms (timers).
void set_wait_hook(std::function<void()> hook, std::uint32_t interval_ms = 10);
// Sees every SDL event (an SDL_Event*) before it becomes messages; the
// input devices read raw state through it. A true answer takes the event.
void set_event_observer(std::function<bool(const void* sdl_event)> observer);
// The system's request to end (platform::termination: SIGTERM, SIGINT)
// reaches the program through the hook: the next pump of events after it
// came (every peek_message, and get_message while it waits) calls it once,
// with the signal's number. Without a hook the request waits for one.
void set_termination_hook(std::function<void(int signal_number)> hook);

// The default handling: WM_CLOSE destroys the window, WM_SYSCOMMAND closes,
// minimises, maximises and restores, Alt+F4 closes; everything else is 0.
lresult_t def_window_proc(window_t& window, std::uint32_t message, wparam_t wparam, lparam_t lparam);

// ------------------------------------------------------------ accelerators

struct accelerator_t {
    std::uint8_t flags = fvirt::virtkey;  // fvirt bits: the modifiers that must be held
    std::uint16_t key = 0;                // a virtual key
    std::uint16_t command = 0;
};
// The entry a key-down message (WM_KEYDOWN or WM_SYSKEYDOWN) matches by its
// key and held modifiers; null for any other message or no match.
const accelerator_t* match_accelerator(std::span<const accelerator_t> table, const message_t& message);
// A key-down message whose key and modifiers
// match an entry sends WM_COMMAND with the entry's command and the
// notification 1 to the message's window; true when one matched.
bool translate_accelerator(std::span<const accelerator_t> table, const message_t& message);

// ------------------------------------------------------------ documents

// Opens an address (https, http, mailto or file) in the user's own
// programs. The address goes to the desktop's opener as one argument, never
// through a shell. False for another scheme or when nothing could open it.
bool open_url(std::string_view url);

// ------------------------------------------------------------ instances

// Whether a live window of the class holds its lock, in this or another
// process, with that title (an empty title matches any).
bool find_window(std::string_view class_name, std::u16string_view title);
// A restart: every live window of this process gives up its instance lock,
// so that the program started next does not take itself for a second
// instance (find_window no longer finds them); answers how many did.
// retake_instance_locks takes them back when that start failed: false when
// another process took a class meanwhile (that window then holds none).
std::size_t release_instance_locks();
bool retake_instance_locks();
// The folder of the instance locks: the settings folder unless set (tests).
void set_instance_folder(const std::filesystem::path& folder);

// ------------------------------------------------------------ message boxes

enum class box_icon_t { none, error, warning, information };
struct box_button_t {
    int id = 0;
    std::u16string text;
    bool return_key = false;  // the button Enter chooses
    bool escape_key = false;  // the button Escape (and closing the box) chooses
};
// Whether a person can see a message box or a window here: false on the
// offscreen and dummy video drivers and where video cannot start at all.
bool display_can_show(std::string* why = nullptr);
// Asks the person with the system's message box, over the owner when one is
// given, and waits for the answer: the id of the chosen button (closing the
// box chooses the escape button). Nothing when no display can show one
// (display_can_show) or the box cannot be shown; why then says which.
std::optional<int> show_message_box(window_t* owner, box_icon_t icon, std::u16string_view caption,
                                    std::u16string_view text, std::span<const box_button_t> buttons,
                                    std::string* why = nullptr);

// ------------------------------------------------------------ displays

// Starts SDL's video part (the offscreen driver when there is no display);
// false with a reason when it cannot start.
bool init_video(std::string& error);
// The primary display's size (the screen metrics), and the bounds of the
// display nearest to a point.
rect_t primary_screen_rect();
rect_t monitor_rect_from_point(int x, int y);
rect_t monitor_rect(int display);
// A display's vertical DPI, 96 when it does not say.
std::uint32_t display_dpi(int display);
}  // namespace platform::window

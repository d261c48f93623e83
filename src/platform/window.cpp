/*
 * Gives the program Win32-style windows and a message queue on top of SDL. pump_events polls SDL,
 * convert_event turns each event into messages, and get_message or peek_message takes them from
 * one shared queue; dispatch_message then hands each to its window's procedure, with
 * def_window_proc for what the procedure leaves. A window must be created through
 * window_t::create, which starts the video system, takes a lock file for the class, makes the
 * OpenGL context and only then sends wm::create. Those lock files also let find_window see windows
 * of other processes.
 */
#include "platform/window.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/folders.h"
#include "platform/image.h"
#include "platform/imgui_overlay.h"
#include "platform/input.h"
#include "platform/termination.h"
#include "platform/text.h"
#include "platform/window_menu_bar.h"

namespace platform::window {

// Lets the free functions of this file reach the few private members they need, without making
// them public.
struct window_access {
    static std::uint32_t id(const window_t& w) { return w.id_; }
    static std::uint32_t& last_dpi(window_t& w) { return w.last_dpi_; }
    static int& lock_fd(window_t& w) { return w.lock_fd_; }
    static const std::filesystem::path& lock_file(const window_t& w) { return w.lock_file_; }
    static bool destroyed(const window_t& w) { return w.destroyed_; }
};

namespace {

// ------------------------------------------------------------ state

struct queue_state_t {
    // Guards messages, the wait hook with its interval, and the instance folder. The window list,
    // the observer and the termination hook are used without it and so belong to the main thread.
    std::mutex lock;
    std::deque<message_t> messages;
    std::vector<window_t*> windows;  // live windows, main thread only
    std::function<void()> wait_hook;
    std::uint32_t wait_interval_ms = 10;
    std::function<bool(const void*)> observer;
    std::function<void(int)> termination_hook;
    // 0 until init_video registers a type for it.
    std::uint32_t wake_event = 0;
    std::filesystem::path instance_folder;
};

queue_state_t& state() {
    static queue_state_t s;
    return s;
}

// The menu bar room of each window that has one set.
std::map<const window_t*, int>& menu_bar_rooms() {
    // Keyed by address, so the destructor erases its entry; a later window at the same address
    // would otherwise inherit the room.
    static std::map<const window_t*, int> rooms;
    return rooms;
}

bool display_available() {
    const char* forced = std::getenv("SDL_VIDEODRIVER");
    // A driver named in the environment decides alone; DISPLAY and WAYLAND_DISPLAY count only
    // without one.
    if (forced && *forced) return std::string(forced) != "offscreen";
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

window_t* window_of_id(std::uint32_t id) {
    for (window_t* w : state().windows)
        if (window_access::id(*w) == id) return w;
    return nullptr;
}

void wake_waiter() {
    const std::uint32_t type = state().wake_event;
    // SDL_RegisterEvents returns the value of -1 when no event type is left. Then a waiting
    // get_message sees the message when its interval runs out.
    if (type == 0 || type == static_cast<std::uint32_t>(-1)) return;
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
}

}  // namespace

// The modifiers held at the moment of the call. They are stored in each message, so accelerators
// are later matched against the message and not against the keyboard.
std::uint8_t held_modifiers() {
    const SDL_Keymod mod = SDL_GetModState();
    std::uint8_t m = 0;
    if (mod & KMOD_SHIFT) m |= modifier::shift;
    if (mod & KMOD_CTRL) m |= modifier::control;
    if (mod & KMOD_ALT) m |= modifier::alt;
    return m;
}

bool scroll_lock_on() {
#if SDL_VERSION_ATLEAST(2, 0, 18)
    return (SDL_GetModState() & KMOD_SCROLL) != 0;
#else
    return false;
#endif
}

namespace {



// The way in for post_message. The lock is let go before the wake-up, so the woken thread does not
// run into it.
void enqueue(message_t m) {
    {
        std::lock_guard guard(state().lock);
        state().messages.push_back(std::move(m));
    }
    wake_waiter();
}

void post_from_event(window_t* w, std::uint32_t message, wparam_t wparam, lparam_t lparam, std::uint8_t mods) {
    // A null window is accepted and dropped, which spares callers that look one up by id a check
    // of their own.
    if (!w || w->destroyed()) return;
    message_t m;
    m.window = w;
    m.message = message;
    m.wparam = wparam;
    m.lparam = lparam;
    m.modifiers = mods;
    // No wake-up here: this runs while events are being converted, and get_message looks at the
    // queue again right after.
    std::lock_guard guard(state().lock);
    state().messages.push_back(std::move(m));
}

std::uint32_t mouse_key_flags(std::uint32_t buttons, std::uint8_t mods) {
    std::uint32_t f = 0;
    if (buttons & SDL_BUTTON_LMASK) f |= mk::lbutton;
    if (buttons & SDL_BUTTON_RMASK) f |= mk::rbutton;
    if (buttons & SDL_BUTTON_MMASK) f |= mk::mbutton;
    if (buttons & SDL_BUTTON_X1MASK) f |= mk::xbutton1;
    if (buttons & SDL_BUTTON_X2MASK) f |= mk::xbutton2;
    if (mods & modifier::shift) f |= mk::shift;
    if (mods & modifier::control) f |= mk::control;
    return f;
}

// A point of the window (its menu bar's corner at 0, 0) in screen
// coordinates, as the non-client messages carry it.
lparam_t screen_point_lparam(const window_t& w, int x, int y) {
    // With the window at 100, 50 a press at 30, 10 is sent as 130, 60; def_window_proc subtracts
    // the corner again for the tracker.
    const rect_t r = w.window_rect();
    return make_point_lparam(r.left + x, r.top + y);
}

void post_dpi_change_if_any(window_t* w) {
    if (!w) return;
    const std::uint32_t now = w->dpi();
    std::uint32_t& last = window_access::last_dpi(*w);
    // 0 means nothing has been measured yet, so the first reading is only remembered. Both halves
    // of wparam carry the new value, as Win32 has it for x and y.
    if (last != 0 && now != last) post_from_event(w, wm::dpichanged, make_wparam(now, now), 0, 0);
    last = now;
}

void convert_window_event(const SDL_WindowEvent& e) {
    window_t* w = window_of_id(e.windowID);
    if (!w) return;
    const std::uint8_t mods = held_modifiers();
    switch (e.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // SDL counts the menu bar as part of the window, the message does not: 800 by 600 with
            // a bar of 20 is reported as 800 by 580.
            post_from_event(w, wm::size, size_kind::restored,
                            make_point_lparam(e.data1, std::max(0, e.data2 - menu_bar_height(*w))), mods);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            post_from_event(w, wm::size, size_kind::minimized, 0, mods);
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_RESTORED: {
            // These events carry no size, so it is read from the window.
            const rect_t c = w->client_rect();
            post_from_event(w, wm::size,
                            e.event == SDL_WINDOWEVENT_MAXIMIZED ? size_kind::maximized : size_kind::restored,
                            make_point_lparam(c.right, c.bottom), mods);
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            // Two messages for one event: the first is about the window, the second about the
            // program.
            post_from_event(w, wm::activate, wa::active, 0, mods);
            post_from_event(w, wm::activateapp, 1, 0, mods);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // SDL ends a capture with the focus; the one remembered without
            // a display goes the same way.
            if (w->headless()) (void)w->capture_mouse(false);
            post_from_event(w, wm::activate, wa::inactive, 0, mods);
            post_from_event(w, wm::activateapp, 0, 0, mods);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            // The message only asks. The window goes when its procedure, or def_window_proc,
            // answers with destroy.
            if (w->close_enabled()) post_from_event(w, wm::close, 0, 0, mods);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            // Through invalidate, so a burst of expose events leaves one paint message in the
            // queue.
            w->invalidate();
            break;
        case SDL_WINDOWEVENT_MOVED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            // A move can bring the window onto a display with another density, so both events end
            // in the same check.
            post_dpi_change_if_any(w);
            break;
        default:
            break;
    }
}

void convert_key_event(const SDL_KeyboardEvent& e) {
    window_t* w = window_of_id(e.windowID);
    if (!w) {
        // Keys go to the focus window; without one, to the first window.
        if (state().windows.empty()) return;
        w = state().windows.front();
    }
    std::uint8_t vk = input::vk_from_scancode(e.keysym.scancode);
    // Keys without a virtual-key code give no message.
    if (vk == 0) return;
    // Left and right Shift, Ctrl and Alt are reported as the one generic key, and the keypad's
    // Enter as Return, so procedures and accelerator tables need a single entry for each.
    if (const std::uint8_t generic = input::generic_modifier(vk)) vk = generic;
    if (vk == input::vk::numpad_enter) vk = input::vk::return_;
    const std::uint8_t mods = held_modifiers();
    const bool down = e.type == SDL_KEYDOWN;
    const bool alt = (mods & modifier::alt) != 0;
    // As in Win32, a key pressed with Alt and F10 by itself are system keys; def_window_proc
    // relies on this when it takes F4 to be Alt+F4.
    const bool sys = alt || vk == input::vk::f1 + 9;  // F10 is a system key
    std::uint32_t message = down ? (sys ? wm::syskeydown : wm::keydown) : (sys ? wm::syskeyup : wm::keyup);
    // The low bits are the repeat count, here 1. Bit 29 says Alt is held, bit 30 that the key was
    // down before, bit 31 that it is going up: a release without Alt gives 0xC0000001.
    lparam_t lparam = 1;
    if (alt) lparam |= lparam_t(1) << 29;
    if (!down || e.repeat) lparam |= lparam_t(1) << 30;
    if (!down) lparam |= lparam_t(1) << 31;
    post_from_event(w, message, vk, lparam, mods);
}

void convert_text_event(const SDL_TextInputEvent& e) {
    window_t* w = window_of_id(e.windowID);
    if (!w) {
        if (state().windows.empty()) return;
        w = state().windows.front();
    }
    const std::uint8_t mods = held_modifiers();
    // One message per UTF-16 unit, so a character past U+FFFF arrives as two, the high surrogate
    // first.
    for (char16_t unit : text::utf8_to_utf16(e.text)) post_from_event(w, wm::char_, unit, 1, mods);
}

void convert_event(const SDL_Event& e) {
    switch (e.type) {
        case SDL_WINDOWEVENT:
            convert_window_event(e.window);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            convert_key_event(e.key);
            break;
        case SDL_TEXTINPUT:
            convert_text_event(e.text);
            break;
        case SDL_MOUSEMOTION: {
            window_t* w = window_of_id(e.motion.windowID);
            if (!w) break;
            const int bar = menu_bar_height(*w);
            // Noted before the bar is told apart, so over the bar the remembered y is negative, as
            // cursor_pos would give it on a desktop.
            if (w->headless()) w->note_pointer({e.motion.x, e.motion.y - bar});
            const std::uint8_t mods = held_modifiers();
            // The bar's strip is not client area: the message is a non-client one and carries
            // screen coordinates.
            if (e.motion.y < bar) {
                post_from_event(w, wm::ncmousemove, ht::menu, screen_point_lparam(*w, e.motion.x, e.motion.y), mods);
                break;
            }
            post_from_event(w, wm::mousemove, mouse_key_flags(e.motion.state, mods),
                            make_point_lparam(e.motion.x, e.motion.y - bar), mods);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            window_t* w = window_of_id(e.button.windowID);
            if (!w) break;
            const std::uint8_t mods = held_modifiers();
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            const int bar = menu_bar_height(*w);
            if (e.button.y < bar) {
                // Only the left button works the menu bar.
                if (e.button.button == SDL_BUTTON_LEFT)
                    post_from_event(w, down ? wm::nclbuttondown : wm::nclbuttonup, ht::menu,
                                    screen_point_lparam(*w, e.button.x, e.button.y), mods);
                break;
            }
            // SDL counts clicks in a row, and only the second is a double click; a third arrives
            // as an ordinary press.
            const bool twice = down && e.button.clicks == 2;
            std::uint32_t message = 0;
            wparam_t extra = 0;
            switch (e.button.button) {
                case SDL_BUTTON_LEFT: message = down ? (twice ? wm::lbuttondblclk : wm::lbuttondown) : wm::lbuttonup; break;
                case SDL_BUTTON_RIGHT: message = down ? (twice ? wm::rbuttondblclk : wm::rbuttondown) : wm::rbuttonup; break;
                case SDL_BUTTON_MIDDLE: message = down ? (twice ? wm::mbuttondblclk : wm::mbuttondown) : wm::mbuttonup; break;
                case SDL_BUTTON_X1: message = down ? wm::xbuttondown : wm::xbuttonup; extra = 1; break;
                case SDL_BUTTON_X2: message = down ? wm::xbuttondown : wm::xbuttonup; extra = 2; break;
                // Buttons without a message of their own are dropped.
                default: return;
            }
            // The event names one button; the flags in wparam need all that are held.
            const std::uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
            post_from_event(w, message, make_wparam(mouse_key_flags(buttons, mods), static_cast<std::uint32_t>(extra)),
                            make_point_lparam(e.button.x, e.button.y - bar), mods);
            break;
        }
        case SDL_MOUSEWHEEL: {
            window_t* w = window_of_id(e.wheel.windowID);
            const std::uint8_t mods = held_modifiers();
            float notches = e.wheel.preciseY;
            // SDL flips the sign under natural scrolling; turned back here, so the value means the
            // same in both settings.
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            const int delta = input::wheel_units(notches);
            // Nothing to report for this event.
            if (delta == 0) break;
            int gx = 0, gy = 0;
            SDL_GetGlobalMouseState(&gx, &gy);
            const std::uint32_t buttons = SDL_GetMouseState(nullptr, nullptr);
            // The turn goes into the high half as a signed 16-bit number: -120 is stored as
            // 0xFF88. The position is in screen coordinates, unlike that of the other mouse
            // messages for the client area.
            post_from_event(w, wm::mousewheel,
                            make_wparam(mouse_key_flags(buttons, mods), static_cast<std::uint16_t>(static_cast<std::int16_t>(delta))),
                            make_point_lparam(gx, gy), mods);
            break;
        }
        case SDL_QUIT: {
            // The session asks the program to end: every window is asked to
            // close, as when its close box is pressed (signals come through
            // the termination hook instead).
            // SDL also sends this after the close box of the last window:
            // a window whose close is off drops it as it drops that.
            for (window_t* w : state().windows)
                if (w->close_enabled()) post_from_event(w, wm::close, 0, 0, 0);
            break;
        }
        default:
            break;
    }
}

void handle_event(const SDL_Event& e) {
    // Its work was done by ending the wait; the message it announced is in the queue.
    if (e.type == state().wake_event) return;
    // An observer that returns true has used up the event, and no message is made of it.
    if (state().observer && state().observer(&e)) return;
    convert_event(e);
}

void serve_termination_request() {
    // The hook is checked first: without one the request is not taken, and it waits until a hook
    // is installed.
    if (!state().termination_hook || !termination::requested()) return;
    // A copy: the hook may set another.
    const std::function<void(int)> hook = state().termination_hook;
    if (const int signal_number = termination::take_request()) hook(signal_number);
}

void pump_events() {
    // Ahead of the video check, so a program that has no video system yet still answers the
    // request.
    serve_termination_request();
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle_event(e);
}

// Without remove the caller gets a copy that shares the payload, and the message stays at the
// front. Returns false, with out untouched, when the queue is empty.
bool take_front(message_t& out, bool remove) {
    std::lock_guard guard(state().lock);
    if (state().messages.empty()) return false;
    if (remove) {
        out = std::move(state().messages.front());
        state().messages.pop_front();
    } else {
        out = state().messages.front();
    }
    return true;
}

// ------------------------------------------------------------ instance locks

std::filesystem::path instance_folder() {
    // Locks the state, and the mutex is not recursive: call this and lock_path without holding it.
    std::lock_guard guard(state().lock);
    return state().instance_folder.empty() ? folders::settings_folder() : state().instance_folder;
}

std::filesystem::path lock_path(std::string_view class_name) {
    const std::filesystem::path folder = instance_folder();
    // An empty path tells callers that there is no place for lock files.
    if (folder.empty()) return {};
    return folder / (std::string(class_name) + ".instance");
}

bool valid_class_name(std::string_view name) {
    // The name becomes a file name. With no dot or slash it stays in the instance folder, and 200
    // characters plus ".instance" make 209, below the usual limit of 255.
    if (name.empty() || name.size() > 200) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// Takes the class's lock file: the descriptor that holds it, or -1 (with
// held set when a live window, here or elsewhere, holds it). The file goes
// when its window does; a lock taken on a file that was removed meanwhile
// is taken again on the new one.
int take_lock_file(const std::filesystem::path& file, bool& held) {
    held = false;
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Opened without truncation: the file may belong to a live window whose title is stored in
        // it.
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        // flock belongs to the opened file, not to the process, so a second window of the class in
        // this same program is refused as well.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            held = true;
            return -1;
        }
        // Between open and flock the old holder may have removed the file, and the lock then sits
        // on a file without a name. Device and inode must match what the path names now, or the
        // next attempt opens the new file.
        struct stat taken {}, named {};
        if (::fstat(fd, &taken) == 0 && ::stat(file.c_str(), &named) == 0 && taken.st_dev == named.st_dev &&
            taken.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
    return -1;
}

void give_up_lock_file(int& fd, const std::filesystem::path& file) {
    // The name is removed while the lock is still held. Unlocked first, the file could be taken by
    // another program, whose lock file would then be deleted. A second call finds -1 and does
    // nothing.
    if (fd < 0) return;
    ::unlink(file.c_str());
    ::flock(fd, LOCK_UN);
    ::close(fd);
    fd = -1;
}

void write_lock_title(int fd, std::u16string_view title) {
    if (fd < 0) return;
    const std::string utf8 = text::utf16_to_utf8(title);
    // Emptied first, or a shorter title would keep the tail of the longer one.
    if (::ftruncate(fd, 0) != 0) return;
    std::size_t done = 0;
    while (done < utf8.size()) {
        // Writes at explicit offsets, so each call starts at the beginning of the file wherever
        // the last one ended. A failed write leaves the title cut short; the lock itself is not
        // affected.
        const ssize_t n = ::pwrite(fd, utf8.data() + done, utf8.size() - done, static_cast<off_t>(done));
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

// ------------------------------------------------------------ message boxes

bool display_can_show(std::string* why) {
    std::string error;
    // Starts the video system if need be, so asking has that side effect.
    if (!init_video(error)) {
        if (why) *why = error;
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string name = driver ? driver : "";
    // These drivers start without trouble but show nothing, so a box on them would wait for an
    // answer nobody can give.
    if (name.empty() || name == "offscreen" || name == "dummy") {
        if (why) *why = "no display (video driver \"" + name + "\")";
        return false;
    }
    return true;
}

std::optional<int> show_message_box(window_t* owner, box_icon_t icon, std::u16string_view caption,
                                    std::u16string_view text, std::span<const box_button_t> buttons,
                                    std::string* why) {
    if (buttons.empty()) {
        if (why) *why = "a message box without buttons";
        return std::nullopt;
    }
    if (!display_can_show(why)) return std::nullopt;
    const std::string title = text::utf16_to_utf8(caption);
    const std::string message = text::utf16_to_utf8(text);
    // The button data points into these strings, so they are complete before the first c_str() and
    // live until the box has closed.
    std::vector<std::string> labels;
    labels.reserve(buttons.size());
    for (const box_button_t& b : buttons) labels.push_back(text::utf16_to_utf8(b.text));
    std::vector<SDL_MessageBoxButtonData> data(buttons.size());
    // The last button stands in when none is marked for Escape; of several marked ones the last
    // wins.
    int escape_id = buttons.back().id;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        data[i].flags = (buttons[i].return_key ? Uint32(SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT) : 0u) |
                        (buttons[i].escape_key ? Uint32(SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT) : 0u);
        // Ids should not be negative: a negative result is read below as closed without a button.
        data[i].buttonid = buttons[i].id;
        data[i].text = labels[i].c_str();
        if (buttons[i].escape_key) escape_id = buttons[i].id;
    }
    SDL_MessageBoxData box{};
    switch (icon) {
        case box_icon_t::error: box.flags = SDL_MESSAGEBOX_ERROR; break;
        case box_icon_t::warning: box.flags = SDL_MESSAGEBOX_WARNING; break;
        case box_icon_t::information: box.flags = SDL_MESSAGEBOX_INFORMATION; break;
        case box_icon_t::none: box.flags = 0; break;
    }
    // A destroyed owner is passed as none, and the box then stands alone.
    box.window = owner && !owner->destroyed() ? static_cast<SDL_Window*>(owner->native_handle()) : nullptr;
    box.title = title.c_str();
    box.message = message.c_str();
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0) {
        if (why) *why = std::string("the message box cannot be shown: ") + SDL_GetError();
        return std::nullopt;
    }
    // Closed without a button: as Escape.
    return chosen < 0 ? escape_id : chosen;
}

// ------------------------------------------------------------ displays

bool init_video(std::string& error) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
        // Without a display the offscreen driver is asked for at once; windows then work as
        // headless ones.
        if (!display_available()) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            // A display that is named but cannot be reached: fall back to offscreen.
            const std::string first = SDL_GetError();
            SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
                error = "cannot start the video system: " + first + "; offscreen: " + SDL_GetError();
                return false;
            }
        }
    }
    // Runs on each call but registers once; it has to follow the start of SDL, which hands out the
    // event types.
    if (state().wake_event == 0) state().wake_event = SDL_RegisterEvents(1);
    return true;
}

rect_t monitor_rect(int display) {
    SDL_Rect r{};
    // An unknown display falls back to the first, and that to a fixed size, so callers get a
    // rectangle with an area even when SDL knows no display.
    if (SDL_GetDisplayBounds(display, &r) != 0 && SDL_GetDisplayBounds(0, &r) != 0) return {0, 0, 1280, 720};
    return {r.x, r.y, r.x + r.w, r.y + r.h};
}

rect_t primary_screen_rect() {
    const rect_t r = monitor_rect(0);
    // Moved to the origin: only the size of the primary display is kept.
    return {0, 0, r.width(), r.height()};
}

rect_t monitor_rect_from_point(int x, int y) {
    const int count = SDL_GetNumVideoDisplays();
    int best = 0;
    long long best_distance = LLONG_MAX;
    for (int i = 0; i < count; ++i) {
        const rect_t r = monitor_rect(i);
        // Distance to the nearest pixel inside, 0 within the range. The right edge is exclusive:
        // on a display from 0 to 1920, x = 1920 is 1 away.
        const long long dx = x < r.left ? r.left - x : x >= r.right ? x - r.right + 1 : 0;
        const long long dy = y < r.top ? r.top - y : y >= r.bottom ? y - r.bottom + 1 : 0;
        const long long d = dx * dx + dy * dy;
        // On a tie the first display stays. With none listed, best is 0 and monitor_rect supplies
        // its fallback.
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return monitor_rect(best);
}

std::uint32_t display_dpi(int display) {
    float diagonal = 0, horizontal = 0, vertical = 0;
    // 96 is the Windows value for unscaled text; it also stands in when the driver reports 0.
    if (SDL_GetDisplayDPI(display, &diagonal, &horizontal, &vertical) != 0 || !(vertical > 0)) return 96;
    return static_cast<std::uint32_t>(std::lround(vertical));
}

// ------------------------------------------------------------ window

std::unique_ptr<window_t> window_t::create(const create_params_t& params, std::string& error) {
    if (!params.procedure) {
        error = "a window needs a procedure";
        return nullptr;
    }
    if (!valid_class_name(params.class_name)) {
        error = "a window class name is letters, digits, '_' and '-'";
        return nullptr;
    }
    if (!init_video(error)) return nullptr;

    // From here on each early return lets the destructor undo what has been done, as it checks
    // every piece. No message has been sent by then, because the window is not in the list yet.
    std::unique_ptr<window_t> w(new window_t());
    w->class_name_ = params.class_name;
    w->style_ = params.style;
    w->ex_style_ = params.ex_style;
    w->procedure_ = params.procedure;

    // Take the class: one live window per class.
    w->lock_file_ = lock_path(params.class_name);
    // Without a folder for lock files the window is made all the same, but nothing then keeps its
    // class to one window.
    if (!w->lock_file_.empty()) {
        bool held = false;
        w->lock_fd_ = take_lock_file(w->lock_file_, held);
        // Only a lock held by someone refuses the window; a file that cannot be created leaves
        // lock_fd_ at -1 and creation goes on.
        if (held) {
            error = "a window of the class " + params.class_name + " exists already";
            return nullptr;
        }
    }

    const char* driver = SDL_GetCurrentVideoDriver();
    w->driver_ = driver ? driver : "";
    w->headless_ = w->driver_ == "offscreen";

    // The attributes count for windows and contexts made after them, so they precede
    // SDL_CreateWindow.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);

    // Created hidden, so that the procedure sees wm::create before anything is on the screen;
    // show() brings the window up.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (!(params.style & style::caption) && (params.style & style::popup)) flags |= SDL_WINDOW_BORDERLESS;
    if (params.ex_style & style::ex_topmost) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    const std::string title = text::utf16_to_utf8(params.title);
    SDL_Window* window = SDL_CreateWindow(title.c_str(), params.rect.left, params.rect.top,
                                          std::max(1, params.rect.width()), std::max(1, params.rect.height()), flags);
    if (!window) {
        error = std::string("cannot create the window: ") + SDL_GetError();
        return nullptr;
    }
    w->window_ = window;
    w->id_ = SDL_GetWindowID(window);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        error = std::string("cannot create an OpenGL 3.3 core context: ") + SDL_GetError();
        return nullptr;
    }
    w->context_ = context;
    // epoxy gives the version as major times ten plus minor, so 3.2 is 32 and is refused. It reads
    // the current context, which SDL_GL_CreateContext has just set.
    if (epoxy_gl_version() < 33) {
        error = "the OpenGL context is older than 3.3";
        return nullptr;
    }
    // Waiting for the display's refresh has no sense without a display.
    SDL_GL_SetSwapInterval(params.vsync && !w->headless_ ? 1 : 0);
    w->last_dpi_ = w->dpi();
    // From now on events find the window by its id, and destroy will send wm::destroy.
    state().windows.push_back(w.get());
    // Set again, although SDL has the title already: this call also keeps it in title_ and writes
    // it to the lock file for find_window.
    w->set_title(params.title);

    // The window is complete and registered, so the procedure may use all of it. A refusal with -1
    // goes through destroy, and the procedure gets wm::destroy as well.
    if (w->send(wm::create, 0, 0) == -1) {
        error = "the window procedure refused the window";
        w->destroy();
        return nullptr;
    }
    return w;
}

window_t::~window_t() {
    // Comes first: the procedure then handles wm::destroy with its context and native window still
    // in place.
    destroy();
    menu_bar_rooms().erase(this);
    // An overlay never outlives the GL context it draws with.
    imgui_overlay::stop(*this);
    auto& windows = state().windows;
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
    // The context goes before the window it was made for.
    if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_) SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
}

void window_t::destroy() {
    // Makes a second call harmless, such as the destructor's after wm::close. The object and its
    // native window outlive this call; only the destructor frees them.
    if (destroyed_) return;
    // Sent before destroyed_ is set, because send drops messages for a destroyed window. A window
    // that create gave up on early is not in the list and gets none.
    if (window_ && std::find(state().windows.begin(), state().windows.end(), this) != state().windows.end())
        send(wm::destroy, 0, 0);
    (void)capture_mouse(false);
    destroyed_ = true;
    visible_ = false;
    if (window_) SDL_HideWindow(static_cast<SDL_Window*>(window_));
    // After destroyed_ is set, so nothing new can be posted behind it. This takes all messages for
    // the window, but a wm::quit posted by the procedure has no window and stays.
    remove_messages(this, 0, 0xFFFFFFFFu);
    give_up_lock_file(lock_fd_, lock_file_);
}

void window_t::set_title(std::u16string_view title) {
    title_.assign(title);
    if (window_) SDL_SetWindowTitle(static_cast<SDL_Window*>(window_), text::utf16_to_utf8(title).c_str());
    // Does nothing without a lock file. Otherwise find_window compares against this text, so the
    // file follows every change of title.
    write_lock_title(lock_fd_, title_);
}

void window_t::set_icon(std::shared_ptr<const image::picture_t> icon) {
    icon_ = std::move(icon);
    if (!window_) return;
    SDL_Surface* surface = nullptr;
    // The same test as the tray makes: another format or a pixel block that is too short is
    // ignored, and SDL would read past the end of the latter.
    if (icon_ && icon_->format == gpu::fmt::a8r8g8b8 && icon_->width && icon_->height &&
        icon_->pixels.size() >= icon_->pitch * icon_->height)
        surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(icon_->pixels.data()),
                                                     static_cast<int>(icon_->width), static_cast<int>(icon_->height),
                                                     32, static_cast<int>(icon_->pitch), SDL_PIXELFORMAT_ARGB8888);
    // SDL copies the pixels; without a picture the window keeps what it
    // showed, as SDL has no way back to the system's icon.
    if (surface) {
        SDL_SetWindowIcon(static_cast<SDL_Window*>(window_), surface);
        SDL_FreeSurface(surface);
    }
}

void window_t::set_style(std::uint32_t style, std::uint32_t ex_style) {
    style_ = style;
    ex_style_ = ex_style;
    if (!window_) return;
    auto* w = static_cast<SDL_Window*>(window_);
    // A caption is more than one bit in Win32, so the whole mask has to be there, not just part of
    // it.
    SDL_SetWindowBordered(w, (style & style::caption) == style::caption ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowAlwaysOnTop(w, (ex_style & style::ex_topmost) ? SDL_TRUE : SDL_FALSE);
}

bool window_t::set_fullscreen(fullscreen_t kind, int width, int height, int refresh_rate) {
    if (!window_) return false;
    auto* w = static_cast<SDL_Window*>(window_);
    Uint32 flags = 0;
    // SDL is given the nearest mode the display has. With no size, or no mode that fits, the
    // window's previous display mode stays in use.
    if (kind == fullscreen_t::exclusive) {
        SDL_DisplayMode wanted{};
        wanted.w = width;
        wanted.h = height;
        wanted.refresh_rate = refresh_rate;
        SDL_DisplayMode closest{};
        const int display = std::max(0, SDL_GetWindowDisplayIndex(w));
        if (width > 0 && height > 0 && SDL_GetClosestDisplayMode(display, &wanted, &closest))
            SDL_SetWindowDisplayMode(w, &closest);
        flags = SDL_WINDOW_FULLSCREEN;
    } else if (kind == fullscreen_t::desktop) {
        flags = SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    if (SDL_SetWindowFullscreen(w, flags) != 0) return false;
    // Recorded only once SDL has agreed, so a failure leaves the old state standing.
    fullscreen_ = kind;
    return true;
}

// The whole window without the system's frame, the menu bar included; client_rect is the part
// below the bar.
rect_t window_t::window_rect() const {
    if (!window_) return {};
    int x = 0, y = 0, cx = 0, cy = 0;
    SDL_GetWindowPosition(static_cast<SDL_Window*>(window_), &x, &y);
    SDL_GetWindowSize(static_cast<SDL_Window*>(window_), &cx, &cy);
    return {x, y, x + cx, y + cy};
}

rect_t window_t::client_rect() const {
    if (!window_) return {};
    int cx = 0, cy = 0;
    SDL_GetWindowSize(static_cast<SDL_Window*>(window_), &cx, &cy);
    // A window lower than its bar has a client height of 0, not a negative one.
    return {0, 0, cx, std::max(0, cy - menu_bar_height(*this))};
}

bool window_t::set_pos(z_order_t z, int x, int y, int width, int height, std::uint32_t flags) {
    if (!window_ || destroyed_) return false;
    auto* w = static_cast<SDL_Window*>(window_);
    // The style bit is changed along with SDL's state, so ex_style_ keeps telling whether the
    // window is topmost.
    if (!(flags & swp::nozorder)) {
        if (z == z_order_t::topmost) {
            ex_style_ |= style::ex_topmost;
            SDL_SetWindowAlwaysOnTop(w, SDL_TRUE);
        } else if (z == z_order_t::notopmost) {
            ex_style_ &= ~style::ex_topmost;
            SDL_SetWindowAlwaysOnTop(w, SDL_FALSE);
        } else if (z == z_order_t::top && !(flags & swp::noactivate)) {
            SDL_RaiseWindow(w);
        }
    }
    // A size that is not positive is skipped and the rest of the call still applies. Width and
    // height are those of the whole window, menu bar included.
    if (!(flags & swp::nosize) && width > 0 && height > 0) SDL_SetWindowSize(w, width, height);
    if (!(flags & swp::nomove)) SDL_SetWindowPosition(w, x, y);
    // Last, so the window appears at its new place and size.
    if (flags & swp::showwindow) show(sw::showna);
    if (flags & swp::hidewindow) show(sw::hide);
    return true;
}

bool window_t::show(int command) {
    if (!window_ || destroyed_) return false;
    auto* w = static_cast<SDL_Window*>(window_);
    // As in Win32, the result says whether the window was visible before, not whether the call
    // worked.
    const bool was_visible = is_visible();
    switch (command) {
        case sw::hide:
            SDL_HideWindow(w);
            visible_ = false;
            return was_visible;
        case sw::showminimized:
        case sw::minimize:
        case sw::showminnoactive:
            SDL_ShowWindow(w);
            SDL_MinimizeWindow(w);
            break;
        case sw::maximize:
            SDL_ShowWindow(w);
            SDL_MaximizeWindow(w);
            break;
        case sw::shownormal:
        case sw::restore:
            SDL_ShowWindow(w);
            SDL_RestoreWindow(w);
            break;
        // The commands that ask for a plain showing all end here, whether or not they ask for
        // activation.
        default:
            SDL_ShowWindow(w);
            break;
    }
    // Set before the message below, so a procedure that asks is_visible during it is not misled by
    // the old value.
    visible_ = true;
    if (!shown_once_) {
        // The first showing tells the procedure its size, as the system does.
        shown_once_ = true;
        const rect_t c = client_rect();
        // Worked out from the command: the window system may not have carried out the minimizing
        // yet.
        const bool minimized = command == sw::showminimized || command == sw::minimize || command == sw::showminnoactive;
        send(wm::size, minimized ? size_kind::minimized : size_kind::restored,
             minimized ? 0 : make_point_lparam(c.right, c.bottom));
    }
    return was_visible;
}

bool window_t::is_visible() const {
    if (!window_ || destroyed_) return false;
    const Uint32 flags = SDL_GetWindowFlags(static_cast<SDL_Window*>(window_));
    // Both must agree: visible_ is what the program asked for, the flag what SDL has.
    return visible_ && !(flags & SDL_WINDOW_HIDDEN);
}

bool window_t::is_minimized() const {
    if (!window_ || destroyed_) return false;
    return (SDL_GetWindowFlags(static_cast<SDL_Window*>(window_)) & SDL_WINDOW_MINIMIZED) != 0;
}

bool window_t::set_foreground() {
    if (!window_ || destroyed_) return false;
    SDL_RaiseWindow(static_cast<SDL_Window*>(window_));
    return true;
}

bool window_t::has_focus() const {
    if (!window_ || destroyed_) return false;
    return (SDL_GetWindowFlags(static_cast<SDL_Window*>(window_)) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

// Makes the window disappear while it stays shown to the system. Returns true when full
// transparency worked, false when the window had to be hidden instead.
bool window_t::vanish() {
    if (!window_ || destroyed_) return false;
    auto* w = static_cast<SDL_Window*>(window_);
    vanished_ = true;
    if (SDL_SetWindowOpacity(w, 0.0f) == 0) return true;
    show(sw::hide);
    return false;
}

void window_t::invalidate() {
    // At most one paint message waits per window. One that has been taken from the queue no longer
    // counts, so a request made during painting causes another.
    if (destroyed_ || message_waiting(this, wm::paint)) return;
    post_message(this, wm::paint, 0, 0);
}

int window_t::display_index() const {
    if (!window_) return 0;
    const int i = SDL_GetWindowDisplayIndex(static_cast<SDL_Window*>(window_));
    // SDL answers a window it cannot place with a negative number; the first display stands in.
    return i < 0 ? 0 : i;
}

std::uint32_t window_t::dpi() const { return display_dpi(display_index()); }

point_t window_t::cursor_pos() const {
    // The offscreen driver knows no desktop: its "global" state is the
    // window's own, which warps set.
    if (headless_) {
        // The last position that motion events or set_cursor_pos noted, already relative to the
        // client area.
        if (pointer_known_) return pointer_;
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        return {x, y - menu_bar_height(*this)};
    }
    int gx = 0, gy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    const rect_t r = window_rect();
    // Negative above or left of the client area: with the window's top at 50 and a bar of 20, a
    // pointer at 60 gives -10.
    return {gx - r.left, gy - r.top - menu_bar_height(*this)};
}

void window_t::set_cursor_pos(point_t p) {
    if (!window_) return;
    // The point is relative to the client area, while SDL counts from the top of the menu bar.
    SDL_WarpMouseInWindow(static_cast<SDL_Window*>(window_), p.x, p.y + menu_bar_height(*this));
    if (headless_) note_pointer(p);
}

bool window_t::capture_mouse(bool capture) {
    if (!capture) {
        // SDL holds one capture for the whole program: only the window that
        // has it lets it go.
        if (mouse_captured() && !headless_) SDL_CaptureMouse(SDL_FALSE);
        // Cleared in every case, so letting go succeeds even when this window held nothing.
        captured_ = false;
        return true;
    }
    if (!window_ || destroyed_) return false;
    // Only remembered: without a display there is no real capture to ask for.
    if (headless_) return captured_ = true;
    // Capture is granted only to the window with the focus. What counts afterwards is the window's
    // own flag, so a success of SDL that did not reach this window is reported as false.
    if (!has_focus() || SDL_CaptureMouse(SDL_TRUE) != 0) return false;
    return mouse_captured();
}

bool window_t::mouse_captured() const {
    if (!window_ || destroyed_) return false;
    if (headless_) return captured_;
    return (SDL_GetWindowFlags(static_cast<SDL_Window*>(window_)) & SDL_WINDOW_MOUSE_CAPTURE) != 0;
}

void window_t::show_system_cursor(bool show) { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }

void window_t::show_system_arrow() {
    // Made once and kept: SDL frees its cursors only when told, and the
    // arrow is asked for again at every mode change.
    static SDL_Cursor* arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    if (arrow) SDL_SetCursor(arrow);
    SDL_ShowCursor(SDL_ENABLE);
}

bool window_t::system_cursor_shown() const { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

int window_t::drawable_width() const {
    int w = 0, h = 0;
    if (window_) SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window_), &w, &h);
    return w;
}

int window_t::drawable_height() const {
    int w = 0, h = 0;
    if (window_) SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window_), &w, &h);
    return std::max(0, h - menu_bar_height(*this));
}

void window_t::make_current() {
    // Needs both pieces, so a window that was only partly created is left alone.
    if (window_ && context_) SDL_GL_MakeCurrent(static_cast<SDL_Window*>(window_), static_cast<SDL_GLContext>(context_));
}

void window_t::clear(float r, float g, float b, float a) {
    if (!context_) return;
    // OpenGL counts from the bottom, so a viewport of the reduced height leaves the menu bar's
    // strip at the top outside it. glClear itself is not bound by the viewport.
    glViewport(0, 0, drawable_width(), drawable_height());
    glClearColor(r, g, b, a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void window_t::present() {
    if (window_) SDL_GL_SwapWindow(static_cast<SDL_Window*>(window_));
}

lresult_t window_t::send(std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    // A destroyed window answers 0, the same as def_window_proc does for a message it has no use
    // for.
    if (destroyed_ || !procedure_) return 0;
    // The procedure may destroy the window; keep it alive for the call.
    const procedure_t procedure = procedure_;
    return procedure(*this, message, wparam, lparam);
}

// ------------------------------------------------------------ the queue

bool post_message(window_t* window, std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    // Refused for a destroyed window, so its pointer does not get back into the queue after
    // destroy has cleared it. A null window is allowed and is how wm::quit travels.
    if (window && window->destroyed()) return false;
    message_t m;
    m.window = window;
    m.message = message;
    m.wparam = wparam;
    m.lparam = lparam;
    enqueue(std::move(m));
    return true;
}

bool post_message(window_t* window, std::uint32_t message, wparam_t wparam, std::shared_ptr<void> payload) {
    if (window && window->destroyed()) return false;
    message_t m;
    m.window = window;
    m.message = message;
    m.wparam = wparam;
    // lparam is the bare pointer and payload keeps the object alive: the receiver may use the
    // pointer for as long as the message exists, and a message removed unread frees it.
    m.lparam = reinterpret_cast<lparam_t>(payload.get());
    m.payload = std::move(payload);
    enqueue(std::move(m));
    return true;
}

// Queued like any other message, so what was posted earlier is still delivered before get_message
// returns 0.
void post_quit_message(int exit_code) { post_message(nullptr, wm::quit, static_cast<wparam_t>(exit_code), 0); }

bool peek_message(message_t& out, bool remove) {
    // Converts all waiting events first, so a message made from one of them can be returned by
    // this same call.
    pump_events();
    return take_front(out, remove);
}

int get_message(message_t& out) {
    // Counted anew in each call, so the hook runs only when this call has waited a full interval:
    // begun at 1000 with an interval of 10, it runs at 1010 at the earliest.
    std::uint32_t last_hook = SDL_WasInit(SDL_INIT_TIMER | SDL_INIT_VIDEO) ? SDL_GetTicks() : 0;
    for (;;) {
        // wm::quit ends the caller's loop with 0, and out still holds it, so the exit code can be
        // read from its wparam.
        if (peek_message(out, true)) return out.message == wm::quit ? 0 : 1;
        std::function<void()> hook;
        std::uint32_t interval = 10;
        {
            // The hook is copied and called without the lock, so it may post messages or set
            // another hook.
            std::lock_guard guard(state().lock);
            hook = state().wait_hook;
            // At least 1, as an interval of 0 would turn the wait into a busy loop.
            interval = std::max<std::uint32_t>(1, state().wait_interval_ms);
        }
        SDL_Event e;
        if (SDL_WasInit(SDL_INIT_VIDEO)) {
            // The event taken here is gone from SDL's queue, so it is handled at once; any message
            // it makes is found at the top of the loop.
            if (SDL_WaitEventTimeout(&e, static_cast<int>(interval))) handle_event(e);
        } else {
            SDL_Delay(interval);
        }
        const std::uint32_t now = SDL_GetTicks();
        // Unsigned subtraction stays right when the millisecond counter wraps round to 0.
        if (hook && now - last_hook >= interval) {
            last_hook = now;
            hook();
        }
    }
}

lresult_t dispatch_message(const message_t& message) {
    if (!message.window || message.window->destroyed()) return 0;
    if (std::find(state().windows.begin(), state().windows.end(), message.window) == state().windows.end()) return 0;
    return message.window->send(message.message, message.wparam, message.lparam);
}

bool message_waiting(const window_t* window, std::uint32_t message) {
    std::lock_guard guard(state().lock);
    // Looks only at the queue: events that SDL has not handed over yet do not count.
    return std::any_of(state().messages.begin(), state().messages.end(),
                       [&](const message_t& m) { return m.window == window && m.message == message; });
}

std::size_t remove_messages(const window_t* window, std::uint32_t first, std::uint32_t last) {
    std::lock_guard guard(state().lock);
    auto& q = state().messages;
    const auto before = q.size();
    // Both ends of the range belong to it. Payloads are freed while the lock is held, so the
    // destructor of one must not post a message. Returns how many went.
    q.erase(std::remove_if(q.begin(), q.end(),
                           [&](const message_t& m) {
                               return m.window == window && m.message >= first && m.message <= last;
                           }),
            q.end());
    return before - q.size();
}

void set_wait_hook(std::function<void()> hook, std::uint32_t interval_ms) {
    std::lock_guard guard(state().lock);
    state().wait_hook = std::move(hook);
    // The interval is also the longest single wait of get_message; an empty hook leaves only that
    // effect.
    state().wait_interval_ms = interval_ms;
}

void set_event_observer(std::function<bool(const void* sdl_event)> observer) { state().observer = std::move(observer); }

void set_termination_hook(std::function<void(int signal_number)> hook) { state().termination_hook = std::move(hook); }

namespace {
// Kept apart from the queue's state and used without a lock, so it too belongs to the main thread.
menu_bar_tracker_t& menu_bar_tracker() {
    static menu_bar_tracker_t tracker;
    return tracker;
}
}  // namespace

// For code that knows only SDL's window; one that is not in the list has no bar.
int menu_bar_height_of(const void* native_window) {
    for (window_t* w : state().windows)
        if (w->native_handle() == native_window) return menu_bar_height(*w);
    return 0;
}

void set_menu_bar_height(window_t& window, int pixels) {
    // 0 or less removes the entry, so the map holds positive heights only.
    if (pixels > 0) menu_bar_rooms()[&window] = pixels;
    else menu_bar_rooms().erase(&window);
}

int menu_bar_height(const window_t& window) {
    // Room that has been set counts only while the window has a menu, so taking the menu away
    // gives the strip back to the client area.
    if (!window.menu()) return 0;
    const auto found = menu_bar_rooms().find(&window);
    return found == menu_bar_rooms().end() ? 0 : found->second;
}

void set_menu_bar_tracker(menu_bar_tracker_t tracker) { menu_bar_tracker() = std::move(tracker); }

// Most steps go back through send and not straight to the action, so the procedure can step in at
// each: Alt+F4 becomes wm::syscommand, then wm::close, then destroy.
lresult_t def_window_proc(window_t& window, std::uint32_t message, wparam_t wparam, lparam_t lparam) {
    switch (message) {
        case wm::nclbuttondown:
            if (wparam == ht::menu && menu_bar_height(window) > 0) {
                // A copy: the tracker may be replaced while its loop runs.
                const menu_bar_tracker_t tracker = menu_bar_tracker();
                const rect_t r = window.window_rect();
                // Turns the screen point of the message back into one relative to the window's
                // corner, undoing screen_point_lparam.
                if (tracker) tracker(window, {point_x(lparam) - r.left, point_y(lparam) - r.top});
            }
            return 0;
        case wm::close:
            // A procedure that wants to ask the user first has to handle wm::close itself and not
            // pass it on.
            window.destroy();
            return 0;
        case wm::syskeydown:
            if (wparam == input::vk::f1 + 3) window.send(wm::syscommand, sc::close, 0);  // Alt+F4
            return 0;
        case wm::syscommand:
            // Win32 keeps the low four bits of a system command for its own use, so they are
            // masked out before comparing.
            switch (wparam & 0xFFF0) {
                case sc::close:
                    // A window whose close is switched off ignores the command here, just as its
                    // close box is ignored when the event is converted.
                    if (window.close_enabled()) window.send(wm::close, 0, 0);
                    break;
                case sc::minimize: window.show(sw::minimize); break;
                case sc::maximize: window.show(sw::maximize); break;
                case sc::restore: window.show(sw::restore); break;
                default: break;
            }
            return 0;
        default:
            return 0;
    }
}

// ------------------------------------------------------------ accelerators

const accelerator_t* match_accelerator(std::span<const accelerator_t> table, const message_t& message) {
    // Both kinds of key press are taken, because a combination with Alt arrives as a system key.
    if (message.message != wm::keydown && message.message != wm::syskeydown) return nullptr;
    const std::uint8_t held = message.modifiers;
    for (const accelerator_t& a : table) {
        if (a.key != message.wparam) continue;
        const bool shift = (a.flags & fvirt::shift) != 0, control = (a.flags & fvirt::control) != 0,
                   alt = (a.flags & fvirt::alt) != 0;
        // The modifiers must match exactly: an entry for Ctrl+S does not answer to Ctrl+Shift+S,
        // which can thus have an entry of its own. Of two equal entries the first in the table
        // wins.
        if (shift != ((held & modifier::shift) != 0) || control != ((held & modifier::control) != 0) ||
            alt != ((held & modifier::alt) != 0))
            continue;
        return &a;
    }
    return nullptr;
}

bool translate_accelerator(std::span<const accelerator_t> table, const message_t& message) {
    if (!message.window) return false;
    const accelerator_t* a = match_accelerator(table, message);
    if (!a) return false;
    // Sent at once, not queued. The 1 in the high half is how Win32 marks a command that came from
    // an accelerator. After true the caller should not dispatch the key as well.
    message.window->send(wm::command, make_wparam(a->command, 1), 0);
    return true;
}

// ------------------------------------------------------------ documents

bool open_url(std::string_view url) {
    const std::size_t colon = url.find(':');
    // An address without a scheme is refused; none is added.
    if (colon == std::string_view::npos) return false;
    std::string scheme(url.substr(0, colon));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Compared in lower case, so "HTTPS:" passes too. Any other scheme is refused before the
    // system's handler gets to see it.
    if (scheme != "https" && scheme != "http" && scheme != "mailto" && scheme != "file") return false;
    // Control characters have no place in an address.
    if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return false;
    // Copied because the view need not end in a zero. Success means the system took the request,
    // not that a page has opened.
    return SDL_OpenURL(std::string(url).c_str()) == 0;
}

// ------------------------------------------------------------ instances

bool find_window(std::string_view class_name, std::u16string_view title) {
    if (!valid_class_name(class_name)) return false;
    const std::filesystem::path path = lock_path(class_name);
    if (path.empty()) return false;
    // Opened without creating it: a missing file means that no window of the class holds a lock.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool live = false;
    // A shared lock that is granted shows nobody holds the file, so one left behind by a crash
    // does not count as a window. The request fails with EWOULDBLOCK while a window has its
    // exclusive lock, also one of this program.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
    } else if (errno == EWOULDBLOCK) {
        live = true;
    }
    std::string stored;
    // The title is read only when it matters: an empty one accepts any window of the class.
    if (live && !title.empty()) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) stored.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!live) return false;
    // The title must match as a whole, with case.
    return title.empty() || text::utf8_to_utf16(stored) == title;
}

std::size_t release_instance_locks() {
    std::size_t released = 0;
    for (window_t* w : state().windows) {
        int& fd = window_access::lock_fd(*w);
        if (fd < 0) continue;
        // Clears the window's own descriptor through the reference, so a later destroy does not
        // remove a file that someone else has taken since. The window keeps its path for
        // retake_instance_locks.
        give_up_lock_file(fd, window_access::lock_file(*w));
        ++released;
    }
    return released;
}

bool retake_instance_locks() {
    bool all = true;
    for (window_t* w : state().windows) {
        const std::filesystem::path& file = window_access::lock_file(*w);
        int& fd = window_access::lock_fd(*w);
        // Passes over windows that still hold their lock, that had no file to begin with, or that
        // are destroyed; none of these counts as a failure.
        if (fd >= 0 || file.empty() || window_access::destroyed(*w)) continue;
        bool held = false;
        // Another program may have taken the class in the meantime. That window then goes on
        // without a lock, the others are still tried, and the result is false.
        fd = take_lock_file(file, held);
        if (fd < 0)
            all = false;
        else
            write_lock_title(fd, w->title());
    }
    return all;
}

void set_instance_folder(const std::filesystem::path& folder) {
    std::lock_guard guard(state().lock);
    // Counts for windows created and searched for from now on. Those that exist keep the path they
    // were made with, which releasing and retaking go by; an empty folder brings back the settings
    // folder.
    state().instance_folder = folder;
}

}  // namespace platform::window

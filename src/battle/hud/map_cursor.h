// The map cursor: the one cell of the battle grid that the player's phase
// points at, and the screens that listen to it.
//
// Each screen state that uses the cursor (the battle's grid command states)
// makes a context_t on entry and lets it go on leaving; the context names a
// receiver, a notice_i, that is told where the cursor stands and what the
// player decided. Contexts form a stack: the newest is the active one and
// gets everything; when it goes, the one below becomes active again.
//
// shared_t is the one process-wide object behind the contexts: it keeps the
// stack, feeds the active context, reads each step's input as a node of the
// battle's inputter container (the cursor input unit, cursor_input.h) and
// gives the battle's debug overlay its line. It lives exactly as long as
// some context holds it.
//
// The cell itself is one process-wide value, cursor_cell, so a new context
// starts where the last one left the cursor.
//
// A receiver may make or drop contexts (its own among them) from any of its
// calls: the stack is walked through weak references, so a context dropped
// meanwhile is skipped, never touched after it has gone. Main thread only.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "battle/hud/cursor_camera.h"
#include "data/grid_cell.h"
#include "olib/debug_overlay.h"
#include "olib/input_info.h"
#include "olib/pre_shared.h"
#include "olib/shared_string.h"
#include "olib/step_state.h"
#include "olib/update_v2.h"

namespace orvik::Battle {
class system_t;
}
namespace orvik::UI {
struct sound_effect_i;
}

namespace orvik::UI::Cursor {

// Log lines of this unit name this path and these lines.
inline constexpr const char* source_path = "battle\\btUICursor";
inline constexpr int line_activated_released = 487;
inline constexpr int line_decided_released = 773;
inline constexpr int line_cancelled_released = 792;

// The warnings logged after a context's name when its receiver has gone.
inline constexpr std::string_view activated_released_text =
    " is activated, but the notification destination has already been released.";
inline constexpr std::string_view decided_released_text =
    "'s decision was made, but the notification destination has already been released.";

// Shared handles a receiver hands back (markers, panels): they live as long
// as the cursor keeps them.
using handles_t = std::vector<std::shared_ptr<void>>;

// What the cursor asks a receiver before it starts something.
enum action_t : std::int32_t { action_move = 1, action_rotate = 2, action_zoom = 3 };

// The cursor's cell; (5, 5) at program start and never reset.
extern cell_t cursor_cell;

// The receiver of a context.
class notice_i : public virtual virtual_t, public noncopyable {
public:
    // The receiver's run-time type name; the context keeps it for its log
    // lines.
    virtual shared_string_t name() const;
    // Whether the cell may be taken by the pointer or decided on.
    virtual bool can_pick(const cell_t& cell);
    // Whether the cursor may start the action with the device.
    virtual bool can_start(const inputter::state_t& state, action_t action, input_info::device device);
    // The player confirmed on the cell; accepted is false when the receiver
    // refused the cell or the pointer was not over the cursor's cell.
    virtual void on_decide(const inputter::state_t& state, const cell_t& cell, bool accepted,
                           input_info::device device) = 0;
    // The player cancelled.
    virtual void on_cancel(const inputter::state_t& state, input_info::device device) = 0;
    // The cursor now stands on the cell (invalid_cell: on none); the handles
    // appended live until the next call.
    virtual void on_cursor(const cell_t& cell, input_info::device device, handles_t& handles) = 0;
    // The handles of the first and of the second range overlay.
    virtual void add_first_overlay(handles_t& handles) = 0;
    virtual void add_second_overlay(handles_t& handles) = 0;
    // The context became the active one; the handles appended live while it
    // stays active.
    virtual void on_activate(handles_t& handles);
    // The context stopped being the active one.
    virtual void on_deactivate();
};

class shared_t;
// The grid mover and the mouse gesture of the cursor input (cursor_input.h).
class cursor_t;
class mouse_t;

// Holds the running battle, weakly: a cursor part that outlives its battle
// finds none.
class ref_system_t {
public:
    // Takes the running battle (none without one).
    ref_system_t();

    std::weak_ptr<Battle::system_t> system;
};

class context_t : public pre_shared::enable_pre_shared_from_this<context_t>,
                  public noncopyable,
                  public virtual virtual_t {
public:
    enum : std::int32_t { state_destroyed = -1, state_inactive = 0, state_active = 1 };

    // Made through pre_shared::make_shared (make_context). Pulls cursor_cell
    // into the battle's grid, goes on top of the stack and becomes active.
    context_t(const std::shared_ptr<context_t>& owner, const std::shared_ptr<notice_i>& receiver,
              std::shared_ptr<sound_effect_i> sound);
    // Deactivates, leaves the stack; the context below becomes active.
    ~context_t() override;

    // Activation: on_activate, then on_cursor (cursor_cell, -1). Nothing
    // unless inactive. A receiver that has gone is logged.
    void activate();
    // Nothing unless active; on_deactivate, and the handles go.
    void deactivate();

    std::shared_ptr<shared_t> shared;
    shared_string_t name;  // the receiver's name, "(NULL)" without one
    std::weak_ptr<notice_i> receiver;
    handles_t activation_handles;
    handles_t cursor_handles;
    cell_t& cell;
    std::int32_t state = state_inactive;
};

class shared_t : public inputter::node_t, public ref_system_t, public debug_overlay::supplier_t {
public:
    // Made by acquire_shared. Reads the input cursor's pointer and wheel
    // and adds its line to the battle's debug overlay.
    explicit shared_t(const std::shared_ptr<shared_t>& owner);
    ~shared_t() override;

    // One step's input (defined with the cursor input, cursor_input.cpp).
    void input(const inputter::state_t& state) override;
    // The debug overlay's line 0: "grid(x,y):<terrain kind> latest:<device>".
    const char16_t* line(std::int32_t index) override;

    // After every insertion or removal of a context: deactivates every
    // context, then activates the newest and joins the battle's inputter
    // container, or, with no context left, leaves it. A call made from
    // inside (a receiver making or dropping a context) only asks the
    // running pass to start again.
    void refresh();

    // The active context, if any.
    std::shared_ptr<context_t> active() const { return active_context.lock(); }
    // The active receiver's can_start; false without an active receiver.
    bool ask_start(const inputter::state_t& state, action_t action, input_info::device device);
    // The active receiver's can_pick; false without an active receiver.
    bool ask_pick(const cell_t& cell);
    // move_to (active context, cell, device, false); false without one.
    bool move_active_to(const cell_t& cell, input_info::device device);
    // The cell under the pointer that ask_pick allows, when the pointer is
    // inside the drawing area; else invalid_cell.
    cell_t cell_under_mouse();
    // The player confirmed: accepted when the receiver allows cursor_cell
    // and, for the mouse, the pointer is over it. The buzzer without an
    // active context.
    void decide(const inputter::state_t& state, input_info::device device);
    // The player cancelled; the buzzer without an active context.
    void cancel(const inputter::state_t& state, input_info::device device);
    // The sound player's refusal (-1); logged once when there is no player.
    void buzz();

    // The live contexts, newest first (a context being destroyed is already
    // out).
    std::vector<std::shared_ptr<context_t>> live_contexts() const;

    struct entry_t {
        std::weak_ptr<context_t> context;
        const context_t* plain = nullptr;  // finds the entry; never followed
    };
    std::vector<entry_t> contexts;  // newest first
    std::weak_ptr<context_t> active_context;
    std::atomic<std::int32_t> refresh_depth{0};
    bool restart = false;
    std::u16string debug_text;
    std::shared_ptr<sound_effect_i> sound;
    std::shared_ptr<mouse_t> gesture;
    std::shared_ptr<cursor_t> mover;
    handles_t overlay_handles;
    // Space and pad button 2 of the first overlay, then of the second, as
    // last shown.
    std::array<std::uint8_t, 4> overlay_keys{};
    struct pointer_t {
        float x = 0.0f, y = 0.0f;
    };
    pointer_t pointer_position;  // the input cursor's, at the last step
    std::int32_t wheel_count = 0;
    input_info::device last_device = input_info::device::none;
    struct os_point_t {
        std::int32_t x = 0, y = 0;
    };
    os_point_t os_pointer;  // the system's pointer in screen pixels, at the last step

private:
    void leave_inputter();
    void join_inputter();
};

// The live shared_t, or a new one (kept weakly: it lives while a context
// holds it).
std::shared_ptr<shared_t> acquire_shared();

// A new context on top of the stack for the receiver, with the sound player
// of the current interface.
std::shared_ptr<context_t> make_context(const std::shared_ptr<notice_i>& receiver);

// Moves the cursor to the cell. False, with nothing done, for a cell outside
// the battle's grid. Otherwise the camera follows the cell unless the
// device is the mouse; a programmatic move (-1) with the auto-move setting
// on sends the pointer there; a cell other than cursor_cell (or force)
// becomes cursor_cell and the receiver hears of it. True.
bool move_to(context_t& context, const cell_t& cell, input_info::device device, bool force);

// A group of candidate cells: its representative and the cells it covers
// (sorted).
struct group_t {
    cell_t representative;
    std::vector<cell_t> cells;
};

// Puts the cursor on the best candidate for a unit at origin facing
// 0..3 (up, right, down, left): those in the quadrant it faces first, then
// (with groups) the representatives of the largest groups holding them,
// then the nearest by steps, then the one nearest the pointer on the
// screen; the origin when there are no candidates. The camera follows the
// origin; the pointer is sent to the winner when the auto-move setting is
// on. False when the origin is outside the grid.
bool jump_to_best(context_t& context, const std::vector<cell_t>& candidates, const cell_t& origin,
                  std::int32_t facing, const std::vector<group_t>* groups = nullptr);

// Tells the receiver the cursor's cell: with clear_first it first hears of
// no cell (its handles dropped at once). The new handles replace the old
// ones once they exist. Without a receiver the handles go.
void notify_cell(context_t& context, input_info::device device, bool clear_first);

// The direction filter's key of a cell for a unit at origin facing 0..3: 0
// in the quadrant faced, 1 at the sides, 2 behind (-1 when the angle is not
// finite).
std::int32_t facing_key(const cell_t& cell, const cell_t& origin, std::int32_t facing);

}  // namespace orvik::UI::Cursor

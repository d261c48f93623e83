// The battle camera as the map cursor steers it: following the cursor's
// cell, turning, zooming and panning within the limits the cursor keeps,
// the battle options that turn the eye controls around, and the screen
// points of cells (where the pointer is sent, which candidate lies nearest
// the pointer).
//
// The camera belongs to the battle's 3D layer: its target block is shared
// copy-on-write, its current values ease toward the target at one rate per
// component. Everything here writes targets and rates only (making the
// target block its own first) and reads the current values; the current yaw
// alone is moved, together with the target, when a turn wraps past a whole
// turn, so that the easing does not spin back the long way.
//
// Every operation works on the running battle (Battle::current_system);
// without one it does nothing and answers false. Main thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "data/grid_cell.h"
#include "olib/input_info.h"
#include "olib/step_state.h"
#include "platform/math.h"

namespace orvik::UI::Cursor {

class shared_t;

using cell_t = Info::Terrain::grid_cell_t;

// The look-at point sits this far above the ground it looks at.
inline constexpr float look_raise = 5.0f;
// Easing rates written with a new target.
inline constexpr float look_rate_xz = 1.5f;
inline constexpr float look_rate_y = 10.0f;
inline constexpr float turn_rate = 3.0f;
// The cursor never takes the pitch outside 25 to 65 degrees, nor the
// distance outside 25 to 200.
inline constexpr float pitch_min = 0.43633232f;
inline constexpr float pitch_max = 1.134464f;
inline constexpr float distance_min = 25.0f;
inline constexpr float distance_max = 200.0f;
// Turning by a direction record turns by this many radians per unit.
inline constexpr float direction_turn_factor = 3.14159265358979323846f / 20.0f;
// Zooming by buttons scales the amount by this.
inline constexpr float button_zoom_factor = 1.1f;
// How far apart (in cells) the points of a cell that the pointer may aim
// at lie around its centre.
inline constexpr float pointer_spread = 0.35f;

// A candidate cell of jump_to_best with what the choice works out for it.
struct cell_entry_t {
    cell_t cell;
    std::int32_t key = std::numeric_limits<std::int32_t>::min();  // the direction filter's key
    std::int32_t screen_x = 0, screen_y = 0;                       // its centre on the screen
    float distance = 0.0f;                                         // from the pointer
};

// set_camera_target at the centre of the cell on the field's surface, at
// the ground's height.
void follow_cell(const cell_t& cell);

// Sends the look-at point to p, kept half a cell inside the field: p's
// cell-space position is clamped into [0.5, width - 0.5] x [0.5, height -
// 0.5] (the upper bound first), its x and z and the ground's height come
// from the field's surface there (p's own y instead with keep_height), and
// the point goes look_raise above that. Rates 1.5, 10.0, 1.5.
void set_camera_target(const platform::math::vector3_t& p, bool keep_height);

// Turns by dx (yaw) and dy (pitch) times factor from the current values.
// The target yaw is wrapped into [0, 2pi), the current yaw moved by the
// same whole turns; the pitch is clamped into [pitch_min, pitch_max]. True
// when dx or dy is not 0, also when a clamp left the value where it was.
bool rotate_camera(float dx, float dy, float factor);

// distance = sqrt(current) * amount * factor + current, clamped into
// [distance_min, distance_max], as the target. False for an amount of 0.
bool zoom_camera(float amount, float factor);

// Turns the camera by a direction record (a stick or the arrow keys). False
// when the record is idle or the active receiver refuses the turn
// (action 2 for the device). With snap the angle is taken to the nearest
// of 16 sectors: the four diagonal sectors do nothing, the others turn
// along up, right, down or left. The horizontal turn follows the stick
// unless "BtlEyeHReverse" is set; "BtlEyeVReverse" turns the vertical one
// around. A turn makes the device the cursor's last device.
bool rotate_by_direction(shared_t& cursor, const inputter::state_t& state, input_info::device device,
                         const input_info::direction_t& record, bool snap);

// Zooms by a pair of buttons: in by -amount, out by 2^(1/4) * amount, times
// button_zoom_factor. False when both or neither are held, or when the
// active receiver refuses (action 3 for the device). A zoom makes the
// device the cursor's last device.
bool zoom_by_buttons(shared_t& cursor, const inputter::state_t& state, input_info::device device, bool in, bool out,
                     float amount);

// The pointer's screen point of a cell: of the nine points around its
// centre (pointer_spread apart) the one nearest the lower right corner of
// the configured screen, else the centre. The pointer glides there (the
// shell's auto-move, started over) when the auto-move setting is on, and
// jumps there when it is off; the point is kept inside the window's client
// area. Nothing happens when no point can be projected.
void set_pointer_target(const cell_t& cell);

// The screen point (rounded down) of each entry's cell centre on the
// field's surface, with the battle's 3D view as last drawn.
void project_cells(std::vector<cell_entry_t>& entries);

// The cell-space sector snap of rotate_by_direction: the angle taken to up,
// right, down or left (0, pi/2, pi, 3pi/2); NaN for the diagonal sectors.
float snap_angle(float angle);

}  // namespace orvik::UI::Cursor

// What the battle's camera and screen requests share: the stage cameras'
// missing cells, the move of the camera target, and the darkening of the
// scene. The requests themselves are operations of the battle process
// object (system_ex.h); the camera's interpolation toward its target is the
// 3D layer's. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "battle/system/system.h"
#include "olib/camera_env.h"
#include "olib/graphics_services.h"
#include "olib/update_v2.h"
#include "platform/math.h"

namespace orvik::Battle {

// Height above its ground at which the camera looks at a cell or a point.
inline constexpr float look_raise = 5.0f;

// The boss camera's cell when its record names none: the one counted enemy
// alive, else the cell under the middle of the counted enemies' cell
// centres; empty when there are none.
std::optional<Info::Terrain::grid_cell_t> counted_enemies_cell();

// The whole-field camera's cell: two cells from the middle of a grid of
// the size, toward where a camera of the record's axis and elevation looks.
Info::Terrain::grid_cell_t whole_field_cell(const camera_record_t& record, std::int32_t width, std::int32_t height);

// Moves the view's target to the point over `time` on each coordinate;
// `out`, when given, receives the distance from the old target. False
// (with 0 in `out`) without a view.
bool move_camera_target(core::environment_t* view, const platform::math::vector3_t& at, float time, float* out);

// The scene's colours as the first darkening of a battle found them: the
// view's ambient colour as four channels of 0 to 1, and its light when
// that was in use.
struct darken_snapshot_t {
    std::array<float, 4> ambient{};  // red, green, blue, alpha
    bool light_in_use = false;
    graphic::light_t light{};
};
darken_snapshot_t take_darken_snapshot(core::environment_t& view);

// A channel of 0 to 1 as a byte: 255 from 1 up, 0 from 0 down, else
// rounded half up.
std::uint32_t colour_byte(float channel);
// The factor at `elapsed` of a darkening to `level` over `duration`: from
// 1.0 to the level in a straight line, held between the two; the level at
// once for a duration of 0.
float darken_factor(double elapsed, double duration, float level);
// Writes the snapshot into the view with red, green and blue scaled by g:
// the ambient colour, and the light when the snapshot's was in use.
void apply_darkening(core::environment_t& view, const darken_snapshot_t& snapshot, float g);

// What the battle's darkenings share: the snapshot and the serial of the
// newest fader, the only one that still writes.
struct darken_state_t {
    std::optional<darken_snapshot_t> snapshot;
    std::uint32_t newest = 0;
};

// Fades the battle's scene from the snapshot toward the level: one write
// per step until the duration has passed, then it removes itself. A newer
// fader of the same battle takes over: the older one removes itself at its
// next step without writing, so two never fight over the colours. It also
// ends without writing once its battle is gone.
class darken_fader_t : public advancer::node_t, public suicider::node_t {
public:
    // Attaches to the current advancer and suicider containers.
    darken_fader_t(const std::shared_ptr<darken_fader_t>& self, std::weak_ptr<system_t> system,
                   std::shared_ptr<darken_state_t> state, double duration, float level);

    void advance(const inputter::state_t& state) override;

    double elapsed() const noexcept { return elapsed_; }

private:
    std::weak_ptr<system_t> system_;
    std::shared_ptr<darken_state_t> state_;
    std::uint32_t serial_;
    double duration_;
    float level_;
    double elapsed_ = 0.0;
};

}  // namespace orvik::Battle

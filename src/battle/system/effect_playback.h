// The battle's effect playback: a btEffect record turned into requests of
// the effect-id dispatcher, placed at units, between a unit and its targets,
// at a cell or at a world point, and either fired once or kept as resident
// effects (resident_effects.h) that follow later colour and position
// changes. Also the record's sound cue and three built-in kinds: a camera
// focus (-1), a ground impact (-2) and a pulse ring (-3).
//
// Angles: an angle a names the horizontal world direction (sin a, cos a) in
// (x, z); 0 points along world +z, which is the grid's -y, and pi/2 along
// world +x. Grid rows run against world z (world z = origin z - 5 row).
// Every point here is a world point; only the drawing turns them into GL's
// frame.
//
// A missing record, a missing battle for the camera focus or the ground
// impact, a target that a target-indexed locator does not name and a failed
// placement produce no effect and no message. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "battle/system/resident_effects.h"
#include "data/skill_records.h"
#include "olib/effect_services.h"
#include "olib/service.h"
#include "platform/math.h"

namespace orvik::Battle {

// One locator of a record: where a point of the request comes from.
struct effect_locator_t {
    float offset[2] = {0, 0};  // horizontal offset in cells (or angle and distance)
    float height = 0;          // height offset
    std::uint8_t point_kind = 0;
    std::uint8_t slot = 0;         // 0 the request's position, else its target point
    std::uint8_t point_flags = 0;  // point_flag bits
    std::uint8_t extra_flags = 0;  // extra_flag bits

    // Same point kind, flag bytes and offset (the slot and height aside).
    bool same_point(const effect_locator_t& other) const;
};

namespace point_flag {
inline constexpr std::uint8_t polar = 0x01;         // the offset is an angle and a distance
inline constexpr std::uint8_t above_ground = 0x02;  // at least 0.1 above the ground
inline constexpr std::uint8_t own_angle = 0x04;     // keep the point's own angle
inline constexpr std::uint8_t on_ground = 0x08;     // the height offset is above the ground
inline constexpr std::uint8_t add_size = 0x10;      // add the size height
inline constexpr std::uint8_t by_size = 0x20;       // the height offset in size heights
inline constexpr std::uint8_t scale_size = 0x40;    // scale = the size height
inline constexpr std::uint8_t scale_root = 0x80;    // scale = its square root
}  // namespace point_flag
namespace extra_flag {
inline constexpr std::uint8_t ring = 0x01;        // a random offset on a ring
inline constexpr std::uint8_t ring_low = 0x02;    // ring, its height change at most 0.5 cells
inline constexpr std::uint8_t toward_eye = 0x04;  // pulled 3 units toward the camera
}  // namespace extra_flag
namespace point_kind {
inline constexpr std::uint8_t none = 0;
inline constexpr std::uint8_t actor = 1;
inline constexpr std::uint8_t target = 32;  // the current target; the group's centre
inline constexpr std::uint8_t middle = 33;  // halfway from the actor to the target
inline constexpr std::uint8_t indexed = 64; // 64 + i: the i-th target only
}  // namespace point_kind
namespace target_flag {
inline constexpr std::uint8_t group = 0x01;         // one effect for all targets
inline constexpr std::uint8_t direction = 0x02;     // the angle as a direction vector
inline constexpr std::uint8_t absolute = 0x04;      // the facing is not added
inline constexpr std::uint8_t skip_clear = 0x10;    // skip targets whose kind flag is clear
inline constexpr std::uint8_t skip_set = 0x20;      // skip targets whose kind flag is set
inline constexpr std::uint8_t group_bits = 0xC0;    // the update group
inline constexpr std::uint8_t ordinary_group = 0x80;  // with 0x40 clear: update group 0
}  // namespace target_flag
namespace placement_flag {
inline constexpr std::uint8_t face_cell = 0x02;   // face the request's cell
inline constexpr std::uint8_t toward = 0x04;      // a point without angle faces away from the actor
}  // namespace placement_flag

// A btEffect record as the playback reads it.
struct effect_record_t {
    Info::Motion::EFFECT_ID key = 0;
    std::int32_t spawn_id = 0;  // a dispatcher id, or a built-in kind
    effect_locator_t locators[2];
    float scale = 1;
    float angle = 0;  // degrees
    std::int32_t variant = 0;  // the variant word; the pulse ring's ARGB colour
    std::int32_t param_kind[2] = {0, 0};
    float param_value[2] = {0, 0};  // the second is also the random ring's radius
    std::u16string cue;             // empty: none
    std::uint8_t placement_flags = 0;
    std::uint8_t target_flags = 0;
    std::uint8_t sign_flags = 0;  // bit i: parameter i changes sign for a mirrored actor
    std::uint8_t repeat = 0;      // 0 once, else the pulse interval in 0.05 s

    static effect_record_t read(const Info::effectinf_t& record);
};

inline constexpr std::int32_t camera_focus_id = -1;
inline constexpr std::int32_t ground_impact_id = -2;
inline constexpr std::int32_t pulse_ring_id = -3;

// A unit (or cell) taking part in an effect.
struct effect_target_t {
    std::int32_t model_value = 0;
    float size = 0;
    std::int32_t x = 0, y = 0, level = 0;  // cell and height level
    platform::math::vector3_t world;       // the cell's centre, at level × 1.25
    double value = 0;                      // what parameter kinds 2 and 3 read
    // Selects the target skip bits; for the actor it is its mirror flag.
    std::uint8_t kind_flag = 0;
    // The actor's facing as a grid direction (0 -y, 1 +x, 2 +y, 3 -x).
    std::optional<std::int32_t> facing;
};

// A cell and its height level.
struct effect_cell_t {
    std::int32_t x = 0, y = 0, level = 0;
    bool operator==(const effect_cell_t&) const = default;
};

// A target at a cell of the running battle's field (the default field
// without a battle), its world point the cell's centre.
effect_target_t make_effect_target(std::int32_t model_value, float size, effect_cell_t cell, double value,
                                   std::uint8_t kind_flag, std::optional<std::int32_t> facing);
// The world point of a cell's centre at its height level.
platform::math::vector3_t cell_centre(effect_cell_t cell);
// The cell under a world point and its height level (height / 1.25,
// halves to even).
effect_cell_t cell_of_point(const platform::math::vector3_t& world);

// Where the playback's requests end up. The battle's start-up installs
// the real one (the effect-id dispatcher, the sound effects, the smoke and
// pulse effects); the null one logs once and makes nothing.
class effect_outputs_t {
public:
    virtual ~effect_outputs_t() = default;
    // The dispatcher's effect for the request: the effect it hands over
    // (the caller owns it), else null.
    virtual CEffect* spawn(const EffectRequest& request) = 0;
    virtual void play_cue(std::u16string_view name) = 0;
    // The dust of a ground impact at a point on the ground: a smoke puff
    // and a rising smoke, drifting at the velocity when one is given.
    virtual void raise_dust(const platform::math::vector3_t& point, float scale,
                            const std::optional<platform::math::vector3_t>& drift) = 0;
    // A pulse ring at the point, registered in the effect table (owned by
    // the caller).
    virtual CEffect* make_pulse(const platform::math::vector3_t& point, float scale, std::int32_t colour) = 0;
};
class null_effect_outputs_t : public effect_outputs_t {
public:
    CEffect* spawn(const EffectRequest&) override { return said("spawn"), nullptr; }
    void play_cue(std::u16string_view) override { said("play_cue"); }
    void raise_dust(const platform::math::vector3_t&, float, const std::optional<platform::math::vector3_t>&) override {
        said("raise_dust");
    }
    CEffect* make_pulse(const platform::math::vector3_t&, float, std::int32_t) override {
        return said("make_pulse"), nullptr;
    }

private:
    static void said(const char* call) { service::report_null("battle effect outputs", call); }
};
extern service::slot_t<effect_outputs_t> EffectOutputs;
// The real outputs.
std::shared_ptr<effect_outputs_t> make_effect_outputs();

// What a caller may add to a play: the resident owner that keeps the
// effects, and a callback that adjusts each request before its spawn.
struct effect_play_options_t {
    std::shared_ptr<Effect::resident_t> resident;
    std::function<void(EffectRequest&)> adjust;
};

// Each returns the number of requests it spawned (0 when the table has no
// record of the key).
// The effect at the actor alone (the actor is its only target).
std::int32_t play_effect(Info::Motion::EFFECT_ID key, const effect_target_t& actor, double time,
                         const effect_play_options_t& options = {});
// From the actor, facing the cell, to each target.
std::int32_t play_effect_on(Info::Motion::EFFECT_ID key, const effect_target_t& actor, effect_cell_t cell,
                            std::span<const effect_target_t> targets, double time,
                            const effect_play_options_t& options = {});
// At a cell: a default target there, played as play_effect.
std::int32_t play_effect_at_cell(Info::Motion::EFFECT_ID key, effect_cell_t cell, double time,
                                 const effect_play_options_t& options = {});
// At a point in cell units (x, y) and a height: the cell under it and the
// height's level.
std::int32_t play_effect_at_point(Info::Motion::EFFECT_ID key, float x, float y, float height, double time,
                                  const effect_play_options_t& options = {});

// The update group of a record's target flags: 0 (ordinary) when bit 7 is
// set and bit 6 clear, else 1 (real time).
std::uint8_t update_group(std::uint8_t target_flags);
// The size height of a unit of size n: 2 n^(2/3).
float size_height(float size);

}  // namespace orvik::Battle

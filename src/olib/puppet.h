// Effect puppets of the battle presentation: the record that names one, the
// handle the factories make, and the world/grid conversions on the battle
// terrain. The puppet's implementation, the terrain and the file look-up
// belong to later subsystems and are reached through services they install.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "olib/pre_shared.h"
#include "olib/service.h"
#include "olib/shared_string.h"
#include "platform/math.h"

namespace orvik {

using vector3_t = platform::math::vector3_t;

// The fields of a battle-data puppet record that the puppets read.
struct puppet_record_t {
    std::uint32_t kind = 0;  // 'E' effect, 'S'/'s' sprite, 'A'/'a' articulated, 'M'/'m' model
    std::string name;        // 'E': two hex numbers at 0 and 9; else a name, a format of 0 with flag bits 1 or 2
    float size = 0.0f, scale = 1.0f, shadow = 0.0f;
    float animation_speed = 1.0f;
    std::uint32_t flags = 0;
};

inline constexpr std::uint32_t puppet_flag_formatted = 0x2 | 0x4;
inline constexpr std::uint32_t puppet_flag_no_fade = 0x8;

// The record's name, formatted with 0 when its flags say so, decoded in the
// thread's code page, at most 511 characters and terminated.
void record_name_to_wide(const puppet_record_t& record, char16_t (&out)[512]);
// The narrow name, formatted as above.
std::string record_name(const puppet_record_t& record);

// The path of the model file the record names, through its kind's file-name
// table; empty for a kind without one (sprites, articulated models and
// models have one) or a name the table refuses.
std::u16string resource_record_path(const puppet_record_t& record);
// True when the model file the record names exists.
bool resource_record_exists(const puppet_record_t& record);

namespace Info {
// What the puppets ask of the battle's terrain: where grid cell (0, 0) lies,
// how large a cell and a level are, and the world points of grid positions.
// The battle data keeps one for the current terrain.
class terrain_surface_i {
public:
    virtual ~terrain_surface_i() = default;
    // The world point on the terrain at a grid position, raised by height.
    virtual vector3_t intersect_ray(float grid_x, float grid_y, float height) const = 0;
    // The world point at height above the grid point.
    virtual vector3_t point_at_height(float grid_x, float grid_y, float height) const = 0;

    float origin_x = 0.0f, origin_z = 0.0f;
    float cell_size = 1.0f;
    float level_height = 1.0f;
    float reference = 0.0f;
};
// The current terrain's surface; empty until the battle data installs one.
std::shared_ptr<terrain_surface_i>& current_terrain();
}  // namespace Info

namespace Battle {
// Grid x, grid y and the height above the terrain there; all zero without a
// terrain.
vector3_t world_to_grid(const vector3_t& world);
vector3_t grid_to_world(const vector3_t& grid);
}  // namespace Battle

namespace puppet {

class puppet_t;

// Kept by a puppet for one offset of its model; update tells the puppet.
class height_holder_t {
public:
    virtual ~height_holder_t() = default;
    virtual void update() = 0;
    float value = 0.0f;
};

// What the engine core asks of the live puppet that the battle presentation
// provides. The live puppet is shared: the handle keeps it alive, while its
// modifiers, nodes and look-ups from nodes reach it weakly.
class implement_i {
public:
    virtual ~implement_i() = default;
    virtual void attach_to_current_containers() = 0;  // advancer and render
    virtual vector3_t position() const = 0;
    virtual void set_position(const vector3_t& position) = 0;
    virtual void start_animation(float speed) = 0;
    virtual void set_model_value(float value) = 0;
    virtual void set_fade_setting(float value) = 0;  // not-a-number until set
    virtual void give_shadow(float size) = 0;
    virtual std::shared_ptr<height_holder_t> height_holder(int index) = 0;

    // The handle that owns it; the handle clears it when it goes, but only
    // while it still points to that handle.
    puppet_t* back = nullptr;
};

// What puppets need of the battle: the live puppet of a kind (the battle
// presentation's), and whether a battle runs that keeps shadows (the battle
// system's). The record paths and the existence test come from the file
// layer's data-file service. The null service makes no live puppet and
// keeps no shadows.
//
// make_implement: kind 'E' makes an effect puppet of effect number `effect`
// (`other` is the record's second value: the effect keeps running while the
// battle is held when it is not 0; `size` is its scale); any other kind a
// puppet of that name with base scale `size` and scale factor `scale`.
class service_t {
public:
    virtual ~service_t() = default;
    virtual std::shared_ptr<implement_i> make_implement(std::uint32_t kind, const shared_wstring_t& name,
                                                        std::int32_t effect, std::int32_t other, float size,
                                                        float scale, std::uint32_t flags) = 0;
    virtual bool battle_has_shadows() = 0;
};
class null_service_t : public service_t {
public:
    std::shared_ptr<implement_i> make_implement(std::uint32_t, const shared_wstring_t&, std::int32_t, std::int32_t,
                                                float, float, std::uint32_t) override {
        return said("make_implement"), nullptr;
    }
    bool battle_has_shadows() override { return said("battle_has_shadows"), false; }

private:
    static void said(const char* call) { orvik::service::report_null("puppets", call); }
};
extern orvik::service::slot_t<service_t> Service;

class puppet_t : public pre_shared::enable_pre_shared_from_this<puppet_t>, public virtual virtual_t {
public:
    ~puppet_t() override;

    const shared_wstring_t& name() const noexcept { return name_; }
    // The live puppet (shared; `implement_raw` is the same object).
    const std::shared_ptr<implement_i>& live() const noexcept { return implement_; }
    implement_i* implement() const noexcept { return implement_raw_; }

    puppet_t(const std::shared_ptr<puppet_t>& owner, std::int32_t effect, std::int32_t other, float size,
             std::uint32_t flags);
    puppet_t(const std::shared_ptr<puppet_t>& owner, std::uint32_t kind, shared_wstring_t name, float size,
             float scale);

private:
    shared_wstring_t name_;
    std::shared_ptr<implement_i> implement_;
    implement_i* implement_raw_ = nullptr;
};

// ".EFFECT_%d" of the effect number.
shared_wstring_t effect_puppet_name(std::int32_t effect);
// The two hexadecimal numbers of an effect record's name (at 0 and at 9).
std::pair<std::int32_t, std::int32_t> effect_numbers(const std::string& name);

std::shared_ptr<puppet_t> make_puppet(std::int32_t effect, std::int32_t other, float size, std::uint32_t flags);
std::shared_ptr<puppet_t> make_puppet_from_record(std::uint32_t kind, const shared_wstring_t& name, float size,
                                                  float scale);
// The battle's shadow strength for the puppets it makes, a percentage: set
// to 30.0 when a battle is built, changed by the stage's data.
extern float battle_shadow_strength;

// A live puppet of the record at the position; empty when none was made.
std::shared_ptr<puppet_t> make_effect_puppet(const puppet_record_t& record, const vector3_t& position, float scale,
                                             float model_value);

}  // namespace puppet
}  // namespace orvik

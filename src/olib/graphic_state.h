// The small value objects that describe device state: the plain blend (three
// render states) and the extended blend (sixteen render and texture-stage
// states) with their process-wide presets and the matching of device state
// back to a preset, the 3D camera record and its copy-on-write holder, the
// default light, textures read from files, picture information and the 2D
// draw filter. Device state is read and written through the engine core's
// device (graphics_services.h); the guards that change it live in
// device_guards.h. Main thread only, except where noted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "olib/graphics_services.h"
#include "olib/shared_string.h"
#include "platform/image.h"

namespace orvik::graphic {

// The plain blend: render states 19, 20 and 171.
struct raw_blend_t {
    std::uint32_t source = 0;       // render state 19
    std::uint32_t destination = 0;  // render state 20
    std::uint32_t operation = 0;    // render state 171
    std::int32_t index = -1;        // the preset this is; -1 read from the device and matching none

    // Sets render states 19, 20 and 171 from the record.
    void apply() const;
};

inline constexpr int blend_preset_count = 7;
// Preset 0 to 6 (an index outside throws std::out_of_range). Preset 0 holds
// the values of preset 1 but is never reported by current_blend.
const std::shared_ptr<const raw_blend_t>& blend_preset(int index);
// Source alpha, inverse source alpha, add: preset 1.
std::shared_ptr<const raw_blend_t> default_blend_state();
// The preset (1 to 6) the device's plain blend matches, else a new record of
// the values read with index -1. Always succeeds.
std::shared_ptr<const raw_blend_t> current_blend();
// Sets render states 19, 20 and 171, in this order, from the plain preset.
void apply_depth_blend_state(int index);

// The extended blend.
struct raw_blend_ex_t {
    std::uint8_t separate_alpha = 0;      // render state 206 (its low byte)
    std::uint32_t operation = 0;          // 171
    std::uint32_t source = 0;             // 19
    std::uint32_t destination = 0;        // 20
    std::uint32_t alpha_operation = 0;    // 209
    std::uint32_t alpha_source = 0;       // 207
    std::uint32_t alpha_destination = 0;  // 208
    std::uint32_t texture_factor = 0;     // 60
    std::uint32_t stage1_result = 0;      // stage 1, state 28
    std::uint32_t stage1_color_op = 0;    // stage 1, state 1
    std::uint32_t stage1_color_arg1 = 0;  // stage 1, state 2
    std::uint32_t stage1_color_arg2 = 0;  // stage 1, state 3
    std::uint32_t stage1_alpha_op = 0;    // stage 1, state 4
    std::uint32_t stage1_alpha_arg1 = 0;  // stage 1, state 5
    std::uint32_t stage2_color_op = 0;    // stage 2, state 1
    std::uint32_t stage2_alpha_op = 0;    // stage 2, state 4
    std::int32_t index = -1;

    // Reads the sixteen states in table order (failed reads are not
    // checked) and returns the preset (1 to 5) they match, else a new record
    // with index -1. Always succeeds.
    static std::shared_ptr<const raw_blend_ex_t> capture();
    // Sets the sixteen states in the same order.
    void apply() const;
    // Every state equal (the index is not compared).
    bool same_state(const raw_blend_ex_t& other) const;
};

inline constexpr int blend_ex_preset_count = 6;
// Preset 0 to 5 (an index outside throws std::out_of_range).
const std::shared_ptr<const raw_blend_ex_t>& blend_ex_preset(int index);
// The values of preset 1 with index 1, a record of its own.
std::shared_ptr<const raw_blend_ex_t> default_blend_ex();
// A new record: texture factor opaque white, stage-1 result argument
// current, both stage-2 operations disabled.
std::shared_ptr<raw_blend_ex_t> make_blend_ex(std::int32_t index, bool separate_alpha, std::uint32_t operation,
                                              std::uint32_t source, std::uint32_t destination,
                                              std::uint32_t alpha_operation, std::uint32_t alpha_source,
                                              std::uint32_t alpha_destination, std::uint32_t color_op,
                                              std::uint32_t color_arg1, std::uint32_t color_arg2,
                                              std::uint32_t alpha_op, std::uint32_t alpha_arg1);

// The 3D camera: the look-at point, yaw (about Y), pitch (about X) and the
// distance from the look-at point to the eye. Radians.
struct raw_camera_t {
    float x = 0, y = 0, z = 0;
    float yaw = 0, pitch = 0, distance = 0;
    bool operator==(const raw_camera_t&) const = default;
};

// The process-wide camera of six zeros, shared without ownership.
const std::shared_ptr<raw_camera_t>& zero_camera();
std::shared_ptr<raw_camera_t> make_camera(const raw_camera_t& camera);

struct camera_holder_t {
    // Afterwards the holder's camera is its own: an empty holder gets a zero
    // camera, a shared one a copy; a camera held only here stays.
    static void make_unique(std::shared_ptr<raw_camera_t>& holder);
};

// The process-wide light of zeros, shared without ownership.
const std::shared_ptr<const light_t>& default_light();

// The default world matrix (the shared identity): what the 3D scene and the
// world savers set the device world to.
const std::shared_ptr<const matrix_t>& default_world_transform();

// The filter of 2D drawing: 1 (point) when the display scale is exactly 1,
// else 2 (linear). Chosen at the first call and kept.
std::int32_t default_draw_filter();
// Tests that change the display scale choose again.
void forget_default_draw_filter_for_testing();

// A texture that can be (re)loaded.
class texture_t {
public:
    virtual ~texture_t() = default;
    virtual void load() = 0;
};

// A shared pointer that takes over one reference of the texture's own count.
std::shared_ptr<D3DTexture> share_texture(D3DTexture* texture);

// A texture read from a picture file by name.
class file_texture_t : public texture_t {
public:
    file_texture_t() = default;
    explicit file_texture_t(shared_wstring_t file_name, std::int32_t levels = 1)
        : name(std::move(file_name)), mip_levels(levels) {}

    // Loads through the texture cache with mip_levels levels when the
    // "MipMap" setting is on (else 1). A failed load keeps what was loaded.
    // Serialised process-wide (the mip level count it sets is shared).
    void load() override;

    shared_wstring_t name;
    std::shared_ptr<D3DTexture> texture;
    std::int32_t mip_levels = 1;
};

// Width, height, depth, levels, format, resource type and file format of a
// picture file in memory; empty for no data or an unreadable picture. Safe
// on any thread.
std::optional<platform::image::info_t> image_info_from_memory(const void* data, std::size_t size);
// Reads the named file and gives its picture's width and height; empty for
// no name, an unreadable file or picture.
std::optional<std::pair<std::uint32_t, std::uint32_t>> image_size_of_file(std::u16string_view name);

}  // namespace orvik::graphic

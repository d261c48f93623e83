/*
 * Turns the device's camera state into a numbered view record and projects world points through it
 * into 1280 by 720 design space. Each refresh captures the device transforms and moves the
 * generation when the picture changed. Projectors keep the generation they last computed for and
 * compare it with the record's on each request, so a still camera costs one comparison. The matrix
 * helpers at the centre treat one shared identity pointer as "no transform" and skip arithmetic
 * for it.
 */
#include "olib/transform.h"

#include <cmath>
#include <cstring>

#include "olib/rounding.h"

namespace orvik::graphic {

namespace gpu = platform::gpu;
namespace math = platform::math;

// Without a device the earlier viewport and matrices stay, and the combined matrix is still
// computed from them.
void screen_context_t::capture(bool world_is_identity, bool compute_combined) {
    if (gpu::device_t* d = Device()) {
        d->get_viewport(viewport);
        d->get_transform(transform_view, view);
        d->get_transform(transform_projection, projection);
        if (!world_is_identity) d->get_transform(transform_world, world);
    }
    if (world_is_identity) world = matrix_t::identity();
    if (compute_combined) combined = view * projection * world;
}

view_context_t& view_context() {
    static view_context_t record;
    return record;
}

namespace {

// Compares bytes, not values: a matrix holding NaN equals its own copy and so does not count as
// changed on every refresh, while 0 and -0 differ.
bool same_bits(const matrix_t& a, const matrix_t& b) { return std::memcmp(a.m, b.m, sizeof a.m) == 0; }

}  // namespace

void view_context_t::refresh() {
    screen.capture(true, true);
    if (same_bits(screen.combined, last_combined) && screen.viewport == last_viewport) return;
    last_combined = screen.combined;
    last_viewport = screen.viewport;
    // Counted unsigned so that the wrap is defined: 2147483647 goes to -2147483648, and -1 goes to
    // 0, which the next line turns into 1.
    generation = static_cast<std::int32_t>(static_cast<std::uint32_t>(generation) + 1u);
    if (generation == 0) generation = 1;

    const device_cache_t& cache = DeviceCache();
    perspective = {cache.field_of_view, cache.aspect, cache.near_z, cache.far_z};
    look_at.point = cache.camera.target;
    eye.point = cache.camera.eye;
    const vector3_t d = look_at.point - eye.point;
    const float distance = math::length(d);
    // Yaw is 0 along +z and grows toward +x; pitch is positive looking down. For d = (0, -1, 1)
    // yaw is 0 and pitch is asin(1 / 1.414), about 0.785. When eye and target coincide, pitch is a
    // quarter turn instead of a division by zero.
    const float yaw = std::atan2(d.x, d.z);
    const float pitch = distance != 0 ? std::asin(-d.y / distance) : 1.5707964f;
    look_at.yaw = eye.yaw = yaw;
    look_at.pitch = eye.pitch = pitch;
    look_at.distance = eye.distance = distance;
    direction = math::normalize(d);
    flat_direction = math::normalize(vector3_t{d.x, 0, d.z});
}

}  // namespace orvik::graphic

namespace orvik::transform {

namespace math = platform::math;

const matrix_ptr_t& identity() {
    static const matrix_t record = matrix_t::identity();
    // Shares ownership with an empty pointer, so nothing is counted and the static matrix is never
    // deleted, yet the pointer is not null.
    static const matrix_ptr_t shared(matrix_ptr_t(), &record);
    return shared;
}

matrix_ptr_t product(const matrix_ptr_t& node, const matrix_ptr_t& parent) {
    // Identity times identity gives back the same pointer, so later products keep the shortcut. An
    // equal matrix behind another pointer is multiplied.
    if (parent == identity()) return node;
    if (node == identity()) return parent;
    return std::make_shared<const matrix_t>(*node * *parent);
}

bool decompose(const matrix_ptr_t& matrix, vector3_t& scale, math::quaternion_t& rotation, vector3_t& translation) {
    if (matrix == identity()) {
        scale = {1, 1, 1};
        rotation = {0, 0, 0, 1};
        translation = {0, 0, 0};
        return true;
    }
    return math::decompose(*matrix, scale, rotation, translation);
}

vector3_t window_to_design(vector3_t window) {
    const game_viewport_t& v = GameViewportRect;
    vector3_t design = window;
    // With left 100 and right 740, window x 420 gives 320 / 640 * 1280 = 640.
    design.x = v.right == v.left ? 1280.0f
                                 : (window.x - static_cast<float>(v.left)) / static_cast<float>(v.right - v.left) * 1280.0f;
    design.y = v.bottom == v.top ? 720.0f
                                 : (window.y - static_cast<float>(v.top)) / static_cast<float>(v.bottom - v.top) * 720.0f;
    return design;
}

namespace {
// A number n behind the record's, used as a "stale" mark since it cannot equal the current
// generation. Unsigned subtraction keeps the wrap defined.
std::int32_t record_generation_minus(std::int32_t n) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(graphic::view_context().generation) -
                                     static_cast<std::uint32_t>(n));
}
}  // namespace

world_to_pixel_t::world_to_pixel_t(vector3_t point, float x_factor_value, float y_factor_value)
    : world_point(point),
      x_scale_generation(record_generation_minus(1)),
      x_factor(x_factor_value),
      y_scale_generation(record_generation_minus(1)),
      y_factor(y_factor_value),
      generation(record_generation_minus(1)) {}

void world_to_pixel_t::invalidate() { generation = record_generation_minus(1); }

void world_to_pixel_t::update() {
    const graphic::view_context_t& record = graphic::view_context();
    if (generation == record.generation) return;
    generation = record.generation;
    // After invalidate() the record's generation is unchanged, so scales computed earlier would
    // still look current; setting them back forces a new computation on request.
    x_scale_generation = y_scale_generation = record_generation_minus(1);
    window_point = math::project(world_point, record.screen.viewport, nullptr, nullptr, &record.screen.combined);
    design_point = window_to_design(window_point);
}

// Needs window_point and design_point to be current, so callers run update() first.
float world_to_pixel_t::design_scale(float dx, float dy) {
    const graphic::view_context_t& record = graphic::view_context();
    vector3_t moved;
    vector3_t unit;
    if (math::unproject({window_point.x + dx, window_point.y + dy, window_point.z}, record.screen.viewport, nullptr,
                        nullptr, &record.screen.combined, moved))
        unit = math::normalize(moved - world_point);
    const vector3_t design = window_to_design(
        math::project(world_point + unit, record.screen.viewport, nullptr, nullptr, &record.screen.combined));
    return std::hypot(design.x - design_point.x, design.y - design_point.y);
}

float world_to_pixel_t::x_scale() {
    update();
    if (x_scale_generation != generation) {
        x_scale_generation = generation;
        // The factor is baked into the kept value; a changed x_factor or world_point shows only
        // after invalidate() or a new generation.
        x_scale_value = design_scale(100.0f, 0.0f) * x_factor;
    }
    return x_scale_value;
}

float world_to_pixel_t::y_scale() {
    update();
    if (y_scale_generation != generation) {
        y_scale_generation = generation;
        // Negative: a positive world offset moves up the screen.
        y_scale_value = design_scale(0.0f, 100.0f) * -y_factor;
    }
    return y_scale_value;
}

world_to_pixel_h::world_to_pixel_h(vector3_t point, float x_factor_value, float y_factor_value)
    : world_to_pixel_t(point, x_factor_value, y_factor_value), result_generation(record_generation_minus(2)) {}

void world_to_pixel_h::invalidate() {
    generation = record_generation_minus(1);
    // Marked as well as the projection, because position() checks this number separately before
    // reusing its result.
    result_generation = record_generation_minus(2);
}

const vector3_t& world_to_pixel_h::position() {
    update();
    if (result_generation != generation) {
        result_generation = generation;
        update();
        const float scale = y_scale();  // both components use the vertical scale
        result = design_point;
        result.x = Battle::round_half_even(scale * offset_x * multiplier_x + design_point.x);
        // With scale -50, offset 2, multiplier 1 and design y 300 this gives -100 + 300 = 200.
        // Changed offsets or multipliers need invalidate() to be seen.
        result.y = Battle::round_half_even(scale * offset_y * multiplier_y + design_point.y);
    }
    return result;
}

}  // namespace orvik::transform

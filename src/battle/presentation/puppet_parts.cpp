// The holder base, the direction choice, the play-time helpers both playing
// parts share, and the part factory.
#include "battle/presentation/puppet_parts.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "files/file_names.h"
#include "graphics/d3d_texture.h"
#include "graphics/model.h"
#include "graphics/sprite.h"
#include "olib/graphics_services.h"
#include "olib/layer_3d.h"

namespace orvik::puppet {

namespace {

constexpr float pi = 3.14159265358979323846f;
constexpr float two_pi = 6.28318530717958647692f;

// The mirror band of the two-direction sprites: mirrored from 5° up to 175°,
// and, once mirrored, kept until the angle leaves 355° to 185°.
constexpr float mirror_on_low = 0.08726646f;    // 5°
constexpr float mirror_on_high = 3.0543263f;    // 175°
constexpr float mirror_keep_low = 6.195919f;    // 355°
constexpr float mirror_keep_high = 3.2288592f;  // 185°

// Beyond this many whole periods the skip is made in one subtraction.
constexpr std::int64_t stepwise_skip_limit = 4096;

// The data table row of the puppet meshes.
constexpr std::int32_t puppet_mesh_file_row = 20;

}  // namespace

float wrap_angle(float radians) {
    float x = std::fmod(radians, two_pi);
    if (x < 0) x += two_pi;
    // A tiny negative angle rounds up to 2π itself.
    if (x >= two_pi) x = 0;
    return x;
}

float battle_camera_yaw() {
    const auto environment = core::current_environment();
    if (!environment) return 0;
    const auto& camera = environment->block().current_camera;
    return camera ? camera->yaw : 0.0f;
}

void direction_state_t::set_mode(std::int32_t new_mode) {
    if (new_mode == mode) return;
    mode = new_mode;
    index = -1;
    cached_camera_yaw = -FLT_MAX;
}

bool direction_state_t::changed(float facing, float bias, float camera_yaw) const {
    return facing != cached_facing || bias != cached_bias || camera_yaw != cached_camera_yaw;
}

void direction_state_t::choose(float facing, float bias, float camera_yaw) {
    cached_facing = facing;
    cached_bias = bias;
    cached_camera_yaw = camera_yaw;
    const float x = wrap_angle(facing - camera_yaw + bias);
    if (mode <= 2) {
        index = mode == 2 ? 1 : 0;
        mirrored = mirrored ? (x >= mirror_keep_low || x < mirror_keep_high)
                            : (x >= mirror_on_low && x < mirror_on_high);
        return;
    }
    const auto quadrant = [](float angle) {
        const auto q = static_cast<std::int32_t>(angle / (-pi / 2));
        return (((2 - q) % 4) + 4) % 4;
    };
    if (mode == 3) {
        index = 2 * quadrant(x) + 1;
    } else if (mode == 4) {
        index = 2 * quadrant(wrap_angle(x + pi / 4));
    } else {
        const auto octant = static_cast<std::int32_t>(wrap_angle(x + pi / 8) / (pi / 4));
        index = ((octant + 4) % 8 + 8) % 8;
    }
    mirrored = index > 4;
    if (mirrored) index = 8 - index;
}

void skip_whole_periods(double length, double& start, std::int32_t& count) {
    if (!(length > 0) || !std::isfinite(length)) {
        start = 0;
    } else if (start >= std::numeric_limits<double>::max()) {
        start = length;
        count = 0;
    } else if (start >= length && count > 0) {
        // Period by period as the player counts them; a start thousands of
        // periods ahead is skipped at once rather than looped over.
        const double whole = std::floor(start / length);
        if (whole < stepwise_skip_limit) {
            while (start >= length && count > 0) {
                start -= length;
                --count;
            }
        } else {
            const auto skipped = static_cast<std::int32_t>(std::min<double>(whole, count));
            start -= skipped * length;
            count -= skipped;
            if (start < 0) start = 0;
        }
    }
    count = std::max(count, 0);
}

double looping_start(double length, double start) {
    if (!(length > 0) || !std::isfinite(length)) return 0;
    if (start >= std::numeric_limits<double>::max()) return length;
    if (!std::isfinite(start)) return 0;
    double reduced = std::fmod(start, length);
    if (reduced < 0) reduced += length;
    return reduced;
}

holder_t::holder_t() = default;
holder_t::~holder_t() = default;

void holder_t::reset_turn() {}
bool holder_t::pass_flag() const { return false; }
void holder_t::set_pass_flag(bool) {}
void holder_t::reserved_hook(std::uintptr_t, std::uintptr_t) {}
std::unique_ptr<locater_t> holder_t::find_locater(const std::weak_ptr<void>&, std::string_view) { return nullptr; }
bool holder_t::needs_substeps() const { return false; }
bool holder_t::prepare_draw(const draw_args_t&) { return true; }

std::pair<std::int32_t, bool> holder_t::facing_diagonal(float camera_yaw) {
    if (direction.mode == 3) return {direction.index, direction.mirrored};
    if (!four_direction) {
        four_direction = std::make_unique<direction_state_t>();
        four_direction->set_mode(3);
    }
    if (four_direction->changed(facing, direction_bias, camera_yaw))
        four_direction->choose(facing, direction_bias, camera_yaw);
    return {four_direction->index, four_direction->mirrored};
}

std::pair<std::int32_t, bool> facing_diagonal(holder_t& part) { return part.facing_diagonal(); }

namespace {

// Loads the puppet's mesh as a placed model; null when it cannot be had.
graphics::CModel* load_puppet_mesh(std::u16string_view name, std::int32_t model_flag) {
    const std::u16string owned(name);
    const char16_t* path = CreateFileName(DataFileNames, puppet_mesh_file_row, owned.c_str());
    if (!path || !*path) return nullptr;
    const std::u16string file(path);  // the work buffer is reused by later names
    // Puppet textures take their mip levels from the setting, whatever the
    // caller had set; put back afterwards.
    std::uint32_t& levels = graphics::TextureMipLevels();
    const std::uint32_t saved = levels;
    levels = MipMap ? 3 : 1;
    auto* model = new graphics::CModel();
    const auto hr = model->Attach(file.c_str(), 0, nullptr, model_flag != 0);
    levels = saved;
    if (platform::gpu::failed(hr) || !model->object) {
        model->Release();
        return nullptr;
    }
    return model;
}

}  // namespace

std::unique_ptr<holder_t> make_holder(char kind, std::u16string_view name, bool fast_turn, std::int32_t model_flag,
                                      std::int32_t suffix_style, const std::weak_ptr<void>& owner) {
    if (kind == 'M') {
        graphics::CModel* model = load_puppet_mesh(name, model_flag);
        if (model) {
            // The live puppet updates and shows the model itself.
            model->flags &= static_cast<std::uint8_t>(~(graphics::CModel::drawn | graphics::CModel::updated));
            if (const auto live = owner.lock()) model->draw_hook_argument = live.get();
        }
        return std::make_unique<model_t>(model, model_flag, fast_turn);
    }
    if (kind == 'S') {
        const std::u16string owned(name);
        auto sprite = graphics::CreateSprite(owned.c_str(), 1);
        return std::make_unique<sprite_t>(std::move(sprite), suffix_style);
    }
    return std::make_unique<sprite_t>(nullptr, suffix_style);
}

}  // namespace orvik::puppet

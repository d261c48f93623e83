// The model part: animation sets of an X-file mesh played with a short
// cross-fade, counted plays, the turn towards the facing, the placement of
// the model and its attach points.
#include <algorithm>
#include <cmath>
#include <limits>

#include "battle/presentation/live_puppet.h"
#include "battle/presentation/puppet_parts.h"
#include "graphics/model.h"
#include "olib/log_stream.h"

namespace orvik::puppet {

namespace {

constexpr double pi_d = 3.14159265358979323846;
constexpr float pi_f = 3.14159265358979323846f;
constexpr float two_pi_f = 6.28318530717958647692f;

// The cross-fade into a new set, shortened when the set before played less.
constexpr double full_transition = 0.25;
constexpr double transition_share = 0.9;
// A set that played less than this is blended from the settled pose of the
// ones before it, those that played at least a full transition.
constexpr double settled_time = 0.1;

// The last track position that still shows a set's last pose: the period
// itself is the first pose again for a looping set.
double last_pose_position(double period) {
    return std::max(0.0, std::nextafter(period, -std::numeric_limits<double>::infinity()));
}

// The signed difference wrapped into [-π, π).
float wrap_difference(float d) {
    float x = std::fmod(d + pi_f, two_pi_f);
    if (x < 0) x += two_pi_f;
    return x - pi_f;
}

// Puts the set on the object with the transition, then the track at the
// start (or held at its last pose).
bool set_on_mesh(graphics::D3DObject& object, std::int32_t set, double length, double transition, double start,
                 std::int32_t flags) {
    if (platform::gpu::failed(object.SetAnimation(set, transition)) || !object.controller) return false;
    const auto track = static_cast<std::uint32_t>(object.current_track);
    if (flags == model_t::start_stop_at_end) {
        (void)object.controller->set_track_position(track, last_pose_position(length));
        (void)object.controller->set_track_speed(track, 0);
    } else {
        (void)object.controller->set_track_position(track, start);
    }
    return true;
}

// The drawing steps of a model pass that take their colour from the
// textures, and so are the ones drawn inverted while the puppet is.
bool textured_pass(std::int32_t pass) { return pass == 1 || pass == 2 || pass == 3 || (pass >= 8 && pass <= 11); }

// The mesh renderer's call before (phase 1) and after (phase 0) each pass of
// the model; the argument is the live puppet. The state opened at a begin
// stays open until the next call, which puts it back first.
std::int32_t render_hook(graphics::CModel*, std::int32_t phase, std::int32_t pass, std::int32_t, std::uint32_t,
                         std::uintptr_t, void* argument) {
    auto* live = static_cast<implement_t*>(argument);
    if (!live) return 0;
    if (live->model_draw_hook) live->model_draw_hook();
    live->model_pass_scope.reset();
    if (phase != 0 && textured_pass(pass) && live->is_inverted()) live->model_pass_scope.emplace();
    return 0;
}

}  // namespace

model_t::model_t(graphics::CModel* held, std::int32_t flag, bool fast_turn)
    : loaded(held), model(held), model_flag(flag), turn_rate(fast_turn ? 10.0f : 5.0f) {
    if (model) model->draw_hook = &render_hook;
}

model_t::~model_t() {
    history.clear();
    if (model) {
        // A model held elsewhere never calls back into a puppet that has gone.
        model->draw_hook = nullptr;
        model->draw_hook_argument = nullptr;
        model->Release();
    }
}

void model_t::copy_sprites(std::vector<std::shared_ptr<graphics::ISprite>>&) {}

void model_t::reset_turn() { displayed_yaw = NAN; }

std::unique_ptr<orvik::puppet::locater_t> model_t::find_locater(const std::weak_ptr<void>& owner,
                                                                std::string_view frame_name) {
    if (!model || !model->object || !model->object->root_frame) return nullptr;
    const std::string name(frame_name);
    graphics::D3DObjFrame* frame = graphics::FindFrameByName(model->object->root_frame, name.c_str());
    if (!frame) return nullptr;
    return std::make_unique<model_t::locater_t>(owner, frame);
}

double model_t::animation_length(std::string_view name) {
    if (!model || !model->object) return 0;
    const std::string set_name(name);
    const std::int32_t set = model->object->FindAnimationSet(set_name.c_str());
    if (set < 0) return 0;
    return std::max(model->object->GetAnimationPeriod(set), 0.0);
}

double model_t::exact_animation_length(std::string_view name) { return animation_length(name); }

bool model_t::find_set(std::string_view name, std::int32_t& set, double& length) {
    set = -1;
    if (model && model->object) {
        const std::string set_name(name);
        set = model->object->FindAnimationSet(set_name.c_str());
    }
    if (set < 0) {
        stop();
        return false;
    }
    length = std::max(model->object->GetAnimationPeriod(set), 0.0);
    return true;
}

bool model_t::start_set(std::int32_t set, double length, double start_seconds, std::int32_t flags) {
    graphics::D3DObject& object = *model->object;
    const double spent = object.animation_time;
    double transition = full_transition;
    if (object.current_set_index >= 0) {
        const double period = object.current_period;
        const double in_set = period > 0 ? std::fmod(spent, period) : spent;
        transition = std::min(transition, transition_share * std::min(in_set, length));
    }
    if (!history.empty()) {
        history.back().time_reached = spent;
        if (spent < settled_time)
            for (std::size_t i = 0; i + 1 < history.size(); ++i) {
                const history_entry_t& entry = history[i];
                if (entry.time_reached >= full_transition)
                    (void)set_on_mesh(object, entry.set, entry.length, 0, entry.time_reached, entry.start_flags);
            }
    }
    if (!set_on_mesh(object, set, length, transition, start_seconds, flags)) {
        stop();
        return false;
    }
    history.push_back({set, length, flags, 0});
    if (history.size() > history_limit) history.pop_front();
    if (!announced_) {
        // Once per part: a run's log then shows which models came to life.
        announced_ = true;
        const std::u16string_view path(object.path);
        const std::size_t folder_end = path.find_last_of(u"\\/");
        const std::u16string_view file = folder_end == path.npos ? path : path.substr(folder_end + 1);
        DebugPrintf("puppet model \"%S\" plays \"%s\"", file, std::string_view(animation_name));
    }
    current_set = set;
    current_length_ = length;
    playing = true;
    return true;
}

bool model_t::play(std::string_view name, bool) {
    std::int32_t set;
    double length = 0;
    if (!find_set(name, set, length)) return false;
    counting_ = false;
    animation_name = std::string(name);
    return start_set(set, length, 0, start_looping);
}

bool model_t::play_from(std::string_view name, double start_seconds) {
    std::int32_t set;
    double length = 0;
    if (!find_set(name, set, length)) return false;
    counting_ = false;
    animation_name = std::string(name);
    return start_set(set, length, looping_start(length, start_seconds), start_looping);
}

bool model_t::play_counted(std::string_view name, double start_seconds, std::int32_t count) {
    std::int32_t set;
    double length = 0;
    if (!find_set(name, set, length)) return false;
    animation_name = std::string(name);
    skip_whole_periods(length, start_seconds, count);
    if (count > 0 && start_seconds < length) {
        if (!start_set(set, length, start_seconds, start_looping)) return false;
        repeat_count = count;
        counting_ = true;
        return true;
    }
    // Held at its last pose: the play is over at once.
    if (!start_set(set, length, length, start_stop_at_end)) return false;
    repeat_count = 0;
    counting_ = false;
    playing = false;
    return true;
}

double model_t::track_position() const {
    if (!model || !model->object || !model->object->controller) return 0;
    platform::anim::track_desc_t desc;
    const auto track = static_cast<std::uint32_t>(model->object->current_track);
    if (platform::gpu::failed(model->object->controller->track_desc(track, desc))) return 0;
    return desc.position;
}

void model_t::period_end() {
    if (--repeat_count > 0) return;
    graphics::D3DObject& object = *model->object;
    if (object.controller) {
        const auto track = static_cast<std::uint32_t>(object.current_track);
        (void)object.controller->set_track_position(track, last_pose_position(current_length_));
        (void)object.controller->set_track_speed(track, 0);
    }
    counting_ = false;
    playing = false;
}

void model_t::stop() {
    if (model && model->object && model->object->controller && current_set >= 0) {
        const auto track = static_cast<std::uint32_t>(model->object->current_track);
        (void)model->object->controller->set_track_speed(track, 0);
    }
    counting_ = false;
    playing = false;
}

void model_t::advance(double step) {
    if (model && model->object) {
        const double before = track_position();
        (void)model->object->AdvanceAnimation(step);
        if (counting_ && current_length_ > 0) {
            const double after = track_position();
            for (double ends = std::floor(after / current_length_) - std::floor(before / current_length_);
                 ends > 0 && counting_; --ends)
                period_end();
        }
    }
    if (std::isnan(displayed_yaw)) {
        displayed_yaw = facing;
        return;
    }
    // Exponential approach; one step never carries past the facing.
    const float d = wrap_difference(facing - displayed_yaw);
    const float share = std::min(static_cast<float>(step) * turn_rate, 1.0f);
    displayed_yaw += share * d;
    if (std::fabs(wrap_difference(facing - displayed_yaw)) < snap_angle) displayed_yaw = facing;
}

void model_t::draw(const draw_args_t& args, float&) {
    if (!model) return;
    if (std::isnan(displayed_yaw)) displayed_yaw = facing;
    const math_vector3_t& p = args.position;
    if (p.x != last_position.x || p.y != last_position.y || p.z != last_position.z || args.scale[0] != last_scale[0] ||
        args.scale[1] != last_scale[1] || displayed_yaw != last_yaw) {
        last_position = p;
        last_scale[0] = args.scale[0];
        last_scale[1] = args.scale[1];
        last_yaw = displayed_yaw;
        const matrix_t world = platform::math::scaling(args.scale[0], args.scale[1], args.scale[0]) *
                               platform::math::rotation_y(static_cast<float>(displayed_yaw + pi_d)) *
                               platform::math::translation(p.x, p.y, p.z);
        (void)model->SetMatrix(world);
    }
    const auto alpha = static_cast<std::int32_t>(args.colour >> 24);
    if (alpha != last_alpha && model->object) {
        (void)graphics::SetHierarchyAlpha(model->object->root_frame, alpha);
        last_alpha = alpha;
    }
    (void)model->UpdateFrames(0, 0);
}

void model_t::draw_pass(const render_callback_param_t&, std::int32_t alpha, render_param_t*, const pass_param_t&) {
    if (!model) return;
    if (alpha != 0) {
        model->flags |= graphics::CModel::drawn;
    } else {
        model->flags &= static_cast<std::uint8_t>(~graphics::CModel::drawn);
    }
}

model_t::locater_t::locater_t(std::weak_ptr<void> owner, graphics::D3DObjFrame* frame)
    : owner_(std::move(owner)), frame_(frame) {}

const matrix_t* model_t::locater_t::matrix() {
    static const matrix_t identity = matrix_t::identity();
    if (owner_.expired() || !frame_) return &identity;
    return &frame_->combined;
}

const math_vector3_t* model_t::locater_t::position() {
    position_ = platform::math::transform_coord(math_vector3_t{0, 0, 0}, *matrix());
    return &position_;
}

const math_vector3_t* model_t::locater_t::normal() {
    normal_ = platform::math::transform_normal(math_vector3_t{0, 0, -1}, *matrix());
    return &normal_;
}

bool model_t::locater_t::decompose(math_vector3_t& scale, quaternion_t& rotation, math_vector3_t& translation) {
    if (!owner_.expired() && frame_ && platform::math::decompose(frame_->combined, scale, rotation, translation))
        return true;
    scale = {1, 1, 1};
    rotation = {0, 0, 0, 1};
    translation = {0, 0, 0};
    return false;
}

const math_vector3_t* model_t::locater_t::scale() {
    (void)decompose(scale_, rotation_, translation_);
    return &scale_;
}

const quaternion_t* model_t::locater_t::rotation() {
    (void)decompose(scale_, rotation_, translation_);
    return &rotation_;
}

const math_vector3_t* model_t::locater_t::translation() {
    (void)decompose(scale_, rotation_, translation_);
    return &translation_;
}

}  // namespace orvik::puppet

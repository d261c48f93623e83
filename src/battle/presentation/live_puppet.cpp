/*
 * Combines the requests that many commands place on one battle puppet into the colour, scale and
 * position it is drawn with. Callers hold the requests and the puppet keeps weak references;
 * offsets and scalings raise a change flag, while colour, brightness and opacity are multiplied
 * anew in prepare as long as their lists exist. advance feeds elapsed time to the playback,
 * prepare lays out and draws the part in a fixed order of steps, and render draws further passes
 * with the alpha that prepare left. The render parameter is shared with the part and the playback
 * by pointer and resolved when marked as changed.
 */
#include "battle/presentation/live_puppet.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "battle/presentation/puppet_shadow.h"
#include "battle/system/system.h"
#include "olib/depth_bias.h"
#include "olib/transform.h"

namespace orvik::puppet {

namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr double nan_d = std::numeric_limits<double>::quiet_NaN();

// A colour channel factor as a byte: 255 from 1 up, 0 from 0 down.
std::uint32_t channel_byte(float value) {
    if (value >= 1.0f) return 255;
    if (value <= 0.0f) return 0;
    return static_cast<std::uint32_t>(value * 255.0f + 0.5f);
}

// Drops the expired entries and answers whether any is left.
template <typename T>
bool prune(std::vector<std::weak_ptr<T>>& list) {
    std::erase_if(list, [](const std::weak_ptr<T>& w) { return w.expired(); });
    return !list.empty();
}

// Before a new request is appended, the ended ones at the back go: expired,
// or reporting their end through the expire interface.
template <typename T>
void drop_ended_back(std::vector<std::weak_ptr<T>>& list) {
    while (!list.empty()) {
        std::shared_ptr<T> last = list.back().lock();
        // A live request without the expire interface counts as running and ends the loop. Only
        // the back is looked at, so expired entries further forward wait for prune. The cast needs
        // a polymorphic type, which the virtual destructors of offset_t and scaling_t provide.
        const auto* expire = last ? dynamic_cast<const expire_t*>(last.get()) : nullptr;
        if (last && !(expire && expire->is_expired())) break;
        list.pop_back();
    }
}

// The waft's height handle: an absolute offset of the puppet, straight up.
class offset_height_t final : public height_holder_t {
public:
    explicit offset_height_t(std::shared_ptr<offset_t> offset) : offset_(std::move(offset)) {}
    void update() override { offset_->set({0, value, 0}); }

private:
    std::shared_ptr<offset_t> offset_;
};

}  // namespace

// --- requests ---

void offset_t::set(const math_vector3_t& offset) {
    if (offset.x == offset_.x && offset.y == offset_.y && offset.z == offset_.z) return;
    offset_ = offset;
    if (std::shared_ptr<implement_t> owner = owner_.lock()) (absolute_ ? owner->absolute_ : owner->scaled_).changed = true;
}

// The puppet drops the expired entry only when it recomputes the total, and
// it recomputes only when told: going neutral first tells it.
offset_t::~offset_t() { set({0, 0, 0}); }

void scaling_t::set(float x, float y) {
    x_ = x;
    y_ = y;
    if (std::shared_ptr<implement_t> owner = owner_.lock()) owner->scale_changed_ = true;
}

// Neutral factors change no product, so such a request goes silently and its expired entry stays
// until the next recompute. Otherwise set raises the flag; the weak reference can no longer be
// locked by then, so the recompute leaves this request out.
scaling_t::~scaling_t() {
    if (x_ != 1.0f || y_ != 1.0f) set(1.0f, 1.0f);
}

// --- construction ---

implement_t::implement_t(const std::shared_ptr<implement_t>& self, puppet_t* owner, char kind,
                         const shared_wstring_t& name, float base_scale, float scale_factor, bool fast_turn)
    : UpdateV2::node_t(self),
      advancer::node_t(self, advance_priority),
      render::node_t(self, 1.0f),
      kind_(kind),
      name_(name),
      shared_(get_shared()),
      record_(&shared_->record(static_cast<std::uint8_t>(kind), name)),
      part_(make_holder(kind, name.view(), fast_turn, record_->model_flag, record_->suffix_style,
                        std::weak_ptr<void>(std::shared_ptr<void>(self, static_cast<void*>(this))))),
      base_scale_(base_scale),
      scale_factor_(scale_factor),
      scale_x_(base_scale * scale_factor),
      scale_y_(base_scale * scale_factor),
      picking_depth_(nan_f),
      playback_(part_.get(), record_, shared_, static_cast<std::uint8_t>(kind), &render_param_) {
    back = owner;
    // Both handles are members because a request lasts only while somebody holds it. playback_ can
    // be used here, since record_ and part_ are declared, and so built, before it.
    basic_ = play_animation("BASIC", nullptr, basic_id, true, nan_d);
    stand_ = play_animation("STAND", nullptr, stand_id, true, nan_d);
}

implement_t::implement_t(const std::shared_ptr<implement_t>& self, puppet_t* owner, char kind,
                         const shared_wstring_t& name, float base_scale, float scale_factor, bool,
                         std::int32_t effect_id, bool keep_running, std::int32_t variant, float extra_a,
                         float extra_b)
    : UpdateV2::node_t(self),
      advancer::node_t(self, advance_priority),
      render::node_t(self, 1.0f),
      kind_(kind),
      name_(name),
      shared_(get_shared()),
      record_(&shared_->record(static_cast<std::uint8_t>(kind), name)),
      part_(std::make_unique<effect_t>(effect_id, variant, extra_a, extra_b, keep_running)),
      base_scale_(base_scale),
      scale_factor_(scale_factor),
      scale_x_(base_scale * scale_factor),
      scale_y_(base_scale * scale_factor),
      picking_depth_(nan_f),
      playback_(part_.get(), record_, shared_, static_cast<std::uint8_t>(kind), &render_param_) {
    back = owner;
}

implement_t::~implement_t() = default;

// --- step ---

void implement_t::advance(const inputter::state_t& state) {
    // Puppets act only on the steps that advance game time.
    if (!state.running || !(state.input_elapsed > 0.0)) return;
    playback_.step(state.input_elapsed, core::current_time_scale());
}

// --- drawing ---

void implement_t::prepare(const render::render_state_t& state) {
    // 1. The factors, from their lists when they exist.
    if (colour_sources_) {
        float c[4] = {1, 1, 1, 1};
        for (const auto& weak : *colour_sources_)
            if (std::shared_ptr<colour_source_t> source = weak.lock())
                for (int i = 0; i < 4; ++i) c[i] *= (*source)[i];
        // Packs alpha, red, green and blue from the top byte down: factors {1, 0.5, 0, 1} give
        // 0xFFFF8000.
        colour_ = channel_byte(c[3]) << 24 | channel_byte(c[0]) << 16 | channel_byte(c[1]) << 8 | channel_byte(c[2]);
        // The list may go only after the colour is computed. Once the last source has expired, the
        // empty product has put colour_ back to white; dropping the list earlier would freeze the
        // old tint. Brightness and opacity below rely on the same order.
        if (!prune(*colour_sources_)) colour_sources_.reset();
    }
    if (brightness_factors_) {
        float b = 1.0f;
        for (const auto& weak : *brightness_factors_)
            if (std::shared_ptr<float> f = weak.lock()) b *= *f;
        brightness_ = b;
        if (!prune(*brightness_factors_)) brightness_factors_.reset();
    }
    if (opacity_factors_) {
        double o = 1.0;
        for (const auto& weak : *opacity_factors_)
            if (std::shared_ptr<double> f = weak.lock()) o *= *f;
        opacity_ = static_cast<float>(o);
        if (!prune(*opacity_factors_)) opacity_factors_.reset();
    }

    // 2, 3. Visibility and alpha: a puppet that stays at opacity 0 is never
    // drawn, so its effect part never spawns.
    if (!visible_ && opacity_ <= 0.0f) {
        // Leaves before the scale and offset flags are read, so changes made while hidden stay
        // pending until the puppet is drawn again.
        alpha_ = 0;
        return;
    }
    visible_ = opacity_ > 0.0f;
    std::int32_t alpha = static_cast<std::int32_t>(colour_ >> 24);
    if (opacity_ < 1.0f) alpha = static_cast<std::int32_t>(static_cast<float>(alpha) * opacity_ + 0.5f);
    const std::int32_t previous = alpha_;
    alpha_ = alpha;
    // A puppet that fades to 0 passes here once more, because its previous alpha was not 0 yet;
    // this lets the shadow take the 0 as well. While alpha stays 0, later frames stop here or at
    // the check above.
    if (alpha == 0 && previous == 0) return;

    // 4. The effective colour.
    std::uint32_t colour = colour_ & 0x00FFFFFFu;
    if (brightness_ <= 0.0f) {
        colour = 0;
    } else if (brightness_ < 1.0f) {
        // Channels are scaled one by one so that rounding cannot carry into a neighbour: 0xFFFFFF
        // at brightness 0.25 becomes 0x404040. A brightness of 1 or more leaves the colour as it
        // is.
        std::uint32_t scaled = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const float channel = static_cast<float>(colour >> shift & 0xFFu);
            scaled |= static_cast<std::uint32_t>(channel * brightness_ + 0.5f) << shift;
        }
        colour = scaled;
    }
    colour |= static_cast<std::uint32_t>(alpha) << 24;

    // 5. The scale.
    if (scale_changed_) {
        scale_changed_ = false;
        // Starts over from the base, so ended requests leave no trace. Base 2, factor 1.5 and one
        // request of (0.5, 1) give 1.5 across and 3 up.
        scale_x_ = scale_y_ = base_scale_ * scale_factor_;
        for (const auto& weak : scalings_) {
            if (std::shared_ptr<scaling_t> s = weak.lock()) {
                scale_x_ *= s->x();
                scale_y_ *= s->y();
            }
        }
        prune(scalings_);
    }

    // 6. The offsets.
    for (offsets_t* offsets : {&absolute_, &scaled_}) {
        if (!offsets->changed) continue;
        offsets->changed = false;
        offsets->total = {0, 0, 0};
        for (const auto& weak : offsets->list)
            if (std::shared_ptr<offset_t> o = weak.lock()) offsets->total = offsets->total + o->get();
        prune(offsets->list);
    }

    // 7. The final position.
    final_position_ = {base_position.x + absolute_.total.x + scaled_.total.x * scale_x_,
                       base_position.y + absolute_.total.y + scaled_.total.y * scale_y_,
                       base_position.z + absolute_.total.z + scaled_.total.z * scale_x_};

    // 8. The depth on screen is the sort priority.
    float sort_priority = project_depth(state);

    // 9, 10. The render parameter and the screen record it keeps.
    if (render_param_.changed) resolve_render_param();
    if (render_param_.active) {
        if (!screen_record_) screen_record_ = std::make_unique<screen_record_t>();
        screen_record_->scale[0] = scale_x_;
        screen_record_->scale[1] = scale_y_;
        screen_record_->position = final_position_;
    } else {
        screen_record_.reset();
    }

    // 11. The part.
    draw_args_t args;
    args.context = &state;
    args.position = final_position_;
    args.scale[0] = scale_x_;
    args.scale[1] = scale_y_;
    args.picking_depth = picking_depth_;
    args.render = &render_param_;
    args.colour = colour;
    if (part_ && part_->prepare_draw(args)) {
        // The part got a pointer to the render parameter and may have marked it changed, so it is
        // resolved again before the bias is read.
        if (render_param_.changed) resolve_render_param();
        // The bias grows with the puppet: factor 1 at the base scale, about 1.71 at one and a half
        // times it. Below roughly 0.29 of the base the factor is negative, so a positive bias
        // pulls nothing. FLT_MIN avoids a division by zero for a base scale of 0.
        const float f = ((scale_y_ / std::max(base_scale_, FLT_MIN)) - 1.0f) * 1.4142135f + 1.0f;
        const float bias = f * render_param_.resolved_depth_bias;
        if (bias > 0.0f) {
            // For this drawing only: nearer to the eye, smaller by as much.
            float ratio = 1.0f;
            // Only args moves; final_position_ and the scale members keep the unbiased values for
            // the shadow and the screen record.
            if (core::depth_bias_pull(args.position, ratio, bias)) {
                args.scale[0] *= ratio;
                args.scale[1] *= ratio;
            }
        }
        part_->draw(args, sort_priority);
    }

    // 12. The shadow follows the alpha of this drawing, and while the
    // puppet shows, its final position and scale.
    if (shadow_) {
        shadow_->take_alpha(alpha_);
        if (alpha_ != 0) shadow_->update(final_position_, scale_x_);
    }

    // 13. A new depth re-sorts the render containers before the next walk.
    if (sort_priority != sort_value()) set_sort_value(sort_priority);
}

// Uses the alpha_ and render parameter left by prepare, which therefore has to run first in the
// frame.
void implement_t::render(const render::render_state_t& state) {
    if (!part_) return;
    render_callback_param_t pass;
    pass.pass_kind = state.pass;
    pass.pass_data = &state;
    part_->draw_pass(pass, alpha_, this, pass_param_t{&render_param_, base_scale_});
}

float implement_t::project_depth(const render::render_state_t& state) const {
    const graphic::screen_context_t& screen = state.screen ? *state.screen : graphic::view_context().screen;
    const math_vector3_t projected =
        platform::math::transform_coord(final_position_, screen.view * screen.projection);
    // Maps the projected depth into the viewport's range: with limits 0.5 and 1, a depth of 0.25
    // becomes 0.5 + 0.25 * 0.5 = 0.625.
    return screen.viewport.min_z + projected.z * (screen.viewport.max_z - screen.viewport.min_z);
}

// Chooses between the puppet's own depth bias and the animation's, where NaN means that a side has
// none. The animation wins when both are set: own 0.3 against 0.1 gives 0.1, but 0.3 with
// force_own. The parameter is active when the animation has a bias, unless the own pair wins and
// use_active_switch replaces that answer.
void implement_t::resolve_render_param() {
    render_parameter_t& r = render_param_;
    r.active = !std::isnan(r.animation_depth_bias);
    if (std::isnan(r.own_depth_bias)) {
        if (std::isnan(r.animation_depth_bias)) {
            r.resolved_depth_bias = 0.0f;
            r.resolved_front = false;
        } else {
            r.resolved_depth_bias = r.animation_depth_bias;
            r.resolved_front = r.animation_front;
        }
    } else if (std::isnan(r.animation_depth_bias) || r.force_own) {
        r.resolved_depth_bias = r.own_depth_bias;
        r.resolved_front = r.own_front;
        if (r.use_active_switch) r.active = r.active_when_own;
    } else {
        r.resolved_depth_bias = r.animation_depth_bias;
        r.resolved_front = r.animation_front;
    }
    r.changed = false;
}

// The newest live request decides alone: after true and then false the answer is false, and it
// turns true once the second is dropped. Expired entries leave only from the back, so one in the
// middle waits for those after it.
bool implement_t::is_inverted() {
    while (!invert_sources_.empty()) {
        if (std::shared_ptr<bool> last = invert_sources_.back().lock()) return *last;
        invert_sources_.pop_back();
    }
    return false;
}

// --- modifiers ---

std::shared_ptr<offset_t> implement_t::add_offset(bool absolute) {
    // A scaled offset is multiplied by the puppet's scale in prepare, with z taking the x scale.
    // An offset of (1, 2, 0) at scale 1.5 moves the puppet by (1.5, 3, 0), an absolute one by (1,
    // 2, 0).
    offsets_t& offsets = absolute ? absolute_ : scaled_;
    drop_ended_back(offsets.list);
    auto offset = std::make_shared<offset_t>(
        UpdateV2::node_t::shared_from_this_as<implement_t>(), absolute);
    offsets.list.push_back(offset);
    return offset;
}

std::shared_ptr<scaling_t> implement_t::add_scaling() {
    drop_ended_back(scalings_);
    auto scaling =
        std::make_shared<scaling_t>(UpdateV2::node_t::shared_from_this_as<implement_t>());
    scalings_.push_back(scaling);
    // The new factors are neutral, yet the flag is raised; the recompute also prunes requests that
    // ended while neutral and told nobody.
    scale_changed_ = true;
    return scaling;
}

// The caller owns the factor and may write through it later. No flag is needed, since prepare
// reads the value again whenever it runs. A caller that drops the returned pointer at once gets no
// effect.
std::shared_ptr<float> implement_t::add_brightness(float value) {
    auto factor = std::make_shared<float>(value);
    if (!brightness_factors_) brightness_factors_ = std::make_unique<std::vector<std::weak_ptr<float>>>();
    brightness_factors_->push_back(factor);
    return factor;
}

std::shared_ptr<double> implement_t::add_opacity(double value) {
    auto factor = std::make_shared<double>(value);
    if (!opacity_factors_) opacity_factors_ = std::make_unique<std::vector<std::weak_ptr<double>>>();
    opacity_factors_->push_back(factor);
    return factor;
}

// The caller keeps the source alive; only a weak reference is stored. A source added twice is
// multiplied in twice.
void implement_t::add_colour_source(const std::shared_ptr<colour_source_t>& source) {
    if (!source) return;
    if (!colour_sources_) colour_sources_ = std::make_unique<std::vector<std::weak_ptr<colour_source_t>>>();
    colour_sources_->push_back(source);
}

std::shared_ptr<bool> implement_t::add_invert(bool inverted) {
    auto request = std::make_shared<bool>(inverted);
    invert_sources_.push_back(request);
    return request;
}

void implement_t::set_render_param(float depth_bias, bool front, bool active_when_own, bool use_active_switch,
                                   bool force_own) {
    render_parameter_t& r = render_param_;
    // NaN does not equal itself, so two unset biases need a test of their own, or they would count
    // as different. With use_active_switch off, the call marks a change even for equal values.
    const bool same_bias = depth_bias == r.own_depth_bias || (std::isnan(depth_bias) && std::isnan(r.own_depth_bias));
    if (!same_bias || front != r.own_front || active_when_own != r.active_when_own ||
        use_active_switch != r.use_active_switch || force_own != r.force_own || !use_active_switch)
        r.changed = true;
    r.own_depth_bias = depth_bias;
    r.own_front = front;
    r.active_when_own = active_when_own;
    r.use_active_switch = use_active_switch;
    r.force_own = force_own;
}

// --- animation requests ---

std::shared_ptr<passive_t> implement_t::play_animation(std::string_view name,
                                                       std::unique_ptr<release_object_t> release, std::int32_t id,
                                                       bool loop, double speed) {
    return playback_.play_animation(upper_name(name), std::move(release), id, loop, speed);
}

play_once_result_t implement_t::play_once(std::string_view name, double minimum_end, double speed) {
    return playback_.play_once(upper_name(name), minimum_end, speed);
}

// --- what the engine core asks ---

void implement_t::attach_to_current_containers() {
    UpdateV2::attach_to_advancer(*this);
    UpdateV2::attach_to_render(*this);
}

// A record's animation speed other than 1 runs the puppet's standing
// animation at that speed instead of the global time scale.
void implement_t::start_animation(float speed) {
    // Effect puppets have no standing request, so they leave here, as do speeds that are NaN,
    // infinite, zero or negative.
    if (!stand_ || !std::isfinite(speed) || !(speed > 0.0f) || speed == 1.0f) return;
    // The new request is made before the assignment lets the old one go, so a standing request
    // exists throughout.
    stand_ = play_animation("STAND", nullptr, stand_id, true, speed);
}

// The record's model value is the puppet's own depth bias.
void implement_t::set_model_value(float value) { set_render_param(value, false, false, false, false); }

void implement_t::give_shadow(float size) {
    Battle::system_t* const system = Battle::current_system();
    // With no battle running the ground is null, and make_shadow then drops the shadow instead of
    // making one.
    make_shadow(*this, {0, 0, 0}, system ? system->collision() : nullptr, size, battle_shadow_strength);
}

std::shared_ptr<height_holder_t> implement_t::height_holder(int) {
    // Each call adds a request of its own, so the heights of several handles add up; the index
    // plays no part.
    return std::make_shared<offset_height_t>(add_offset(true));
}

}  // namespace orvik::puppet

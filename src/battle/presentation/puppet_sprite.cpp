// The sprite part: direction variants of a sprite file's animations, plays
// with whole-period skipping and counted loops, the placement the field
// passes draw from, and its field passes (sprite_pass.h).
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/d3d_application.h"
#include "battle/presentation/live_puppet.h"
#include "battle/presentation/puppet_parts.h"
#include "battle/presentation/sprite_pass.h"
#include "graphics/sprite.h"

namespace orvik::puppet {

namespace {

// begin() and stop() clear both bits together, so a loop bit left by an earlier play cannot stay
// on one that is to run once.
constexpr std::uint32_t play_bits = graphics::sprite_flag::playing | graphics::sprite_flag::loop;

// The random phase of looping plays: a generator of the parts' own, seeded
// on first use.
random_t& phase_random() {
    static random_t engine;
    return engine;
}

// The sprite data counts milliseconds and the plays count seconds: 1500 ms becomes 1.5.
double seconds_of(const graphics::SpriteAnimation& animation) { return animation.duration_ms * 0.001; }

}  // namespace

// Members initialise in the order the class declares them, so sprite_object has to come before
// current_sprite, which is read from it because the parameter has been moved from by then. A null
// sprite is accepted, and the queries, stop() and the drawing calls test for it.
sprite_t::sprite_t(std::shared_ptr<graphics::ISprite> sprite, std::int32_t style)
    : suffix_style(style), sprite_object(std::move(sprite)), current_sprite(sprite_object.get()) {
    if (current_sprite) {
        // The live puppet advances and draws its sprite: the frame tick's
        // sprite list leaves it alone.
        current_sprite->flags &= ~graphics::sprite_flag::auto_draw;
        current_sprite->held = 1;
    }
}

sprite_t::~sprite_t() {
    // The hook holds a plain pointer to this part, while the sprite is shared and may live on; a
    // later end of its animation must not call into a part that is gone.
    if (current_sprite) current_sprite->end_hook = {};
}

// Index 3 of "WALK" is "WALK_03" in style 1 and "WALK_3" in the others; a negative index gives the
// bare name. The index becomes a single character, so it must stay below 10.
std::string sprite_t::variant_name(std::string_view base, std::int32_t index) const {
    std::string name(base);
    if (index < 0) return name;
    name += suffix_style == 1 ? "_0" : "_";
    name += static_cast<char>('0' + index);
    return name;
}

// Finds the direction mode from the variants that exist. The order of the tests matters: a full
// set of 0 to 4 also holds 1 and 3, so it must be tested before mode 3. Variants 0, 1 and 3 give
// mode 3, a lone 1 gives mode 2, and 0, 2 and 4 give mode 4. Mode 0 means that resolve() uses the
// bare name.
std::int32_t sprite_t::mode_of(std::string_view base) const {
    bool has[5] = {};
    for (std::int32_t i = 0; i < 5; ++i)
        has[i] = current_sprite && current_sprite->GetAnimationByName(variant_name(base, i)) != nullptr;
    if (has[0] && has[1] && has[2] && has[3] && has[4]) return 5;
    if (has[1] && has[3]) return 3;
    if (!has[0]) return has[1] ? 2 : 0;
    if (has[2] && has[4]) return 4;
    return 1;
}

void sprite_t::copy_sprites(std::vector<std::shared_ptr<graphics::ISprite>>& out) {
    if (!current_sprite) return;
    // The copy shows the part's state as it is now, with no hooks back into
    // the part.
    const graphics::ISprite& from = *current_sprite;
    // Copied field by field into a new sprite, so that the end hook stays behind. A new sprite
    // field that affects the picture has to be added to this list too.
    auto copy = std::make_shared<graphics::ISprite>();
    // Both sprites point to the same data, so the copy takes a reference of its own.
    if (from.data) from.data->AddRef();
    copy->data = from.data;
    copy->flags = from.flags;
    copy->held = from.held;
    copy->speed = from.speed;
    copy->command_start = from.command_start;
    copy->list_position = from.list_position;
    copy->read_position = from.read_position;
    copy->current_pattern = from.current_pattern;
    copy->step_duration = from.step_duration;
    copy->move_steps = from.move_steps;
    copy->move_steps_done = from.move_steps_done;
    copy->in_list = from.in_list;
    copy->total_time = from.total_time;
    copy->list_duration = from.list_duration;
    copy->list_time = from.list_time;
    copy->step_time = from.step_time;
    copy->offset = from.offset;
    copy->position = from.position;
    copy->move_step = from.move_step;
    copy->rotation = from.rotation;
    copy->rotation_pivot_height = from.rotation_pivot_height;
    copy->animation_name = from.animation_name;
    copy->bounds = from.bounds;
    copy->blend_override = from.blend_override;
    copy->scale = from.scale;
    copy->colour = from.colour;
    copy->light_intensity = from.light_intensity;
    copy->texture_filter = from.texture_filter;
    copy->units_per_pixel = from.units_per_pixel;
    copy->depth_spacing = from.depth_spacing;
    copy->sound_count = from.sound_count;
    out.push_back(std::move(copy));
}

// The first variant found speaks for the whole set; the lengths of the others are not compared.
double sprite_t::animation_length(std::string_view name) {
    if (!current_sprite) return 0;
    for (const std::int32_t digit : {1, 2, 3, 4, 0})
        if (const auto* animation = current_sprite->GetAnimationByName(variant_name(name, digit)))
            return seconds_of(*animation);
    // A one-direction animation plays under its own name.
    return exact_animation_length(name);
}

// 0 stands for no sprite and for no such animation, as well as for an animation without length.
double sprite_t::exact_animation_length(std::string_view name) {
    if (!current_sprite) return 0;
    const auto* animation = current_sprite->GetAnimationByName(std::string(name));
    return animation ? seconds_of(*animation) : 0;
}

// The common first step of the three play methods. The mode is set before the direction is chosen,
// and the name is stored without its suffix because draw() builds a new variant name from it when
// the direction changes.
const graphics::SpriteAnimation* sprite_t::resolve(std::string_view name) {
    if (!current_sprite) return nullptr;
    direction.set_mode(mode_of(name));
    animation_name = std::string(name);
    direction.choose(facing, direction_bias, battle_camera_yaw());
    // Two mirrorings cancel out: the picture is mirrored when exactly one of the two is set.
    final_mirror = direction.mirrored != flip;
    const std::string variant = direction.mode == 0 ? std::string(name) : variant_name(name, direction.index);
    const auto* animation = current_sprite->GetAnimationByName(variant);
    // A name that is not found also ends whatever was playing, so the callers only have to return
    // false.
    if (!animation) stop();
    return animation;
}

// Needs a sprite, which a successful resolve() guarantees. The hook and the playing mark are set
// before the sprite starts, so that a stop() reached from the closing Advance is not overwritten
// here.
void sprite_t::begin(const graphics::SpriteAnimation& animation, double start_seconds, bool loop, bool counted) {
    graphics::ISprite& sprite = *current_sprite;
    if (counted) {
        sprite.end_hook = {&sprite_t::end_callback, this};
    } else {
        sprite.end_hook = {};
    }
    // The other flags, such as the mirror and ground bits that draw() sets, pass through
    // unchanged.
    const std::uint32_t flags =
        (sprite.flags & ~play_bits) | graphics::sprite_flag::playing | (loop ? graphics::sprite_flag::loop : 0u);
    playing = true;
    (void)sprite.StartAnimation(&animation, flags, start_seconds);
    // The first frame's commands run at once.
    (void)sprite.Advance(std::numeric_limits<double>::denorm_min());
}

// Loops until stopped or replaced, with no end callback.
bool sprite_t::play(std::string_view name, bool random_phase) {
    const auto* animation = resolve(name);
    if (!animation) return false;
    const double length = seconds_of(*animation);
    double start_at = 0;
    // A random start keeps puppets that begin the same animation together from moving in step. A
    // length of zero or one that is not finite offers no range to draw from, so the play starts at
    // 0.
    if (random_phase && length > 0 && std::isfinite(length)) start_at = phase_random().uniform(0.0, length);
    begin(*animation, start_at, true, false);
    return true;
}

bool sprite_t::play_from(std::string_view name, double start_seconds) {
    const auto* animation = resolve(name);
    if (!animation) return false;
    begin(*animation, looping_start(seconds_of(*animation), start_seconds), true, false);
    return true;
}

// Whole periods that have already passed are taken off both the start time and the count. With a
// length of 2 s, a start at 5 s and a count of 3, two plays are over and the last one starts at 1
// s.
bool sprite_t::play_counted(std::string_view name, double start_seconds, std::int32_t count) {
    const auto* animation = resolve(name);
    if (!animation) return false;
    const double length = seconds_of(*animation);
    skip_whole_periods(length, start_seconds, count);
    if (count > 0 && start_seconds < length) {
        // Set before begin(), since end_callback() counts it down. The loop flag is on even for a
        // single play; the callback is what ends it.
        repeat_count = count;
        begin(*animation, start_seconds, true, true);
    } else {
        // Just past the end: the last frame shows and the play is over.
        repeat_count = 0;
        begin(*animation, std::nextafter(length, std::numeric_limits<double>::infinity()), false, false);
        // Has to follow begin(), which marks the part as playing.
        stop();
    }
    // True means that the animation was found, even when its play is already over.
    return true;
}

// The sprite keeps the frame it shows. This also runs from end_callback(), thus inside the
// sprite's own advance.
void sprite_t::stop() {
    if (current_sprite) {
        current_sprite->end_hook = {};
        current_sprite->flags &= ~play_bits;
    }
    playing = false;
}

void sprite_t::advance(double step) {
    if (current_sprite) (void)current_sprite->Advance(step);
}

// draw_pass() is not given the draw arguments, so the position is kept here for it; this must run
// before the field passes.
bool sprite_t::prepare_draw(const draw_args_t& args) {
    last_position = args.position;
    return true;
}

// Prepares the sprite and draws nothing itself: draw_pass() does that later from the state left
// here. The placement is written before the measuring, which reads it from the sprite.
void sprite_t::draw(const draw_args_t& args, float& sort_priority) {
    if (!current_sprite) return;
    graphics::ISprite& sprite = *current_sprite;
    const float yaw = battle_camera_yaw();
    // The camera or the puppet may have turned since the play began, so the direction is checked
    // at each drawing.
    if (direction.changed(facing, direction_bias, yaw)) {
        const std::int32_t before = direction.index;
        direction.choose(facing, direction_bias, yaw);
        final_mirror = direction.mirrored != flip;
        // A change of mirroring alone needs no new animation, and a stopped sprite keeps the frame
        // it has.
        if (direction.index != before && direction.mode != 0 && !animation_name.empty() &&
            (sprite.flags & graphics::sprite_flag::playing)) {
            // The new variant goes on from the same play time, its end
            // callback kept.
            const auto* animation = sprite.GetAnimationByName(variant_name(animation_name, direction.index));
            if (animation) {
                const double length = seconds_of(*animation);
                double at = sprite.total_time;
                // A total time of 3.5 s on a variant of 1.5 s goes on at 0.5 s. Lengths and times
                // that fmod cannot use start at 0.
                at = length > 0 && std::isfinite(length) && std::isfinite(at) ? std::fmod(std::max(at, 0.0), length)
                                                                               : 0.0;
                const graphics::sprite_time_hook_t end_hook = sprite.end_hook;
                (void)sprite.StartAnimation(animation, sprite.flags, at);
                sprite.end_hook = end_hook;
            }
        }
    }
    sprite.colour = args.colour;
    sprite.position = {args.position.x, args.position.y, args.position.z};
    sprite.scale = {args.scale[0], args.scale[1], 1.0f};
    if (final_mirror) {
        sprite.flags |= graphics::sprite_flag::mirror_x;
    } else {
        sprite.flags &= ~graphics::sprite_flag::mirror_x;
    }

    on_screen = false;
    if (args.render && args.render->active && !std::isnan(args.picking_depth)) {
        on_screen = measure_screen_rect();
        // Doubled but kept below 1: 0.3 becomes 0.6, and 0.7 becomes the largest float under 1.
        if (on_screen && args.render->resolved_front)
            sort_priority = std::clamp(2.0f * sort_priority, 0.0f, std::nextafter(1.0f, 0.0f));
    }
    // Off screen (or not measured) the part below the position lies along
    // the ground; on screen the field passes' occlusion drawing does that.
    if (on_screen) {
        sprite.flags &= ~graphics::sprite_flag::ground;
    } else {
        sprite.flags |= graphics::sprite_flag::ground;
    }
}

// Joins the sprite's screen rectangles into one box, stored in screen_rect. When this returns
// false the box may be old or empty, so it counts only together with on_screen.
bool sprite_t::measure_screen_rect() {
    const shell::D3DApplication* owner = shell::GetD3DApplication();
    if (!owner || !current_sprite->data) return false;
    // The list belongs to the graphics code, so it is emptied before use and again once the box is
    // known.
    auto& rects = graphics::ScreenRectList();
    rects.clear();
    (void)current_sprite->CollectScreenRects3D(5);
    if (rects.empty()) return false;
    float left = rects[0].left, top = rects[0].top, right = rects[0].right, bottom = rects[0].bottom;
    for (const auto& r : rects) {
        left = std::min(left, r.left);
        top = std::min(top, r.top);
        right = std::max(right, r.right);
        bottom = std::max(bottom, r.bottom);
    }
    rects.clear();
    const platform::gpu::viewport_t& view = owner->viewport;
    const auto clamp_to = [](float v, float low, float high) {
        return static_cast<std::int32_t>(std::clamp(v, low, high));
    };
    const float screen_left = float(view.x), screen_top = float(view.y);
    const float screen_right = float(view.x + view.width), screen_bottom = float(view.y + view.height);
    // Rounded outwards so that partly covered pixels count: 10.4 to 20.2 becomes 10 to 21.
    screen_rect[0] = clamp_to(std::floor(left), screen_left, screen_right);
    screen_rect[1] = clamp_to(std::floor(top), screen_top, screen_bottom);
    screen_rect[2] = clamp_to(std::ceil(right), screen_left, screen_right);
    screen_rect[3] = clamp_to(std::ceil(bottom), screen_top, screen_bottom);
    // A sprite wholly beyond one edge has both sides clamped to that edge, which leaves no width
    // or height.
    return screen_rect[0] < screen_rect[2] && screen_rect[1] < screen_rect[3];
}

void sprite_t::draw_pass(const render_callback_param_t& pass, std::int32_t alpha, render_param_t* render_param,
                         const pass_param_t& param) {
    if (alpha == 0 || !sprite_object || !current_sprite) return;
    // The source borrows pointers into this part and is meant for this one call; the placement
    // cache stays with the part from pass to pass.
    sprite_pass_source_t source;
    source.sprite = current_sprite;
    source.cache = &placement_cache;
    source.screen_rect = screen_rect;
    source.on_screen = on_screen;
    source.pass_flag = pass_flag_;
    source.position = last_position;
    source.render_param = render_param;
    source.render = param.render;
    source.base_scale = param.base_scale;
    // The cast gives null for a null parameter or one of another type, and the source then keeps
    // its default.
    if (auto* invert = dynamic_cast<check_invert_t*>(render_param)) source.inverted = invert->is_inverted();
    draw_sprite_pass(pass, alpha, source);
}

// Returning 1 lets the sprite loop again. A count of 3 goes to 2 and 1, playing on each time, and
// stops at 0 after the third play.
std::int32_t sprite_t::end_callback(graphics::ISprite*, double, void* data) {
    auto* part = static_cast<sprite_t*>(data);
    if (--part->repeat_count > 0) return 1;
    part->stop();
    return 0;
}

}  // namespace orvik::puppet

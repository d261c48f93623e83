/*
 * Turns world-space polylines into textured ribbons that face the camera, and runs the lightning
 * and beam effects drawn with them. An effect's update moves or re-jitters its points, RibbonNodes
 * gives them colour, width and texture coordinates, and BuildRibbonStrips projects them through
 * the shared screen context into strips for DrawRibbon. That context has to match the current
 * camera before a draw. Bolts keep a smooth curve beside its jittered copy, and Draw needs
 * Regenerate to have run for the current segment count. The thunder ball's update throws bolts and
 * sparks as effects of their own.
 */
#include "effects/engine/lightning.h"

#include <algorithm>
#include <cstring>
#include <cmath>

#include "effects/engine/maker_parts.h"
#include "effects/engine/effect_resources.h"
#include "effects/engine/random_helpers.h"
#include "effects/engine/screen_context.h"
#include "files/hresult_name.h"
#include "graphics/d3d_texture.h"
#include "olib/device_guards.h"
#include "olib/effect_services.h"
#include "olib/graphics_services.h"
#include "olib/log_stream.h"
#include "platform/gpu.h"
#include "platform/math.h"

namespace {

namespace gpu = platform::gpu;
namespace math = platform::math;
using namespace efEffect::parts;

// Bolts and beams are created with this kind, and so are the thunder ball's sparks.
constexpr std::int32_t ribbon_kind = 5;
constexpr double volt_interval = 0.03;

// Starts out as behind, so an early return from Project already means that there is no screen
// point.
struct projected_t {
    math::vector2_t screen{0, 0};
    float depth = 0, rhw = 0;
    std::uint32_t specular = 0;
    bool behind = true;
};

projected_t Project(const ScreenContext::context_t& c, const float* p) {
    projected_t out;
    const math::vector4_t clip = math::transform(math::vector3_t{p[0], p[1], p[2]}, c.view_projection);
    // Nearer than the near plane, or without a positive w: no screen point.
    if (clip.z < 0 || !(clip.w > 0)) return out;
    out.behind = false;
    out.screen = ScreenContext::ToScreen(c, clip);
    // w is known to be positive here, so both divisions are defined. The reciprocal is kept
    // because BuildRibbonStrips also scales the ribbon's width by it.
    out.depth = clip.z / clip.w;
    out.rhw = 1 / clip.w;
    // Vertices given in screen space skip the transform that would work out their fog, so the
    // factor travels in the specular colour.
    out.specular = c.fog.enabled ? FogState::AlphaAt(c.fog, clip.w, 0) : 0;
    return out;
}

float Distance(const float* a, const float* b) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Sets the ribbon's texture on stage 0, logging a failure.
void SetRibbonTexture(gpu::device_t& device, const graphics::D3DTexture* texture) {
    const gpu::result_t hr = device.set_texture(0, texture ? texture->texture : nullptr);
    if (gpu::failed(hr)) DebugPrintf("%s: %s", "D3D_SetTexture", HResultName(hr));
}

// A strip of n vertices holds n - 2 triangles. BuildRibbonStrips returns no strip shorter than 4
// vertices, so the unsigned subtraction can't wrap.
void DrawStrips(gpu::device_t& device, const std::vector<std::vector<screen_vertex_t>>& strips) {
    for (const auto& strip : strips)
        (void)device.draw_primitive_up(gpu::pt::trianglestrip, std::uint32_t(strip.size() - 2), strip.data(),
                                       sizeof(screen_vertex_t));
}

void DrawRibbon(const graphics::D3DTexture* texture, std::uint8_t depth_test,
                const std::vector<ribbon_node_t>& nodes) {
    gpu::device_t* device = orvik::graphic::Device();
    if (!device) return;
    const auto strips = BuildRibbonStrips(nodes);
    // Taken before the ribbon's texture is set, so that what it keeps is the texture bound by
    // earlier drawing.
    const orvik::graphic::texture_guard_t texture_kept(orvik::graphic::keep);
    SetRibbonTexture(*device, texture);
    const orvik::graphic::fvf_guard_t format(sprite_screen_fvf);
    const orvik::graphic::render_state_guard_t depth(gpu::rs::zenable, depth_test);
    DrawStrips(*device, strips);
}

// Gives back the reference LoadEffectTexture left in the field. Clearing the pointer makes a
// second call harmless.
void DropTexture(graphics::D3DTexture*& texture) {
    if (texture) texture->Release();
    texture = nullptr;
}

// Compares before converting, because casting a double outside the integer's range is undefined.
// Fractions are cut, so 7.5 within 0 to 10 gives 7.
std::int32_t WholeClamped(double value, std::int32_t low, std::int32_t high) {
    if (!(value >= low)) return low;  // NaN too
    if (value >= high) return high;
    return std::int32_t(value);
}

}  // namespace

// Each node becomes two vertices, one on either side of the line, and a node behind the camera
// ends the current strip. With five nodes of which the third is behind, the result is two strips
// of four vertices each.
std::vector<std::vector<screen_vertex_t>> BuildRibbonStrips(const std::vector<ribbon_node_t>& nodes) {
    const ScreenContext::context_t& c = ScreenContext::Context();
    std::vector<projected_t> projected;
    projected.reserve(nodes.size());
    for (const ribbon_node_t& node : nodes) projected.push_back(Project(c, node.position));
    std::vector<std::vector<screen_vertex_t>> strips;
    std::vector<screen_vertex_t> strip;
    const auto close = [&] {
        // A lone visible node gives just two vertices, which make no triangle, so it is dropped.
        if (strip.size() >= 4) strips.push_back(strip);
        strip.clear();
    };
    const std::size_t last = nodes.empty() ? 0 : nodes.size() - 1;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const projected_t& p = projected[i];
        if (p.behind) {
            close();
            continue;
        }
        const ribbon_node_t& node = nodes[i];
        // Neighbours behind the camera have no screen point: the point
        // itself stands in for them.
        const projected_t& before = projected[i == 0 ? 0 : i - 1].behind ? p : projected[i == 0 ? 0 : i - 1];
        const projected_t& after = projected[std::min(i + 1, last)].behind ? p : projected[std::min(i + 1, last)];
        // The direction runs from the previous point to the next, which splits the angle at a
        // bend. At either end the missing neighbour is the point itself, leaving the one segment's
        // direction.
        float dx = after.screen.x - before.screen.x, dy = after.screen.y - before.screen.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        // Neighbours on one pixel give no side: both vertices on the point.
        if (length > 0 && std::isfinite(length)) {
            dx /= length;
            dy /= length;
        } else {
            dx = dy = 0;
        }
        // Multiplying by 1/w narrows the ribbon with distance: scale 500, half width 0.1 and w 10
        // give 5 to each side.
        const float half = node.tip ? 0 : c.scale * node.half_width * p.rhw;
        // The direction turned by a quarter: a line running along (1, 0) gets its side offset
        // along (0, 1).
        const float side_x = -dy * half, side_y = dx * half;
        // A tip's two vertices coincide, so both take the middle of the texture's width and the
        // image narrows evenly to the point.
        const float u_left = node.tip ? (node.u_left + node.u_right) / 2 : node.u_left;
        const float u_right = node.tip ? u_left : node.u_right;
        strip.push_back({p.screen.x + side_x, p.screen.y + side_y, p.depth, p.rhw, node.color, p.specular, u_left,
                         node.v});
        strip.push_back({p.screen.x - side_x, p.screen.y - side_y, p.depth, p.rhw, node.color, p.specular, u_right,
                         node.v});
    }
    close();
    return strips;
}

// ------------------------------------------------------------------ bolts

CEffectThunder::CEffectThunder(const float* start_, const float* middle_, const float* end_, float width_,
                               float jitter_, double interval_)
    : CEffect(ribbon_kind, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      start{start_[0], start_[1], start_[2]},
      middle{middle_[0], middle_[1], middle_[2]},
      end{end_[0], end_[1], end_[2]},
      width(width_),
      jitter(jitter_),
      interval(interval_) {
}

CEffectThunder::~CEffectThunder() { DropTexture(texture); }

// Rebuilds the smooth curve only when the segment count differs from the one last built, then
// jitters a copy of it. A change of start, middle or end alone doesn't reshape the inner points.
bool CEffectThunder::Regenerate() {
    segments = std::clamp(segments, 1, max_segments);
    const std::int32_t n = segments;
    if (n != built_segments) {
        for (std::int32_t i = 0; i <= n; ++i) {
            const float s = float(i) / float(n);
            const bool first_half = s < 0.5f;
            // Restarts the parameter in each half. With 4 segments, point 1 has s 0.25 and k 0.5
            // in the first half, while point 2 has s 0.5 and k 0, which lands exactly on middle.
            const float k = first_half ? 2 * s : 2 * s - 1;
            const float* a = first_half ? start : middle;
            const float* b = first_half ? middle : end;
            for (int j = 0; j < 3; ++j) {
                const float quarter = (end[j] - start[j]) / 4;
                // Each half is a quadratic Bezier curve. The two control points lie a quarter of
                // start-to-end before and after middle, so the halves meet there without a kink.
                // On one axis, start 0, middle 4 and end 8 give a first control of 2, and k 0.5
                // yields 2.
                const float control = first_half ? middle[j] - quarter : middle[j] + quarter;
                base_points[i][j] = a[j] + 2 * k * (control - a[j]) + k * k * (b[j] - 2 * control + a[j]);
            }
        }
        built_segments = n;
    }
    // Offsets start from the smooth curve, not from the last jittered shape, so they don't add up
    // over time. The two ends are left out and pinned below.
    for (std::int32_t i = 1; i < n; ++i) {
        float d[3];
        RandomUnitVector(d);
        const float r = jitter * Unit();
        for (int j = 0; j < 3; ++j) bolt_points[i][j] = base_points[i][j] + d[j] * r;
    }
    for (int j = 0; j < 3; ++j) {
        bolt_points[0][j] = start[j];
        bolt_points[n][j] = end[j];
    }
    // Both edges move by the same amount, so the texture jumps along the bolt without being
    // stretched.
    const float shift = Unit();
    rect[1] += shift;
    rect[3] += shift;
    return true;
}

// Compares whole intervals before and after the step, so time must already include dt. With
// interval 0.03, going from 0.05 to 0.07 passes from 1 to 2 and re-jitters. A long step still does
// so once, and interval 0 turns it off.
void CEffectThunder::JitterOnInterval(double dt) {
    if (interval != 0 && std::trunc((time - dt) / interval) != std::trunc(time / interval)) (void)Regenerate();
}

bool CEffectThunder::Update(double dt) {
    JitterOnInterval(dt);
    return true;
}

// Covers the points from draw_from to draw_to, both included, and returns nothing unless at least
// one whole segment lies between them. The limits are clamped locally because this method can't
// change the fields.
std::vector<ribbon_node_t> CEffectThunder::RibbonNodes() const {
    std::vector<ribbon_node_t> nodes;
    const std::int32_t n = std::clamp(segments, 1, max_segments);
    const std::int32_t to = std::min(draw_to, n);
    const std::int32_t from = std::clamp(draw_from, 0, std::max(to, 0));
    if (to <= from) return nodes;
    const float step = rect[3] - rect[1];
    for (std::int32_t i = from; i <= to; ++i) {
        ribbon_node_t node{};
        std::copy_n(bolt_points[i], 3, node.position);
        // The tips follow the drawn range, not the whole bolt, so a partly shown bolt is pointed
        // at both of its current ends.
        const bool tip = pointed_tips && (i == from || i == to);
        node.tip = tip;
        node.color = tip ? tip_color : edge_color;
        node.half_width = width;
        node.u_left = rect[0];
        node.u_right = rect[2];
        // Counted from the first drawn point, each segment taking one full step of the rectangle's
        // height.
        node.v = rect[1] + step * float(i - from);
        nodes.push_back(node);
    }
    return nodes;
}

bool CEffectThunder::Draw() {
    // The points were built for another segment count, so drawing them would mix old and new
    // positions. An empty range below is different: it counts as success with nothing drawn.
    if (built_segments != std::clamp(segments, 1, max_segments)) return false;
    draw_to = std::min(draw_to, built_segments);
    draw_from = std::clamp(draw_from, 0, std::max(draw_to, 0));
    const std::vector<ribbon_node_t> nodes = RibbonNodes();
    if (nodes.empty()) return true;
    DrawRibbon(texture, depth_test, nodes);
    return true;
}

// Aims at one segment for every five widths of path: length 10 and width 0.2 give 10. A zero width
// makes the quotient infinite or NaN, and the answer is then 1.
std::int32_t AutomaticSegments(float path_length, float width) {
    const double count = double(path_length) / double(width) / 5;
    if (!std::isfinite(count)) return 1;
    return WholeClamped(count, 1, CEffectThunder::max_segments);
}

// Zero for jitter or segments asks for a value derived from the path through middle: length 10 and
// width 0.2 give a jitter of 0.2. The base gets jitter 0 first because that length is measured in
// the body. Regenerate comes last, since it needs both values, and leaves the bolt ready to draw.
CLightningVolt::CLightningVolt(const float* start_, const float* middle_, const float* end_, float width_,
                               float jitter_, std::int32_t segments_, double duration_)
    : CEffectThunder(start_, middle_, end_, width_, 0, volt_interval), duration(duration_) {
    const float length = Distance(middle, start) + Distance(end, middle);
    jitter = jitter_ == 0 ? length * width / 10 : jitter_;
    segments = segments_ == 0 ? AutomaticSegments(length, width) : segments_;
    draw_to = std::clamp(segments, 1, max_segments);
    (void)Regenerate();
}

bool CLightningVolt::Update(double dt) {
    JitterOnInterval(dt);
    if (time > duration) return false;
    // Runs only while no texture is held, so one loaded by the creator is kept. After a failed
    // load the next update tries again.
    if (!texture) (void)LoadEffectTexture(texture, kind == 6 ? u"thunder_10" : u"thunder_00");
    // Opacity falls in a straight line over the duration; halfway through, 0.5 * 255 is cut to
    // 127.
    const double left = duration > 0 ? 1 - time / duration : 0;
    const std::uint32_t alpha = std::uint32_t(WholeClamped(left * 255, 0, 255));
    edge_color = WithAlpha(edge_color, alpha);
    tip_color = WithAlpha(tip_color, alpha);
    // In the last fifth of its life the bolt stops changing shape and just fades.
    if (duration > 0 && time / duration > 0.8) interval = 0;
    return true;
}

CLightningRun::CLightningRun(const float* start_, const float* middle_, const float* end_, float width_,
                             float jitter_, std::int32_t segments_, double duration_, float tail_)
    : CLightningVolt(start_, middle_, end_, width_, jitter_, segments_, duration_), tail(tail_) {}

// Replaces the volt's update without calling it, so a run neither fades nor loads a default
// texture.
bool CLightningRun::Update(double dt) {
    if (time > duration) return false;
    const std::int32_t n = segments;
    // f goes from 0 to 1 + tail, so the rear end also has time to reach the far end. With 10
    // segments and tail 0.5, half the duration gives f 0.75 and draws points 2 to 7; at the end
    // both limits are 10 and nothing is drawn.
    const double f = duration > 0 ? time / duration * (double(tail) + 1) : 0;
    draw_from = WholeClamped((f - tail) * n, 0, n);
    draw_to = WholeClamped(n * f, 0, n);
    JitterOnInterval(dt);
    return true;
}

CLightningRun* MakeLightningRun(const char16_t* texture_name, const float* start, const float* middle,
                                const float* end, float width, float jitter, std::int32_t segments,
                                double duration, float tail) {
    // The result of the texture load below is ignored, so the caller gets a run even when its
    // picture is missing.
    auto* run = new CLightningRun(start, middle, end, width, jitter, segments, duration, tail);
    (void)LoadEffectTexture(run->texture, texture_name);
    run->pointed_tips = 1;
    return run;
}

// ------------------------------------------------------------ thunder ball

CThunderBall::CThunderBall(std::uint8_t variant, double duration_, const float* centre_, float radius_,
                           float width_factor_)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      duration(duration_),
      centre{centre_[0], centre_[1], centre_[2]},
      radius(radius_),
      width_factor(width_factor_),
      unit(radius_ / 18),
      color_variant(variant) {
}

bool CThunderBall::Update(double dt) {
    // The 15 ms ticks the step crossed (none while the clock stands still).
    const std::int32_t ticks =
        WholeClamped(std::trunc(time / tick) - std::trunc((time - dt) / tick), 0, 1 << 20);
    // The number of bolts ends the ball, not the clock. Duration 2 allows 70 bolts, which at one
    // per 15 ms tick are used up after about 1.05.
    const std::int32_t limit = WholeClamped(duration * 35, 0, 1 << 20);
    for (std::int32_t k = 0; k < ticks; ++k) {
        const float w = (0.6f + 0.4f * Unit()) * unit * width_factor;
        const float j = (1.8f + 0.4f * Unit()) * unit;
        const std::int32_t pieces = 5 + RandomIntRange() % 4;
        // The fourth root makes the bolts lengthen quickly at first: a sixteenth of the way
        // through the first half of the duration, the reach is already 0.5.
        const double reach = std::pow(std::max(0.0, (time - dt + 0.03 * k) / (0.5 * duration)), 0.25);
        float d[3];
        RandomUnitVector(d);
        float far[3], half[3];
        for (int i = 0; i < 3; ++i) {
            far[i] = centre[i] + d[i] * radius * unit * float(reach);
            half[i] = (centre[i] + far[i]) / 2;
        }
        // Each bolt lives 0.7, far longer than a tick, so many of them overlap.
        auto* volt = new CLightningVolt(centre, half, far, w, j, pieces, 0.7);
        volt->pointed_tips = 1;
        volt->depth_test = 0;
        // Other variants leave the texture empty, and the volt's own first update then picks its
        // default.
        if (color_variant == 0) (void)LoadEffectTexture(volt->texture, u"thunder_04");
        for (int spark = 0; sparks_on && spark < 2; ++spark) {
            const double seconds = 0.5 + 0.3 * RandomUnit();
            const float size = (0.8f + 1.6f * Unit()) * unit;
            const float distance = (1 + 16 * Unit()) * unit;
            float to[3];
            RandomUnitVector(to);
            // The buffer holds the random direction on the right and becomes the spark's target
            // point on the left.
            for (int i = 0; i < 3; ++i) to[i] = centre[i] + to[i] * distance;
            const std::uint32_t color = color_variant == 1 ? 0xFF6464C8u : 0xFFC86432u;
            auto* ball = Adopt(u"ball_02", new CBillboard(Init(centre, size, size, color), seconds, ribbon_kind), 0);
            // Without a billboard only this spark is lost; the bolt stays.
            if (!ball) continue;
            Toward(ball->position_track, TrackLerp3, EaseSqrt, to);
            Fade(*ball, 0, 1, EaseRandomBlink);
        }
        // Tested after each bolt, so reaching the limit also skips the remaining ticks of this
        // step.
        if (++bolts_thrown >= limit) return false;
    }
    return true;
}

CThunderBall* MakeThunderBall(std::uint8_t color_variant, double duration, const float* centre, float radius,
                              float width_factor) {
    return new CThunderBall(color_variant, duration, centre, radius, width_factor);
}

// ------------------------------------------------------------------- beams

CEffectBeam::CEffectBeam(std::uint32_t color_, bool fade, float width_, float scroll, double lifetime_)
    : CEffect(ribbon_kind, effect_group_ordinary, effect_group_ordinary, 0, register_reuse_slot),
      color(color_),
      width(width_),
      lifetime(lifetime_),
      scroll_speed(scroll),
      fade_by_alpha(fade ? 1 : 0) {
}

// The beam owns its heads: they are deleted here or, once finished, in Update.
CEffectBeam::~CEffectBeam() {
    for (CBillboard* head : heads) delete head;
    DropTexture(texture);
}

// Texture coordinate along the beam, carried on from the previous point. Distance is measured in
// full ribbon widths so the picture keeps its proportions: width 0.5, a u span of 1 and a distance
// of 3 add 3.
float CEffectBeam::LengthTo(std::int32_t index, const float* point) const {
    if (index <= 0) return 0;
    return lengths[index - 1] + Distance(point, points[index - 1]) * (u_right - u_left) / (2 * width);
}

void CEffectBeam::AddPoint(const float* point) {
    // When the arrays are full the oldest point is dropped and last_index stays put. All three
    // arrays must shift together, and before LengthTo reads the previous entry.
    if (last_index == max_points - 1) {
        std::copy(ages + 1, ages + max_points, ages);
        std::memmove(points[0], points[1], sizeof points - sizeof points[0]);
        std::copy(lengths + 1, lengths + max_points, lengths);
    } else {
        ++last_index;
    }
    ages[last_index] = 0;
    std::copy_n(point, 3, points[last_index]);
    lengths[last_index] = LengthTo(last_index, point);
}

void CEffectBeam::MoveLastPoint(const float* point) {
    if (last_index < 0) return;
    std::copy_n(point, 3, points[last_index]);
    // The first point keeps its coordinate, because LengthTo would reset it to 0 and undo the
    // scrolling so far. The point's age is left alone too.
    if (last_index >= 1) lengths[last_index] = LengthTo(last_index, point);
}

// Ages and scrolls the points still alive, then runs the heads. It returns false once all points
// have expired and no head is left, which is also the case for a beam without either.
bool CEffectBeam::Update(double dt) {
    bool expired = true;
    for (std::int32_t i = 0; i <= last_index; ++i) {
        if (ages[i] < lifetime) {
            ages[i] += dt;
            lengths[i] += scroll_speed * float(dt);
        }
        if (ages[i] < lifetime) expired = false;
    }
    all_expired = expired ? 1 : 0;
    bool any_head = false;
    for (CBillboard*& head : heads) {
        if (!head) continue;
        // Heads run on the beam's clock, which must be set before their own update reads it.
        head->time = time;
        if (!head->Update(dt)) {
            delete head;
            head = nullptr;
        } else {
            any_head = true;
        }
    }
    // Finished heads leave null entries until the last one is gone, so loops over the list have to
    // skip them.
    if (!any_head) heads.clear();
    return !(all_expired && heads.empty());
}

std::vector<ribbon_node_t> CEffectBeam::RibbonNodes() const {
    std::vector<ribbon_node_t> nodes;
    if (last_index < 1) return nodes;
    for (std::int32_t i = 0; i <= last_index; ++i) {
        ribbon_node_t node{};
        std::copy_n(points[i], 3, node.position);
        const double age = ages[i];
        node.color = color;
        node.half_width = width;
        if (fade_by_alpha) {
            double factor;
            // time - age is when the point was laid. In the beam's first lifetime, points laid at
            // the very start are clear and those laid from half a lifetime on are full; later,
            // opacity falls with the point's own age.
            if (time < lifetime)
                factor = std::min(1.0, 2 * (time - age) / lifetime);
            else
                factor = age < lifetime ? 1 - age / lifetime : 0;
            const double alpha = double(color >> 24) * std::clamp(factor, 0.0, 1.0);
            node.color = WithAlpha(color, std::uint32_t(WholeClamped(alpha, 0, 255)));
        } else {
            // Without alpha fading the ribbon thins instead: at age 0.5 of lifetime 2, three
            // quarters of the width remain.
            node.half_width = width * float(std::max(0.0, 1 - age / lifetime));
        }
        node.u_left = u_left;
        node.u_right = u_right;
        node.v = lengths[i];
        nodes.push_back(node);
    }
    return nodes;
}

bool CEffectBeam::Draw() {
    if (last_index >= 1) DrawRibbon(texture, depth_test, RibbonNodes());
    if (last_index < 0) return true;
    // Set again for the heads, since the guard inside DrawRibbon ended with that call, which is
    // also skipped for a single point.
    const orvik::graphic::render_state_guard_t depth(gpu::rs::zenable, depth_test);
    for (CBillboard* head : heads) {
        if (!head) continue;
        std::copy_n(points[last_index], 3, head->position);
        (void)head->Draw();
        const float size[2] = {head->size[0], head->size[1]};
        // A second pass at three quarters of the size adds texture and vertex colour for a
        // brighter core. The size is put back afterwards, or the head would shrink with every
        // draw.
        head->size[0] *= 0.75f;
        head->size[1] *= 0.75f;
        {
            const orvik::graphic::texture_stage_state_guard_t add(0, gpu::tss::colorop, gpu::top::add);
            (void)head->Draw();
        }
        head->size[0] = size[0];
        head->size[1] = size[1];
    }
    return true;
}

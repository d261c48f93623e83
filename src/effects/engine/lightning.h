// Lightning bolts and beams: electric arcs and light trails drawn as
// screen-facing ribbons rather than sprites.
// - CEffectThunder: a jagged bolt along two quadratic Bezier halves from a
//   start through a middle point to an end, re-jittered every interval;
// - CLightningVolt: a bolt fading out over its duration;
// - CLightningRun: a bolt whose visible stretch runs along the path;
// - CThunderBall: throws short volts and sparks out of a centre (kind 16,
//   draws nothing itself);
// - CEffectBeam: a ribbon through up to 129 points its owner appends, each
//   ageing and fading, with head sprites at the newest point.
// A ribbon is projected with the screen context; a point behind the camera
// (clip z below 0, or no positive w) ends the strip being built, and each
// strip of k points is drawn as 2k - 2 triangles from user memory.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/engine/effect.h"
#include "effects/engine/sprites.h"

namespace graphics {
class D3DTexture;
}

// One point of a ribbon before projection: its world position, colour,
// half width in world units, the texture u of its two edges and its v. A
// tip puts both vertices on the point, u in the middle of the edges.
struct ribbon_node_t {
    float position[3];
    std::uint32_t color;
    float half_width;
    float u_left, u_right, v;
    bool tip = false;
};

// The strips of a ribbon, two vertices per point not behind the camera,
// projected with the screen context as the sprites project: the
// side direction is the screen direction from the previous to the next
// node (indices held to the list), normalised; neighbours that land on one
// pixel give no side direction and both vertices sit on the point.
// Specular is the fog factor when fog is on. Strips of fewer than two
// points are dropped.
std::vector<std::vector<screen_vertex_t>> BuildRibbonStrips(const std::vector<ribbon_node_t>& nodes);

class CEffectThunder : public CEffect {
public:
    static constexpr std::int32_t max_segments = 32;

    // Kind 5, update group 1 (2 while EffectSpawnGroup2 is set), placed at
    // once in a free slot. Builds nothing: the creator sets the segments
    // and calls Regenerate.
    CEffectThunder(const float* start, const float* middle, const float* end, float width, float jitter,
                   double interval);
    ~CEffectThunder() override;

    // Segments held to 1..32 and stored back; the base points rebuilt when
    // the count changed; inner bolt points jittered by up to the jitter in
    // a random direction; the texture's stripe moved down by a draw in
    // [0, 1). True.
    bool Regenerate();
    // Re-jitters on each interval boundary crossed; never ends by itself.
    bool Update(double dt) override;
    // The ribbon of the drawn range with its texture, FVF 452 and ZENABLE
    // from the depth test byte (put back). False while the bolt is not
    // built for the current count.
    bool Draw() override;
    // The nodes of the drawn range (empty when nothing is drawn).
    std::vector<ribbon_node_t> RibbonNodes() const;

    std::int32_t built_segments = -1;
    float base_points[max_segments + 1][3] = {};
    float bolt_points[max_segments + 1][3] = {};
    graphics::D3DTexture* texture = nullptr;  // one reference while set
    float start[3], middle[3], end[3];
    float width;
    float jitter;
    std::int32_t segments = 0;
    double interval;
    std::uint32_t edge_color = 0xFFFFA0FFu;
    float rect[4] = {0, 0, 0.25f, 0.25f};
    std::int32_t draw_from = 0, draw_to = 0;
    std::uint8_t pointed_tips = 0;
    std::uint32_t tip_color = 0xFF603EFAu;
    std::uint8_t depth_test = 1;

protected:
    // Regenerate on each interval boundary the step crossed.
    void JitterOnInterval(double dt);
};

// The segment count a volt takes when none is given: L / width / 5 held to
// 1..32 before it is made whole, so a width of 0, a path of length 0 or a
// value that is not finite gives 1 and never an undefined conversion.
std::int32_t AutomaticSegments(float path_length, float width);

class CLightningVolt : public CEffectThunder {
public:
    // Jitter 0 and interval 0.03 s; then with L the path's length, a jitter
    // of 0 becomes L width / 10, segments of 0 AutomaticSegments; draws the
    // whole path and regenerates.
    CLightningVolt(const float* start, const float* middle, const float* end, float width, float jitter,
                   std::int32_t segments, double duration);
    // Re-jitter; past the duration false; "thunder_10" (kind 6) or
    // "thunder_00" when it has no texture; both colours take alpha
    // trunc((1 - time / duration) 255); past 0.8 of the duration the
    // interval becomes 0 (the bolt freezes).
    bool Update(double dt) override;

    double duration;
};

class CLightningRun : public CLightningVolt {
public:
    CLightningRun(const float* start, const float* middle, const float* end, float width, float jitter,
                  std::int32_t segments, double duration, float tail);
    // Past the duration false; else f = time / duration (tail + 1), draws
    // from trunc((f - tail) n) to trunc(n f), each held to 0..n; re-jitter.
    bool Update(double dt) override;

    float tail;
};

// A CLightningRun with the named picture and pointed tips.
CLightningRun* MakeLightningRun(const char16_t* texture_name, const float* start, const float* middle,
                                const float* end, float width, float jitter, std::int32_t segments,
                                double duration, float tail);

class CThunderBall final : public CEffect {
public:
    static constexpr double tick = 0.015;

    CThunderBall(std::uint8_t color_variant, double duration, const float* centre, float radius,
                 float width_factor);
    // Per 15 ms tick crossed: a pointed volt of 0.7 s out of the centre
    // (reach the fourth root of the time over half the duration) and, with
    // sparks on, two "ball_02" sparks; false once trunc(duration x 35)
    // bolts were thrown.
    bool Update(double dt) override;

    double duration;
    float centre[3];
    float radius;
    float width_factor;
    float unit;  // radius / 18
    std::int32_t bolts_thrown = 0;
    std::int32_t sparks_on = 1;
    std::uint8_t color_variant;
};

CThunderBall* MakeThunderBall(std::uint8_t color_variant, double duration, const float* centre, float radius,
                              float width_factor);

class CEffectBeam : public CEffect {
public:
    static constexpr std::int32_t max_points = 129;

    CEffectBeam(std::uint32_t color, bool fade_by_alpha, float width, float scroll_speed, double lifetime);
    // Drops the texture and deletes the head sprites.
    ~CEffectBeam() override;

    // Appends a point of age 0; with 129 points the oldest is dropped.
    // Its v is the previous one's plus the distance to the previous point
    // times (u right - u left) / (2 width); the first point's is 0.
    void AddPoint(const float* point);
    // Replaces the newest point and recomputes its v.
    void MoveLastPoint(const float* point);
    // Ages the living points and scrolls their v; runs the head sprites on
    // the beam's clock; false once every point expired and no head is left.
    bool Update(double dt) override;
    // The ribbon, then each head sprite at the newest point, again at 0.75
    // of its size with stage 0's colour operation ADD.
    bool Draw() override;
    // The nodes of the ribbon at the beam's clock.
    std::vector<ribbon_node_t> RibbonNodes() const;

    std::uint8_t all_expired = 0;
    std::int32_t last_index = -1;
    double ages[max_points] = {};
    float points[max_points][3] = {};
    std::uint32_t color;
    float lengths[max_points] = {};
    std::vector<CBillboard*> heads;  // owned
    graphics::D3DTexture* texture = nullptr;  // one reference while set
    float u_left = 0, u_right = 1;
    float width;
    double lifetime;
    float scroll_speed;
    std::uint8_t fade_by_alpha;
    std::uint8_t depth_test = 1;

private:
    float LengthTo(std::int32_t index, const float* point) const;
};

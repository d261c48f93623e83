/*
 * Builds the sprites of hits, slashes and blood and looks up the colours they use. A sprite made
 * here goes through Adopt, directly or by way of Flash or Blood; Adopt can yield null, so the
 * tracks are filled in only after a test. The other recipes pass fixed colours and multiples of
 * one size to shared makers. Palette numbers pass through RowOf, which sends an unknown number to
 * the last row, so a lookup cannot leave its table.
 */
#include "effects/blocks/hit_recipes.h"

#include <cmath>

#include "effects/engine/maker_parts.h"
#include "effects/blocks/sparks_hits.h"
#include "effects/engine/sound_cues.h"
#include "effects/engine/sprites.h"
#include "olib/graphics_services.h"
#include "platform/math.h"

namespace efEffect {

namespace {

using namespace parts;

constexpr std::int32_t hit_kind = 5;
constexpr std::int32_t blood_kind = 2;

// Rows 1 to 6 and the default last; each row c1, c2, c3, c4.
using palette_t = std::uint32_t[7][4];

// The row order is the palette order, and the default row has to stay seventh: RowOf names it by
// the fixed index 6.
constexpr palette_t hit_colors_292 = {
    {0xB4C83232u, 0xFFC83232u, 0xA0C85032u, 0xF0C83232u}, {0xB43232C8u, 0xFF3232C8u, 0xA06464C8u, 0xF03232C8u},
    {0x7864F064u, 0xC864F064u, 0x8C32C832u, 0xF064F064u}, {0x64969632u, 0xC8969632u, 0x8CC86432u, 0xF0969632u},
    {0xA0643296u, 0xF0643296u, 0x8CC86496u, 0xF0643296u}, {0x6EC86432u, 0xDCC86432u, 0x8C502814u, 0xF0502814u},
    {0x8C6464C8u, 0xC86464C8u, 0xB43232C8u, 0xC86464C8u}};
constexpr palette_t hit_colors_297 = {
    {0xB4C83232u, 0xFFC83232u, 0xDCC85032u, 0xF0C83232u}, {0xB43232C8u, 0xFF3232C8u, 0xC86464C8u, 0xF03232C8u},
    {0x7864F064u, 0xC864F064u, 0xC832C832u, 0xF064F064u}, {0x64969632u, 0xC8969632u, 0xC8C86432u, 0xF0969632u},
    {0xA0643296u, 0xDC643296u, 0xDCC86496u, 0xF0643296u}, {0x6EC86432u, 0xDCC86432u, 0x8C502814u, 0xF0502814u},
    {0x8CC86432u, 0xC8C86432u, 0xDCC85032u, 0xF0C85032u}};
constexpr palette_t hit_colors_300 = {
    {0xB4C83232u, 0x78C83232u, 0xDCC85032u, 0xF0C83232u}, {0xB43232C8u, 0x783232C8u, 0xC86464C8u, 0xF03232C8u},
    {0x7864F064u, 0x5A64F064u, 0xC832C832u, 0xF064F064u}, {0x64969632u, 0x5A969632u, 0xC8C86432u, 0xF0969632u},
    {0xA0643296u, 0x6E643296u, 0xDCC86496u, 0xF0643296u}, {0x6EC86432u, 0x64C86432u, 0xDC502814u, 0xF0502814u},
    {0x8CC86432u, 0x506464C8u, 0xDCC85032u, 0xF0C85032u}};

// The row of a palette number among `rows` numbered rows; the default last.
std::size_t RowOf(std::int32_t palette, std::int32_t rows) {
    // With 6 rows, palette 6 gives row 5, while 0, 7 or -1 give row 6. With 5 rows, palette 6 also
    // falls to row 6 and row 5 is skipped. The range test comes before the cast, so a negative
    // number never becomes a huge index.
    return palette >= 1 && palette <= rows ? std::size_t(palette - 1) : 6;
}

void Pick(const palette_t& table, std::int32_t palette, std::uint32_t* c1, std::uint32_t* c2, std::uint32_t* c3,
          std::uint32_t* c4) {
    const std::uint32_t* row = table[RowOf(palette, 6)];
    std::uint32_t* out[4] = {c1, c2, c3, c4};
    // The index ties each pointer to its column, so a caller that wants only some colours passes
    // null for the rest without shifting the others.
    for (int i = 0; i < 4; ++i)
        if (out[i]) *out[i] = row[i];
}

// Spray colour, first glow, second glow; rows 1 to 6, the default last.
constexpr std::uint32_t spray_colors[7][3] = {
    {0xC8C85032u, 0x00C85032u, 0x00C83232u}, {0xC86464C8u, 0x006464C8u, 0x003232C8u},
    {0xC832C832u, 0x0032C832u, 0x00145014u}, {0xC8969632u, 0x00969632u, 0x00969632u},
    {0xC8643296u, 0x00C86496u, 0x0028143Cu}, {0xC8C86432u, 0x00C86432u, 0x00C86432u},
    {0xC8C86432u, 0x00C86432u, 0x00C85032u}};

CBillboard* Flash(const char16_t* picture, const float* position, float width, float height, std::uint32_t color,
                  float rotation, double duration, double delay) {
    // Hands back what Adopt returns, null included, so callers test it before they touch a track.
    return Adopt(picture, new CBillboard(Init(position, width, height, color, rotation), duration, hit_kind), delay);
}

// One splash growing from `half` to `grown` over its 0.5 s life. The animation period is the same
// 0.5 s, so the two numbers have to change together.
void Blood(const float* position, float half, float rotation, float anchor_y, std::int32_t first_frame,
           float grown, bool slides, double delay) {
    SpriteInit init = Init(position, half, half, 0xFFFFFFFFu, rotation);
    init.anchor[1] = anchor_y;
    auto* splash = Adopt(u"blood_00", new CBBSprite(init, 0.5, blood_kind), delay);
    if (!splash) return;
    splash->anim.mode = 2;
    splash->anim.period = 0.5;
    // The cell size is one over the column and row counts (1 / 4 = 0.25); a sheet of another
    // layout needs all four values changed.
    splash->anim.cell_width = splash->anim.cell_height = 0.25f;
    splash->anim.columns = splash->anim.rows = 4;
    splash->anim.count = 4;
    // Frames count along the rows: 0 starts the first row, 4 the second and 12 the fourth. With a
    // count of 4 the splash stays within its row.
    splash->anim.first = first_frame;
    splash->anim.curve = EaseLinear;
    const float size_to[2] = {grown, grown};
    Toward(splash->size_track, TrackLerp2, EaseLinear, size_to);
    // The anchor's y goes from the caller's value, 0.9 for a ring splash, to 1.1, which shifts the
    // picture against its position as it grows.
    if (slides) {
        const float anchor_to[2] = {0, 1.1f};
        Toward(splash->anchor_track, TrackLerp2, EaseLinear, anchor_to);
    }
    Fade(*splash, 0.1f, 0.8f);
}

// Twelve splashes; `first_frame` picks each one's row of the sheet.
template <class frame_of_t>
void BloodRing(const float* position, float size, frame_of_t first_frame) {
    // The size is drawn before the rotation. For size 2 and a first draw of 0.5, s is 0.9 and the
    // splash ends at 1.8. Starts lie 0.005 s apart, so the twelfth begins 0.055 s after the first.
    for (int i = 0; i < 12; ++i) {
        const float s = (0.3f + 0.3f * Unit()) * size;
        const float rotation = float(two_pi_f * Unit());
        Blood(position, s, rotation, 0.9f, first_frame(i), 2 * s, true, 0.005 * i);
    }
}

}  // namespace

// Passing 5 sends palette 6 to the default row, whose first two colours equal those of row 5. The
// third column does differ between the two rows, so PickSprayGlow2 has to pass 6.
std::uint32_t PickSprayColor(std::int32_t palette) { return spray_colors[RowOf(palette, 5)][0]; }
std::uint32_t PickSprayGlow1(std::int32_t palette) { return spray_colors[RowOf(palette, 5)][1]; }
std::uint32_t PickSprayGlow2(std::int32_t palette) { return spray_colors[RowOf(palette, 6)][2]; }

void PickHitColors292(std::int32_t palette, std::uint32_t* c1, std::uint32_t* c2, std::uint32_t* c3,
                      std::uint32_t* c4) {
    Pick(hit_colors_292, palette, c1, c2, c3, c4);
}
void PickHitColors297(std::int32_t palette, std::uint32_t* c1, std::uint32_t* c2, std::uint32_t* c3,
                      std::uint32_t* c4) {
    Pick(hit_colors_297, palette, c1, c2, c3, c4);
}
void PickHitColors300(std::int32_t palette, std::uint32_t* c1, std::uint32_t* c2, std::uint32_t* c3,
                      std::uint32_t* c4) {
    Pick(hit_colors_300, palette, c1, c2, c3, c4);
}

void SpawnBallSpray295(const float* position, std::uint32_t color, float size, std::uint32_t glow,
                       std::uint32_t glow_fade) {
    for (int i = 0; i < 16; ++i) {
        const double duration = 0.35 + 0.15 * double(Unit());
        const float half = 0.25f + 0.25f * Unit();
        // Size scales the speed but not the ball, whose half size stays between 0.25 and 0.5. For
        // size 1, a draw of 0.5 and a direction straight up, m is 0.9 and the upward speed 2.5 x
        // 0.9 + 1.8 = 4.05.
        const float m = (0.6f + 0.6f * Unit()) * size;
        float d[3];
        Direction(d);
        CBillboard* ball = Flash(u"ball_03", position, half, half, color, 0, duration, 0);
        // The ball's own draws are all made by now, so skipping one that was not kept does not
        // shift the random values of the next.
        if (!ball) continue;
        const float velocity[3] = {2.5f * m * d[0], 2.5f * m * d[1] + 1.8f * size, 2.5f * m * d[2]};
        // The velocity goes in through Toward; the acceleration sits in the track's second values
        // and is set by hand. Its pull of 20 downward does not grow with size, so larger sprays
        // fly relatively further.
        Toward(ball->position_track, TrackAccel3, EaseSqrt, velocity);
        ball->position_track.second[0] = 0;
        ball->position_track.second[1] = -20;
        ball->position_track.second[2] = 0;
        Fade(*ball, 0.2f, 0.8f);
    }
    SpawnShineBurst(position, glow, size, glow_fade, 0.2, 0);
    (void)PlayEffectSound(size <= 3 ? u"sb002" : u"sb000", 100, 0);
}

void SpawnRecipe290(const EffectRequest& request) {
    // Converting NaN or a float outside the int32 range is undefined, so such a value becomes 0
    // and picks the default colours; 2e9 lies just below the limit of 2147483647. The cast cuts
    // the fraction off: 3.9 gives palette 3.
    const std::int32_t p = std::isfinite(request.param_a) && std::abs(request.param_a) < 2e9f
                               ? std::int32_t(request.param_a)
                               : 0;
    SpawnBallSpray295(request.position, PickSprayColor(p), request.scale[0], PickSprayGlow1(p), PickSprayGlow2(p));
}

void SpawnRecipe12(const float* position, float size) {
    SpawnBallScatter16(position, 0xC8C86432u, size);
    SpawnCircleRings(position, 0xF0C83232u, size, 2, 1.4f, 0);
    SpawnSlashSparks(position, 0xF0C83232u, 1.2f * size, 12, 1.0f, 0.8, 0);
}

// The two shine bursts differ only in size, 1.5 and 2 times the recipe's, and start together at
// the same spot.
void SpawnRecipe18(const float* position, float size) {
    SpawnSlashRing12(position, 0xC8C86432u, 0.1f, size, 1.0, 0);
    SpawnShineBurst(position, 0xC86432u, 1.5f * size, 0x00C83232u, 0.2, 0);
    SpawnShineBurst(position, 0xC86432u, 2 * size, 0x00C83232u, 0.2, 0);
    SpawnSlashSparks(position, 0xF0C83232u, 1.2f * size, 12, 1.0f, 0.8, 0);
}

void SpawnRecipe160(const float* position, float size) {
    SpawnBallScatter16(position, 0xC8C86432u, 1.5f * size);
    SpawnCircleRings(position, 0xF0C85032u, size, 1, 1.4f, 0);
}

// Shares its two shine bursts with SpawnRecipe18, but its slash ring is made at 1.4 times the size
// and lasts 0.6 s instead of 1.
void SpawnRecipe162(const float* position, float size) {
    SpawnSlashRing12(position, 0xC8C83232u, 0.15f, 1.4f * size, 0.6, 0);
    SpawnShineBurst(position, 0xC86432u, 1.5f * size, 0x00C83232u, 0.2, 0);
    SpawnShineBurst(position, 0xC86432u, 2 * size, 0x00C83232u, 0.2, 0);
}

// The rotation turns the hit spark only; the ball sparks take no angle.
void SpawnRecipe166(const float* position, float size, float rotation) {
    SpawnHitSpark(position, 0xA0C85032u, size, rotation, 0xDCC85032u, 1.2f, 1, 0);
    SpawnBallSparks(position, 0x8CC86432u, 0.15f, 1.1f * size, 8, 0.6, 0);
}

void SpawnRecipe170(const float* position, float size, float rotation) {
    SpawnHitSpark(position, 0x8C5A5AE6u, size, rotation, 0xC85A5AE6u, 1.0f, 1, 0);
    SpawnBallSparks(position, 0x8C6464C8u, 0.15f, 0.8f * size, 4, 0.6, 0);
}

void SpawnRecipe154(const EffectRequest& request, double delay) {
    // The first colour serves the two flashes and the streak, the second the glow: the same RGB at
    // a lower alpha.
    static constexpr std::uint32_t flash_colors[7][2] = {
        {0xFFC83232u, 0xB4C83232u}, {0xFF3232C8u, 0xB43232C8u}, {0xC864F064u, 0x7864F064u},
        {0xC8969632u, 0x64969632u}, {0xF0643296u, 0xA0643296u}, {0xDCC86432u, 0x6EC86432u},
        {0xC86464C8u, 0x786464C8u}};
    const float b = request.param_b;
    // Checked before the cast as in SpawnRecipe290, so NaN or a huge value ends up in the default
    // row.
    const std::int32_t q = std::isfinite(b) && std::abs(b) < 2e9f ? std::int32_t(b) : 0;
    const std::uint32_t c1 = flash_colors[RowOf(q, 6)][0], c2 = flash_colors[RowOf(q, 6)][1];
    float a = request.param_a;
    // -90 becomes 270, and mirrored 90. Adding one turn is enough, because the angle is used only
    // as a rotation and through sine and cosine, where whole turns change nothing.
    if (a < 0) a += 360;
    if (request.orientation[0] < 0) a = 360 - a;
    const float r = a * 0.017453292f;
    const float s = request.scale[0];
    const float* p = request.position;
    constexpr double seconds = 0.2;
    if (CBillboard* glow = Flash(u"ball_03", p, 0.25f * s, 0, c2, r, seconds, delay)) {
        const float to[2] = {0, 5 * s};
        Toward(glow->size_track, TrackLerp2, EaseLinear, to);
        Fade(*glow, 0.1f, 0.7f);
    }
    // Both flashes open from nothing on a square root curve, which gives them most of their size
    // early. The 0 in Fade leaves out the fade-in, so they are bright from the start.
    const auto grow = [&](const char16_t* picture, float to_size) {
        CBillboard* flash = Flash(picture, p, 0, 0, c1, r, seconds, delay);
        if (!flash) return;
        const float to[2] = {to_size, to_size};
        Toward(flash->size_track, TrackLerp2, EaseSqrt, to);
        Fade(*flash, 0, 0.7f);
    };
    grow(u"ball_02", 0.9f * s);
    grow(u"hit1", 1.2f * s);
    const float l = 1.5f * s;
    // For s = 2, l is 3: the streak goes from 0.45 wide without length to 0.15 wide and 3 long,
    // and travels 8.
    if (CBillboard* streak = Flash(u"hit2", p, 0.15f * l, 0, c1, r, seconds, delay)) {
        const float to[2] = {0.05f * l, l};
        Toward(streak->size_track, TrackLerp2, EaseLinear, to);
        // Angle 0 moves the streak along +y and 90 degrees along +x; z stays fixed, whatever way
        // the camera looks.
        const float end[3] = {p[0] + 4 * s * std::sin(r), p[1] + 4 * s * std::cos(r), p[2]};
        Toward(streak->position_track, TrackLerp3, EaseLinear, end);
        Fade(*streak, 0, 0.7f);
    }
}

void SpawnRecipe291(const EffectRequest& request) {
    SpawnRecipe154(request, 0);
    (void)PlayEffectSound(u"sb024", 100, 0);
}

void SpawnSlashPair(const float* position, float size, float rotation, float thickness, double duration) {
    // Size 2 and thickness 1.2 give l = 3 and w = 0.72: each slash starts at (0.24, 3) and ends at
    // (0.72, 0.3).
    const float l = 1.5f * size, w = 0.2f * l * thickness;
    for (int i = 0; i < 2; ++i) {
        SpriteInit init = Init(position, w / 3, l, 0xC8C85032u, rotation);
        init.anchor[1] = -2 - 0.1f * float(i);
        CBillboard* slash = Adopt(u"hit2", new CBillboard(init, duration, hit_kind), 0.02 * i);
        if (!slash) continue;
        const float to[2] = {w, 0.1f * l};
        Toward(slash->size_track, TrackLerp2, EaseLinear, to);
        Fade(*slash, 0.1f, 0.9f);
    }
}

void SpawnRecipe596(const float* position, float size, float angle) {
    namespace math = platform::math;
    // Only the camera's heading counts, so y is dropped and the rest brought to length 1. A camera
    // looking straight up or down leaves a length near 0 that cannot be divided by; +z stands in
    // then, and also for a length that is not finite.
    math::vector3_t view = orvik::graphic::DeviceCache().camera.camera_direction;
    view.y = 0;
    const float length = math::length(view);
    const math::vector3_t v = length < 1e-6f || !std::isfinite(length) ? math::vector3_t{0, 0, 1}
                                                                         : view * (1.0f / length);
    // Along z either way there is no turn to build: no rotation.
    const bool along_z = std::abs(v.x) < 1e-6f;
    // Both directions are horizontal, so this turns about the y axis and leaves heights alone.
    const math::matrix_t turn = along_z ? math::matrix_t::identity() : RotationBetween({0, 0, 1}, v);
    const float f = angle - 1.2566371f;
    const math::vector3_t w = math::transform_normal({std::sin(f), std::cos(f), 0}, turn);
    const float o[3] = {0.6f * size * w.x, 0.6f * size * w.y, 0.6f * size * w.z};
    const float before[3] = {position[0] - o[0], position[1] - o[1], position[2] - o[2]};
    const float after[3] = {position[0] + o[0], position[1] + o[1], position[2] + o[2]};
    // Two opposite angles, three centres and the two slashes of SpawnSlashPair make twelve
    // slashes.
    for (int pass = 0; pass < 2; ++pass) {
        const float a = pass == 0 ? angle : angle + float(pi_f);
        for (const float* at : {before, position, after}) SpawnSlashPair(at, size, a, 1.2f, 0.2);
    }
    // The 0.2 s delay used from here on equals the slashes' duration, so the sparks, ring and
    // shine begin as the first slashes end; change both together.
    SpawnBallSparks(position, 0x8CC86432u, 0.15f, 1.1f * size, 8, 0.6, 0.2);
    SpawnCircleRings(position, 0xDCC85032u, size, 1, 1.1f, 0.2);
    for (const float* at : {before, after}) {
        SpawnShineBurst(at, 0xC86432u, 1.65f * size, 0x00C83232u, 0.2, 0.2);
        SpawnShineBurst(at, 0xC86432u, 2.2f * size, 0x00C83232u, 0.2, 0.2);
    }
}

void SpawnBlood173(const float* position, float size) {
    // Splashes 0, 4 and 8 use the row starting at frame 4, the other nine the row at frame 12.
    BloodRing(position, size, [](int i) { return i % 4 == 0 ? 4 : 12; });
}

void SpawnBlood174(const float* position, float size) {
    BloodRing(position, size, [](int i) { return i % 2 == 0 ? 4 : 12; });
    // The centre splash draws nothing at random: its size, angle and first row are fixed, and it
    // starts with no delay.
    Blood(position, 0.9f * size, 0, 0, 0, 1.8f * size, false, 0);
}

}  // namespace efEffect

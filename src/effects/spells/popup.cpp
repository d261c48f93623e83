/*
 * Turns a number or a style into short-lived billboards and then gets out of the way. The
 * constructor fixes the digits; the first update reads the camera distance once, derives the
 * factor l and the picture size from it, and takes the digit or the picture path by style. Every
 * sprite goes through Adopt and gets its tracks right after, so sizes and row direction are not
 * recomputed if the camera moves later. The easing curves at the top shape those tracks.
 */
#include "effects/spells/popup.h"

#include <algorithm>
#include <cmath>

#include "effects/engine/maker_parts.h"
#include "olib/effect_services.h"
#include "olib/graphics_services.h"
#include "effects/engine/screen_context.h"

float EaseHopTwice(double x) {
    constexpr double pi = efEffect::parts::pi_f;
    if (x < 0.3) {
        const double s = std::abs(std::sin(pi * x / 0.3));
        // Both formulas give 1 at x = 0.15, where s peaks, so the curve does not jump at the
        // switch. The second one comes down to 0.5 instead of 0, the level the next hop starts
        // from.
        return float(x / 0.3 < 0.5 ? s : 0.5 + s / 2);
    }
    // Peaks at x = 0.4 with 0.5 + 1 / 4 = 0.75 and is back at 0.5 for x = 0.5, meeting the
    // constant below.
    if (x < 0.5) return float(0.5 + std::abs(std::sin(pi * (x - 0.3) / 0.2)) / 4);
    return 0.5f;
}

float EaseRampTo03(double x) { return x < 0.3 ? float(x / 0.3) : 1.0f; }

float EaseSquareTo02(double x) {
    if (x >= 0.2) return 1.0f;
    const double k = x / 0.2;
    return float(k * k);
}

namespace efEffect {

namespace {

using namespace parts;

constexpr double digit_seconds = 0.7;
constexpr double picture_seconds = 1.2;
constexpr double afterglow_seconds = 0.5;

// The horizontal screen-right direction from the camera's view direction
// on the ground: m = acos(dx / |d|) in degrees less 90, mirrored when dz is
// negative. A camera looking straight down counts as looking along +z.
void RowAxis(float& cos_m, float& sin_m) {
    const auto view = orvik::graphic::DeviceCache().camera.camera_direction;
    const double dx = view.x, dz = view.z;
    const double length = std::sqrt(dx * dx + dz * dz);
    double a = 90;
    // The clamp keeps a quotient rounded just past 1 from turning acos into NaN.
    if (length > 1e-6 && std::isfinite(length)) a = std::acos(std::clamp(dx / length, -1.0, 1.0)) * 180 / pi_f;
    double m = a - 90;
    // acos sees only dx, so the sign of dz must be put back here. View (1, -1) gives a = 45, m =
    // -45 and then 225 degrees: the axis (-0.71, -0.71), which is at right angles to the view.
    if (dz < 0) m = 180 - m;
    m = m * pi_f / 180;
    cos_m = float(std::cos(m));
    sin_m = float(std::sin(m));
}

void RaisedPicture(const char16_t* picture, const float* position, float height, float width, float tall,
                   std::uint32_t color, double seconds, double delay, CBillboard*& out) {
    const float at[3] = {position[0], position[1] + height, position[2]};
    out = Adopt(picture, new CBillboard(Init(at, width, tall, color), seconds, CPopup::sprite_kind), delay);
}

}  // namespace

float PopupScale(bool emphasis, float distance) {
    float l = emphasis ? 1.5f : 1.0f;
    // Growth in proportion to distance offsets the perspective shrinking: at distance 80 l is 2,
    // or 3 with emphasis.
    if (distance > 40) l *= distance / 40;
    return l;
}

float PopupPictureSize(float distance) { return distance > 40 ? distance / 40 * 2.625f : 3.5f; }

CPopup::CPopup(const float* at, std::int32_t style_, double start)
    : CEffect(effect_kind_logic, effect_group_ordinary, effect_group_ordinary, start, register_reuse_slot),
      position{at[0], at[1], at[2]},
      style(style_),
      row(style_) {
    // SpawnDigits skips negative entries, so -1 marks a place without a digit.
    for (std::int32_t& d : digits) d = -1;
}

CPopup::CPopup(const float* at, std::int32_t number, std::int32_t style_, bool emphasis_, double start)
    : CPopup(at, style_, start) {
    emphasis = emphasis_ ? 1 : 0;
    // In 64 bits: the magnitude of the most negative number does not fit 32.
    std::int64_t magnitude = number < 0 ? -std::int64_t(number) : std::int64_t(number);
    // The body runs before the test, so 0 still yields one digit. 307 is stored as 7, 0, 3 with a
    // count of 3.
    do {
        digits[digit_count++] = std::int32_t(magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0 && digit_count < max_digits);
}

bool CPopup::Update(double) {
    const float distance = ScreenContext::Context().distance;
    const float l = PopupScale(emphasis != 0, distance);
    if (style >= 0 && style <= 4)
        SpawnDigits(l);
    else if (style == style_miss || style == style_level_up)
        SpawnPicture(l, PopupPictureSize(distance));
    return false;
}

void CPopup::SpawnDigits(float l) const {
    float cos_m, sin_m;
    RowAxis(cos_m, sin_m);
    const float w = l * 0.84f * 0.93f, h = l * 1.05f * 0.93f;
    const std::int32_t n = digit_count;
    for (std::int32_t i = first_digit; i < n; ++i) {
        const std::int32_t v = digits[i];
        if (v < 0) continue;
        // Centres the row on the position. Three digits at l = 1 get s = 1.12, 0 and -1.12, so the
        // ones digit, stored first, lands furthest right.
        const float s = float(n - 1) * 0.56f * l - float(i) * 1.12f * l;
        float at[3] = {position[0] + s * cos_m, position[1], position[2] + s * sin_m};
        // Cells are 32 x 40 in a 320 x 192 picture, inset by one pixel against bleeding from
        // neighbours. Row 4 starts at 160, so its cell has to stop at 192, the picture's edge,
        // where 39 would reach 199.
        const float bottom = style == 4 ? float(40 * row + 32) / 192 : float(40 * row + 39) / 192;
        const float rect[4] = {float(32 * v + 1) / 320, float(40 * row + 1) / 192, float(32 * v + 31) / 320, bottom};
        if (!emphasis) {
            auto* digit = Adopt(u"bt_number", new CBillboard(Init(at, w, h, 0xFFFFFFFFu, 0, rect), digit_seconds,
                                                             sprite_kind), 0);
            if (!digit) continue;
            const float rise[3] = {0, 1.5f * l, 0};
            Toward(digit->position_track, TrackVelocity3, EaseSqrt, rise);
            Fade(*digit, 0, 0.75f);
        } else {
            // The emphasised digit starts higher and at three times its size, then shrinks to
            // normal by 0.2 of its curve; it gets no rise track.
            at[1] += 0.75f * l;
            auto* digit = Adopt(u"bt_number", new CBillboard(Init(at, 3 * w, 3 * h, 0xFFFFFFFFu, 0, rect),
                                                             digit_seconds, sprite_kind), 0);
            if (!digit) continue;
            const float normal[2] = {w, h};
            Toward(digit->size_track, TrackLerp2, EaseSquareTo02, normal);
            Fade(*digit, 0.2f, 0.75f);
        }
    }
}

void CPopup::SpawnPicture(float l, float p) const {
    const char16_t* picture = style == style_miss ? u"bt_miss" : u"B_lvup";
    CBillboard* main = nullptr;
    // Starts at half the final size with the same 2 : 1 shape: for p = 3.5, from 1.75 x 0.875 to
    // 3.5 x 1.75.
    RaisedPicture(picture, position, 0, p / 2, p / 4, 0xFFFFFFFFu, picture_seconds, 0, main);
    if (main) {
        const float hop[3] = {0, 3 * l, 0};
        Toward(main->position_track, TrackVelocity3, EaseHopTwice, hop);
        const float grown[2] = {p, p / 2};
        Toward(main->size_track, TrackLerp2, EaseRampTo03, grown);
        Fade(*main, 0, 0.8f);
    }
    const int copies = style == style_miss ? 1 : 2;
    for (int k = 0; k < copies; ++k) {
        CBillboard* glow = nullptr;
        // The height 1.5 l is half the 3 l hop, the level where EaseHopTwice settles. The copies
        // start 0.36 s and 0.46 s in, faint at alpha 0x28, and swell to twice the picture's size.
        RaisedPicture(picture, position, 1.5f * l, p, p / 2, 0x28FFFFFFu, afterglow_seconds, 0.36 + 0.1 * k, glow);
        if (!glow) continue;
        const float grown[2] = {2 * p, p};
        Toward(glow->size_track, TrackLerp2, EaseSqrt, grown);
        Fade(*glow, 0, 0.5f);
    }
}

}  // namespace efEffect

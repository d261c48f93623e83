// sprite_art: draws the sample game's sprite pictures and sound cue, so the
// demo needs no binary sources:
//   sprite_art gem <output.png>     four 32 by 32 frames of a turning gem
//   sprite_art chime <output.wav>   a short 16-bit mono chime
//   sprite_art message <output.png> the message window's top rule, 256 by 8,
//                                   over the message buttons' four plates
//   sprite_art tilo <output.png>    six 24 by 24 frames of the mode icon
//   sprite_art voice <output.png>   two 24 by 24 frames of the backlog's
//                                   voice mark
//   sprite_art fighter <output.png> thirteen 40 by 48 frames of the battle's
//                                   human figure, each framed by a clear pixel
//   sprite_art beast <output.png>   ten 40 by 32 frames of the battle's
//                                   creature, framed the same way
//   sprite_art boss <output.png>    ten 120 by 96 frames of the sample
//                                   stage's boss (the default actor)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "platform/image.h"
#include "tool_io.h"

namespace {

// Each frame: a diamond whose width follows the turn, lit on one side.
std::vector<std::uint8_t> gem_png() {
    constexpr std::uint32_t cell = 32, frames = 4;
    auto picture = platform::image::picture_t::make(cell * frames, cell, platform::gpu::fmt::a8r8g8b8);
    for (std::uint32_t f = 0; f < frames; ++f) {
        const double half_width = 4 + 11 * std::fabs(std::cos(f * 3.14159265 / frames));
        for (std::uint32_t y = 0; y < cell; ++y)
            for (std::uint32_t x = 0; x < cell; ++x) {
                const double dx = (double(x) + 0.5 - 16) / half_width, dy = (double(y) + 0.5 - 16) / 15;
                std::uint32_t argb = 0;
                if (std::fabs(dx) + std::fabs(dy) <= 1) {
                    const std::uint32_t light = dx < 0 ? 255 : 170;
                    argb = 0xFF000000u | (light / 4) << 16 | (light * 3 / 4) << 8 | light;
                }
                std::memcpy(picture.pixels.data() + y * picture.pitch + (f * cell + x) * 4, &argb, 4);
            }
    }
    std::vector<std::uint8_t> bytes;
    if (!platform::image::encode_png(picture, bytes)) throw std::runtime_error("cannot encode the picture");
    return bytes;
}

// A light rule fading out to both ends, drawn along the window's top edge
// (rows 0-7), and below it the message buttons' 40 by 20 plates side by
// side: normal, hovered (brighter), pressed (brightest, with a dark rim)
// and disabled (faint).
std::vector<std::uint8_t> message_png() {
    constexpr std::uint32_t width = 256, rule_height = 8, height = 32;
    constexpr std::uint32_t plate_width = 40, plate_height = 20;
    auto picture = platform::image::picture_t::make(width, height, platform::gpu::fmt::a8r8g8b8);
    for (std::uint32_t y = 0; y < rule_height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const double edge = std::min(double(x) + 0.5, width - double(x) - 0.5) / 32.0;
            const double row = 1.0 - std::fabs(double(y) + 0.5 - rule_height / 2.0) / (rule_height / 2.0);
            const auto alpha = std::uint32_t(255 * std::min(1.0, edge) * row);
            const std::uint32_t argb = alpha << 24 | 0xE0F0FFu;
            std::memcpy(picture.pixels.data() + y * picture.pitch + x * 4, &argb, 4);
        }
    const std::uint32_t looks[4] = {0xA0607090u, 0xD090A8D0u, 0xF0C0D8FFu, 0x50404850u};
    for (std::uint32_t look = 0; look < 4; ++look)
        for (std::uint32_t y = 0; y < plate_height; ++y)
            for (std::uint32_t x = 0; x < plate_width; ++x) {
                const bool rim = x == 0 || y == 0 || x + 1 == plate_width || y + 1 == plate_height;
                const std::uint32_t argb = rim ? (look == 2 ? 0xFF202830u : 0xFFE0F0FFu) : looks[look];
                const std::uint32_t px = look * plate_width + x, py = rule_height + y;
                std::memcpy(picture.pixels.data() + py * picture.pitch + px * 4, &argb, 4);
            }
    std::vector<std::uint8_t> bytes;
    if (!platform::image::encode_png(picture, bytes)) throw std::runtime_error("cannot encode the picture");
    return bytes;
}

// The mode icon's frames: a downward marker, white and full or shrunk
// (standard), green half and full (automatic), and two stacked orange
// markers half and full (skip).
std::vector<std::uint8_t> tilo_png() {
    constexpr std::uint32_t cell = 24, frames = 6;
    struct frame_t {
        std::uint32_t rgb;
        double size;  // of the marker's half width, in pixels
        bool doubled;
    };
    constexpr frame_t look[frames] = {{0xFFFFFF, 9, false}, {0xFFFFFF, 7, false}, {0x60E070, 6, false},
                                      {0x60E070, 9, false}, {0xFFA040, 6, true},  {0xFFA040, 9, true}};
    auto picture = platform::image::picture_t::make(cell * frames, cell, platform::gpu::fmt::a8r8g8b8);
    // A downward triangle whose top edge is at `top`, `half` wide each side.
    auto inside = [](double x, double y, double top, double half) {
        const double depth = half * 1.2;
        return y >= top && y <= top + depth && std::fabs(x - 12) <= half * (1 - (y - top) / depth);
    };
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint32_t y = 0; y < cell; ++y)
            for (std::uint32_t x = 0; x < cell; ++x) {
                const double px = double(x) + 0.5, py = double(y) + 0.5, h = look[f].size;
                const bool lit = look[f].doubled ? inside(px, py, 12 - h * 1.2, h) || inside(px, py, 12, h)
                                                 : inside(px, py, 22 - h * 1.2, h);
                const std::uint32_t argb = lit ? 0xFF000000u | look[f].rgb : 0u;
                std::memcpy(picture.pixels.data() + y * picture.pitch + (f * cell + x) * 4, &argb, 4);
            }
    std::vector<std::uint8_t> bytes;
    if (!platform::image::encode_png(picture, bytes)) throw std::runtime_error("cannot encode the picture");
    return bytes;
}

// The backlog's voice mark: a yellow speaker, alone and with two sound
// waves, so the mark pulses while it is shown.
std::vector<std::uint8_t> voice_png() {
    constexpr std::uint32_t cell = 24, frames = 2;
    constexpr std::uint32_t yellow = 0xFFFFE040u;
    auto picture = platform::image::picture_t::make(cell * frames, cell, platform::gpu::fmt::a8r8g8b8);
    auto speaker = [](double x, double y) {
        const double dy = std::fabs(y - 12);
        if (x >= 3 && x <= 7) return dy <= 3;                     // the box
        if (x > 7 && x <= 12) return dy <= 3 + (x - 7) * 1.2;    // the cone
        return false;
    };
    auto waves = [](double x, double y) {
        const double r = std::hypot(x - 10, y - 12);
        const bool ahead = x > 13 && std::fabs(y - 12) < (x - 10) * 1.1;
        return ahead && ((r >= 5.5 && r <= 7) || (r >= 9 && r <= 10.5));
    };
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint32_t y = 0; y < cell; ++y)
            for (std::uint32_t x = 0; x < cell; ++x) {
                const double px = double(x) + 0.5, py = double(y) + 0.5;
                const bool lit = speaker(px, py) || (f == 1 && waves(px, py));
                const std::uint32_t argb = lit ? yellow : 0u;
                std::memcpy(picture.pixels.data() + y * picture.pitch + (f * cell + x) * 4, &argb, 4);
            }
    std::vector<std::uint8_t> bytes;
    if (!platform::image::encode_png(picture, bytes)) throw std::runtime_error("cannot encode the picture");
    return bytes;
}

// The battle units' frames are built from a few shapes: limbs are capsules
// (segments with a radius), heads and bodies ellipses. Every shape casts a
// one-pixel dark rim around the whole figure, so it reads on any ground.
struct shape_t {
    double ax, ay, bx, by;  // a capsule's ends; an ellipse's centre and radii
    double radius;          // a capsule's radius; 0 marks an ellipse
    std::uint32_t rgb;
};

shape_t limb(double ax, double ay, double bx, double by, double radius, std::uint32_t rgb) {
    return {ax, ay, bx, by, radius, rgb};
}

shape_t blob(double cx, double cy, double rx, double ry, std::uint32_t rgb) { return {cx, cy, rx, ry, 0, rgb}; }

// How far (x, y) lies inside the shape's edge, in pixels (negative outside).
double depth_in(const shape_t& s, double x, double y) {
    if (s.radius == 0) {
        const double dx = (x - s.ax) / s.bx, dy = (y - s.ay) / s.by;
        return (1 - std::sqrt(dx * dx + dy * dy)) * std::min(s.bx, s.by);
    }
    const double vx = s.bx - s.ax, vy = s.by - s.ay, length2 = vx * vx + vy * vy;
    const double t = length2 > 0 ? std::clamp(((x - s.ax) * vx + (y - s.ay) * vy) / length2, 0.0, 1.0) : 0.0;
    return s.radius - std::hypot(x - (s.ax + t * vx), y - (s.ay + t * vy));
}

struct figure_frame_t {
    std::vector<shape_t> shapes;
    bool hurt = false;  // drawn in a red flash
};

// The frames side by side, each in a slot with a clear pixel all round, so
// that filtering at a cell's edge never picks up its neighbour (or, through
// wrapping, the far side of the sheet): frame f's cell starts at
// (f * (width + 2) + 1, 1).
// `magnify` draws the shapes that many times larger: a sheet of cells
// `magnify` times the given size.
std::vector<std::uint8_t> figure_sheet(std::uint32_t width, std::uint32_t height,
                                       const std::vector<figure_frame_t>& frames, std::uint32_t magnify = 1) {
    width *= magnify;
    height *= magnify;
    constexpr std::uint32_t rim = 0xFF181410u;
    const std::uint32_t slot = width + 2;
    auto picture = platform::image::picture_t::make(slot * std::uint32_t(frames.size()), height + 2,
                                                    platform::gpu::fmt::a8r8g8b8);
    for (std::size_t f = 0; f < frames.size(); ++f)
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const double px = (double(x) + 0.5) / magnify, py = (double(y) + 0.5) / magnify;
                std::uint32_t argb = 0;
                for (const shape_t& s : frames[f].shapes) {
                    const double d = depth_in(s, px, py);
                    if (d >= 0) {
                        argb = 0xFF000000u | s.rgb;
                    } else if (d >= -1.2 && argb == 0) {
                        argb = rim;
                    }
                }
                if (frames[f].hurt && argb != 0 && argb != rim) {
                    const std::uint32_t r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF;
                    argb = 0xFF000000u | std::min(255u, r / 2 + 150) << 16 | (g / 3) << 8 | b / 3;
                }
                std::memcpy(picture.pixels.data() + (y + 1) * picture.pitch + (f * slot + x + 1) * 4, &argb, 4);
            }
    std::vector<std::uint8_t> bytes;
    if (!platform::image::encode_png(picture, bytes)) throw std::runtime_error("cannot encode the picture");
    return bytes;
}

// A sword-bearer facing right, feet on the bottom row: 1-2 standing
// (breathing), 3-6 running, 7 jumping, 8-9 hurt (a red flash, then the
// recoil), 10-12 the sword's swing (raised, cutting, through) and 13 fallen.
std::vector<std::uint8_t> fighter_png() {
    constexpr std::uint32_t skin = 0xF0C8A0, tunic = 0x3868C8, dark_tunic = 0x284C98, legs = 0x5A4632,
                            blade = 0xD8E0E8, hair = 0x6A3A1A;
    struct pose_t {
        double hip_x, hip_y, neck_x, neck_y;
        double back_knee_x, back_knee_y, back_foot_x, back_foot_y;
        double front_knee_x, front_knee_y, front_foot_x, front_foot_y;
        double back_elbow_x, back_elbow_y, back_hand_x, back_hand_y;
        double front_elbow_x, front_elbow_y, front_hand_x, front_hand_y;
        double tip_x, tip_y;  // the sword's point; it is held in the front hand
    };
    const auto draw = [&](const pose_t& p, bool hurt) {
        figure_frame_t frame;
        frame.hurt = hurt;
        const double head_x = p.neck_x + (p.neck_x - p.hip_x) * 0.45, head_y = p.neck_y + (p.neck_y - p.hip_y) * 0.45;
        const double shoulder_x = p.neck_x + (p.hip_x - p.neck_x) * 0.15, shoulder_y = p.neck_y + (p.hip_y - p.neck_y) * 0.15;
        auto& s = frame.shapes;
        s.push_back(limb(shoulder_x, shoulder_y, p.back_elbow_x, p.back_elbow_y, 1.8, dark_tunic));
        s.push_back(limb(p.back_elbow_x, p.back_elbow_y, p.back_hand_x, p.back_hand_y, 1.6, skin));
        s.push_back(limb(p.hip_x, p.hip_y, p.back_knee_x, p.back_knee_y, 2.2, legs));
        s.push_back(limb(p.back_knee_x, p.back_knee_y, p.back_foot_x, p.back_foot_y, 2.0, legs));
        s.push_back(limb(p.hip_x, p.hip_y, p.neck_x, p.neck_y, 4.0, tunic));
        s.push_back(limb(p.hip_x, p.hip_y, p.front_knee_x, p.front_knee_y, 2.2, legs));
        s.push_back(limb(p.front_knee_x, p.front_knee_y, p.front_foot_x, p.front_foot_y, 2.0, legs));
        s.push_back(blob(head_x, head_y, 4.5, 4.5, skin));
        s.push_back(blob(head_x - 0.8, head_y - 2.2, 4.0, 2.6, hair));
        s.push_back(limb(p.front_hand_x, p.front_hand_y, p.tip_x, p.tip_y, 1.2, blade));
        s.push_back(limb(shoulder_x, shoulder_y, p.front_elbow_x, p.front_elbow_y, 1.8, tunic));
        s.push_back(limb(p.front_elbow_x, p.front_elbow_y, p.front_hand_x, p.front_hand_y, 1.6, skin));
        return frame;
    };
    const pose_t stand{20, 31, 20, 18, 18, 38, 16, 45, 22, 38, 24, 45, 17, 24, 17, 29, 24, 24, 27, 26, 31, 11};
    pose_t breathe = stand;
    breathe.neck_y += 1, breathe.back_elbow_y += 1, breathe.back_hand_y += 1, breathe.front_elbow_y += 1,
        breathe.front_hand_y += 1, breathe.tip_y += 1;
    std::vector<figure_frame_t> frames{draw(stand, false), draw(breathe, false)};
    // The run: a forward lean, the legs in four phases, the arms against them.
    const pose_t run_a{20, 30, 23, 18, 15, 36, 10, 42, 26, 37, 30, 45, 19, 23, 16, 27, 26, 22, 30, 22, 36, 10};
    const pose_t run_b{20, 29, 23, 17, 19, 37, 16, 44, 23, 35, 21, 41, 21, 23, 19, 28, 25, 23, 28, 24, 34, 11};
    pose_t run_c = run_a, run_d = run_b;
    std::swap(run_c.back_knee_x, run_c.front_knee_x), std::swap(run_c.back_foot_x, run_c.front_foot_x);
    std::swap(run_c.back_knee_y, run_c.front_knee_y), std::swap(run_c.back_foot_y, run_c.front_foot_y);
    std::swap(run_d.back_knee_x, run_d.front_knee_x), std::swap(run_d.back_foot_x, run_d.front_foot_x);
    std::swap(run_d.back_knee_y, run_d.front_knee_y), std::swap(run_d.back_foot_y, run_d.front_foot_y);
    for (const pose_t& p : {run_a, run_b, run_c, run_d}) frames.push_back(draw(p, false));
    const pose_t jump{20, 28, 21, 16, 15, 33, 13, 40, 26, 32, 23, 39, 15, 14, 12, 10, 26, 13, 29, 9, 34, 3};
    frames.push_back(draw(jump, false));
    const pose_t recoil{19, 31, 14, 19, 17, 38, 16, 45, 22, 38, 25, 45, 11, 24, 8, 27, 18, 23, 22, 21, 30, 17};
    frames.push_back(draw(recoil, true));
    frames.push_back(draw(recoil, false));
    const pose_t raise{19, 31, 18, 18, 16, 38, 14, 45, 23, 38, 25, 45, 15, 24, 15, 29, 17, 12, 15, 8, 6, 3};
    const pose_t cut{21, 31, 24, 19, 16, 38, 12, 45, 27, 37, 31, 45, 20, 24, 17, 28, 29, 15, 32, 12, 39, 5};
    const pose_t through{22, 32, 26, 21, 16, 38, 11, 45, 28, 38, 32, 45, 21, 26, 18, 30, 30, 25, 33, 29, 39, 40};
    for (const pose_t& p : {raise, cut, through}) frames.push_back(draw(p, false));
    // Fallen on the back, head to the left, the sword beside.
    const pose_t fallen{27, 43, 14, 43, 33, 40, 39, 45, 34, 43, 39, 46, 16, 39, 21, 39, 17, 46, 22, 46, 33, 47};
    frames.push_back(draw(fallen, false));
    return figure_sheet(40, 48, frames);
}

// A horned creature facing right, feet on the bottom row: 1-2 standing (it
// breathes), 3-4 running, 5 leaping, 6-7 hurt, 8-9 the bite (drawn back,
// lunging) and 10 fallen flat. The boss is the same creature in dark red,
// drawn three times larger.
std::vector<std::uint8_t> beast_png(bool boss) {
    const std::uint32_t hide = boss ? 0xA02828 : 0x8A48B0, belly = boss ? 0xE08860 : 0xC890D8;
    constexpr std::uint32_t horn = 0xF0E8C8, eye = 0xFFF060, pupil = 0x201018, mouth = 0x601020;
    struct pose_t {
        double x, y, rx, ry;       // the body
        double front_leg, back_leg;  // the feet's forward reach
        double lift;                 // how far the feet are off the bottom row
        bool open_mouth, closed_eyes;
    };
    const auto draw = [&](const pose_t& p, bool hurt) {
        figure_frame_t frame;
        frame.hurt = hurt;
        auto& s = frame.shapes;
        const double foot_y = 30 - p.lift, hip_y = p.y + p.ry * 0.5;
        if (p.ry > 6) {
            s.push_back(limb(p.x - p.rx * 0.55, hip_y, p.x - p.rx * 0.55 + p.back_leg, foot_y, 2.4, hide));
            s.push_back(limb(p.x + p.rx * 0.45, hip_y, p.x + p.rx * 0.45 + p.front_leg, foot_y, 2.4, hide));
        }
        s.push_back(limb(p.x + p.rx * 0.3, p.y - p.ry * 0.7, p.x + p.rx * 0.1, p.y - p.ry - 5, 1.4, horn));
        s.push_back(limb(p.x + p.rx * 0.65, p.y - p.ry * 0.55, p.x + p.rx * 0.7, p.y - p.ry - 4, 1.4, horn));
        s.push_back(blob(p.x, p.y, p.rx, p.ry, hide));
        s.push_back(blob(p.x + p.rx * 0.15, p.y + p.ry * 0.45, p.rx * 0.6, p.ry * 0.4, belly));
        const double eye_x = p.x + p.rx * 0.55, eye_y = p.y - p.ry * 0.25;
        if (p.closed_eyes) {
            s.push_back(limb(eye_x - 2, eye_y, eye_x + 2, eye_y, 0.7, pupil));
        } else {
            s.push_back(blob(eye_x, eye_y, 2.6, 2.6, eye));
            s.push_back(blob(eye_x + 1, eye_y, 1.1, 1.4, pupil));
        }
        if (p.open_mouth) s.push_back(blob(p.x + p.rx * 0.8, p.y + p.ry * 0.3, 3.2, 2.4, mouth));
        return frame;
    };
    const pose_t stand{20, 19, 13, 8.5, 0, 0, 0, false, false};
    const pose_t breathe{20, 19.5, 13.5, 8, 0, 0, 0, false, false};
    const pose_t run_a{21, 18, 13.5, 8, 4, -4, 1, false, false};
    const pose_t run_b{21, 19, 13, 8.5, -3, 3, 0, false, false};
    const pose_t leap{21, 15, 12, 9.5, 5, -5, 4, false, false};
    const pose_t hurt{18, 20, 14, 7.5, -1, 1, 0, true, true};
    const pose_t drawn_back{17, 19, 12.5, 9, -1, -2, 0, false, false};
    const pose_t lunge{24, 18, 14.5, 7.5, 5, -5, 0, true, false};
    const pose_t fallen{20, 26, 16, 4.5, 0, 0, 0, false, true};
    std::vector<figure_frame_t> frames{draw(stand, false),      draw(breathe, false), draw(run_a, false),
                                       draw(run_b, false),      draw(leap, false),    draw(hurt, true),
                                       draw(hurt, false),       draw(drawn_back, false), draw(lunge, false),
                                       draw(fallen, false)};
    return figure_sheet(40, 32, frames, boss ? 3 : 1);
}

// 0.15 s of two falling tones.
std::vector<std::uint8_t> chime_wav() {
    constexpr std::uint32_t rate = 22050, frames = rate * 15 / 100;
    std::vector<std::uint8_t> out;
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
    };
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    put(36 + frames * 2, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put(frames * 2, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate, fade = 1.0 - double(i) / frames;
        const double tone = t < 0.06 ? std::sin(2 * 3.14159265 * 1320 * t) : std::sin(2 * 3.14159265 * 990 * t);
        put(std::uint32_t(std::int16_t(tone * fade * 9000)) & 0xFFFF, 2);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc != 3) {
            std::fprintf(stderr, "usage: sprite_art gem|chime|message|tilo|voice|fighter|beast|boss <output>\n");
            return 2;
        }
        const std::string what = argv[1];
        if (what == "gem") tools::write_output(argv[2], gem_png());
        else if (what == "chime") tools::write_output(argv[2], chime_wav());
        else if (what == "message") tools::write_output(argv[2], message_png());
        else if (what == "tilo") tools::write_output(argv[2], tilo_png());
        else if (what == "voice") tools::write_output(argv[2], voice_png());
        else if (what == "fighter") tools::write_output(argv[2], fighter_png());
        else if (what == "beast") tools::write_output(argv[2], beast_png(false));
        else if (what == "boss") tools::write_output(argv[2], beast_png(true));
        else throw std::runtime_error("no such picture or sound: " + what);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sprite_art: %s\n", e.what());
        return 1;
    }
    return 0;
}

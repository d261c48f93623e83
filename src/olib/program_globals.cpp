#include "olib/program_globals.h"

#include <cmath>
#include <stdexcept>

#include "olib/random.h"
#include "olib/random_id.h"

namespace orvik::globals {

namespace {

std::uint64_t low64(const random_id128_t& id) {
    return static_cast<std::uint64_t>(id.words[0]) | static_cast<std::uint64_t>(id.words[1]) << 32;
}

struct palette_entry_t {
    float h, s, l, a;
    std::uint32_t packed;  // used when the lightness is negative
};

constexpr float direct = -1.0f;

// Hues are kept in degrees and turned into radians in double precision, then
// rounded once to single precision; lightnesses that are thirds, twelfths or
// twenty-fourths are the nearest floats to those fractions. A few channels
// lie within a rounding step of a byte boundary, and these exact inputs are
// what gives their published bytes.
constexpr float radians(double degrees) { return static_cast<float>(degrees * 3.14159265358979323846 / 180.0); }
constexpr float fraction(double value) { return static_cast<float>(value); }

// Hues and saturations are shared; the light text palette (dark texts for
// the light balloon) has its own lightnesses.
constexpr palette_entry_t default_text_entries[15] = {
    {radians(150), 1, 0.7f, 1, 0},                       {0, 1, 1, 1, 0},
    {0, 0, 0.4f, 1, 0},                                  {radians(345), 1, 0.8f, 1, 0},
    {radians(204), 1, fraction(2.0 / 3), 1, 0},          {radians(28.5), 1, fraction(79.0 / 120), 1, 0},
    {radians(75), 0.7f, 0.5f, 1, 0},                     {radians(30), 1, 0.7f, 1, 0},
    {radians(75), 1, 0.5f, 1, 0},                        {radians(75), 1, 0.5f, 1, 0},
    {radians(52.5), 1, 0.5f, 1, 0},                      {0, 0, direct, 0, 0x60000000u},
    {radians(45), 1, fraction(13.0 / 24), 1, 0},         {radians(204), 1, fraction(2.0 / 3), 1, 0},
    {0, 0, fraction(11.0 / 12), 1, 0},
};
constexpr palette_entry_t light_text_entries[15] = {
    {radians(150), 1, 0.3f, 1, 0},                       {0, 1, 0, 1, 0},
    {0, 0, 0.6f, 1, 0},                                  {radians(345), 1, fraction(29.0 / 60), 1, 0},
    {radians(204), 1, 0.4f, 1, 0},                       {radians(28.5), 1, fraction(79.0 / 120), 1, 0},
    {radians(75), 0.7f, 0.1f, 1, 0},                     {radians(30), 1, 0.3f, 1, 0},
    {radians(75), 1, 0.1f, 1, 0},                        {radians(75), 1, 0.1f, 1, 0},
    {radians(52.5), 1, 0.1f, 1, 0},                      {0, 0, direct, 0, 0xFFF0F1DAu},
    {radians(45), 1, fraction(5.0 / 24), 1, 0},          {radians(204), 1, 0.4f, 1, 0},
    {0, 0, fraction(1.0 / 12), 1, 0},
};

std::array<palette_t, 2>& palettes() {
    static std::array<palette_t, 2> p{};
    return p;
}

bool tag_char(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

}  // namespace

random_seeds_t& RandomSeeds() {
    static random_seeds_t seeds;
    return seeds;
}

void DrawRandomSeeds() {
    random_seeds_t& s = RandomSeeds();
    s.battle = MakeRandomId128().words[0];
    s.pulse = low64(MakeRandomId128());
    s.multi_hit = low64(MakeRandomId128());
    s.voice = MakeRandomId128().words[0];
    s.units = low64(MakeRandomId128());
    const random_id128_t id = MakeRandomId128();
    xorshift128_engine() = {id.words[0], id.words[1], id.words[2], id.words[3]};
}

float GroundThreshold() {
    static const float value = std::cos(static_cast<float>(M_PI / 2));
    return value;
}

float TerrainSlopeThreshold() {
    static const float value = std::cos(1.2217305f);
    return value;
}

std::uint32_t color_to_argb(const color::hsla_t& hsla) {
    const color::rgba_t c = color::hsl_to_rgb(hsla);
    const auto byte = [](float v) -> std::uint32_t {
        const float clamped = std::isnan(v) ? 0.0f : std::fmin(1.0f, std::fmax(0.0f, v));
        return static_cast<std::uint32_t>(clamped * 255.0f + 0.5f);
    };
    return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

palette_t BuildInterfacePalette(int which) {
    if (which != 0 && which != 1) throw std::out_of_range("interface palette index");
    const palette_entry_t* entries = which == 0 ? default_text_entries : light_text_entries;
    palette_t out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        const palette_entry_t& e = entries[i];
        out[i] = e.l < 0 ? e.packed : color_to_argb({e.h, e.s, e.l, e.a});
    }
    return out;
}

const palette_t& InterfacePalette(int which) {
    if (which != 0 && which != 1) throw std::out_of_range("interface palette index");
    return palettes()[static_cast<std::size_t>(which)];
}

void InitInterfacePalettes() {
    palettes()[0] = BuildInterfacePalette(0);
    palettes()[1] = BuildInterfacePalette(1);
}

std::u16string StripMeasureTags(std::u16string_view text) {
    // Both patterns are a bracket, tag characters and the closing bracket;
    // colour tags are removed first, then symbol tags widened.
    const auto replace = [](std::u16string_view in, char16_t open, char16_t close, std::u16string_view with) {
        std::u16string out;
        out.reserve(in.size());
        std::size_t i = 0;
        while (i < in.size()) {
            if (in[i] == open) {
                std::size_t j = i + 1;
                while (j < in.size() && tag_char(in[j])) ++j;
                if (j < in.size() && in[j] == close) {
                    out += with;
                    i = j + 1;
                    continue;
                }
            }
            out += in[i++];
        }
        return out;
    };
    const std::u16string without_colours = replace(text, u'[', u']', u"");
    return replace(without_colours, u'{', u'}', u"  ");
}

}  // namespace orvik::globals

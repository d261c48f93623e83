/*
 * Fills a field definition from the keywords and arguments of a text file. The parse loop takes
 * one keyword at a time and its case reads the arguments that follow, through the
 * required-argument helpers here or the loader's optional ones. Camera, light and perspective
 * angles are written in degrees and stored in radians or as a direction. Results go straight into
 * the caller's definition, so directives read before a failure stay in it, and a later directive
 * overwrites what an earlier one set.
 */
#include "graphics/field_extend.h"

#include <cmath>

#include "graphics/text_keywords.h"

FieldDefinition DefaultFieldDefinition;

void InitDefaultFieldDefinition() { DefaultFieldDefinition = FieldDefinition(); }

namespace {

// Pi / 180, so 90 degrees become about 1.5708; the whole turn below is 2 pi.
constexpr float degrees_to_radians = 0.017453292f;
constexpr float whole_turn = 6.2831855f;

// Keeps the low 8 bits of a channel instead of clamping: 256 becomes 0 and -1 becomes 255. {255,
// 128, 0} gives 0xFFFF8000.
std::uint32_t opaque_colour(const std::int32_t (&rgb)[3]) {
    return 0xFF000000u | (static_cast<std::uint32_t>(rgb[0]) & 0xFF) << 16 |
           (static_cast<std::uint32_t>(rgb[1]) & 0xFF) << 8 | (static_cast<std::uint32_t>(rgb[2]) & 0xFF);
}

// Maps 255 to the scale itself, without clamping: at scale 1, 510 gives 2.0. The alpha is taken as
// given and not scaled.
platform::gpu::color4_t light_colour(const std::int32_t (&rgb)[3], float scale, float alpha) {
    return {scale * static_cast<float>(rgb[0]) / 255.0f, scale * static_cast<float>(rgb[1]) / 255.0f,
            scale * static_cast<float>(rgb[2]) / 255.0f, alpha};
}

// Turns the two angles into a unit vector with y as height: yaw 0 and pitch 0 give (1, 0, 0), yaw
// 90 gives about (0, 0, 1), and pitch 90 points along +y. The division takes out rounding error.
platform::math::vector3_t light_direction(float yaw_degrees, float pitch_degrees) {
    const float yaw = yaw_degrees * degrees_to_radians, pitch = pitch_degrees * degrees_to_radians;
    const float x = std::cos(yaw) * std::cos(pitch), y = std::sin(pitch), z = std::sin(yaw) * std::cos(pitch);
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length == 0) return {x, y, z};
    return {x / length, y / length, z / length};
}

constexpr const char* message_unknown = "拡張データの記述が間違ってます。%s";

}  // namespace

// Parsing writes through this pointer, so it must not be null and must stay valid until parsing
// ends.
CFieldExtend::CFieldExtend(FieldDefinition* definition) : CTextLoader("CFieldExtend"), definition_(definition) {}

CFieldExtend::~CFieldExtend() = default;

// Reads required reals and reports a failure itself, so callers just return false. Values before
// the bad one are already written, even where out is a field of the definition.
bool CFieldExtend::Reals(float* out, int count, const char* message) {
    for (int i = 0; i < count; ++i)
        if (RealArgument(out[i], false) != argument_t::present) return Fail(message);
    return true;
}

// Three required integers, with no range check; what happens outside 0 to 255 depends on the
// conversion the caller applies.
bool CFieldExtend::Colour(std::int32_t (&rgb)[3], const char* message) {
    for (std::int32_t& c : rgb)
        if (IntegerArgument(c, false) != argument_t::present) return Fail(message);
    return true;
}

bool CFieldExtend::ParseToken(char* token) {
    using a = argument_t;
    FieldDefinition& d = *definition_;
    for (; token; token = NextToken()) {
        // Fresh for each directive, so no colour carries over from the one before.
        std::int32_t rgb[3] = {};
        switch (keyword::find(token)) {
        case keyword::title: {
            constexpr const char* message = "タイトルの指定が間違ってます。%s";
            const char* text = nullptr;
            // The title's arguments are checked for form and not stored: a name, six required
            // integers and up to six optional ones.
            if (NameArgument(text, false) != a::present) return Fail(message);
            std::int32_t value = 0;
            for (int i = 0; i < 6; ++i)
                if (IntegerArgument(value, false) != a::present) return Fail(message);
            a got = a::present;
            int more = 0;
            while (more < 6 && (got = IntegerArgument(value, true)) == a::present) ++more;
            if (got == a::wrong) return Fail(message);
            // After the twelfth integer one more token goes, unless it is a keyword.
            if (more == 6) {
                const char* extra = NextToken();
                // Pushed back so that the loop's next read gets the keyword as the start of its
                // own directive.
                if (extra && IsDirective(extra)) PushBack();
            }
            break;
        }
        case keyword::bg_image: {
            constexpr const char* message = "バックグラウンド画像の指定が間違ってます。%s";
            if (!WideNameArgument(d.background_image)) return Fail(message);
            if (!Reals(d.background_image_values, 2, message)) return false;
            // A colour of 0 counts as unset and becomes opaque white. One set by the colour
            // directive has alpha 0xFF and so is not 0, which makes the two directives work in
            // either order.
            if (d.background_color == 0) d.background_color = 0xFFFFFFFFu;
            break;
        }
        case keyword::bg_color:
            if (!Colour(rgb, "バックグラウンド色の指定が間違ってます。%s")) return false;
            d.background_color = opaque_colour(rgb);
            break;
        case keyword::bg_form: {
            constexpr const char* message = "バックグラウンド形状の指定が間違ってます。%s";
            const keyword::id_t form = keyword::find(NextToken());
            // The range test and the subtraction rely on the form keywords having consecutive ids
            // from flat to landscape; flat is stored as 0.
            if (form < keyword::flat || form > keyword::landscape) return Fail(message);
            d.background_form = form - keyword::flat;
            // The value is optional and belongs to landscape alone; after another form, a number
            // would reach the loop as an unknown keyword.
            if (form == keyword::landscape && RealArgument(d.background_form_value, true) == a::wrong)
                return Fail(message);
            break;
        }
        case keyword::sky: {
            constexpr const char* message = "空の指定が間違ってます。%s";
            if (!WideNameArgument(d.sky)) return Fail(message);
            if (!Reals(d.sky_values, 2, message)) return false;
            break;
        }
        case keyword::camera: {
            float v[6];
            if (!Reals(v, 6, "カメラの指定が間違ってます。%s")) return false;
            d.camera = {v[0], v[1], v[2], v[3] * degrees_to_radians, v[4] * degrees_to_radians, v[5]};
            break;
        }
        case keyword::camera_pos: {
            float v[6];
            if (!Reals(v, 6, "カメラ位置範囲の指定が間違ってます。%s")) return false;
            // The six values are two triples: 1 2 3 4 5 6 gives the minimum (1, 2, 3) and the
            // maximum (4, 5, 6).
            for (int i = 0; i < 3; ++i) d.camera_position_min[i] = v[i], d.camera_position_max[i] = v[i + 3];
            break;
        }
        case keyword::camera_axis: {
            float v[2];
            if (!Reals(v, 2, "カメラ方角範囲の指定が間違ってます。%s")) return false;
            d.camera_azimuth_min = v[0] * degrees_to_radians;
            // A range across zero may be written plainly: 350 and 10 are stored as the radians of
            // 350 and 370 degrees.
            d.camera_azimuth_max = v[1] * degrees_to_radians;
            // Raised by whole turns until the range runs forward from its
            // minimum; a turn too small to move a huge value ends the steps.
            while (d.camera_azimuth_max < d.camera_azimuth_min) {
                const float raised = d.camera_azimuth_max + whole_turn;
                if (raised == d.camera_azimuth_max) {
                    d.camera_azimuth_max = d.camera_azimuth_min;
                    break;
                }
                d.camera_azimuth_max = raised;
            }
            break;
        }
        case keyword::camera_angle: {
            float v[2];
            if (!Reals(v, 2, "カメラ仰角範囲の指定が間違ってます。%s")) return false;
            // Unlike the azimuth, the elevation limits are stored in the given order, without a
            // check that the minimum is the smaller.
            d.camera_elevation_min = v[0] * degrees_to_radians;
            d.camera_elevation_max = v[1] * degrees_to_radians;
            break;
        }
        case keyword::camera_zoom: {
            float v[2];
            if (!Reals(v, 2, "カメラズーム範囲の指定が間違ってます。%s")) return false;
            d.camera_zoom_min = v[0];
            d.camera_zoom_max = v[1];
            break;
        }
        case keyword::camera_speed:
            if (!Reals(d.camera_rates, 6, "カメラ速度の指定が間違ってます。%s")) return false;
            break;
        case keyword::camera_offset:
            if (!Reals(d.look_at_offset, 3, "カメラオフセットの指定が間違ってます。%s")) return false;
            break;
        case keyword::perspective: {
            constexpr const char* message = "パースの指定が間違ってます。%s";
            float v[3];
            if (!Reals(v, 3, message)) return false;
            d.perspective.field_of_view = v[0] * degrees_to_radians;
            d.perspective.near_z = v[1];
            d.perspective.far_z = v[2];
            // Reset before the optional argument, so that the aspect of an earlier perspective
            // directive is not carried over.
            d.perspective.aspect = FieldDefinition().perspective.aspect;
            if (RealArgument(d.perspective.aspect, true) == a::wrong) return Fail(message);
            break;
        }
        case keyword::light: {
            constexpr const char* message = "ライトの指定が間違ってます。%s";
            float angles[2];
            // The order of the operands is the order in the file, colour before angles. The light
            // is touched after both have been read, so a bad argument leaves it as it was.
            if (!Colour(rgb, message) || !Reals(angles, 2, message)) return false;
            auto& light = d.lights[0].light;
            light.diffuse = light.specular = light_colour(rgb, 1.0f, 1.0f);
            // A tenth of the colour: 255 200 100 gives a diffuse of about (1, 0.78, 0.39) and an
            // ambient of (0.1, 0.078, 0.039). The single light directives refine this and must
            // follow it, since it overwrites them.
            light.ambient = light_colour(rgb, 0.1f, 0.1f);
            light.direction = light_direction(angles[0], angles[1]);
            d.lights[0].enabled = 1;
            break;
        }
        case keyword::light_diffuse:
            if (!Colour(rgb, "ライトのディフューズの指定が間違ってます。%s")) return false;
            d.lights[0].light.diffuse = light_colour(rgb, 1.0f, 1.0f);
            // The diffuse directive also switches the light on; those for specular, ambient and
            // direction do not.
            d.lights[0].enabled = 1;
            break;
        case keyword::light_specular:
            if (!Colour(rgb, "ライトのスペキュラの指定が間違ってます。%s")) return false;
            d.lights[0].light.specular = light_colour(rgb, 1.0f, 1.0f);
            break;
        case keyword::light_ambient:
            if (!Colour(rgb, "ライトのアンビエントの指定が間違ってます。%s")) return false;
            // Full scale here, against the tenth that the combined light directive uses.
            d.lights[0].light.ambient = light_colour(rgb, 1.0f, 1.0f);
            break;
        case keyword::light_dir: {
            float angles[2];
            if (!Reals(angles, 2, "ライトの方向の指定が間違ってます。%s")) return false;
            d.lights[0].light.direction = light_direction(angles[0], angles[1]);
            break;
        }
        case keyword::ambient:
            if (!Colour(rgb, "アンビエントの指定が間違ってます。%s")) return false;
            d.ambient = opaque_colour(rgb);
            break;
        case keyword::specular: d.specular = 1; break;
        case keyword::fog: {
            constexpr const char* message = "フォグの指定が間違ってます。%s";
            float range[2];
            if (!Reals(range, 2, message) || !Colour(rgb, message)) return false;
            d.fog.start = range[0];
            d.fog.end = range[1];
            d.fog.color = opaque_colour(rgb);
            d.fog.enable = 1;
            break;
        }
        case keyword::shadow: {
            constexpr const char* message = "影の指定が間違ってます。%s";
            if (!Reals(d.shadow_values, 2, message)) return false;
            // The third value is optional and, unlike the aspect above, is not reset first.
            if (RealArgument(d.shadow_values[2], true) == a::wrong) return Fail(message);
            break;
        }
        case keyword::shadowmap: {
            // Defaults are set first and then replaced from the front: "0.5" alone gives 0.5 and
            // 0.01.
            d.shadow_map_values[0] = 0.7f;
            d.shadow_map_values[1] = 0.01f;
            // A token that is no real ends the values and is read again.
            for (float& v : d.shadow_map_values) {
                const char* t = NextToken();
                if (!t) break;
                if (IsDirective(t) || !IsRealStart(t)) {
                    // No failure here: the token goes back to the loop, which rejects it if it is
                    // no keyword.
                    PushBack();
                    break;
                }
                v = ToReal(t);
            }
            break;
        }
        case keyword::glare: {
            constexpr const char* message = "グレアの指定が間違ってます。%s";
            // The defaults come first, since the arguments may stop after any value and the rest
            // must still be set.
            d.glare_counts[0] = 4;
            d.glare_counts[1] = 2;
            d.glare_values[0] = 0.06f;
            d.glare_values[1] = 0.3f;
            d.glare_values[2] = 0.0f;
            // The given values go to the second, third and first value, then
            // the two counts.
            float* const reals[3] = {&d.glare_values[1], &d.glare_values[2], &d.glare_values[0]};
            a got = a::present;
            // "0.5 0.1 0.2 3 1" stores 0.5 in the second value, 0.1 in the third, 0.2 in the
            // first, and 3 and 1 as the counts. The state carries into the next loop, so counts
            // are read only when all three reals were present.
            for (int i = 0; i < 3 && got == a::present; ++i) got = RealArgument(*reals[i], true);
            for (int i = 0; i < 2 && got == a::present; ++i) got = IntegerArgument(d.glare_counts[i], true);
            if (got == a::wrong) return Fail(message);
            break;
        }
        // Surplus arguments end up here too: a fourth number after a colour is taken for a keyword
        // and stops the parse.
        default: return Fail(message_unknown);
        }
    }
    return true;
}

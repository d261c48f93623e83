/*
 * Runs short keyword texts through the CFieldExtend parser and checks either the FieldDefinition
 * it fills or the error line it reports. A small subclass catches the reports, so a case can ask
 * for silence on success and for one exact line on failure. The parser fills the definition whose
 * pointer it was given, and the checks read that same object after the parse. The table cases
 * build a new definition and parser for each text, so no value carries over from one row to the
 * next.
 */
#include "graphics/field_extend.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

namespace {

struct field_text_t : CFieldExtend {
    explicit field_text_t(FieldDefinition* d) : CFieldExtend(d) {}
    std::vector<std::u16string> lines;
    // The text is copied into an owned string, so it stays readable after the parser has gone on
    // to reuse or drop its buffer.
    int Output(const char16_t* line) override {
        lines.emplace_back(line);
        return 1;
    }
    // The length goes along with the pointer, and a temporary string made from a literal lives
    // until Parse has returned.
    bool parse(const std::string& text) { return Parse(text.data(), text.size()); }
};

// Pi / 180. The texts give angles in degrees and the definition holds radians, so 90 in a text is
// compared with about 1.5708.
constexpr float degree = 0.017453292f;

}  // namespace

TEST(FieldExtend, AnEmptyTextLeavesTheDefaults) {
    FieldDefinition d;
    field_text_t text(&d);
    EXPECT_TRUE(text.parse(""));
    EXPECT_EQ(d.camera.distance, 80.0f);
    EXPECT_FLOAT_EQ(d.camera.pitch, 20 * degree);
    EXPECT_EQ(d.camera_zoom_min, 80.0f);
    EXPECT_EQ(d.camera_zoom_max, 240.0f);
    EXPECT_FLOAT_EQ(d.camera_elevation_min, 20 * degree);
    EXPECT_FLOAT_EQ(d.camera_elevation_max, 40 * degree);
    EXPECT_EQ(d.camera_azimuth_min, 0.0f);
    EXPECT_FLOAT_EQ(d.camera_azimuth_max, 6.2831855f);
    EXPECT_FLOAT_EQ(d.perspective.field_of_view, 3.14159265f / 16);
    EXPECT_EQ(d.perspective.near_z, 1.0f);
    EXPECT_EQ(d.perspective.far_z, 2000.0f);
    // The position limits start as wide as a float allows. The lowest float is -FLT_MAX; FLT_MIN
    // would be a tiny positive number.
    EXPECT_EQ(d.camera_position_min[1], -FLT_MAX);
    EXPECT_EQ(d.camera_position_max[2], FLT_MAX);
    EXPECT_EQ(d.ambient, 0xFF000000u);
    EXPECT_EQ(d.lights[0].enabled, 0u);
    EXPECT_EQ(d.lights[0].light.diffuse.r, 0.7f);
    EXPECT_EQ(d.shadow_values[2], 0.1f);
    EXPECT_EQ(d.sky_dimensions[3], 9.0f);
    EXPECT_EQ(d.glare_counts[0], 0);
}

TEST(FieldExtend, KeywordsSetTheirFields) {
    using check_t = std::function<void(const FieldDefinition&)>;
    struct case_t {
        const char* text;
        check_t check;
    } cases[] = {
        {"@camera_axis 350 10", [](const FieldDefinition& d) {
             EXPECT_FLOAT_EQ(d.camera_azimuth_min, 350 * degree);
             // An end below the start is raised by whole turns until it passes it: 10 becomes 10 +
             // 360 = 370. The next row needs three turns, since -10 + 720 = 710 is still below
             // 720, which gives 1070.
             EXPECT_FLOAT_EQ(d.camera_azimuth_max, 370 * degree);
         }},
        {"@camera_axis 720 -10", [](const FieldDefinition& d) { EXPECT_NEAR(d.camera_azimuth_max, 1070 * degree, 1e-4); }},
        {"@fog 10 500 255 0 0", [](const FieldDefinition& d) {
             // Three channels of 0 to 255 pack below a full alpha byte, so 255 0 0 gives FF FF 00
             // 00.
             EXPECT_EQ(d.fog.color, 0xFFFF0000u);
             EXPECT_EQ(d.fog.enable, 1u);
             EXPECT_EQ(d.fog.start, 10.0f);
             EXPECT_EQ(d.fog.end, 500.0f);
         }},
        {"@glare", [](const FieldDefinition& d) {
             EXPECT_EQ(d.glare_counts[0], 4);
             EXPECT_EQ(d.glare_counts[1], 2);
             EXPECT_FLOAT_EQ(d.glare_values[0], 0.06f);
             EXPECT_FLOAT_EQ(d.glare_values[1], 0.3f);
             EXPECT_EQ(d.glare_values[2], 0.0f);
         }},
        {"@glare 0.5 0.25 0.125 7 8 @specular", [](const FieldDefinition& d) {
             // The first three numbers do not fill the array in order: they go to indexes 1, 2 and
             // 0. The keyword after the last number starts a new entry.
             EXPECT_EQ(d.glare_values[1], 0.5f);
             EXPECT_EQ(d.glare_values[2], 0.25f);
             EXPECT_EQ(d.glare_values[0], 0.125f);
             EXPECT_EQ(d.glare_counts[0], 7);
             EXPECT_EQ(d.glare_counts[1], 8);
             EXPECT_EQ(d.specular, 1u);
         }},
        {"@bg_color 1 2 3 @bg_image sky.png 2 3", [](const FieldDefinition& d) {
             EXPECT_EQ(d.background_color, 0xFF010203u);
             EXPECT_EQ(d.background_image, u"sky.png");
             EXPECT_EQ(d.background_image_values[1], 3.0f);
         }},
        {"@bg_image a 1 1", [](const FieldDefinition& d) { EXPECT_EQ(d.background_color, 0xFFFFFFFFu); }},
        {"@bg_form landscape 0.5", [](const FieldDefinition& d) {
             EXPECT_EQ(d.background_form, 3);
             EXPECT_EQ(d.background_form_value, 0.5f);
         }},
        {"@bg_form SPHERE", [](const FieldDefinition& d) { EXPECT_EQ(d.background_form, 2); }},
        {"@camera 1 2 3 90 45 300", [](const FieldDefinition& d) {
             EXPECT_EQ(d.camera.z, 3.0f);
             EXPECT_FLOAT_EQ(d.camera.yaw, 90 * degree);
             EXPECT_FLOAT_EQ(d.camera.pitch, 45 * degree);
             EXPECT_EQ(d.camera.distance, 300.0f);
         }},
        {"@perspective 45 2 900 1.5", [](const FieldDefinition& d) {
             EXPECT_FLOAT_EQ(d.perspective.field_of_view, 45 * degree);
             EXPECT_EQ(d.perspective.near_z, 2.0f);
             EXPECT_EQ(d.perspective.far_z, 900.0f);
             EXPECT_EQ(d.perspective.aspect, 1.5f);
         }},
        {"@light 255 0 51 0 90", [](const FieldDefinition& d) {
             // Channels are divided by 255, so 51 reads as 0.2. The ambient colour comes from the
             // same keyword, at 0.1 where the diffuse channel is 1.
             const auto& l = d.lights[0].light;
             EXPECT_EQ(d.lights[0].enabled, 1u);
             EXPECT_EQ(l.diffuse.r, 1.0f);
             EXPECT_FLOAT_EQ(l.specular.b, 0.2f);
             EXPECT_FLOAT_EQ(l.ambient.r, 0.1f);
             EXPECT_FLOAT_EQ(l.ambient.a, 0.1f);
             // The last number is an angle that turns the direction from x towards y. A tolerance
             // is needed because the cosine of 90 degrees in float radians is not exactly 0.
             EXPECT_NEAR(l.direction.y, 1.0f, 1e-6);
             EXPECT_NEAR(l.direction.x, 0.0f, 1e-6);
         }},
        {"@light_dir 0 0 @light_specular 0 255 0", [](const FieldDefinition& d) {
             EXPECT_EQ(d.lights[0].light.direction.x, 1.0f);
             EXPECT_EQ(d.lights[0].light.specular.g, 1.0f);
             EXPECT_EQ(d.lights[0].enabled, 0u) << "only the diffuse keywords turn the light on";
         }},
        {"@shadowmap", [](const FieldDefinition& d) {
             EXPECT_EQ(d.shadow_map_values[0], 0.7f);
             EXPECT_EQ(d.shadow_map_values[1], 0.01f);
         }},
        {"@shadow 1 2 @shadowmap 0.5 @ambient 256 0 0", [](const FieldDefinition& d) {
             EXPECT_EQ(d.shadow_values[1], 2.0f);
             // Only two numbers were given to @shadow, so the third value keeps its default of
             // 0.1.
             EXPECT_EQ(d.shadow_values[2], 0.1f);
             EXPECT_EQ(d.shadow_map_values[0], 0.5f);
             EXPECT_EQ(d.ambient, 0xFF000000u) << "each channel keeps its low byte";
         }},
        {"@title \"A field\" 1 2 3 4 5 6 7 8 9 10 11 12 dropped @specular",
         [](const FieldDefinition& d) { EXPECT_EQ(d.specular, 1u); }},
    };
    for (const case_t& c : cases) {
        FieldDefinition d;
        field_text_t text(&d);
        EXPECT_TRUE(text.parse(c.text)) << c.text;
        EXPECT_TRUE(text.lines.empty()) << c.text;
        // The checks print no text of their own, so the trace names the row in which one of them
        // failed.
        SCOPED_TRACE(c.text);
        c.check(d);
    }
}

TEST(FieldExtend, EachFaultIsOneLineWithItsMessageAndToken) {
    struct case_t {
        const char* text;
        // The end of the expected line: the message, then the token that could not be used. It
        // reads "null" when the text ends too early, as with five numbers after @camera, which
        // needs six.
        const char16_t* message;
    } cases[] = {
        {"@title t 1 2 3 4 5", u"タイトルの指定が間違ってます。null"},
        {"@title t 1 2 3 4 5 @sky", u"タイトルの指定が間違ってます。@sky"},
        {"@shadowmap word", u"拡張データの記述が間違ってます。word"},
        {"@glare 0.1 x", u"グレアの指定が間違ってます。x"},
        {"@camera 1 2 3 4 5", u"カメラの指定が間違ってます。null"},
        {"@fog 1 2 255 0", u"フォグの指定が間違ってます。null"},
        {"@bg_form cube", u"バックグラウンド形状の指定が間違ってます。cube"},
        {"@perspective 30 1 2 x", u"パースの指定が間違ってます。x"},
        {"@light 1 2 3 4", u"ライトの指定が間違ってます。null"},
        {"@texture t", u"拡張データの記述が間違ってます。@texture"},
        {"flat", u"拡張データの記述が間違ってます。flat"},
    };
    for (const case_t& c : cases) {
        FieldDefinition d;
        field_text_t text(&d);
        EXPECT_FALSE(text.parse(c.text)) << c.text;
        // Stops the test on a wrong count, because the next line reads the first element.
        ASSERT_EQ(text.lines.size(), 1u) << c.text;
        // The place is the same for all rows: the text comes from memory, shown as "*", and has a
        // single line.
        EXPECT_EQ(text.lines[0], std::u16string(u"CFieldExtend: error: file(*): line(1): ") + c.message) << c.text;
    }
}

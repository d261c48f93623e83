/*
 * Feeds short "@texture" and "@material" texts to the extend-file parser and checks the entries,
 * flags and error lines that come out. A name opens an entry, and the keywords after it fill that
 * entry's record and flags until the next name. The later tests cover what the entries rest on:
 * the shared keyword table, the default values of a record, the counted references to its
 * textures, and the random range used for the grass values. Error lines are caught in Output,
 * except in the test that follows them to the log.
 */
#include "graphics/xfile_extend.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graphics/d3d_texture.h"
#include "graphics/text_keywords.h"
#include "olib/log_stream.h"
#include "olib/random.h"
#include "platform/codepage.h"

namespace {

// Keeps the error lines instead of logging them.
struct extend_t : CXFileExtend {
    std::vector<std::u16string> lines;
    // Answering 1 without calling the base keeps the expected errors out of the log.
    int Output(const char16_t* line) override {
        lines.emplace_back(line);
        return 1;
    }
    bool parse(const std::string& text) { return Parse(text.data(), text.size()); }
};

const std::u16string head = u"CXFileExtend: error: file(*): line(1): ";

}  // namespace

TEST(XFileExtend, KeywordsAreTheSharedTableMatchedLetterCaseAside) {
    EXPECT_EQ(keyword::find("@texture"), keyword::texture);
    EXPECT_EQ(keyword::find("@LIGHT_DISABLE"), keyword::light_disable);
    // The plain numbers pin positions in the table, so a keyword inserted before them shows up
    // here.
    EXPECT_EQ(keyword::find("@title"), 53);
    EXPECT_EQ(keyword::find("@Glare"), 80);
    // The whole word must match: "@glare" with one more character is not found.
    EXPECT_EQ(keyword::find("@glare2"), keyword::none_found);
    EXPECT_STREQ(keyword::text(keyword::multi_layer), "@multi");
}

// Each body follows "@material m ". Numbers out of range are treated in two ways: @zbias pulls
// them back to its limits, 20 to 16 and -1 to 0, while a layer above 15 is a fault, tested in the
// next table.
TEST(XFileExtend, EntryBodiesSetTheirFieldsAndFlags) {
    using check_t = std::function<void(const XFileExtendEntry&)>;
    struct case_t {
        const char* body;
        check_t check;
    } cases[] = {
        {"", [](const XFileExtendEntry& e) {
             EXPECT_EQ(e.blend, 1);
             EXPECT_EQ(e.layer, 0);
             // 0x3001 is what an entry has before any keyword; the cases that compare all flags
             // build on it.
             EXPECT_EQ(e.flags, 0x3001u);
             EXPECT_EQ(e.record.depth_test, MaterialExtendRecord::not_specified);
             EXPECT_EQ(e.record.bump_value, 255);
             EXPECT_FLOAT_EQ(e.record.transparency_alpha, 0.4f);
         }},
        {"@layer 15", [](const XFileExtendEntry& e) { EXPECT_EQ(e.layer, 15); }},
        {"@zbias 20", [](const XFileExtendEntry& e) { EXPECT_EQ(e.record.depth_bias, 16.0f); }},
        {"@zbias -1", [](const XFileExtendEntry& e) { EXPECT_EQ(e.record.depth_bias, 0.0f); }},
        {"@water 0.1 0", [](const XFileExtendEntry& e) {
             // A second number of 0 leaves 0x4000000 clear while 0x10 is set. With no numbers at
             // all both bits are set.
             EXPECT_EQ(e.flags & 0x4000010u, 0x10u);
             EXPECT_FLOAT_EQ(e.record.water_values[0], 0.1f);
         }},
        {"@water", [](const XFileExtendEntry& e) { EXPECT_EQ(e.flags & 0x4000010u, 0x4000010u); }},
        {"@cull none", [](const XFileExtendEntry& e) { EXPECT_EQ(e.record.cull, 1); }},
        {"@cull ccw_cw @zenable usew @zwrite only",
         [](const XFileExtendEntry& e) {
             // A value word takes one token, so three keywords with their words can follow each
             // other on one line.
             EXPECT_EQ(e.record.cull, 13);
             EXPECT_EQ(e.record.depth_test, 2);
             EXPECT_EQ(e.record.depth_write, 2);
         }},
        {"@blend none", [](const XFileExtendEntry& e) { EXPECT_EQ(e.blend, 0); }},
        {"@BLEND ADD", [](const XFileExtendEntry& e) { EXPECT_EQ(e.blend, 13); }},
        {"@blend add0", [](const XFileExtendEntry& e) { EXPECT_EQ(e.blend, 12); }},
        {"@scroll 1 0.5", [](const XFileExtendEntry& e) {
             EXPECT_EQ(e.record.scroll_mode, 1);
             EXPECT_FLOAT_EQ(e.record.scroll_values[0], 0.5f);
             // The second scroll value is optional and keeps 0 when the text ends.
             EXPECT_EQ(e.record.scroll_values[1], 0.0f);
         }},
        {"@trans 2.5 51 7", [](const XFileExtendEntry& e) {
             // The low four bits change from the default 1 to 8: the new mode replaces the old one
             // and is not added to it.
             EXPECT_EQ(e.flags & 0xFu, 0x8u);
             EXPECT_FLOAT_EQ(e.record.transparency_value1, 2.5f);
             // The alpha is given out of 255: 51 / 255 = 0.2.
             EXPECT_FLOAT_EQ(e.record.transparency_alpha, 0.2f);
             EXPECT_EQ(e.record.transparency_value2, 7);
         }},
        {"@poket @clip", [](const XFileExtendEntry& e) { EXPECT_EQ(e.flags & 0xFu, 0x6u); }},
        {"@grass 0.02 0.001 1 1", [](const XFileExtendEntry& e) {
             EXPECT_EQ(e.flags & 0x200000u, 0x200000u);
             EXPECT_FLOAT_EQ(e.record.grass_values[0], 0.02f);
             EXPECT_FLOAT_EQ(e.record.grass_values[1], 0.001f);
             EXPECT_EQ(e.record.grass_values[2], 1.0f) << "equal bounds keep the value";
         }},
        {"@grass 0 0 2 3 9", [](const XFileExtendEntry& e) {
             // The third and fourth numbers are the bounds of a random value, 2 up to but not
             // including 3; the fifth goes to grass_values[3] as it is.
             EXPECT_GE(e.record.grass_values[2], 2.0f);
             EXPECT_LT(e.record.grass_values[2], 3.0f);
             EXPECT_EQ(e.record.grass_values[3], 9.0f);
         }},
        {"@fur 3 @reflect", [](const XFileExtendEntry& e) {
             // "@reflect" stands where a second fur number could be. It ends the optional values,
             // leaves fur_value at 1 and must still be read as a keyword.
             EXPECT_EQ(e.record.fur_count, 3);
             EXPECT_EQ(e.record.fur_value, 1.0f);
             EXPECT_EQ(e.flags & 0x400020u, 0x400020u) << "the keyword after optional values is read";
         }},
        {"@caster 0 @receiver 0 @trace 1 0 1 @reflect_caster 0", [](const XFileExtendEntry& e) {
             // The two zeros clear the default 0x3000 and leave 0x1. The middle 0 of @trace leaves
             // the gap between 0x20000 and 0x80000. Comparing all flags also proves that no other
             // bit was touched.
             EXPECT_EQ(e.flags, 0x1u | 0x20000u | 0x80000u | 0x400u);
         }},
        {"@bump b.png 9 @normalmap n.png 0.5 @multi m.png 2 @cubemap c.dds", [](const XFileExtendEntry& e) {
             EXPECT_EQ(e.record.bump_texture, u"b.png");
             EXPECT_EQ(e.record.bump_value, 9);
             EXPECT_EQ(e.record.normal_map_texture, u"n.png");
             EXPECT_EQ(e.record.multi_layer_values[0], 2.0f);
             // The second layer value was not given and stays 1.
             EXPECT_EQ(e.record.multi_layer_values[1], 1.0f);
             EXPECT_EQ(e.record.cube_map_texture, u"c.dds");
             // 0x9C0 is four bits, one for each of the four texture keywords.
             EXPECT_EQ(e.flags & 0x9C0u, 0x9C0u);
         }},
        {"@anime 3 0.25", [](const XFileExtendEntry& e) {
             // The count sizes the frame list at once, although no texture has been loaded into
             // it.
             EXPECT_EQ(e.record.animation_frames.size(), 3u);
             EXPECT_EQ(e.record.animation_value, 0.25f);
         }},
        {"@effect_only @normal_light @fog_disable @light_disable",
         [](const XFileExtendEntry& e) { EXPECT_EQ(e.flags, 0x3001u | 0x4000u | 0x8000u | 0x10000u | 0x100000u); }},
    };
    for (const case_t& c : cases) {
        extend_t x;
        EXPECT_TRUE(x.parse(std::string("@material m ") + c.body)) << c.body;
        EXPECT_TRUE(x.lines.empty()) << c.body;
        ASSERT_EQ(x.entries.size(), 1u) << c.body;
        EXPECT_EQ(x.entries[0].kind, XFileExtendEntry::kind_material);
        // The checks do not know which body they belong to, so the trace names it when one fails.
        SCOPED_TRACE(c.body);
        c.check(x.entries[0]);
    }
}

// The token at the end of a message is the one that could not be used: "null" when the text ended,
// or the next keyword when a value was left out. The parser stops at the first fault, so one line
// is expected.
TEST(XFileExtend, EachFaultIsOneLineWithItsMessageAndToken) {
    struct case_t {
        const char* text;
        const char16_t* message;
    } cases[] = {
        {"@texture t @layer 16", u"レイヤーの指定が間違ってます。16"},
        {"@texture t @layer -1", u"レイヤーの指定が間違ってます。-1"},
        {"@texture t @layer", u"レイヤーの指定が間違ってます。null"},
        {"@texture t @layer @clip", u"レイヤーの指定が間違ってます。@clip"},
        {"@material", u"名前の指定がありません。"},
        {"@texture t @scroll 3", u"スクロールの指定が間違ってます。3"},
        {"@texture t @blend @add", u"ブレンドの指定が間違ってます。@add"},
        {"@texture t @cull sideways", u"カリングの指定が間違ってます。sideways"},
        {"@texture t @zenable only", u"Ｚバッファチェックの指定が間違ってます。only"},
        {"@texture t @zwrite usew", u"Ｚバッファ書き込みの指定が間違ってます。usew"},
        {"@texture t @trans x", u"トランスの指定が間違ってます。x"},
        {"@texture t @grass 1 y", u"草揺れの指定が間違ってます。y"},
        {"@texture t @fur 1.5 z", u"ファーの指定が間違ってます。z"},
        {"@texture t @water w", u"水面の指定が間違ってます。w"},
        {"@texture t @bump", u"バンプの指定が間違ってます。null"},
        {"@texture t @multi m 1 q", u"マルチレイヤ－の指定が間違ってます。q"},
        {"@texture t @anime -2 1", u"アニメーションの指定が間違ってます。-2"},
        {"@texture t @anime 2", u"アニメーションの指定が間違ってます。null"},
        {"@texture t @trace 1 1", u"トレースの指定が間違ってます。null"},
        {"@texture t @zbias @clip", u"Ｚバイアスの指定が間違ってます。@clip"},
        {"@texture t none", u"拡張データの記述が間違ってます。none"},
        {"@texture t @camera", u"拡張データの記述が間違ってます。@camera"},
        {"@layer 1", u"拡張データの記述が間違ってます。@layer"},
    };
    for (const case_t& c : cases) {
        extend_t x;
        EXPECT_FALSE(x.parse(c.text)) << c.text;
        // This must be an ASSERT, since lines[0] is read next.
        ASSERT_EQ(x.lines.size(), 1u) << c.text;
        EXPECT_EQ(x.lines[0], head + c.message) << c.text;
    }
}

TEST(XFileExtend, EntriesKeepFileOrderAndTheFirstOfANameIsFound) {
    extend_t x;
    ASSERT_TRUE(x.parse("@texture Grass.PNG @layer 2\n@material grass.png @layer 3\n@texture grass.png @layer 4"));
    ASSERT_EQ(x.entries.size(), 3u);
    // Two texture entries match when letter case is ignored, with layers 2 and 4, and the earlier
    // one wins. The material of the same name is told apart by its kind.
    EXPECT_EQ(x.FindEntry(XFileExtendEntry::kind_texture, "GRASS.png")->layer, 2);
    EXPECT_EQ(x.FindEntry(XFileExtendEntry::kind_material, "grass.png")->layer, 3);
    // Part of a name is not enough: "grass" does not find "grass.png".
    EXPECT_EQ(x.FindEntry(XFileExtendEntry::kind_material, "grass"), nullptr);
    // The "@texture" name may itself begin with "@".
    extend_t odd;
    ASSERT_TRUE(odd.parse("@texture @layer @layer 1"));
    EXPECT_EQ(odd.entries[0].name, "@layer");
    EXPECT_EQ(odd.entries[0].layer, 1);
}

TEST(XFileExtend, ReportedLinesReachTheLogReadable) {
    std::vector<std::u16string> seen;
    orvik::LOG::set_log_file_path(u"");
    // The callback writes into a local vector, so it has to be taken out again before the test
    // returns.
    orvik::LOG::set_debug_output([&](std::u16string_view line) { seen.emplace_back(line); });
    CXFileExtend x;
    EXPECT_FALSE(x.Parse("@texture t\n@layer 16", 20));
    {
        // Under a double-byte code page the token is read in it and the
        // message stays readable.
        platform::codepage::set_thread_ansi(platform::codepage::shift_jis);
        CXFileExtend sjis;
        // The two bytes are one Shift-JIS character. Read byte by byte, the trail byte 0x5C would
        // be a backslash and the message would not end in 表.
        EXPECT_FALSE(sjis.Parse("@texture t @layer \x95\x5C", 20));
        platform::codepage::clear_thread_ansi();
    }
    orvik::LOG::set_debug_output({});
    // Each of the two parses logs one line, and the log closes it with "\r\n".
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], u"CXFileExtend: error: file(*): line(2): レイヤーの指定が間違ってます。16\r\n");
    EXPECT_EQ(seen[1], u"CXFileExtend: error: file(*): line(1): レイヤーの指定が間違ってます。表\r\n");
}

TEST(MaterialExtendRecord, DrawsFreshGrassValuesForEachRecord) {
    const MaterialExtendRecord a, b;
    EXPECT_EQ(a.grass_values[0], 0.01f);
    EXPECT_EQ(a.grass_values[1], 0.002f);
    for (const MaterialExtendRecord* r : {&a, &b}) {
        EXPECT_GE(r->grass_values[2], 0.8f);
        EXPECT_LT(r->grass_values[2], 1.6f);
        EXPECT_GE(r->grass_values[3], 0.0f);
        EXPECT_LT(r->grass_values[3], 3.1415927f);
    }
    // The third value is drawn for each record, not once for all; the first two are fixed.
    EXPECT_NE(a.grass_values[2], b.grass_values[2]);
}

TEST(MaterialExtendRecord, AssignedTexturesAreCountedSoBothRecordsMayGo) {
    // Each object is created with one reference, and the source record below takes that one over
    // without counting it again.
    auto* texture = new graphics::D3DTexture();
    auto* frame = new graphics::D3DTexture();
    {
        MaterialExtendRecord source;
        source.texture = texture;
        // The null frame shows that Assign and the destructor pass over empty places in the list.
        source.animation_frames = {frame, nullptr};
        {
            MaterialExtendRecord copy;
            copy.Assign(source);
            EXPECT_EQ(copy.texture, texture);
            EXPECT_EQ(texture->reference_count, 2);
            EXPECT_EQ(frame->reference_count, 2);
        }
        EXPECT_EQ(texture->reference_count, 1) << "the copy released only its own reference";
        EXPECT_EQ(frame->reference_count, 1);
        // The test takes its own reference so that the objects outlive the source. The count goes
        // to 2, back to 1 when the source is destroyed, and to 0 with the Release below.
        texture->AddRef();
        frame->AddRef();
    }
    EXPECT_EQ(texture->Release(), 0);
    EXPECT_EQ(frame->Release(), 0);
}

TEST(RandomFloat, TakesBoundsInEitherOrderAndEqualBoundsWithoutADraw) {
    for (int i = 0; i < 20; ++i) {
        const float up = RandomFloat(2.0f, 3.0f), down = RandomFloat(3.0f, 2.0f);
        EXPECT_GE(up, 2.0f);
        EXPECT_LT(up, 3.0f);
        EXPECT_GE(down, 2.0f);
        EXPECT_LT(down, 3.0f);
    }
    // The state is copied before and after. A draw would shift its words, so equal x and w show
    // that equal bounds used up no random number.
    const xorshift128_state_t before = xorshift128_engine();
    EXPECT_EQ(RandomFloat(5.0f, 5.0f), 5.0f);
    const xorshift128_state_t after = xorshift128_engine();
    EXPECT_EQ(before.x, after.x);
    EXPECT_EQ(before.w, after.w);
}

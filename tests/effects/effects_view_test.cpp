/*
 * Writes small JSON view files, starts the development view on them and steps its process through
 * a few tenths of a second of frames. The result is judged from outside: by the log text, the
 * effect table's counts, the sounds created and, with a device, the pixels and light states. A
 * test has to write its file before StartDevelopmentView reads it, and it reads the log after the
 * frames it wants to judge. Later log searches start where an earlier one matched, so they check
 * order as well as presence.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effect_sound_fixture.h"
#include "app/d3d_application.h"
#include "effects/blocks/fades_lights.h"
#include "effects/effects_view.h"
#include "effects/engine/effect.h"
#include "graphics/development_view.h"
#include "olib/process.h"
#include "platform/gpu.h"

namespace {

// The effects view over a view file of the test's own, without a device:
// the view's process is stepped by hand with the sound device on the null
// output.
class EffectsViewTest : public EffectSoundTest {
protected:
    // The kind has to be registered before a view starts, since the items name it with "kind":
    // "effects".
    void SetUp() override {
        EffectSoundTest::SetUp();
        effects::RegisterEffectsViewKind();
    }
    // The view goes before the base fixture that it runs on. This call also follows a test that
    // has already ended its view.
    void TearDown() override {
        graphics::EndDevelopmentView();
        EffectSoundTest::TearDown();
    }
    // The name comes without folder or extension: "fx" becomes view/fx.json, which the test then
    // starts as u"fx". The text is written byte for byte, with no closing null.
    void view_file(const std::string& name, const std::string& json) {
        const std::string text = json;
        write("view/" + name + ".json", std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // One frame of the view's process: update, then draw.
    static void frame(double seconds) {
        // The view's process is expected on top of the stack, and the name check stops a step of
        // some other process. A failed ASSERT leaves this helper alone, so the calling test runs
        // on.
        CProcess* view = ProcessStack().back();
        ASSERT_EQ(view->name, "View");
        view->Update(seconds);
        view->Draw();
    }
};

// Eight frames of 0.1 s cover both the delay of 0.2 s and the 0.5 s the test effects last. Three
// cues are listed but two sounds result, because the two undelayed requests fall into the same
// frame.
TEST_F(EffectsViewTest, CuesSoundOnceAndAgainAfterTheirDelayThenTheTableEmpties) {
    view_file("fx", R"({"items": [{"kind": "effects",
        "cues": [{"name": "ef064"}, {"name": "ef064"}, {"name": "ef064", "delay": 0.2, "percent": 50}],
        "layers": [0, 3, 5], "seconds": 0.5}]})");
    ASSERT_TRUE(graphics::StartDevelopmentView(u"fx"));
    ASSERT_EQ(graphics::DevelopmentViewItemCount(), 1u);
    frame(0.1);
    EXPECT_EQ(shell::GetDirectSound()->sounds.size(), 1u) << "asked twice in one frame: one sound";
    // The sum shows three test effects across the listed layers; it does not tell how they are
    // shared out.
    EXPECT_EQ(Effects().kind_counts[0] + Effects().kind_counts[3] + Effects().kind_counts[5], 3);
    // These bring the steps to 0.4 s in total, past the delay but short of the 0.5 s.
    for (int i = 0; i < 3; ++i) frame(0.1);
    ASSERT_EQ(shell::GetDirectSound()->sounds.size(), 2u) << "the delayed one after 0.2 s";
    // 50 percent lands in the middle of DirectSound's volume range of -10000 to 0.
    EXPECT_EQ(shell::GetDirectSound()->sounds.back()->volume, -5000);
    EXPECT_EQ(log_utf8().find("view fx: cue ef064"), std::string::npos) << "not before the test effects end";
    for (int i = 0; i < 4; ++i) frame(0.1);

    const std::string log = log_utf8();
    EXPECT_NE(log.find("view fx: 3 cue(s), test effects in layers 0 3 5"), std::string::npos) << log;
    const std::size_t played = log.find("view fx: cue ef064 played 2 times");
    EXPECT_NE(played, std::string::npos) << log;
    // Searching from the cue line proves the table was emptied after it. Had that line been
    // missing, the start would be npos and this search would fail too.
    EXPECT_NE(log.find("view fx: table empty", played), std::string::npos) << log;
    EXPECT_TRUE(Effects().entries.empty());
}

TEST_F(EffectsViewTest, BadEntriesAreLoggedAndSkipped) {
    struct case_t {
        const char* entry;
        const char* said;
    };
    // Most values sit just outside a rule, such as layer 16 or count 0. 4294967296 is 2 to the
    // power 32, which would turn into 0 if it were cut to 32 bits before the check.
    const case_t cases[] = {
        {R"("layers": [16])", "layers are whole numbers from 0 to 15"},
        {R"("layers": [1.5])", "layers are whole numbers from 0 to 15"},
        {R"("layers": 2)", "\"layers\" is a list"},
        {R"("cues": {"name": "ef064"})", "\"cues\" is a list"},
        {R"("cues": [{"name": ""}])", "a cue needs a \"name\""},
        {R"("cues": [{"name": "ef064", "percent": 1001}])", "a cue needs a \"name\""},
        {R"("cues": [{"name": "ef064", "delay": -1}])", "a cue needs a \"name\""},
        {R"("seconds": 0)", "\"seconds\" lie from 0.1 to 60"},
        {R"("sprites": {"texture": "", "count": 3})", "\"sprites\" have a \"texture\""},
        {R"("sprites": {"texture": "ball_03", "count": 0})", "\"sprites\" have a \"texture\""},
        {R"("sprites": {"texture": "ball_03", "count": 2.5})", "\"sprites\" have a \"texture\""},
        {R"("sprites": "ball_03")", "\"sprites\" have a \"texture\""},
        {R"("spawn": [1.5])", "\"spawn\" is a list of up to 64 whole effect ids"},
        {R"("spawn": [4294967296])", "\"spawn\" is a list of up to 64 whole effect ids"},
        {R"("spawn": 1)", "\"spawn\" is a list of up to 64 whole effect ids"},
    };
    std::string items;
    // Every row becomes an item of its own in one file, so a single start tries them all; the
    // first one gets no leading comma.
    for (const case_t& c : cases) items += std::string(items.empty() ? "" : ", ") + R"({"kind": "effects", )" + c.entry + "}";
    view_file("bad", R"({"items": [)" + items + "]}");
    ASSERT_TRUE(graphics::StartDevelopmentView(u"bad"));
    EXPECT_EQ(graphics::DevelopmentViewItemCount(), 0u);
    const std::string log = log_utf8();
    // Rows with the same message can be satisfied by the same log line, so it is the item count of
    // 0 that shows every row was refused.
    for (const case_t& c : cases) EXPECT_NE(log.find(c.said), std::string::npos) << c.entry;
}

// The fade lasts 0.5 s and the light 0.1 + 0.3 + 0.2 = 0.6 s, so the light decides when the table
// may be emptied. Attack and release are fractions of the fade's duration: 0.2 and 0.6 mean 0.1 s
// and 0.3 s.
TEST_F(EffectsViewTest, AScreenFadeAndALightEndBeforeTheTableIsEmptied) {
    view_file("fl", R"({"items": [{"kind": "effects", "layers": [],
        "fade": {"colour": "FF000000", "seconds": 0.5, "attack": 0.2, "release": 0.6},
        "light": {"fade_in": 0.1, "hold": 0.3, "fade_out": 0.2}}]})");
    ASSERT_TRUE(graphics::StartDevelopmentView(u"fl"));
    frame(0.1);
    EXPECT_EQ(Effects().kind_counts[8], 1) << "the fade";
    EXPECT_EQ(Effects().kind_counts[effect_kind_logic], 2) << "the light and its auto light";
    // Six frames in all. The light's first update leaves it at level 0, so its clock runs about
    // one frame behind the summed steps and it is still in its fall here.
    for (int i = 0; i < 5; ++i) frame(0.1);
    EXPECT_EQ(log_utf8().find("view fl: table empty"), std::string::npos) << "the light is still fading out";
    EXPECT_EQ(Effects().kind_counts[8], 0) << "the fade ended";
    for (int i = 0; i < 3; ++i) frame(0.1);

    const std::string log = log_utf8();
    const std::size_t made = log.find("view fl: a screen fade and a light over a lit wall");
    EXPECT_NE(made, std::string::npos) << log;
    const std::size_t slot = log.find("view fl: the light reached no device slot", made);
    EXPECT_NE(slot, std::string::npos) << "no device here: " << log;
    EXPECT_NE(log.find("view fl: table empty", slot), std::string::npos) << log;
    EXPECT_TRUE(efEffect::LivingEffectLights().empty());
}

TEST_F(EffectsViewTest, BillboardsOfOnePictureAreCountedInTheirDraws) {
    open_device();
    platform::gpu::device_t& device = *shell::GetD3DDevice();
    // Layer 5, the sprites' own, is not listed: the view draws it for them.
    view_file("sp", R"({"items": [{"kind": "effects", "layers": [0], "seconds": 0.3,
        "sprites": {"texture": "ball_03", "count": 300}}]})");
    ASSERT_TRUE(graphics::StartDevelopmentView(u"sp"));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(device.begin_scene(), platform::gpu::ok);
        frame(0.1);
        EXPECT_EQ(device.end_scene(), platform::gpu::ok);
    }
    const std::string log = log_utf8();
    const std::size_t made = log.find("view sp: 300 billboards of ball_03");
    EXPECT_NE(made, std::string::npos) << log;
    const std::size_t drawn = log.find("view sp: 300 sprites in 2 draws", made);
    EXPECT_NE(drawn, std::string::npos) << log;
    // The search starts at the end of the matched line, so that line's own "sprites in" does not
    // count.
    EXPECT_EQ(log.find("sprites in", log.find('\n', drawn)), std::string::npos) << "said once";
    EXPECT_NE(log.find("view sp: table empty", drawn), std::string::npos) << log;
}

TEST_F(EffectsViewTest, TheLightTakesADeviceSlotAndLightsTheWall) {
    open_device();
    platform::gpu::device_t& device = *shell::GetD3DDevice();
    view_file("light", R"({"items": [{"kind": "effects", "layers": [],
        "light": {"position": [0, 1, -1], "colour": "FFFFFFFF", "radius": 6, "fade_in": 0.1, "hold": 0.3,
                  "fade_out": 0.1}}]})");
    ASSERT_TRUE(graphics::StartDevelopmentView(u"light"));
    // The grey of the screen's centre, where the wall lies nearest the light.
    const auto drawn_centre = [&device](double seconds) {
        CProcess* view = ProcessStack().back();
        view->Update(seconds);
        EXPECT_EQ(device.begin_scene(), platform::gpu::ok);
        // Cleared to opaque black, so a centre above 0 must come from something drawn.
        EXPECT_EQ(device.clear(0, nullptr, platform::gpu::clear::target | platform::gpu::clear::zbuffer, 0xFF000000u,
                               1.0f, 0),
                  platform::gpu::ok);
        view->Draw();
        EXPECT_EQ(device.end_scene(), platform::gpu::ok);
        std::shared_ptr<platform::gpu::surface_t> back;
        EXPECT_EQ(device.get_back_buffer(0, back), platform::gpu::ok);
        const platform::gpu::surface_desc_t desc = back->desc();
        platform::gpu::locked_rect_t l;
        EXPECT_EQ(back->lock_rect(l, nullptr, platform::gpu::lock::readonly), platform::gpu::ok);
        std::uint32_t p = 0;
        // Rows are stepped by the pitch, which can be larger than width times 4; a pixel takes 4
        // bytes.
        std::memcpy(&p, static_cast<const std::uint8_t*>(l.bits) + std::size_t(desc.height / 2) * l.pitch + desc.width / 2 * 4, 4);
        back->unlock_rect();
        // One channel is enough for the grey, as the light is white.
        return p & 0xFF;
    };
    const std::uint32_t dark = drawn_centre(0.1);  // its first update: level 0
    EXPECT_GT(dark, 0u) << "the ambient shows the wall";
    // This step of 0.1 s is the whole fade-in, which takes the level from 0 to full.
    const std::uint32_t lit = drawn_centre(0.1);
    EXPECT_GT(lit, dark + 40) << "the light at full level";
    bool on = false;
    EXPECT_EQ(device.get_light_enable(1, on), platform::gpu::ok);
    EXPECT_TRUE(on);
    // The hold and fall need 0.4 s from full level, and one more update ends the light; six frames
    // leave room for both.
    for (int i = 0; i < 6; ++i) drawn_centre(0.1);

    const std::string log = log_utf8();
    const std::size_t slot = log.find("view light: the light lit device slot 1");
    EXPECT_NE(slot, std::string::npos) << log;
    EXPECT_NE(log.find("view light: table empty", slot), std::string::npos) << log;
    EXPECT_EQ(device.get_light_enable(1, on), platform::gpu::ok);
    EXPECT_FALSE(on) << "switched off as the light went";
    // Ended here so that the view is gone before its device closes; TearDown would come too late
    // for that.
    graphics::EndDevelopmentView();
    close_device();
}

TEST_F(EffectsViewTest, BadFadesAndLightsAreLoggedAndSkipped) {
    struct case_t {
        const char* entry;
        const char* said;
    };
    const char* fade_rule = "\"fade\" has a \"colour\"";
    const char* light_rule = "\"light\" has a \"position\"";
    // Fields left out are not the reason for a refusal, since other tests start lights without a
    // position or colour. In the fourth fade row both numbers are valid fractions, but the attack
    // of 0.7 lies after the release of 0.6.
    const case_t cases[] = {
        {R"("fade": 1)", fade_rule},
        {R"("fade": {"colour": "red"})", fade_rule},
        {R"("fade": {"seconds": 0})", fade_rule},
        {R"("fade": {"attack": 0.7, "release": 0.6})", fade_rule},
        {R"("fade": {"release": 1.5})", fade_rule},
        {R"("light": [])", light_rule},
        {R"("light": {"position": [0, 1]})", light_rule},
        {R"("light": {"position": [0, 1, 1e9]})", light_rule},
        {R"("light": {"radius": -1})", light_rule},
        {R"("light": {"fade_out": 61})", light_rule},
    };
    std::string items;
    for (const case_t& c : cases) items += std::string(items.empty() ? "" : ", ") + R"({"kind": "effects", )" + c.entry + "}";
    view_file("badfl", R"({"items": [)" + items + "]}");
    ASSERT_TRUE(graphics::StartDevelopmentView(u"badfl"));
    EXPECT_EQ(graphics::DevelopmentViewItemCount(), 0u);
    const std::string log = log_utf8();
    // The position moves past each match, so five rows with one message need five separate
    // matches, in the order of the items.
    std::size_t at = 0;
    for (const case_t& c : cases) {
        at = log.find(c.said, at);
        EXPECT_NE(at, std::string::npos) << c.entry;
        // Without the break, ++at would wrap npos to 0 and the next row would search from the
        // start of the log again.
        if (at == std::string::npos) break;
        ++at;
    }
}

}  // namespace

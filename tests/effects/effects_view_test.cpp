#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effect_sound_fixture.h"
#include "effects/effects_view.h"
#include "effects/engine/effect.h"
#include "graphics/development_view.h"
#include "olib/process.h"

namespace {

// The effects view over a view file of the test's own, without a device:
// the view's process is stepped by hand with the sound device on the null
// output.
class EffectsViewTest : public EffectSoundTest {
protected:
    void SetUp() override {
        EffectSoundTest::SetUp();
        effects::RegisterEffectsViewKind();
    }
    void TearDown() override {
        graphics::EndDevelopmentView();
        EffectSoundTest::TearDown();
    }
    void view_file(const std::string& name, const std::string& json) {
        const std::string text = json;
        write("view/" + name + ".json", std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    // One frame of the view's process: update, then draw.
    static void frame(double seconds) {
        CProcess* view = ProcessStack().back();
        ASSERT_EQ(view->name, "View");
        view->Update(seconds);
        view->Draw();
    }
};

TEST_F(EffectsViewTest, CuesSoundOnceAndAgainAfterTheirDelayThenTheTableEmpties) {
    view_file("fx", R"({"items": [{"kind": "effects",
        "cues": [{"name": "ef064"}, {"name": "ef064"}, {"name": "ef064", "delay": 0.2, "percent": 50}],
        "layers": [0, 3, 5], "seconds": 0.5}]})");
    ASSERT_TRUE(graphics::StartDevelopmentView(u"fx"));
    ASSERT_EQ(graphics::DevelopmentViewItemCount(), 1u);
    frame(0.1);
    EXPECT_EQ(shell::GetDirectSound()->sounds.size(), 1u) << "asked twice in one frame: one sound";
    EXPECT_EQ(Effects().kind_counts[0] + Effects().kind_counts[3] + Effects().kind_counts[5], 3);
    for (int i = 0; i < 3; ++i) frame(0.1);
    ASSERT_EQ(shell::GetDirectSound()->sounds.size(), 2u) << "the delayed one after 0.2 s";
    EXPECT_EQ(shell::GetDirectSound()->sounds.back()->volume, -5000);
    EXPECT_EQ(log_utf8().find("view fx: cue ef064"), std::string::npos) << "not before the test effects end";
    for (int i = 0; i < 4; ++i) frame(0.1);

    const std::string log = log_utf8();
    EXPECT_NE(log.find("view fx: 3 cue(s), test effects in layers 0 3 5"), std::string::npos) << log;
    const std::size_t played = log.find("view fx: cue ef064 played 2 times");
    EXPECT_NE(played, std::string::npos) << log;
    EXPECT_NE(log.find("view fx: table empty", played), std::string::npos) << log;
    EXPECT_TRUE(Effects().entries.empty());
}

TEST_F(EffectsViewTest, BadEntriesAreLoggedAndSkipped) {
    struct case_t {
        const char* entry;
        const char* said;
    };
    const case_t cases[] = {
        {R"("layers": [16])", "layers are whole numbers from 0 to 15"},
        {R"("layers": [1.5])", "layers are whole numbers from 0 to 15"},
        {R"("layers": 2)", "\"layers\" is a list"},
        {R"("cues": {"name": "ef064"})", "\"cues\" is a list"},
        {R"("cues": [{"name": ""}])", "a cue needs a \"name\""},
        {R"("cues": [{"name": "ef064", "percent": 1001}])", "a cue needs a \"name\""},
        {R"("cues": [{"name": "ef064", "delay": -1}])", "a cue needs a \"name\""},
        {R"("seconds": 0)", "\"seconds\" lie from 0.1 to 60"},
    };
    std::string items;
    for (const case_t& c : cases) items += std::string(items.empty() ? "" : ", ") + R"({"kind": "effects", )" + c.entry + "}";
    view_file("bad", R"({"items": [)" + items + "]}");
    ASSERT_TRUE(graphics::StartDevelopmentView(u"bad"));
    EXPECT_EQ(graphics::DevelopmentViewItemCount(), 0u);
    const std::string log = log_utf8();
    for (const case_t& c : cases) EXPECT_NE(log.find(c.said), std::string::npos) << c.entry;
}

}  // namespace

// The staff roll: its file read into timed items, the roll's clock, the
// picture it draws, and its process from the script's call to the capture.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "adv/adv_start.h"
#include "adv/scene_fixture.h"
#include "adv/staff_roll.h"
#include "app/registry_settings.h"
#include "common/program_folder.h"
#include "common/service_fakes.h"
#include "graphics/d3d_font.h"
#include "olib/log_stream.h"
#include "script/script_fixture.h"
#include "script/script_host.h"

namespace {

namespace kind = adv::staff_kind;
using bytes_t = std::vector<std::uint8_t>;

// One 265-byte record; the text fills the field from its start (a text of
// 256 bytes leaves no terminator).
void put(bytes_t& out, std::int32_t k, std::int32_t value, char align = 0, const std::string& text = {}) {
    const std::size_t at = out.size();
    out.resize(at + adv::staff_record_size, 0);
    std::memcpy(&out[at], &k, 4);
    std::memcpy(&out[at + 4], &value, 4);
    out[at + 8] = std::uint8_t(align);
    std::memcpy(&out[at + 9], text.data(), std::min(text.size(), adv::staff_text_field));
}

class StaffRollTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        root_ = home_ / "data";
        std::filesystem::create_directories(root_ / "data");
        std::filesystem::create_directories(root_ / "bmp");
        UseProgramFolder(root_);
        orvik::LOG::set_thread_log_switch(1);
        shell_ = &test_services::install_fake<test_services::fake_shell_t>(ShellService);
        shell_->key_down = [this](std::uint8_t vk) { return held_.count(vk) != 0; };
        adv::StaffRollState().rolls.clear();
    }
    void TearDown() override {
        end_process();
        DestroyScriptHost();
        RestoreProgramFolder();
        SceneTest::TearDown();
    }

    static void end_process() {
        adv::staff_roll_state_t& s = adv::StaffRollState();
        if (s.process) delete s.process;
        s.process = nullptr;
        s.rolls.clear();
    }
    void write_roll(const std::string& name, const bytes_t& bytes) {
        std::ofstream(root_ / "data" / (name + ".dat"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A picture below the picture folder, one colour.
    void write_bmp(const std::string& name, std::uint32_t w, std::uint32_t h, std::uint32_t colour) {
        (void)write_picture("bmp/" + name + ".png", w, h, [colour](std::uint32_t, std::uint32_t) { return colour; });
    }
    // A roll made at music clock `clock` from the records.
    static std::unique_ptr<adv::CStaffRoll> roll_of(const bytes_t& bytes, std::uint32_t clock = 0,
                                                    bool* loaded = nullptr) {
        auto roll = std::make_unique<adv::CStaffRoll>(clock);
        const bool ok = roll->LoadRecords(bytes);
        if (loaded) *loaded = ok;
        return roll;
    }
    // The process drawing one roll whose roll time is `at` (the music
    // clock reads 0 here: no music window).
    std::vector<std::uint32_t> draw(std::unique_ptr<adv::CStaffRoll> roll, double at, bool dark,
                                    std::uint32_t& width) {
        end_process();
        adv::staff_roll_state_t& s = adv::StaffRollState();
        s.process = new adv::CStaffProcess();
        s.dark = dark;
        roll->music_start = 0;
        roll->extra_time = at;
        s.rolls.push_back(std::move(roll));
        (void)s.process->Draw();
        return back_buffer(width);
    }
    std::string lua(const std::string& expression) {
        if (!GetScriptHost()) {
            adv::InstallAdvServices();
            EXPECT_TRUE(CreateScriptHost());
        }
        return script_test::expression_text(GetScriptHost()->state, expression);
    }
    bool logged(const std::string& line) const { return log_utf8().find(line) != std::string::npos; }

    std::filesystem::path root_;
    test_services::fake_shell_t* shell_ = nullptr;
    std::set<std::uint8_t> held_;
};

// A strip of one text line and a gap, scrolling over `duration` ms.
bytes_t one_line(std::int32_t duration, std::int32_t start = 0) {
    bytes_t b;
    put(b, kind::start, start);
    put(b, kind::duration, duration);
    put(b, kind::text_first, 0, 'C', "LINE");
    put(b, kind::final_gap, 100);
    return b;
}

TEST_F(StaffRollTest, FileSizesAreWholeRecordsAndTheTraceKeepsToFlag26) {
    bytes_t three = one_line(1000);
    three.resize(3 * adv::staff_record_size);  // the final gap cut off: three records
    struct row_t {
        std::size_t size;
        bool accepted;
    };
    for (const row_t row : {row_t {3 * 265, true}, row_t {266, false}, row_t {264, false}}) {
        SCOPED_TRACE(row.size);
        bytes_t bytes = three;
        bytes.resize(row.size);
        bool loaded = false;
        (void)roll_of(bytes, 0, &loaded);
        EXPECT_EQ(loaded, row.accepted);
        EXPECT_EQ(logged("SSRData load error(size:" + std::to_string(row.size) + " 265)"), !row.accepted);
    }
    // The script's call: false, with the line only while flag 26 is set.
    write_roll("odd", bytes_t(266, 0));
    EXPECT_EQ(lua("_BeginStaffroll('odd', false)"), "false");
    EXPECT_TRUE(logged("staffroll begin error(new CStaffRoll)"));
    orvik::LOG::set_thread_log_switch(0);
    write_roll("odd2", bytes_t(267, 0));
    EXPECT_EQ(lua("_BeginStaffroll('odd2', true)"), "false");
    orvik::LOG::set_thread_log_switch(1);
    EXPECT_FALSE(logged("SSRData load error(size:267"));
}

TEST_F(StaffRollTest, NoLengthOrNoDurationIsALoadErrorNotADivision) {
    bytes_t no_length;  // neither lines nor gaps
    put(no_length, kind::duration, 1000);
    put(no_length, kind::final_gap, 0);
    bytes_t past;  // the start lies further back than the duration
    put(past, kind::start, 100);
    put(past, kind::duration, 500);
    put(past, kind::text_first, 0, 'C', "X");
    put(past, kind::final_gap, 10);
    bytes_t untimed;  // a line before any duration
    put(untimed, kind::text_first, 0, 'C', "X");
    put(untimed, kind::duration, 1000);
    put(untimed, kind::final_gap, 10);
    const struct {
        const char* what;
        bytes_t bytes;
        std::uint32_t clock;
    } rows[] = {{"no length", no_length, 0}, {"zero duration", one_line(0), 0}, {"negative duration", one_line(-5), 0},
                {"ended already", past, 700}, {"line before the duration", untimed, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        bool loaded = true;
        (void)roll_of(row.bytes, row.clock, &loaded);
        EXPECT_FALSE(loaded);
    }
}

TEST_F(StaffRollTest, AStartAlreadyPastEndsTheStripAtTheSameMusicTime) {
    // Made at music 3000 for a strip from music 1000 over 5000 ms: it still
    // ends at music 6000.
    bool loaded = false;
    auto roll = roll_of(one_line(5000, 1000), 3000, &loaded);
    ASSERT_TRUE(loaded);
    EXPECT_DOUBLE_EQ(roll->end_time, 3000.0);
    bool finished = true;
    (void)roll->Advance(5999, finished);
    EXPECT_FALSE(finished);
    EXPECT_DOUBLE_EQ(roll->Advance(6000, finished), 3000.0);
    EXPECT_TRUE(finished);
    // A start still ahead waits for it: the line starts at music 4000.
    auto later = roll_of(one_line(5000, 4000), 3000);
    ASSERT_EQ(later->pending_texts.size(), 1u);
    EXPECT_DOUBLE_EQ(later->pending_texts.front().start, 1000.0);
    EXPECT_DOUBLE_EQ(later->end_time, 6000.0);
}

TEST_F(StaffRollTest, FieldsAlignmentAndPicturesAreReadSafely) {
    write_bmp("crest", 20, 10, 0xFF2040A0u);
    // A picture the escaping name below would reach if it were let out of
    // the picture folder.
    (void)write_picture("data/escape.png", 4, 4, [](std::uint32_t, std::uint32_t) { return 0xFFFFFFFFu; });
    bytes_t b;
    put(b, kind::duration, 1000);
    put(b, kind::fixed_left, 300, 0, "crest");   // the first of the name: ended below
    put(b, kind::fixed_right, 200, 0, "crest");  // never ended: ends with the strip
    put(b, kind::text_first + 1, 0, '?', "WIDE");     // no such alignment: centred
    put(b, kind::text_first + 1, 0, 'C', std::string(256, 'A'));  // no terminator in the field
    put(b, kind::picture_centre, 0, 0, "..\\data\\escape");  // would leave the picture folder
    put(b, kind::picture_left, 0, 0, "missing");
    put(b, kind::gap, 50);
    put(b, kind::fixed_end, 700, 0, "crest");
    put(b, 77, 0);
    put(b, kind::final_gap, 50);
    bool loaded = false;
    auto roll = roll_of(b, 0, &loaded);
    ASSERT_TRUE(loaded);

    ASSERT_EQ(roll->pending_pictures.size(), 2u);
    const adv::StaffPictureItem& ended = roll->pending_pictures.front();
    const adv::StaffPictureItem& unended = roll->pending_pictures.back();
    EXPECT_DOUBLE_EQ(unended.end, roll->end_time);
    EXPECT_DOUBLE_EQ(unended.fade_out, 0.0);
    EXPECT_EQ(ended.x, GameViewportRect.left);
    EXPECT_EQ(unended.x, GameViewportRect.right - 20);
    EXPECT_DOUBLE_EQ(ended.fade_out, 700.0);
    EXPECT_LT(ended.end, roll->end_time);
    EXPECT_TRUE(logged("staffroll visual load error(..\\data\\escape)"));
    EXPECT_TRUE(logged("staffroll visual load error(missing)"));
    EXPECT_TRUE(logged("EndingData Error!"));

    ASSERT_EQ(roll->pending_texts.size(), 2u);
    const adv::StaffTextItem& odd = roll->pending_texts.front();
    EXPECT_TRUE(logged("font pos err(?)"));
    if (graphics::D3DFont* font = roll->fonts[1]) {
        const std::int32_t width = font->MeasureText(u"WIDE").cx;
        EXPECT_EQ(odd.x, (GameViewportRect.right - GameViewportRect.left - width) / 2 + GameViewportRect.left);
    }
    EXPECT_EQ(roll->pending_texts.back().text, std::string(256, 'A'));
}

TEST_F(StaffRollTest, LightAndDarkLooksDrawTheirBackgroundAndInk) {
    // The line comes to rest at y = 720 - K, about 300, where the strip ends.
    bytes_t b;
    put(b, kind::duration, 1000);
    put(b, kind::text_first, 0, 'C', "MMMM");
    put(b, kind::final_gap, 360);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        auto roll = roll_of(b);
        ASSERT_NE(roll->fonts[0], nullptr);
        std::uint32_t w = 0;
        const auto px = draw(std::move(roll), 1000, dark, w);
        const std::uint32_t ground = dark ? 0xFF000000u : 0xFFFFFFFFu, ink = dark ? 0xFFFFFFFFu : 0xFF000000u;
        EXPECT_EQ(px[10 * w + 10], ground);
        std::size_t inked = 0, grey = 0;
        for (std::uint32_t c : px) {
            inked += c == ink;
            grey += c == 0xFF808080u;
        }
        EXPECT_GT(inked, 50u);
        EXPECT_GT(grey, 0u);  // the shadow shows at the glyphs' edge
    }
}

TEST_F(StaffRollTest, AFadeInOf1000IsOpaqueOneSecondAfterTheStart) {
    write_bmp("seal", 32, 32, 0xFFC02020u);
    bytes_t b;
    put(b, kind::duration, 4000);
    put(b, kind::fixed_left, 1000, 0, "seal");
    put(b, kind::gap, 100);
    put(b, kind::final_gap, 0);
    std::uint32_t w = 0;
    EXPECT_EQ(draw(roll_of(b), 1000, false, w)[10 * w + 10], 0xFFC02020u);
    const std::uint32_t half = draw(roll_of(b), 500, false, w)[10 * w + 10];
    EXPECT_NEAR(double((half >> 8) & 0xFF), 0xFF * 0.5 + 0x20 * 0.5, 3.0);  // green: half white, half seal
}

TEST_F(StaffRollTest, TheFirstRollCannotBeSkippedAndLaterOnesCan) {
    write_roll("short", one_line(1000));
    held_ = {platform::input::vk::control, platform::input::vk::escape};
    ASSERT_TRUE(adv::StartStaffRoll("short", false));
    adv::staff_roll_state_t& s = adv::StaffRollState();
    std::uint32_t stored = 0;
    ASSERT_TRUE(RegReadValue(u"main", adv::staff_skip_key, stored));
    EXPECT_EQ(stored, 1u);
    (void)s.process->Update(0.5);
    (void)s.process->Draw();
    EXPECT_DOUBLE_EQ(s.rolls.front()->extra_time, 0.5);  // the music clock's milliseconds, not the frame's
    EXPECT_EQ(s.exit_timer, adv::staff_never);

    // The second roll ends the first: one process on the stack.
    ASSERT_TRUE(adv::StartStaffRoll("short", true));
    EXPECT_EQ(std::count_if(ProcessStack().begin(), ProcessStack().end(),
                            [](CProcess* p) { return p->IsNamed(adv::staff_process_name); }),
              1);
    held_ = {platform::input::vk::control};
    (void)s.process->Update(0.25);
    EXPECT_DOUBLE_EQ(s.rolls.front()->extra_time, 2500.0);  // Ctrl: 10 s of roll per second
    EXPECT_EQ(s.exit_timer, adv::staff_never);
    held_ = {platform::input::vk::control, platform::input::vk::escape};
    (void)s.process->Update(0.2);
    EXPECT_DOUBLE_EQ(s.exit_timer, 2.0);  // Escape started the fade, run ten times faster
    ASSERT_NE(s.process, nullptr);
    (void)s.process->Update(0.2);
    // The fade is over: the screen becomes the scene's background and the
    // process ends.
    EXPECT_EQ(s.process, nullptr);
    EXPECT_TRUE(s.rolls.empty());
    EXPECT_NE(adv::FindLayer(u"BG"), nullptr);
}

TEST_F(StaffRollTest, AnEmptyRollFadesForFourSecondsAndEnds) {
    EXPECT_FALSE(adv::StartStaffRoll("nothing", false));
    adv::staff_roll_state_t& s = adv::StaffRollState();
    ASSERT_NE(s.process, nullptr);
    (void)s.process->Draw();  // no roll: finished
    for (int i = 0; i < 3; ++i) (void)s.process->Update(1.0);
    ASSERT_NE(s.process, nullptr);
    EXPECT_DOUBLE_EQ(s.exit_timer, 3.0);  // started at the first update after the draw
    (void)s.process->Update(1.0);
    EXPECT_EQ(s.process, nullptr);
}

}  // namespace

// The camp process: its start over a script process, the script's updates
// under the advance lock, its end when no screen state lives, the start ids
// without a screen, the release from inside its own frame, the registry and
// its counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <functional>
#include <vector>

#include "adv/script_process.h"
#include "camp/camp_states.h"
#include "camp/camp_system.h"
#include "common/service_fakes.h"
#include "olib/camp_entry.h"
#include "olib/log_capture.h"
#include "olib/menu_services.h"
#include "olib/pre_shared.h"
#include "olib/process.h"
#include "olib/scene_fixture.h"
#include "olib/unbuilt.h"
#include "platform/text.h"
#include "script/script_fixture.h"
#include "script/script_vars.h"
#include "ui/screens/choice_state.h"
#include "ui/widget/font_text.h"

namespace {

namespace Camp = orvik::Camp;

// The scenario's script process, as far as the camp sees it: it counts its
// updates and the advance lock each one saw, and may run a callback, as a
// script called from a camp screen would.
class script_process_t final : public CProcess {
public:
    script_process_t() : CProcess("Script") {}
    std::int32_t Update(double) override {
        locks.push_back(adv::ScriptRuntime().advance_lock);
        tops.push_back(CProcess::Top());
        if (on_update) on_update();
        return 1;
    }
    std::vector<std::int32_t> locks;
    std::vector<CProcess*> tops;
    std::function<void()> on_update;
};

class CampSystemTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::unbuilt::forget_reports();
        Camp::install_camp_services();
        auto& sound = test_services::install_fake<test_services::fake_sound_t>(SoundService);
        sound.play = [this](std::u16string_view name) { played.emplace_back(name); };
        SetScriptVar("Result", 7);
        adv::ScriptRuntime().advance_lock = 0;
    }
    void TearDown() override {
        while (Camp::camp_process()) orvik::process::common::release_body(Camp::camp_process());
        script.reset();
        EXPECT_TRUE(ProcessStack().empty());
        EraseScriptVar("Result");
        scene_test_t::TearDown();
    }

    static bool show(std::int32_t start) {
        return Camp::start_camp(std::make_shared<Camp::start_record_t>(start, 0), start);
    }
    // One frame of the camp body as the frame tick runs it: update, draw.
    static void frame() {
        ++FrameTick.update_counter;
        ++FrameTick.draw_counter;
        if (CProcess* camp = Camp::camp_process()) camp->Update(1.0 / 60.0);
        if (CProcess* camp = Camp::camp_process()) camp->Draw();
    }
    // Frames until the current screen shows its menu, then its back row
    // (the last row); false when no menu came up.
    static bool leave_menu() {
        for (int i = 0; i < 10 && Camp::camp_process(); ++i) {
            const auto state = std::dynamic_pointer_cast<orvik::UI::choice_state_t>(
                Camp::current_system()->state_machine().current_state());
            if (const auto menu = state ? state->current_menu() : nullptr) {
                menu->items().back()->decide_callback(-1);
                return true;
            }
            frame();
        }
        return false;
    }
    std::string log() const { return platform::text::utf16_to_utf8(capture.debug_text()); }
    static int count(const std::string& text, const std::string& part) {
        int n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }

    std::unique_ptr<script_process_t> script = std::make_unique<script_process_t>();
    std::vector<std::u16string> played;
    olib_test::log_capture_t capture;
};

TEST_F(CampSystemTest, TheCampRunsAboveTheScriptWhichUpdatesUnderTheLockAndEndsWhenItsScreensAreGone) {
    ASSERT_TRUE(show(200));
    ASSERT_EQ(ProcessStack().size(), 2u);
    EXPECT_EQ(ProcessStack()[0], script.get());
    EXPECT_TRUE(CProcess::IsTopNamed("Camp"));
    EXPECT_EQ(GetScriptVar("Result"), 0) << "the root camp state sets it";

    Camp::system_t* const camp = Camp::current_system();
    ASSERT_NE(camp, nullptr);
    EXPECT_EQ(camp->shared_this().get(), camp);
    EXPECT_TRUE(camp->alive());
    EXPECT_FALSE(camp->bridge().is_battle());
    ASSERT_EQ(camp->pause_tokens().size(), 1u);
    EXPECT_FALSE(*camp->pause_tokens()[0]);
    EXPECT_EQ(orvik::widget::icon_strip_image_id(), 250);

    // The first step: the script is updated on top with the lock raised,
    // and the camp is on top again afterwards with the lock lowered.
    Camp::camp_process()->Update(1.0 / 60.0);
    ASSERT_EQ(script->locks.size(), 1u);
    EXPECT_GT(script->locks[0], 0);
    EXPECT_EQ(script->tops[0], script.get());
    EXPECT_TRUE(CProcess::IsTopNamed("Camp"));
    EXPECT_EQ(adv::ScriptRuntime().advance_lock, 0);

    // Leaving the camp menu: the root closes the camp, which ends at a draw.
    ASSERT_TRUE(leave_menu());
    for (int i = 0; i < 10 && Camp::camp_process(); ++i) frame();
    EXPECT_EQ(Camp::camp_process(), nullptr);
    EXPECT_EQ(ProcessStack().size(), 1u);
    EXPECT_EQ(Camp::current_system(), nullptr);
    EXPECT_EQ(GetScriptVar("Result"), 0);
    for (std::int32_t lock : script->locks) EXPECT_GT(lock, 0);
}

TEST_F(CampSystemTest, AbortAnswersTrueThenFalse) {
    ASSERT_TRUE(show(200));
    const std::weak_ptr<Camp::system_t> alive = Camp::current_system()->shared_this();
    EXPECT_TRUE(Camp::abort_camp());
    EXPECT_TRUE(alive.expired());
    EXPECT_FALSE(Camp::abort_camp());
    EXPECT_EQ(ProcessStack().size(), 1u);
}

TEST_F(CampSystemTest, AStartWithoutAScreenIsRefusedAndTheCampEndsAtItsFirstDraw) {
    for (const std::int32_t start : {202, 205}) {
        played.clear();
        ASSERT_TRUE(show(start)) << start;
        EXPECT_EQ(played, std::vector<std::u16string>{u"se003"});
        EXPECT_EQ(count(log(), "battle\\btCmpState(4374): error: You tried to start in a state that is not "
                               "available. #" + std::to_string(start) + "\r\n"),
                  1)
            << log();
        ASSERT_NE(Camp::camp_process(), nullptr);
        EXPECT_FALSE(Camp::current_system()->state_machine().has_pending());
        Camp::camp_process()->Draw();
        EXPECT_EQ(Camp::camp_process(), nullptr) << start;
    }
    EXPECT_EQ(GetScriptVar("Result"), 7) << "no root state was made";
}

TEST_F(CampSystemTest, ANewCampReleasesTheOldOneWithOneWarning) {
    ASSERT_TRUE(show(200));
    const std::weak_ptr<Camp::system_t> old = Camp::current_system()->shared_this();
    ASSERT_TRUE(show(204));
    EXPECT_TRUE(old.expired());
    EXPECT_EQ(count(log(), "battle\\btCamp(232): warning: I had an abortion in an old camp. Because you "
                           "started a new camp."),
              1);
    EXPECT_NE(Camp::current_system(), nullptr);
    EXPECT_EQ(ProcessStack().size(), 2u);
}

// Camp code in the camp's step: "CMP_Save" runs there.
class camp_step_t final : public orvik::advancer::node_t {
public:
    camp_step_t(const std::shared_ptr<camp_step_t>& self, std::function<void()> call)
        : orvik::UpdateV2::node_t(self), orvik::advancer::node_t(self), call_(std::move(call)) {
        orvik::UpdateV2::attach_to_advancer(*this);
    }
    void advance(const orvik::inputter::state_t&) override {
        if (auto call = std::exchange(call_, nullptr)) call();
    }

private:
    std::function<void()> call_;
};

// A script called from the camp's own code may end the camp: it goes once
// the frame has returned, not under that code.
TEST_F(CampSystemTest, AnAbortFromTheCampsOwnCodeEndsTheCampAfterTheFrame) {
    ASSERT_TRUE(show(200));
    std::vector<bool> answers;
    const auto step = orvik::pre_shared::make_shared<camp_step_t>([&] {
        answers.push_back(Camp::abort_camp());
        answers.push_back(Camp::abort_camp());
        answers.push_back(Camp::camp_process() == nullptr);
    });
    Camp::camp_process()->Update(1.0 / 60.0);
    EXPECT_EQ(answers, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(ProcessStack().size(), 1u) << "the body has gone after its frame";
    EXPECT_EQ(Camp::current_system(), nullptr);
}

TEST_F(CampSystemTest, ANewCampFromTheCampsOwnCodeReplacesItAfterTheFrame) {
    ASSERT_TRUE(show(200));
    bool answer = false;
    const auto step = orvik::pre_shared::make_shared<camp_step_t>([&] { answer = show(204); });
    CProcess* const old = Camp::camp_process();
    old->Update(1.0 / 60.0);
    EXPECT_TRUE(answer);
    ASSERT_NE(Camp::camp_process(), nullptr);
    EXPECT_NE(Camp::camp_process(), old);
    EXPECT_EQ(ProcessStack().size(), 2u) << "the old body has gone, the new one runs";
}

// The story beneath (the game-state reset, a label) may end the camp while
// the camp updates it: the camp goes after that frame.
TEST_F(CampSystemTest, AnAbortFromTheScriptUnderTheCampEndsTheCampAfterTheFrame) {
    ASSERT_TRUE(show(200));
    bool answer = false;
    script->on_update = [&] {
        script->on_update = nullptr;
        answer = Camp::abort_camp();
    };
    Camp::camp_process()->Update(1.0 / 60.0);
    EXPECT_TRUE(answer);
    EXPECT_EQ(Camp::camp_process(), nullptr);
    EXPECT_EQ(ProcessStack().size(), 1u);
    EXPECT_FALSE(Camp::abort_camp());
    EXPECT_EQ(adv::ScriptRuntime().advance_lock, 0);
}

TEST_F(CampSystemTest, WithoutAScriptProcessTheCampRunsWithoutAnAdvancer) {
    script.reset();
    ASSERT_TRUE(show(200));
    EXPECT_EQ(ProcessStack().size(), 1u);
    frame();
    EXPECT_EQ(adv::ScriptRuntime().advance_lock, 0);
}

TEST_F(CampSystemTest, TheSystemMenuWorksWithTheScriptOnTop) {
    ASSERT_TRUE(show(200));
    CProcess* const camp = Camp::camp_process();
    NotifyMessageHooks(true, false);
    EXPECT_EQ(CProcess::Top(), script.get());
    NotifyMessageHooks(false, false);
    EXPECT_EQ(CProcess::Top(), camp);
    ASSERT_TRUE(Camp::abort_camp());
    EXPECT_EQ(MessageHookCount(), 0u) << "the hook goes with the camp";
}

// An exception out of a camp screen ends the camp, not the program.
TEST_F(CampSystemTest, AnExceptionInTheCampsFrameIsLoggedAndEndsTheCamp) {
    ASSERT_TRUE(show(200));
    script->on_update = [] { throw std::runtime_error("a camp screen failed"); };
    Camp::camp_process()->Update(1.0 / 60.0);
    EXPECT_EQ(Camp::camp_process(), nullptr);
    EXPECT_EQ(ProcessStack().size(), 1u);
    EXPECT_NE(log().find("a camp screen failed"), std::string::npos) << log();
    EXPECT_EQ(adv::ScriptRuntime().advance_lock, 0) << "the lock is lowered on the way out";
}

// Each root with a menu opens, sets "Result" to 0 and closes when its menu
// is left. (The difficulty root, which leaves "Result" alone, is tried with
// its screens.)
TEST_F(CampSystemTest, EachStartOpensItsRootAndClosesAgain) {
    for (const std::int32_t start : {200, 201, 203}) {
        SetScriptVar("Result", 7);
        played.clear();
        ASSERT_TRUE(show(start));
        EXPECT_EQ(GetScriptVar("Result"), 0) << start;
        EXPECT_TRUE(Camp::current_system()->state_machine().has_pending()) << start;
        EXPECT_TRUE(leave_menu()) << start;
        for (int i = 0; i < 10 && Camp::camp_process(); ++i) frame();
        EXPECT_EQ(Camp::camp_process(), nullptr) << start;
        EXPECT_EQ(std::count(played.begin(), played.end(), u"se003"), 0) << "only unknown starts refuse";
        EXPECT_EQ(GetScriptVar("Result"), 0) << start;
    }
}

// A camp something still holds stays registered; the newest is current,
// also when the stamps wrapped between the two.
TEST_F(CampSystemTest, TheNewestLiveCampIsCurrentAcrossTheStampsWrapAround) {
    Camp::camp_stamp_counter() = 0xFFFFFFFEu;
    ASSERT_TRUE(show(200));
    const std::shared_ptr<Camp::system_t> old = Camp::current_system()->shared_this();
    ASSERT_TRUE(show(204));
    Camp::system_t* const newer = Camp::current_system();
    ASSERT_NE(newer, nullptr);
    EXPECT_NE(newer, old.get());
    EXPECT_EQ(Camp::system_registry::global().size(), 2u) << "the old camp lives on";
    EXPECT_EQ(Camp::camp_stamp_counter().load(), 1u) << "0 is skipped";
    ASSERT_TRUE(Camp::abort_camp());
    EXPECT_EQ(Camp::current_system(), old.get()) << "the one left";
}

TEST(CampCounterTest, CountersSkipZero) {
    struct case_t {
        std::uint32_t before;
        std::uint32_t next;
    };
    for (const case_t c : {case_t{0, 1}, case_t{41, 42}, case_t{0x7FFFFFFFu, 0x80000000u}, case_t{0xFFFFFFFFu, 1}}) {
        std::atomic<std::uint32_t> counter{c.before};
        EXPECT_EQ(Camp::next_nonzero(counter), c.next) << c.before;
        EXPECT_EQ(counter.load(), c.next);
    }
}

// The scripts' own calls: "CMP_Save" runs inside the camp's code, and an
// abort from it ends the camp once that code has returned.
class CampScriptTest : public script_test::ScriptTest {
protected:
    void SetUp() override {
        olib_test::reset_shell_values();
        ScriptTest::SetUp();
        Camp::install_camp_services();
        make_host();
    }
    void TearDown() override {
        while (Camp::camp_process()) orvik::process::common::release_body(Camp::camp_process());
        EXPECT_TRUE(ProcessStack().empty());
        ScriptTest::TearDown();
        olib_test::reset_shell_values();
    }
};

TEST_F(CampScriptTest, ASaveThatAbortsTheCampEndsItAfterTheCampsCode) {
    ASSERT_EQ(run("shown = _CMP_Show(200, 0)"), "");
    EXPECT_EQ(text("shown"), "true");
    ASSERT_NE(Camp::camp_process(), nullptr);
    ASSERT_EQ(run("function CMP_Save(start, reason) saved = start * 1000 + reason; first = CMP_Abort(); "
                  "second = CMP_Abort() end"),
              "");
    const auto step = orvik::pre_shared::make_shared<camp_step_t>(
        [] { Camp::current_system()->bridge().call_script(5); });
    Camp::camp_process()->Update(1.0 / 60.0);
    EXPECT_EQ(number("saved"), 200005);
    EXPECT_EQ(text("first"), "true");
    EXPECT_EQ(text("second"), "false");
    EXPECT_EQ(Camp::camp_process(), nullptr);
    EXPECT_TRUE(ProcessStack().empty());
    ASSERT_EQ(run("third = CMP_Abort()"), "");
    EXPECT_EQ(text("third"), "false");
}

}  // namespace

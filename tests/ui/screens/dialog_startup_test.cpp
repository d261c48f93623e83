// Start-up test of the question dialog and the money panel: the program runs
// headless over the sample game's data with a view whose item owns what a
// game mode would own (a scene core, a test bridge and a screen machine).
// The first screen asks a yes/no question, the Y key answers it through the
// real input path, and a money viewer stands in the top right corner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "adv/message_font.h"
#include "app/ds_sound.h"
#include "app/sound_front.h"
#include "app/startup.h"
#include "data/money_and_difficulty.h"
#include "graphics/development_view.h"
#include "menus/menus_startup_fixture.h"
#include "olib/pre_shared.h"
#include "olib/process.h"
#include "olib/program_globals.h"
#include "olib/scene_core.h"
#include "olib/update_v2.h"
#include "platform/text.h"
#include "ui/money_difficulty_lookup.h"
#include "ui/observables.h"
#include "ui/screens/choice_state.h"
#include "ui/screens/corner_viewers.h"
#include "ui/screens/yes_no_state.h"
#include "ui/test_bridge.h"

namespace {

using namespace orvik;
using namespace orvik::UI;
namespace wm = orvik::widget::Menu;

// The answer the opener chose for yes.
constexpr RESPONSE_ID response_leave = static_cast<RESPONSE_ID>(0x31);
// The party's money when the camp opens: the sample game's money cap is 1.
constexpr std::int32_t party_money = 1;
// The money after a purchase, set by the camp before the money shot.
constexpr std::int32_t money = 1234;
// The difficulty the party plays at, read back through the installed lookup.
constexpr std::int32_t party_difficulty = -1;

// The view's frames (60 a second): the money changes, the opener asks on
// its own after the money shot; Y answers after the question's shot.
constexpr std::int32_t frames = 60;
constexpr std::int32_t money_update = 5;
constexpr std::int32_t ask_update = 16;
constexpr std::int32_t money_shot_frame = 10, question_shot_frame = 28;
constexpr std::int32_t answer_frame = 36;

// Lettering in the shots: white has all channels at least this; the label
// green its green channel, with red at most most_label_red.
constexpr std::uint32_t least_white = 0xE0, most_label_red = 0x90;

// What the view's item saw, read by the test after the run.
struct record_t {
    bool made = false;
    bool asked = false;
    std::vector<RESPONSE_ID> responses;  // handed to classify_response
    std::int32_t accepted = 0, cancelled = 0;
    std::int32_t answer_device = -2;
    bool keys_attached = false;  // the question's key node, while it was up
    std::u16string first_money_text, money_text;
    std::int32_t difficulty = -100;
    widget::rect_t money_box{};
    // "se001", "se002" or "other", before and after the answer's key.
    std::vector<std::string> played_asking, played_answering;
};

// The camp's first screen: one row; a yes answer is its accept.
class camp_menu_state_t final : public choice_state_t {
public:
    camp_menu_state_t(const std::shared_ptr<camp_menu_state_t>& self, std::weak_ptr<bridge_i> bridge,
                      const Any::any_t& param, std::shared_ptr<record_t> record)
        : choice_state_t(self, std::move(bridge), param, 0), record_(std::move(record)) {}

    std::int32_t classify_response(RESPONSE_ID response, const Any::any_t&) override {
        record_->responses.push_back(response);
        return response == response_leave ? decision_accept : decision_cancel;
    }
    void on_accept(const Any::any_t& param) override {
        ++record_->accepted;
        record_->answer_device = param_device(param);
        choice_state_t::on_accept(param);
    }
    void on_cancel(const Any::any_t& param) override {
        ++record_->cancelled;
        choice_state_t::on_cancel(param);
    }

protected:
    void fill_choices(items_t& items, const Any::any_t&, std::int32_t&) override {
        items.push_back(wm::make_choice_item(text_holder_t(shared_string_t("Rest")), 0, nullptr));
    }

private:
    std::shared_ptr<record_t> record_;
};

class scene_t final : public core::core_t {
public:
    explicit scene_t(const std::shared_ptr<scene_t>& owner) : core_t(owner, 0) {}
};

// What the camp would own: a scene core, its bridge and screen machine with
// the yes/no dialog on event_yes_no and the close state on event_leave, and
// the money viewer. Each frame steps the scene and notes the sounds the step
// started.
class camp_item_t final : public graphics::view_item_t {
public:
    explicit camp_item_t(std::shared_ptr<record_t> record) : record_(std::move(record)) {
        core_ = pre_shared::make_shared<scene_t>();
        core_->activate();
        bridge_ = pre_shared::make_shared<ui_test::test_bridge_t>();
        machine_ = pre_shared::make_shared<screen_machine_t>(std::weak_ptr<bridge_i>(bridge_));
        bridge_->attach(*core_, machine_, "Camp");
        (void)UpdateV2::attach_to_advancer(*machine_);
        const std::weak_ptr<bridge_i> weak = bridge_;
        machine_->register_transition<void, yes_no_state_t>(event_yes_no, [weak](const Any::any_t& p) {
            return pre_shared::make_shared<yes_no_state_t>(weak, p);
        });
        machine_->register_transition<void, close_state_t>(event_leave, [weak](const Any::any_t& p) {
            return pre_shared::make_shared<close_state_t>(weak, p);
        });
        machine_->initialize<camp_menu_state_t>([weak, r = record_](const Any::any_t& p) {
            return pre_shared::make_shared<camp_menu_state_t>(weak, p, r);
        });
        // The party's money and difficulty when the camp opens: set here,
        // after the story's start has reset the units. The money observable
        // starts from the party's money; the panel asks for it first.
        EXPECT_EQ(Data::set_money(party_money), party_money);
        Data::set_difficulty(party_difficulty);
        money_viewer_ = pre_shared::make_shared<money_viewer_t>();
        if (const auto number = money_viewer_->number(); number && number->text())
            record_->first_money_text = *number->text();
        record_->difficulty = current_difficulty();
        decide_ = LoadSoundBuffer(sound::kind_sound_effect, u"se001", 0);
        cancel_ = LoadSoundBuffer(sound::kind_sound_effect, u"se002", 0);
        note_sounds(nullptr);  // whatever already plays is not the screens'
        record_->made = true;
    }
    ~camp_item_t() override {
        // Panels go before their bridge.
        money_viewer_.reset();
        machine_->shutdown(true);
        machine_.reset();
        bridge_.reset();
        core_.reset();
    }

    void update(double seconds) override {
        if (++updates_ == money_update) bridge_->observables()->set_value(observables_t::key_money, money);
        if (updates_ == ask_update) {
            // The camp asks on its own, with no device behind it: no sound,
            // so the answer's decide sound is the one heard.
            if (const auto opener = std::dynamic_pointer_cast<camp_menu_state_t>(machine_->current_state())) {
                const yes_no_param_t question(shared_wstring_t(u"Break camp?"), response_leave);
                opener->push_state(event_yes_no,
                                   Any::any_t(result_pair_t(input_info::device::none, Any::any_t(question))));
                record_->asked = true;
            }
        }
        core_->frame(CProcess::Top(), false, seconds);
        note_sounds(updates_ < answer_frame ? &record_->played_asking : &record_->played_answering);
        if (const auto question = std::dynamic_pointer_cast<yes_no_state_t>(machine_->current_state()))
            record_->keys_attached = record_->keys_attached || question->keys_attached();
        if (const auto number = money_viewer_->number(); number && number->text())
            record_->money_text = *number->text();
    }
    void draw() override { core::draw_2d_container(core_->draws()); }

private:
    // The sounds the device holds that were made since the last look.
    void note_sounds(std::vector<std::string>* into) {
        std::lock_guard guard(shell::SoundLock());
        shell::DirectSound* device = shell::GetDirectSound();
        if (!device) return;
        for (shell::DSSound* s : device->sounds) {
            if (s->id <= last_sound_) continue;
            last_sound_ = s->id;
            if (into) into->push_back(name_of(*s));
        }
    }
    std::string name_of(shell::DSSound& s) const {
        std::vector<std::uint8_t> bytes;
        platform::audio::lock_t lock;
        if (s.buffer && !platform::hr::failed(s.buffer->lock(0, 0, lock, platform::audio::lock_entire_buffer))) {
            bytes.assign(lock.part1, lock.part1 + lock.bytes1);
            (void)s.buffer->unlock(lock);
        }
        for (const auto& [known, name] : {std::pair{decide_, "se001"}, std::pair{cancel_, "se002"}})
            if (known && bytes.size() == known->byte_count &&
                std::equal(bytes.begin(), bytes.end(), known->data.begin()))
                return name;
        return "other";
    }

    std::shared_ptr<record_t> record_;
    std::shared_ptr<scene_t> core_;  // first made, last gone
    std::shared_ptr<ui_test::test_bridge_t> bridge_;
    std::shared_ptr<screen_machine_t> machine_;
    std::shared_ptr<money_viewer_t> money_viewer_;
    std::shared_ptr<sound::buffer_t> decide_, cancel_;
    std::int32_t updates_ = 0;
    std::int32_t last_sound_ = -1;
};

class DialogStartup : public MenusStartup {
protected:
    void SetUp() override {
        MenusStartup::SetUp();
        ClearSoundCache();
        // A start-up without a view earlier in this process leaves the
        // message windows a text font its device has freed.
        adv::ResetMessageWindowFonts();
        // Device tests earlier in this process fix the 2D transform for
        // their own viewport; this start-up's window sets its own.
        orvik::core::core_t::forget_process_wide_choices_for_testing();
        base_money_viewer_t::process_group().clear();
        Data::reset_money_and_difficulty();
        // The program's start-up, which this test stands in for, converts
        // the panels' palettes before the shell runs.
        globals::InitInterfacePalettes();
    }
    void TearDown() override {
        ClearSoundCache();
        base_money_viewer_t::process_group().clear();
        Data::reset_money_and_difficulty();
        MenusStartup::TearDown();
    }

    std::shared_ptr<record_t> run(const std::vector<std::string>& answer) {
        const auto record = std::make_shared<record_t>();
        graphics::RegisterViewKind("camp_dialogs", [record](const nlohmann::json&, const graphics::view_log_t&) {
            return std::make_unique<camp_item_t>(record);
        });
        write_view("camp", R"({"items": [{"kind": "camp_dialogs"}]})");
        std::vector<std::string> input = {std::to_string(money_shot_frame) + " shot " + money_shot.string(),
                                          std::to_string(question_shot_frame) + " shot " + question_shot.string()};
        input.insert(input.end(), answer.begin(), answer.end());
        shell::shell_options_t options;
        options.frames = frames;
        options.frame_step = 1.0 / 60;
        options.view = u"camp";
        options.input = play(input);
        EXPECT_EQ(shell::ShellMain(options), 0);
        log = platform::text::utf16_to_utf8(log_text());
        return record;
    }

    // Pixels of the design rectangle that pass `is_lettering` (given red,
    // green, blue).
    template <class F>
    static std::size_t pixels(const shot_t& shot, const widget::rect_t& r, F is_lettering) {
        std::size_t count = 0;
        for (auto y = std::int32_t(r.top); y < std::int32_t(r.bottom); ++y)
            for (auto x = std::int32_t(r.left); x < std::int32_t(r.right); ++x) {
                const std::uint32_t c = shot.pixel(x, y);
                if (is_lettering(c >> 16 & 0xFFu, c >> 8 & 0xFFu, c & 0xFFu)) ++count;
            }
        return count;
    }
    // White lettering: all three channels high.
    static std::size_t white_pixels(const shot_t& shot, const widget::rect_t& r) {
        return pixels(shot, r, [](std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
            return red >= least_white && green >= least_white && blue >= least_white;
        });
    }
    // Label lettering, the panels' green (0x66FFB2): green high, red low.
    static std::size_t label_pixels(const shot_t& shot, const widget::rect_t& r) {
        return pixels(shot, r, [](std::uint32_t red, std::uint32_t green, std::uint32_t) {
            return red <= most_label_red && green >= least_white;
        });
    }

    static std::size_t error_lines(const std::string& log) {
        return count_of(log, "odlStateMachine(") + count_of(log, "oclUpdateV2(");
    }

    const std::filesystem::path money_shot = shot_path("dialog_money.png");
    const std::filesystem::path question_shot = shot_path("dialog_question.png");
    std::string log;
};

}  // namespace

// The question's Y key answers yes with the keyboard; the opener resumes
// with the answer and accepts it, and the answer's decide sound is the one
// sound of the run. The money viewer starts from the party's money, follows
// the camp's change of it, and shows it in white digits right-aligned in its
// box at the top right under the sample game's green label.
TEST_F(DialogStartup, TheYKeyAnswersTheQuestionAndTheMoneyViewerShowsTheMoney) {
    const auto record = run({std::to_string(answer_frame) + " key Y down", std::to_string(answer_frame + 1) + " key Y up"});
    ASSERT_TRUE(record->made) << log;
    ASSERT_TRUE(record->asked) << "the opener was not the current screen when the camp asked";
    EXPECT_TRUE(record->keys_attached);
    EXPECT_EQ(record->responses, std::vector<RESPONSE_ID>{response_leave});
    EXPECT_EQ(record->accepted, 1);
    EXPECT_EQ(record->cancelled, 0);
    EXPECT_EQ(record->answer_device, static_cast<std::int32_t>(input_info::device::key));
    EXPECT_EQ(record->played_asking, std::vector<std::string>{}) << "the camp asked without a sound";
    EXPECT_EQ(record->played_answering, std::vector<std::string>{"se001"});
    EXPECT_EQ(record->first_money_text, u"1") << "the party's money";
    EXPECT_EQ(record->money_text, u"1234") << "the camp's change";
    EXPECT_EQ(record->difficulty, party_difficulty) << "the program's difficulty lookup";
    EXPECT_EQ(error_lines(log), 0u) << log;

    shot_t shot;
    ASSERT_TRUE(read_shot(money_shot, shot));
    // The number ends at column 8.25 of the box at (1084, 40): x = 1243; its
    // 20-pixel digits stand about the first row.
    const widget::rect_t number{1243.0f - 60.0f, 24.0f, 1245.0f, 64.0f};
    const widget::rect_t label{1078.0f, 24.0f, 1140.0f, 64.0f};
    EXPECT_GE(white_pixels(shot, number), 20u) << "the money's white digits";
    EXPECT_EQ(white_pixels(shot, label), 0u) << "the label is not white";
    EXPECT_GE(label_pixels(shot, label), 20u) << "the sample game's label (0, 40) in green";

    // The question stands in the middle of the screen: its text in the
    // label green, its rows in white.
    ASSERT_TRUE(read_shot(question_shot, shot));
    const widget::rect_t middle{440.0f, 260.0f, 840.0f, 460.0f};
    EXPECT_GE(label_pixels(shot, middle), 20u) << "the question";
    EXPECT_GE(white_pixels(shot, middle), 20u) << "the answers";
}

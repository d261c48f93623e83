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
#include "files/string_cast.h"
#include "graphics/development_view.h"
#include "menus/menus_startup_fixture.h"
#include "olib/pre_shared.h"
#include "olib/process.h"
#include "olib/scene_core.h"
#include "olib/update_v2.h"
#include "platform/text.h"
#include "ui/battle_texts.h"
#include "ui/screens/choice_state.h"
#include "ui/test_bridge.h"

namespace {

using namespace orvik;
using namespace orvik::UI;
namespace wm = orvik::widget::Menu;

// The camp's own event that asks the question.
constexpr EVENT event_ask = static_cast<EVENT>(20);
// The answers the opener chose for the question's two rows.
constexpr RESPONSE_ID response_go = static_cast<RESPONSE_ID>(0x21);
constexpr RESPONSE_ID response_stay = static_cast<RESPONSE_ID>(0x22);
// The question stands this far right of the centre, clear of the opener's
// menu.
constexpr float question_dx = 360.0f;

// The view's frames (60 a second): the item pushes the question on its own
// after the opener's menu has been shot; the answer comes by keys.
constexpr std::int32_t frames = 72;
constexpr std::int32_t push_update = 20;
constexpr std::int32_t opener_shot_frame = 14, question_shot_frame = 32;

// What the view's item saw, read by the test after the run.
struct record_t {
    bool made = false;
    std::int32_t opener_menus = 0;
    widget::rect_t opener_rect, question_rect;
    std::vector<std::u16string> opener_rows, question_rows;
    bool pushed = false;
    std::vector<RESPONSE_ID> responses;  // handed to classify_response
    std::int32_t accepted = 0, cancelled = 0;
    std::int32_t row_device = -2;     // what the question's menu handed its row
    std::int32_t answer_device = -2;  // what the opener read from the answer
    std::int32_t released = 0;  // release_screen calls
    bool closed = false;        // the machine ended on the close state
    std::vector<std::string> played;  // "se001", "se002" or "other", in order
};

text_holder_t label(const char* text) { return text_holder_t(shared_string_t(text)); }
text_holder_t interface_label(std::int32_t id) {
    const std::u16string_view v = bt_text(interface_text_group, id).view();
    return text_holder_t(shared_string_t(wide_to_utf8(v.data(), v.data() + v.size()).c_str()));
}

std::vector<std::u16string> texts_of(const wm::choice_t& menu) {
    std::vector<std::u16string> texts;
    for (const auto& item : menu.items())
        if (item) texts.emplace_back(item->text.wide().view());
    return texts;
}

// The camp's bridge, counting the screen releases of its close state.
class camp_bridge_t final : public ui_test::test_bridge_t {
public:
    camp_bridge_t(const std::shared_ptr<camp_bridge_t>& self, std::shared_ptr<record_t> record)
        : test_bridge_t(self), record_(std::move(record)) {}
    void release_screen() override { ++record_->released; }

private:
    std::shared_ptr<record_t> record_;
};

// The screen that opens first: two rows and the back row; the question's
// "go" is its accept, "stay" its cancel.
class camp_menu_state_t final : public choice_state_t {
public:
    camp_menu_state_t(const std::shared_ptr<camp_menu_state_t>& self, std::weak_ptr<bridge_i> bridge,
                      const Any::any_t& param, std::shared_ptr<record_t> record)
        : choice_state_t(self, std::move(bridge), param, 0), record_(std::move(record)) {}

    std::int32_t classify_response(RESPONSE_ID response, const Any::any_t&) override {
        record_->responses.push_back(response);
        if (response == response_go) return decision_accept;
        if (response == response_stay) return decision_cancel;
        return decision_open_menu;
    }
    void on_accept(const Any::any_t& param) override {
        ++record_->accepted;
        record_->answer_device = param_device(param);
        choice_state_t::on_accept(param);
    }
    void on_cancel(const Any::any_t& param) override {
        ++record_->cancelled;
        record_->answer_device = param_device(param);
        choice_state_t::on_cancel(param);
    }

protected:
    void fill_choices(items_t& items, const Any::any_t&, std::int32_t&) override {
        for (const char* text : {"Rest", "March"}) items.push_back(wm::make_choice_item(label(text), 0, nullptr));
    }
    void menu_built(wm::choice_t& menu) override {
        ++record_->opener_menus;
        record_->opener_rect = menu.rect;
        record_->opener_rows = texts_of(menu);
    }

private:
    std::shared_ptr<record_t> record_;
};

// The question: the interface's yes and no rows, each answering with the
// opener's number; no back row.
class question_state_t final : public choice_state_t {
public:
    question_state_t(const std::shared_ptr<question_state_t>& self, std::weak_ptr<bridge_i> bridge,
                     const Any::any_t& param, std::shared_ptr<record_t> record)
        : choice_state_t(self, std::move(bridge), param, 0,
                         std::make_unique<wm::position_offset_t>(wm::position_offset_t{true, question_dx, 0.0f})),
          record_(std::move(record)) {}

protected:
    void fill_choices(items_t& items, const Any::any_t&, std::int32_t&) override {
        const auto self = weak_from_this();
        for (const auto& choice : {std::pair{text_id_yes, response_go}, std::pair{text_id_no, response_stay}})
            items.push_back(wm::make_choice_item(interface_label(choice.first), 0, [self, this, response = choice.second](std::int32_t device) {
                if (self.expired()) return;
                record_->row_device = device;
                back_with_response(response, static_cast<input_info::device>(device));
            }));
    }
    bool has_back_item() override { return false; }
    void menu_built(wm::choice_t& menu) override {
        record_->question_rect = menu.rect;
        record_->question_rows = texts_of(menu);
    }

private:
    std::shared_ptr<record_t> record_;
};

class scene_t final : public core::core_t {
public:
    explicit scene_t(const std::shared_ptr<scene_t>& owner) : core_t(owner, 0) {}
};

// What the camp would own: a scene core, its bridge and screen machine with
// the question on event_ask and the close state on event_leave. Each frame
// steps the scene (and with it the machine and the sound player), notes
// the sounds the step started and draws the scene's draw container; the
// menus themselves the toolkit draws in the frame tick.
class camp_item_t final : public graphics::view_item_t {
public:
    explicit camp_item_t(std::shared_ptr<record_t> record) : record_(std::move(record)) {
        core_ = pre_shared::make_shared<scene_t>();
        core_->activate();
        bridge_ = pre_shared::make_shared<camp_bridge_t>(record_);
        machine_ = pre_shared::make_shared<screen_machine_t>(std::weak_ptr<bridge_i>(bridge_));
        bridge_->attach(*core_, machine_, "Camp");
        (void)UpdateV2::attach_to_advancer(*machine_);
        const std::weak_ptr<bridge_i> weak = bridge_;
        machine_->register_transition<void, question_state_t>(event_ask, [weak, r = record_](const Any::any_t& p) {
            return pre_shared::make_shared<question_state_t>(weak, p, r);
        });
        machine_->register_transition<void, close_state_t>(event_leave, [weak](const Any::any_t& p) {
            return pre_shared::make_shared<close_state_t>(weak, p);
        });
        machine_->initialize<camp_menu_state_t>([weak, r = record_](const Any::any_t& p) {
            return pre_shared::make_shared<camp_menu_state_t>(weak, p, r);
        });
        decide_ = LoadSoundBuffer(sound::kind_sound_effect, u"se001", 0);
        cancel_ = LoadSoundBuffer(sound::kind_sound_effect, u"se002", 0);
        note_sounds(false);  // whatever already plays is not the screens'
        record_->made = true;
    }
    ~camp_item_t() override {
        machine_->shutdown(true);
        machine_.reset();
        bridge_.reset();
        core_.reset();
    }

    void update(double seconds) override {
        if (++updates_ == push_update) {
            // The camp asks on its own, with no device behind it: no sound.
            if (const auto opener = std::dynamic_pointer_cast<camp_menu_state_t>(machine_->current_state())) {
                opener->push_state(event_ask, Any::any_t(result_pair_t{input_info::device::none, Any::any_t()}));
                record_->pushed = true;
            }
        }
        core_->frame(CProcess::Top(), false, seconds);
        note_sounds(true);
        record_->closed = std::dynamic_pointer_cast<close_state_t>(machine_->current_state()) != nullptr;
    }
    void draw() override { core::draw_2d_container(core_->draws()); }

private:
    // The sounds the device holds that were made since the last look.
    void note_sounds(bool record) {
        std::lock_guard guard(shell::SoundLock());
        shell::DirectSound* device = shell::GetDirectSound();
        if (!device) return;
        for (shell::DSSound* s : device->sounds) {
            if (s->id <= last_sound_) continue;
            last_sound_ = s->id;
            if (record) record_->played.push_back(name_of(*s));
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
    std::shared_ptr<camp_bridge_t> bridge_;
    std::shared_ptr<screen_machine_t> machine_;
    std::shared_ptr<sound::buffer_t> decide_, cancel_;
    std::int32_t updates_ = 0;
    std::int32_t last_sound_ = -1;
};

class UiStateStartup : public MenusStartup {
protected:
    void SetUp() override {
        MenusStartup::SetUp();
        ClearSoundCache();
        // A start-up without a view earlier in this process leaves the
        // message windows a text font its device has freed; this start-up
        // would rebuild from it.
        adv::ResetMessageWindowFonts();
        // Device tests earlier in this process fix the 2D transform for
        // their own viewport; this start-up's window sets its own.
        orvik::core::core_t::forget_process_wide_choices_for_testing();
    }
    // The sample game's sounds stay out of later tests' cache.
    void TearDown() override {
        ClearSoundCache();
        MenusStartup::TearDown();
    }

    // Runs the program over the view of the camp item with the answer's
    // input lines; the opener's and the question's menus are shot.
    std::shared_ptr<record_t> run(const std::vector<std::string>& answer) {
        const auto record = std::make_shared<record_t>();
        graphics::RegisterViewKind("camp_screens", [record](const nlohmann::json&, const graphics::view_log_t&) {
            return std::make_unique<camp_item_t>(record);
        });
        write_view("camp", R"({"items": [{"kind": "camp_screens"}]})");
        std::vector<std::string> input = {std::to_string(opener_shot_frame) + " shot " + opener_shot.string(),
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

    // The brightest channel within a design rectangle of the shot.
    static std::uint32_t brightest(const shot_t& shot, const widget::rect_t& r) {
        std::uint32_t best = 0;
        for (auto y = std::int32_t(r.top); y < std::int32_t(r.bottom); ++y)
            for (auto x = std::int32_t(r.left); x < std::int32_t(r.right); ++x) {
                const std::uint32_t c = shot.pixel(x, y);
                best = std::max({best, c >> 16, (c >> 8) & 0xFFu, c & 0xFFu});
            }
        return best;
    }

    // Error lines of the state machine or of attaching nodes.
    static std::size_t error_lines(const std::string& log) {
        return count_of(log, "odlStateMachine(") + count_of(log, "oclUpdateV2(");
    }

    // Named after the test: ctest runs the two tests of this suite at once.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::filesystem::path opener_shot = shot_path("ui_state_opener_" + test + ".png");
    const std::filesystem::path question_shot = shot_path("ui_state_question_" + test + ".png");
    std::string log;
};

// White text: the rows' lettering.
constexpr std::uint32_t least_text_bright = 0xC0;

}  // namespace

// The camp's first screen draws its menu through the toolkit; the camp
// pushes a question over it, whose menu replaces it; Return answers "go",
// the opener resumes with that answer and accepts, and the answer's decide
// sound is the one sound heard.
TEST_F(UiStateStartup, AnAnsweredQuestionResumesItsOpenerWithTheAnswerAndOneDecideSound) {
    const auto record = run({"40 key Return down", "41 key Return up"});
    ASSERT_TRUE(record->made) << log;
    ASSERT_TRUE(record->pushed) << "the opener was not the current screen when the camp asked";
    EXPECT_EQ(record->opener_menus, 1) << "accepted, the opener opens no menu again";
    // The back row and the question's rows read the sample game's texts.
    EXPECT_EQ(record->opener_rows, (std::vector<std::u16string>{u"Rest", u"March", u"Back"}));
    EXPECT_EQ(record->question_rows, (std::vector<std::u16string>{u"Yes", u"No"}));
    EXPECT_EQ(record->responses, std::vector<RESPONSE_ID>{response_go});
    EXPECT_EQ(record->accepted, 1);
    EXPECT_EQ(record->cancelled, 0);
    EXPECT_EQ(record->answer_device, record->row_device);
    EXPECT_FALSE(record->closed);
    EXPECT_EQ(record->played, std::vector<std::string>{"se001"});
    EXPECT_EQ(error_lines(log), 0u) << log;

    shot_t opener, question;
    ASSERT_TRUE(read_shot(opener_shot, opener));
    ASSERT_TRUE(read_shot(question_shot, question));
    const widget::rect_t& o = record->opener_rect;
    const widget::rect_t& q = record->question_rect;
    ASSERT_LT(o.right, q.left) << "the question stands beside the opener";
    EXPECT_GE(brightest(opener, o), least_text_bright) << "the opener's rows";
    EXPECT_EQ(brightest(opener, q), 0u) << "no question yet";
    EXPECT_GE(brightest(question, q), least_text_bright) << "the question's rows";
    EXPECT_EQ(brightest(question, o), 0u) << "the paused opener's menu is gone";
}

// "stay" is the opener's cancel: it goes back with nothing below it, so the
// machine takes the close state, which releases the screen once; the
// opener's cancel sound is withdrawn and the answer's decide sound plays
// alone.
TEST_F(UiStateStartup, AnAnswerTheOpenerTakesAsCancelClosesTheScreensWithOnlyTheDecideSound) {
    const auto record = run({"38 key Down down", "39 key Down up", "44 key Return down", "45 key Return up"});
    ASSERT_TRUE(record->made) << log;
    ASSERT_TRUE(record->pushed);
    EXPECT_EQ(record->responses, std::vector<RESPONSE_ID>{response_stay});
    EXPECT_EQ(record->accepted, 0);
    EXPECT_EQ(record->cancelled, 1);
    EXPECT_EQ(record->answer_device, record->row_device);
    EXPECT_TRUE(record->closed);
    EXPECT_EQ(record->released, 1);
    EXPECT_EQ(record->played, std::vector<std::string>{"se001"});
    EXPECT_EQ(error_lines(log), 0u) << log;
}

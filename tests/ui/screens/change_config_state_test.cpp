// The battle options dialog over a test bridge: its rows, labels and marks,
// the grid-line and check rows' choices, the deferred refresh (also from
// the main window's settings message), where the menu stands, and the six
// options written on leaving, in order, never on a pause, each despite a
// store that refuses writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/registry_settings.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "olib/pre_shared.h"
#include "olib/scene_core.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "ui/battle_texts.h"
#include "ui/image_records.h"
#include "ui/menu/menu_align.h"
#include "ui/observables.h"
#include "ui/screens/change_config_state.h"
#include "ui/screens/dialog_state_fixture.h"
#include "ui/screens/notice_state.h"
#include "ui/sound_effect.h"
#include "ui/ui_start.h"

namespace {

using namespace orvik;
using namespace orvik::UI;
namespace wm = orvik::widget::Menu;
using dialog_test::opener_t;

// Images 50 and 69 with icon codes 5 and 9.
struct check_images_t final : Info::image_record_service_t {
    std::map<std::int32_t, Info::imageinf_t> records;
    check_images_t() {
        records[check_blank_image].icon_number = 5;
        records[check_set_image].icon_number = 9;
    }
    const Info::imageinf_t* find_imageinf(std::int32_t id) override {
        const auto found = records.find(id);
        return found == records.end() ? nullptr : &found->second;
    }
};

constexpr std::size_t row_count = 13;  // two captions, five grid rows, five checks, back
constexpr std::size_t first_grid_row = 1;
constexpr std::size_t first_check_row = 7;

class ChangeConfigStateTest : public dialog_test::DialogStateTest<change_config_state_t> {
protected:
    ChangeConfigStateTest() : DialogStateTest(event_options) {}

    void install_services() override {
        // The labels' fifth forms differ from their first, so that the test
        // sees which one a row shows.
        texts = std::make_shared<dialog_test::battle_texts_t>();
        texts->add(interface_text_group, text_id_back, {"Back"});
        texts->add(interface_text_group, 96, {"Grid", "", "grid help", "", "Grid lines"});
        texts->add(interface_text_group, 103, {"View"});
        texts->add(interface_text_group, 101, {"Walls", "", "walls help", "", "Wall steps"});
        texts->add(interface_text_group, 100, {"Snap", "", "snap help"});
        texts->add(interface_text_group, 98, {"VRev", "", "vrev help", "", "Vertical reverse"});
        texts->add(interface_text_group, 97, {"HRev"});
        texts->add(interface_text_group, 99, {"Diag", "", "diag help", "", "Diagonal"});
        for (std::int32_t n = 0; n < 5; ++n) {
            static const char* const names[] = {"G0", "G1", "G2", "G3", "G4"};
            texts->add(11, n, {names[n], "", "grid row help", "", names[n]});
        }
        BattleTextService.install(texts);
        Info::ImageRecordService.install(std::make_shared<check_images_t>());
    }
    void SetUp() override {
        DialogStateTest::SetUp();
        machine->register_transition<void, notice_state_t>(event_notice, [this](const Any::any_t& p) {
            return pre_shared::make_shared<notice_state_t>(std::weak_ptr<bridge_i>(bridge), p);
        });
    }
    void TearDown() override {
        DialogStateTest::TearDown();
        Info::ImageRecordService.uninstall();
        BattleTextService.uninstall();
    }

    static std::vector<std::u16string> labels(const choice_state_t& state) {
        std::vector<std::u16string> out;
        if (const auto menu = state.current_menu())
            for (const auto& item : menu->items()) out.emplace_back(item->text.wide().view());
        return out;
    }
    static std::u16string label(const choice_state_t& state, std::size_t row) { return labels(state).at(row); }
    static void decide(const choice_state_t& state, std::size_t row) {
        const auto item = state.current_menu()->items().at(row);
        ASSERT_TRUE(item->decide_callback) << row;
        item->decide_callback(-1);
    }
    // The battle options stored in section "main", in the order first
    // written (the shell stores values of its own there too).
    static std::vector<std::u16string> stored_main_values() {
        std::vector<std::u16string> names;
        for (const auto& v : platform::registry::enum_values(SettingsKeyPath(section_main)))
            if (v.name.starts_with(u"Btl")) names.push_back(v.name);
        return names;
    }
    static std::uint32_t stored(std::u16string_view name) {
        std::uint32_t v = 0xDEADu;
        (void)RegReadValue(section_main, name, v);
        return v;
    }

    std::shared_ptr<dialog_test::battle_texts_t> texts;
};

// At the defaults (grid 1, wall steps and snap on): the captions without
// indent, every other row indented, the fifth form where there is one, the
// ids, the colours and the back row's blank and text.
TEST_F(ChangeConfigStateTest, RowsLabelsIdsAndColours) {
    const auto options = open();
    ASSERT_TRUE(options);
    EXPECT_EQ(labels(*options), (std::vector<std::u16string>{
                                    u"{05}Grid lines", u"{05}{05}G0", u"{05}{09}G1", u"{05}{05}G2", u"{05}{05}G3",
                                    u"{05}{05}G4", u"{05}View", u"{05}{09}Wall steps", u"{05}{09}Snap",
                                    u"{05}{05}Vertical reverse", u"{05}{05}HRev", u"{05}{05}Diagonal", u"{05}Back"}));
    const auto& items = options->current_menu()->items();
    ASSERT_EQ(items.size(), row_count);
    const std::vector<std::int32_t> ids = {-1,  static_cast<std::int32_t>(0x80000064u), static_cast<std::int32_t>(0x80000065u),
                                           static_cast<std::int32_t>(0x80000066u), static_cast<std::int32_t>(0x80000067u),
                                           static_cast<std::int32_t>(0x80000068u), -1, 101, 100, 98, 97, 99};
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(items[i]->user_value_1, ids[i]) << i;
    for (const std::size_t caption : {std::size_t{0}, std::size_t{6}}) {
        EXPECT_TRUE(items[caption]->header_look);
        EXPECT_TRUE(items[caption]->color_override);
        EXPECT_FALSE(items[caption]->decide_callback);
        EXPECT_EQ(items[caption]->color, 0xFF66FFB2u) << "hue 150 degrees, lightness 0.7";
    }
    EXPECT_EQ(items[1]->color, 0xFFFFFFFFu);
    EXPECT_TRUE(options->refresh_registered());
}

// The menu stands 60 above its centred place, its rows left-aligned.
TEST_F(ChangeConfigStateTest, TheMenuIsRaisedAndLeftAligned) {
    const auto options = open();
    ASSERT_TRUE(options);
    const auto menu = options->current_menu();
    EXPECT_EQ(menu->row_alignment, wm::align::left);
    const wm::compute_area_t& area = menu->area();
    EXPECT_FLOAT_EQ(menu->get_rect().top, area.rect.top - 60.0f);
    EXPECT_FLOAT_EQ(menu->get_rect().bottom, area.rect.bottom - 60.0f);
}

// A stored grid value outside 0 to 4 marks no row; a row stores its value,
// marks only itself and sounds the decide.
TEST_F(ChangeConfigStateTest, AGridValueOutOfRangeMarksNoRowAndARowStoresItsValue) {
    ProcessSettings().BtlGridLine = 7;
    const auto options = open();
    ASSERT_TRUE(options);
    for (std::size_t n = 0; n < 5; ++n) EXPECT_EQ(label(*options, first_grid_row + n).substr(4, 4), u"{05}") << n;
    decide(*options, first_grid_row + 3);
    EXPECT_EQ(ProcessSettings().BtlGridLine, 3u);
    EXPECT_EQ(sounds(), std::vector<std::int32_t>{sound_request_decide});
    for (std::size_t n = 0; n < 5; ++n)
        EXPECT_EQ(label(*options, first_grid_row + n).substr(4, 4), n == 3 ? u"{09}" : u"{05}") << n;
}

// A check stored as 2 shows set and its first toggle stores 0; toggling
// twice gives back the value; each toggle relabels its row.
TEST_F(ChangeConfigStateTest, TogglesFlipTheSettingAndTheirMark) {
    ProcessSettings().BtlEyeDiagonal = 2;
    const auto options = open();
    ASSERT_TRUE(options);
    const std::size_t diagonal = first_check_row + 4;
    EXPECT_EQ(label(*options, diagonal), u"{05}{09}Diagonal");
    decide(*options, diagonal);
    EXPECT_EQ(ProcessSettings().BtlEyeDiagonal, 0u);
    EXPECT_EQ(label(*options, diagonal), u"{05}{05}Diagonal");

    const std::size_t reverse = first_check_row + 2;
    for (const std::uint32_t expected : {1u, 0u}) {
        decide(*options, reverse);
        EXPECT_EQ(ProcessSettings().BtlEyeVReverse, expected);
        EXPECT_EQ(label(*options, reverse), expected ? u"{05}{09}Vertical reverse" : u"{05}{05}Vertical reverse");
    }
    EXPECT_EQ(sounds().size(), 3u);
}

// The relabelled menu keeps its cursor on the toggled row, so that the next
// decide acts on the same row.
TEST_F(ChangeConfigStateTest, TheCursorStaysOnTheToggledRow) {
    const auto options = open();
    ASSERT_TRUE(options);
    const auto menu = options->current_menu();
    const std::int32_t reverse = static_cast<std::int32_t>(first_check_row + 2);
    ASSERT_TRUE(menu->menu().SetCursorRow(reverse, false));
    decide(*options, first_check_row + 2);
    ASSERT_TRUE(menu->pending_selection());
    EXPECT_EQ(menu->pending_selection()->cell.row, reverse);
}

// Every deferred-call drain relabels the rows from the settings: a choice's
// own drain, the bridge's, and the main window's settings message.
TEST_F(ChangeConfigStateTest, TheDeferredRefreshFollowsSettingsChangedElsewhere) {
    ui::InstallWidgetServices();
    auto options = open();
    ASSERT_TRUE(options);
    ProcessSettings().BtlEyeHReverse = 1;
    ProcessSettings().BtlGridLine = 4;
    window_->send(shell::user_message::settings_changed);
    EXPECT_EQ(label(*options, first_check_row + 3), u"{05}{09}HRev");
    EXPECT_EQ(label(*options, first_grid_row + 4), u"{05}{09}G4");

    // Another screen's deferred call runs at the toggle's drain too.
    int other = 0;
    const auto token = bridge->add_deferred_call([&other] { ++other; });
    decide(*options, first_check_row);
    EXPECT_EQ(other, 1);
    // The refresh goes with its state; the other call stays.
    const std::weak_ptr<change_config_state_t> gone = options;
    options->back_cancelled(input_info::device::key);
    step();
    options.reset();
    ASSERT_TRUE(gone.expired());
    bridge->run_deferred_calls();
    EXPECT_EQ(other, 2);
    EXPECT_EQ(bridge->deferred.size(), 1u);
}

// Leaving writes the six options in their order though nothing was touched;
// a pause under another dialog writes nothing; the held object goes with
// the exit.
TEST_F(ChangeConfigStateTest, LeavingWritesAllSixInOrderAndPausingNothing) {
    auto held = std::make_shared<int>(5);
    const std::weak_ptr<int> held_weak = held;
    auto options = open(std::move(held));
    ASSERT_TRUE(options);
    EXPECT_FALSE(held_weak.expired()) << "kept while the options are up";

    options->open_notice(notice_param_t(shared_wstring_t(u"Note")), input_info::device::key);
    step();
    ASSERT_TRUE(current<notice_state_t>());
    EXPECT_TRUE(stored_main_values().empty()) << "a pause writes nothing";
    current<notice_state_t>()->back_cancelled(input_info::device::key);
    step();
    ASSERT_EQ(current<change_config_state_t>(), options);
    EXPECT_TRUE(stored_main_values().empty());

    const std::weak_ptr<change_config_state_t> state = options;
    options->back_cancelled(input_info::device::key);
    options.reset();
    step();
    EXPECT_EQ(current<opener_t>(), opener);
    EXPECT_TRUE(state.expired());
    EXPECT_EQ(stored_main_values(), (std::vector<std::u16string>{u"BtlGridLine", u"BtlEyeVReverse", u"BtlEyeHReverse",
                                                                 u"BtlEyeDiagonal", u"BtlAutoCorrect",
                                                                 u"BtlVerticalLine"}));
    EXPECT_EQ(stored(u"BtlGridLine"), 1u);
    EXPECT_EQ(stored(u"BtlVerticalLine"), 1u);
    EXPECT_EQ(stored(u"BtlEyeVReverse"), 0u);
    EXPECT_TRUE(held_weak.expired()) << "let go with the exit";
}

// A store that refuses every write: each option is still tried and each
// failure is in the log under its key.
TEST_F(ChangeConfigStateTest, AStoreThatRefusesWritesLogsEachOptionAndTriesThemAll) {
    const auto options = open();
    ASSERT_TRUE(options);
    decide(*options, first_check_row + 2);
    // The store's folder is a file: nothing can be created under it.
    std::ofstream(home_ / "blocked") << "not a folder";
    platform::registry::set_store_file(home_ / "blocked" / "settings.json");
    EXPECT_EQ(save_shown_battle_options(), 6);
    const std::string first = log_utf8();
    options->back_cancelled(input_info::device::key);
    step();
    const std::string log = log_utf8().substr(first.size());
    for (const char* name : {"BtlGridLine", "BtlEyeVReverse", "BtlEyeHReverse", "BtlEyeDiagonal", "BtlAutoCorrect",
                             "BtlVerticalLine"})
        EXPECT_NE(log.find(std::string("RegSetValueEx(") + name + "): error. "), std::string::npos) << name << log;
    EXPECT_EQ(ProcessSettings().BtlEyeVReverse, 1u) << "the change holds for the run";
}

// The rows publish their help (the third form) as the highlighted entry.
TEST_F(ChangeConfigStateTest, RowsPublishTheirHelp) {
    const auto options = open();
    ASSERT_TRUE(options);
    const auto& items = options->current_menu()->items();
    const auto help_of = [&](std::size_t row) {
        std::vector<std::shared_ptr<const void>> payloads;
        items.at(row)->select(payloads);
        const auto* lines = bridge->observables()->current().fields.at(hot_texts).get_if<text_lines_t>();
        return lines && lines->size() == 1 ? std::u16string(lines->front().view()) : u"?";
    };
    EXPECT_EQ(help_of(first_grid_row + 2), u"grid row help");
    EXPECT_EQ(help_of(first_check_row + 2), u"vrev help");
    EXPECT_EQ(help_of(first_check_row + 3), u"") << "no third form";
}

}  // namespace

/*
 * Tests the dialog that edits a unit's name, run over a bridge that holds one valet and a text
 * table written here. The fixture builds a screen machine with an opener at the bottom, pushes the
 * editor above it and steps the machine so that the push takes effect. The tests then pick
 * characters or call the rows' callbacks, and read back the name, the counter, the queued sounds
 * and the rows. The text service and the config table are shared beyond one test, so the fixture
 * resets both when it ends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "battle_data/record_fixture.h"
#include "data/unit.h"
#include "files/bt_config.h"
#include "olib/pre_shared.h"
#include "olib/scene_core.h"
#include "ui/battle_texts.h"
#include "ui/screens/change_name_state.h"
#include "ui/screens/choice_state.h"
#include "ui/sound_effect.h"
#include "ui/test_bridge.h"
#include "ui/widget_menu_fixture.h"

namespace {

using namespace orvik;
using namespace orvik::UI;
namespace wm = orvik::widget::Menu;

// The one key for which the bridge has a valet; any other key, such as the 1 used for the human,
// finds none.
constexpr std::uint32_t valet_key = 0x35000001u;

class scene_t final : public core::core_t {
public:
    explicit scene_t(const std::shared_ptr<scene_t>& owner) : core_t(owner, 0) {}
};

// The state under the editor. Its single row has no callback; it is there so that a closed editor
// leaves a current state the tests can recognise.
class opener_t final : public choice_state_t {
public:
    opener_t(const std::shared_ptr<opener_t>& self, std::weak_ptr<bridge_i> bridge, const Any::any_t& param)
        : choice_state_t(self, std::move(bridge), param, 0) {}

protected:
    void fill_choices(items_t& items, const Any::any_t&, std::int32_t&) override {
        items.push_back(wm::make_choice_item(text_holder_t(shared_string_t("Rename")), 0, nullptr));
    }
};

// A bridge with one valet.
class valet_bridge_t final : public ui_test::test_bridge_t {
public:
    explicit valet_bridge_t(const std::shared_ptr<valet_bridge_t>& self) : test_bridge_t(self) {}
    std::shared_ptr<Data::valet_t> valet;
    // The bridge keeps ownership and hands out a bare pointer, so a confirmed name can be read
    // from the same valet afterwards.
    Data::valet_t* unit_valet(UNIT_ID key) override {
        return valet && static_cast<std::uint32_t>(key) == valet_key ? valet.get() : nullptr;
    }
    // Race 3 is also the race the valet is built with, and the id of "Wisp" in text group 2, which
    // the empty name is expected to show.
    gameid::RACE_ID unit_race(UNIT_ID key) override {
        return static_cast<std::uint32_t>(key) == valet_key ? gameid::RACE_ID(3) : gameid::RACE_ID(0);
    }
};

struct texts_t final : battle_text_service_t {
    std::map<std::pair<std::int32_t, std::int32_t>, text_holder_t> texts;
    texts_t() {
        const auto put = [this](std::int32_t group, std::int32_t id, const char* text) {
            texts[{group, id}] = text_holder_t(shared_string_t(text));
        };
        // The filler: it stands for each free place of the name, and is refused as a first
        // character.
        put(0, 14, "_");
        // Shown on the confirm row when the editor is opened with lower; 113 is then the back
        // row's text.
        put(0, 107, "Done");
        put(0, 108, "Confirm");
        put(0, 109, "Delete");
        put(0, 110, "Restore");
        put(0, 111, "Clear");
        put(0, 112, "Back");
        put(0, 113, "Cancel");
        // Takes the counter's place while the name is empty.
        put(0, 121, "Pick");
        put(2, 3, "Wisp");
        put(2, 7, "Seven");
    }
    // Only index 0 has texts; any other index finds null, even for a known group and id.
    const text_holder_t* find(std::int32_t group, std::int32_t id, std::uint32_t index) override {
        const auto it = texts.find({group, id});
        return index == 0 && it != texts.end() ? &it->second : nullptr;
    }
};

class ChangeNameStateTest : public WidgetMenuTest {
protected:
    void SetUp() override {
        WidgetMenuTest::SetUp();
        set_length(8);
        BattleTextService.install(std::make_shared<texts_t>());
        core = pre_shared::make_shared<scene_t>();
        bridge = pre_shared::make_shared<valet_bridge_t>();
        bridge->valet = pre_shared::make_shared<Data::valet_t>(gameid::RACE_ID(3));
        machine = pre_shared::make_shared<screen_machine_t>(std::weak_ptr<bridge_i>(bridge));
        bridge->attach(*core, machine, "Camp");
        machine->register_transition<void, change_name_state_t>(event_change_name, [this](const Any::any_t& p) {
            return pre_shared::make_shared<change_name_state_t>(std::weak_ptr<bridge_i>(bridge), p);
        });
        machine->initialize<opener_t>([this](const Any::any_t& p) {
            return pre_shared::make_shared<opener_t>(std::weak_ptr<bridge_i>(bridge), p);
        });
        // Makes the opener current before a test pushes the editor.
        step();
    }
    void TearDown() override {
        // The states go first, while the bridge and the core they work with still exist.
        machine->shutdown(true);
        machine.reset();
        bridge.reset();
        core.reset();
        BattleTextService.uninstall();
        // Makes the next use of the table load again, so that this test's length does not stay in
        // it.
        btConfig::table().set_needs_load();
        WidgetMenuTest::TearDown();
    }
    // Writes the name's limit as entry 59 of group 0, so 8 gives {"0": {"59": 8}}, then marks the
    // table, since a table already loaded would keep the old limit.
    void set_length(std::int32_t length) {
        files.config(("{\"0\": {\"59\": " + std::to_string(length) + "}}").c_str());
        btConfig::table().set_needs_load();
    }
    void step() { machine->advance(inputter::state_t()); }
    std::vector<std::int32_t> sounds() const {
        return dynamic_cast<sound_effect_t&>(*bridge->sound_player()).queue();
    }
    void clear_sounds() { bridge->sound_player()->request(sound_request_clear); }

    std::shared_ptr<change_name_state_t> open(std::uint32_t unit, bool lower = false) {
        EXPECT_TRUE(machine->push_state(
            event_change_name,
            Any::any_t(result_pair_t(input_info::device::key,
                                     Any::any_t(change_name_param_t(CHAR_ID(unit), nullptr, lower))))));
        step();
        // Drops the sounds of opening, so that a test sees just those of its own actions.
        clear_sounds();
        auto editor = std::dynamic_pointer_cast<change_name_state_t>(machine->current_state());
        // A failure here does not stop the test, and the result may be null, so callers assert it
        // before use.
        EXPECT_TRUE(editor && editor->current_menu() && editor->palette());
        return editor;
    }
    // Finds a row by its id in the menu as it is now, skipping null items; null means that the
    // menu has no such row.
    std::shared_ptr<wm::choice_item_t> row(change_name_state_t& editor, std::int32_t id) {
        for (const auto& item : editor.current_menu()->items())
            if (item && item->user_value_1 == id) return item;
        return nullptr;
    }
    // Calls the callback directly without looking at whether the row is enabled, so a greyed row's
    // own refusal can be tested too.
    void decide(change_name_state_t& editor, std::int32_t id) {
        const auto item = row(editor, id);
        ASSERT_TRUE(item);
        item->decide_callback(-1);
    }
    static std::u16string shown(const std::shared_ptr<widget::font_text_t>& text) {
        return text && text->text() ? *text->text() : std::u16string();
    }

    battle_data_test::record_fixture_t files;
    std::shared_ptr<scene_t> core;
    std::shared_ptr<valet_bridge_t> bridge;
    std::shared_ptr<screen_machine_t> machine;
};

// With a limit of 8 and a name of 2, six fillers follow in the grey set by the colour code; a
// third character makes the counter 3 / 8.
TEST_F(ChangeNameStateTest, TheNameShowsItsFreePlacesAndTheCounter) {
    bridge->valet->custom_name = shared_wstring_t(std::u16string_view(u"ab"));
    const auto editor = open(valet_key);
    ASSERT_TRUE(editor);
    EXPECT_EQ(shown(editor->name_text()), u"ab[404040]______");
    EXPECT_EQ(shown(editor->counter_text()), u"2 / 8");
    editor->pick_character(u"c");
    EXPECT_EQ(editor->edited_name().view(), u"abc");
    EXPECT_EQ(sounds(), (std::vector<std::int32_t>{sound_request_decide}));
    EXPECT_EQ(shown(editor->counter_text()), u"3 / 8");
    EXPECT_TRUE(row(*editor, name_row::restore)->enabled);
}

TEST_F(ChangeNameStateTest, AnEmptyNameShowsTheDefaultNameAndGreyRows) {
    const auto editor = open(valet_key);
    ASSERT_TRUE(editor);
    EXPECT_EQ(shown(editor->name_text()), u"Wisp");
    EXPECT_EQ(shown(editor->counter_text()), u"Pick");
    for (const std::int32_t id : {name_row::confirm, name_row::delete_one, name_row::clear}) {
        EXPECT_FALSE(row(*editor, id)->enabled) << id;
        EXPECT_EQ(row(*editor, id)->color, 0xFF666666u) << id;
    }
    // Starting a name with the filler, deleting or clearing nothing: refused.
    editor->pick_character(u"_");
    EXPECT_FALSE(editor->delete_last());
    // The clear row is greyed at this point, yet its callback still runs and must refuse by
    // itself. The four attempts together queue three sounds.
    decide(*editor, name_row::clear);
    decide(*editor, name_row::restore);
    EXPECT_EQ(sounds(), (std::vector<std::int32_t>{-1, -1, -1}));
    EXPECT_TRUE(editor->edited_name().empty());
}

// The name is three UTF-16 units, but e and its combining accent form one grapheme: the counter
// says 2, and one deletion removes both units and leaves "a".
TEST_F(ChangeNameStateTest, ALetterWithItsMarkCountsAndDeletesAsOne) {
    bridge->valet->custom_name = shared_wstring_t(std::u16string_view(u"ae\u0301"));
    const auto editor = open(valet_key);
    ASSERT_TRUE(editor);
    EXPECT_EQ(shown(editor->counter_text()), u"2 / 8");
    EXPECT_TRUE(editor->delete_last());
    EXPECT_EQ(editor->edited_name().view(), u"a");
    EXPECT_EQ(change_name_state_t::count_graphemes(u"e\u0301e\u0301"), 2);
}

// Ten characters against a limit of 8 leave no free places. The stored name is shown whole, not
// cut to the limit, and only a further character is refused.
TEST_F(ChangeNameStateTest, ANameLongerThanTheLimitHasNoFillersAndTakesNoMore) {
    bridge->valet->custom_name = shared_wstring_t(std::u16string_view(u"abcdefghij"));  // L + 2
    const auto editor = open(valet_key);
    ASSERT_TRUE(editor);
    EXPECT_EQ(shown(editor->name_text()), u"abcdefghij");
    EXPECT_EQ(shown(editor->counter_text()), u"10 / 8");
    editor->pick_character(u"k");
    EXPECT_EQ(editor->edited_name().view(), u"abcdefghij");
    EXPECT_EQ(sounds(), (std::vector<std::int32_t>{sound_request_refused}));
}

TEST_F(ChangeNameStateTest, LowerDropsTheRestoreRowAndRelabels) {
    const auto editor = open(valet_key, true);
    ASSERT_TRUE(editor);
    EXPECT_FALSE(row(*editor, name_row::restore));
    EXPECT_EQ(row(*editor, name_row::confirm)->text.wide().view(), u"Done");
    ASSERT_TRUE(row(*editor, name_row::back));
    EXPECT_EQ(row(*editor, name_row::back)->text.wide().view(), u"Cancel");
}

TEST_F(ChangeNameStateTest, ConfirmingRenamesAValetAndRefusesAHuman) {
    const auto human = open(1);
    ASSERT_TRUE(human);
    // A name must be there first, as an empty one greys the confirm row; the refusal below then
    // comes from the unit and not from the name.
    human->pick_character(u"x");
    clear_sounds();
    decide(*human, name_row::confirm);
    step();
    EXPECT_EQ(sounds(), (std::vector<std::int32_t>{sound_request_refused}));
    EXPECT_EQ(machine->current_state(), human);
    // The refused editor is still open, so it is closed before the next one is pushed over the
    // opener.
    human->back_cancelled(input_info::device::key);
    step();

    const auto editor = open(valet_key);
    ASSERT_TRUE(editor);
    editor->append(u"Rook");
    decide(*editor, name_row::confirm);
    step();
    // A confirmed name reaches the valet itself, and the editor closes back to the opener.
    EXPECT_EQ(bridge->valet->custom_name.view(), u"Rook");
    EXPECT_NE(std::dynamic_pointer_cast<opener_t>(machine->current_state()), nullptr);
}

}  // namespace

// The name editor pushed over the camp's menu: a valet renamed by picks
// on the character palette, the menu again after confirming; and a cancel
// that leaves the name alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "camp/camp_menu.h"
#include "camp/camp_screen_fixture.h"
#include "data/name_table.h"
#include "data/unit.h"
#include "data/unit_records.h"
#include "data/unit_registry.h"
#include "files/binvalue_json.h"
#include "files/bt_config.h"
#include "files/fld_table.h"
#include "ui/screens/change_name_state.h"

namespace {

namespace Camp = orvik::Camp;
namespace UI = orvik::UI;
namespace Data = orvik::Data;
using device_t = orvik::input_info::device;

// The same value registers the valet and goes into the editor's parameter as a CHAR_ID, so both
// uses must stay equal for the editor to find this valet.
constexpr std::uint32_t valet_key = 0x35000001u;

// Each test starts with a small palette, a name limit and one registered valet, and drives the
// editor through its palette and menu rows. The tables involved are global, so whatever SetUp
// fills, TearDown has to clear or mark for loading again.
class CampNameEditorTest : public camp_test::CampScreenTest {
protected:
    void SetUp() override {
        CampScreenTest::SetUp();
        for (const auto& [id, text] : std::vector<std::pair<std::int32_t, const char*>>{
                 {14, "_"}, {108, "Confirm"}, {109, "Delete"}, {110, "Restore"}, {111, "Clear"}, {112, "Back"},
                 {121, "Pick"}})
            texts->add(id, text);
        // Two palette rows and a name of at most eight characters.
        std::vector<orvik::Info::nameinf_t> rows(2);
        // The copies below write characters without a terminator, so the rest of each row has to
        // be zero already; the second row holds three characters and then zeros.
        for (auto& row : rows) std::memset(&row, 0, sizeof row);
        std::memcpy(rows[0].name, u"ABCDEFG", 7 * sizeof(char16_t));
        std::memcpy(rows[1].name, u"HIJ", 3 * sizeof(char16_t));
        write("data/btName.dat", orvik::FLD::make_file(1, sizeof(orvik::Info::nameinf_t), rows.data(),
                                                       static_cast<std::uint32_t>(rows.size())));
        write("data/btConfig.dat", orvik::binvalue::json_to_document(nlohmann::json::parse(R"({"0": {"59": 8}})")));
        // Comes after both files are written, so that the next read of either table takes the new
        // contents and not rows loaded earlier.
        reload();
        valet = orvik::pre_shared::make_shared<Data::valet_t>(gameid::RACE_ID(3));
        valet->custom_name = orvik::shared_wstring_t(std::u16string_view(u"Wisp"));
        // The table and the fixture share one object, which is why the tests can read the outcome
        // through their own pointer.
        Data::register_valet(static_cast<Data::VALET_ID>(valet_key), valet);
    }
    void TearDown() override {
        // Empties the whole table, not just this test's key.
        Data::valet_table().clear();
        valet.reset();
        CampScreenTest::TearDown();
        reload();
    }
    // The character list is dropped along with the name table, since it would otherwise keep the
    // old palette.
    static void reload() {
        orvik::Info::name_table().set_needs_load();
        orvik::Info::name_characters::drop_name_table();
        orvik::btConfig::table().set_needs_load();
    }

    // The camp's menu with the editor of the valet pushed over it.
    std::shared_ptr<UI::change_name_state_t> open_editor() {
        // The menu has to be current before the push, as it is the state the editor returns to. A
        // null result stops the caller at its ASSERT_TRUE.
        if (!show(Camp::start_camp_menu) || !until<Camp::camp_menu_state_t>()) return nullptr;
        const auto param = UI::change_name_param_t(UI::CHAR_ID(valet_key), nullptr, false);
        if (!machine().push_state(UI::event_change_name,
                                  orvik::Any::any_t(UI::result_pair_t(device_t::key, orvik::Any::any_t(param)))))
            return nullptr;
        return until<UI::change_name_state_t>();
    }
    // Decides the palette's cell as a key press would.
    static void pick(menu2::CMenu2& palette, std::int32_t column, std::int32_t row) {
        (void)palette.SetCursorCell({column, row}, true);
        // A cursor that stopped on another cell would enter the wrong character. A failed ASSERT
        // leaves this helper but not the calling test.
        ASSERT_EQ(palette.cursor.column, column);
        ASSERT_EQ(palette.cursor.row, row);
        palette.ExecuteInput(menu2::INPUT_DECIDE, false, false);
    }
    std::shared_ptr<Data::valet_t> valet;
};

TEST_F(CampNameEditorTest, TheValetIsRenamedThroughThePaletteAndTheMenuComesBack) {
    const auto editor = open_editor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->edited_name().view(), u"Wisp");
    const auto palette = editor->palette();
    ASSERT_TRUE(palette);
    // Clear, then pick C (first row) and I (second row, after the gap).
    const auto& items = editor->current_menu()->items();
    // Looked up by row value, so the test doesn't depend on the order of the rows.
    const auto clear = std::find_if(items.begin(), items.end(),
                                    [](const auto& item) { return item->user_value_1 == UI::name_row::clear; });
    ASSERT_NE(clear, items.end());
    (*clear)->decide_callback(-1);
    // Without the clear, the picks would be added to "Wisp".
    EXPECT_TRUE(editor->edited_name().empty());
    // Column 2 of "ABCDEFG" is C; the next pick, column 1 of "HIJ", is I.
    pick(*palette, 2, 0);
    pick(*palette, 1, 1);
    EXPECT_EQ(editor->edited_name().view(), u"CI");
    const auto confirm = std::find_if(items.begin(), items.end(),
                                      [](const auto& item) { return item->user_value_1 == UI::name_row::confirm; });
    ASSERT_NE(confirm, items.end());
    (*confirm)->decide_callback(-1);
    EXPECT_TRUE(until<Camp::camp_menu_state_t>()) << "back on the camp's menu";
    EXPECT_EQ(valet->custom_name.view(), u"CI");
}

TEST_F(CampNameEditorTest, CancellingKeepsTheName) {
    const auto editor = open_editor();
    ASSERT_TRUE(editor && editor->palette());
    // Nothing is cleared here, so A lands behind the existing name: five characters, within the
    // limit of eight. The edit must differ from the stored name, or the last check would prove
    // nothing.
    pick(*editor->palette(), 0, 0);
    EXPECT_EQ(editor->edited_name().view(), u"WispA");
    editor->back_cancelled(device_t::key);
    EXPECT_TRUE(until<Camp::camp_menu_state_t>());
    EXPECT_EQ(valet->custom_name.view(), u"Wisp");
}

}  // namespace

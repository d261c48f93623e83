// The valets' order dialog over a test bridge: its twelve rows and the
// cursor on the current order, the order keys a choice leaves, the answers
// of a row, the back row and cancel; and the unit sort of the valet lists,
// with the rows that name no unit.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "battle_data/record_fixture.h"
#include "data/unit.h"
#include "data/unit_registry.h"
#include "olib/pre_shared.h"
#include "olib/scene_core.h"
#include "ui/battle_texts.h"
#include "ui/menu/list_menu.h"
#include "ui/observables.h"
#include "ui/screens/choice_order_state.h"
#include "ui/screens/dialog_state_fixture.h"
#include "ui/sound_effect.h"
#include "ui/test_bridge.h"

namespace {

using namespace orvik;
using namespace orvik::UI;
namespace wm = orvik::widget::Menu;
using dialog_test::opener_t;
using Info::VALET_ORDER_ID;

// A test bridge that finds the persistent units by key.
class unit_bridge_t final : public ui_test::test_bridge_t {
public:
    explicit unit_bridge_t(const std::shared_ptr<unit_bridge_t>& self) : test_bridge_t(self) {}
    Data::unit_t* unit_base_data(UNIT_ID key) override { return Data::find_unit(key).get(); }
};

class ChoiceOrderStateTest : public dialog_test::DialogStateTest<choice_order_state_t, unit_bridge_t> {
protected:
    ChoiceOrderStateTest() : DialogStateTest(event_choice_order) {}

    void install_services() override {
        Data::order_keys().clear();
        // The order names and their help lines (group 13), and the back row.
        auto texts = std::make_shared<dialog_test::battle_texts_t>();
        texts->add(interface_text_group, text_id_back, {"Back"});
        for (const std::int32_t key : choice_order_state_t::row_keys)
            texts->add(order_text_group, key, {"order " + std::to_string(key), "", "help " + std::to_string(key)});
        BattleTextService.install(texts);
    }
    void TearDown() override {
        DialogStateTest::TearDown();
        BattleTextService.uninstall();
        Data::order_keys().clear();
        Data::valet_table().clear();
        Data::human_table().clear();
        Data::mark_humans_dirty();
    }

    // Back at the opener: the device and the key it was answered.
    std::pair<input_info::device, std::int32_t> answer() {
        step();
        EXPECT_EQ(current<opener_t>(), opener);
        if (opener->answers.empty()) return {input_info::device::none, -99};
        const auto* pair = opener->answers.back().get_if<result_pair_t>();
        if (!pair) return {input_info::device::none, -98};
        const auto* key = pair->second.get_if<VALET_ORDER_ID>();
        return {pair->first, key ? static_cast<std::int32_t>(*key) : -97};
    }
    static std::int32_t cursor(const choice_order_state_t& order) {
        const auto& pending = order.current_menu()->pending_selection();
        return pending ? pending->cell.row : -1;
    }
};

// The twelve rows and the back row; the cursor on the current order: the
// eleventh row (key 6) with no keys, else the row of the newest key.
TEST_F(ChoiceOrderStateTest, TwelveRowsAndTheCursorOnTheCurrentOrder) {
    auto order = open();
    ASSERT_TRUE(order);
    std::vector<std::u16string> labels;
    for (const auto& item : order->current_menu()->items()) labels.emplace_back(item->text.wide().view());
    EXPECT_EQ(labels, (std::vector<std::u16string>{u"order 1", u"order -1", u"order 2", u"order -2", u"order 3",
                                                   u"order -3", u"order 4", u"order -4", u"order 5", u"order -5",
                                                   u"order 6", u"order -6", u"Back"}));
    EXPECT_EQ(cursor(*order), 10);
    // A row publishes its help.
    std::vector<std::shared_ptr<const void>> payloads;
    order->current_menu()->items()[5]->select(payloads);
    const auto* lines = bridge->observables()->current().fields.at(hot_texts).get_if<text_lines_t>();
    ASSERT_TRUE(lines);
    EXPECT_EQ(*lines, text_lines_t{shared_wstring_t(u"help -3")});
    order->back_cancelled(input_info::device::key);
    step();

    Data::order_keys() = {3, -4};
    order = open();
    ASSERT_TRUE(order);
    EXPECT_EQ(cursor(*order), 7);
}

// The keys each choice leaves, and the choice answered with the decide
// sound and the device.
TEST_F(ChoiceOrderStateTest, AChoiceMakesItsKeyTheNewestAndAnswersIt) {
    const struct {
        std::vector<std::int32_t> before;
        std::int32_t key;
        std::vector<std::int32_t> after;
    } cases[] = {
        {{-3}, 2, {-3, 2}},     {{-3, 2}, 3, {2, 3}},  {{1, -3, 2}, -6, {-6}}, {{2, 3}, 6, {6}},
        {{-3, 2}, 2, {-3, 2}},  {{}, -1, {-1}},        {{5, -5, 1}, 5, {1, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Data::order_keys() = c.before;
        const auto order = open();
        ASSERT_TRUE(order);
        order->choose(static_cast<VALET_ORDER_ID>(c.key), input_info::device::mouse);
        EXPECT_EQ(Data::order_keys(), c.after);
        EXPECT_EQ(sounds(), std::vector<std::int32_t>{sound_request_decide});
        EXPECT_EQ(answer(), std::make_pair(input_info::device::mouse, c.key));
    }
}

// The back row and cancel both answer 0 with the decide sound; the keys
// stay; the held object goes with the exit.
TEST_F(ChoiceOrderStateTest, BackAndCancelAnswerZeroWithTheDecideSound) {
    Data::order_keys() = {4};
    for (const bool by_cancel : {false, true}) {
        SCOPED_TRACE(by_cancel);
        const auto order = open(std::make_shared<int>(1));
        ASSERT_TRUE(order);
        EXPECT_TRUE(order->held());
        const auto menu = order->current_menu();
        if (by_cancel) {
            menu->decide(false, wm::cell_t{0, -1}, false);
        } else {
            menu->items().back()->decide_callback(-1);
        }
        EXPECT_EQ(sounds(), std::vector<std::int32_t>{sound_request_decide});
        EXPECT_EQ(answer(), std::make_pair(input_info::device::none, 0));
        EXPECT_EQ(Data::order_keys(), std::vector<std::int32_t>{4});
        EXPECT_FALSE(order->held()) << "let go when it left";
    }
}

// The valet lists' sort: humans first by their order number, then the
// valets by the order keys, equal rows in their order; rows without a
// payload, a key or a unit after them, in their order; key 0 sorts nothing.
class SortUnitsTest : public ChoiceOrderStateTest {
protected:
    void SetUp() override {
        ChoiceOrderStateTest::SetUp();
        auto human_race = [](gameid::RACE_ID id) {
            auto r = battle_data_test::zero_record<Info::raceinf_t>();
            r.id = id;
            r.flags = Info::race_human;
            return r;
        };
        // Races in file order: human 7 has order 1, human 3 order 2.
        records.put("btRace", std::vector{human_race(7), human_race(3)});
        records.reload(Info::race_table());
        Data::mark_humans_dirty();
    }
    std::shared_ptr<Data::valet_t> valet(gameid::UNIT_ID key, std::int32_t level, std::uint64_t serial) {
        auto v = pre_shared::make_shared<Data::valet_t>(static_cast<gameid::RACE_ID>(0x20000101));
        v->valet_id = static_cast<Data::VALET_ID>(key);
        v->level_state.level.value = level;
        v->serial = serial;
        Data::valet_table()[v->valet_id] = v;
        return v;
    }
    // A list whose rows carry the keys as payloads; 0 a row without one,
    // 1 a separator.
    std::shared_ptr<wm::list_t> list_of(const std::vector<std::uint32_t>& keys) {
        auto list = pre_shared::make_shared<wm::list_t>(widget::rect_t{0, 0, 400, 300}, wm::construct_list_columns(1),
                                                        wm::list_header_t{}, 24);
        std::vector<std::shared_ptr<wm::list_item_t>> rows;
        for (const std::uint32_t key : keys) {
            if (key == 1) {
                rows.push_back(nullptr);
                continue;
            }
            auto row = std::make_shared<wm::list_item_t>(std::vector<std::u16string>{u"row"});
            if (key != 0) row->user_data = Any::any_t(static_cast<gameid::UNIT_ID>(key));
            row->user_value_1 = static_cast<std::int32_t>(rows.size());
            rows.push_back(std::move(row));
        }
        list->assign_rows(rows);
        return list;
    }
    // The rows' original places, -1 for a separator.
    static std::vector<std::int32_t> places(const wm::list_t& list) {
        std::vector<std::int32_t> out;
        for (const auto& row : list.rows()) out.push_back(row ? row->user_value_1 : -1);
        return out;
    }
    static gameid::UNIT_ID key_of(const Any::any_t& payload) {
        const auto* key = payload.get_if<gameid::UNIT_ID>();
        return key ? *key : static_cast<gameid::UNIT_ID>(0);
    }

    battle_data_test::record_fixture_t records;
};

TEST_F(SortUnitsTest, HumansAscendingThenValetsByTheKeysThenRowsWithoutAUnit) {
    valet(0x35000001, 5, 20);
    valet(0x35000002, 9, 10);
    valet(0x35000003, 5, 30);
    ASSERT_TRUE(Data::find_unit(7) && Data::find_unit(3));
    Data::order_keys() = {-3};
    // Places: 0 valet 1, 1 human 3, 2 no payload, 3 valet 2, 4 separator,
    // 5 human 7, 6 a valet key without a valet, 7 valet 3, 8 key 0x99000000.
    const auto list = list_of({0x35000001, 3, 0, 0x35000002, 1, 7, 0x35000009, 0x35000003, 0x99000000});
    ASSERT_TRUE(choice_order_state_t::sort_units(static_cast<VALET_ORDER_ID>(-3), list, *bridge, key_of));
    // Humans 7 (order 1) then 3 (order 2); valets by level descending, the
    // two of level 5 in their order; then the rest in theirs.
    EXPECT_EQ(places(*list), (std::vector<std::int32_t>{5, 1, 3, 0, 7, 2, -1, 6, 8}));

    const auto before = places(*list);
    EXPECT_TRUE(choice_order_state_t::sort_units(VALET_ORDER_ID{}, list, *bridge, key_of));
    EXPECT_EQ(places(*list), before) << "key 0 sorts nothing";
    std::weak_ptr<wm::list_t> gone;
    EXPECT_FALSE(choice_order_state_t::sort_units(static_cast<VALET_ORDER_ID>(3), gone, *bridge, key_of));
}

}  // namespace

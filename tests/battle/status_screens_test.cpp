// The read-only screens of the player's phase: the order of the status
// list, the terrain marker of the detailed status, the inputs that close
// it, what the screens let go of when they end, and the dropped items.
#include "battle/command/status_screens.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "battle/command/grid_input.h"
#include "battle/command/panel_stacks.h"
#include "battle/grid_states_fixture.h"
#include "battle/hud/karma_viewers.h"
#include "battle/logic/action_input.h"
#include "battle/logic/unit.h"
#include "data/skill_records.h"
#include "data/unit.h"
#include "data/unit_orders.h"
#include "data/unit_records.h"

namespace {

using namespace grid_test;
using hit_test::foe;
using hit_test::hero;
namespace Info = orvik::Info;
namespace Terrain = orvik::Info::Terrain;
namespace Menu = orvik::widget::Menu;
using Battle::detail_status_state_t;
using Battle::show_dropped_items_state_t;
using Battle::show_status_state_t;

// A second enemy race, needed to tell ordering by race from ordering by a unit's own number.
constexpr gameid::RACE_ID other_foe = 0x21000002;

class StatusScreensTest : public grid_states_test_t {
protected:
    void SetUp() override {
        grid_states_test_t::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the code below would go on with a world that may not be there.
        if (HasFatalFailure()) return;
        w->world.races.push_back(battle_unit_test::race_record(other_foe));
        w->load();
        hero_unit = w->world.add_human(hero, {2, 2});
    }
    void TearDown() override {
        hero_unit.reset();
        // The input state is global. Resetting it keeps a key pressed in one test from counting in
        // the next.
        DIApplication = CDIApplication();
        grid_states_test_t::TearDown();
    }

    // Opens the detailed status on the hero as the machine would, with the device and the action
    // input packed in one argument. Requests and sounds made while opening are cleared, so that a
    // test sees only what its own input causes.
    std::shared_ptr<detail_status_state_t> open_detail() {
        input = Logic::make_action_input(*hero_unit);
        auto screen = enter<detail_status_state_t>(Any::any_t(UI::result_pair_t(device_t::key, Any::any_t(input))));
        machine->requests.clear();
        sounds().clear();
        return screen;
    }
    // The user values of the list's rows, top to bottom.
    static std::vector<std::int32_t> row_values(UI::list_state_t& list) {
        std::vector<std::int32_t> out;
        const auto menu = list.current_menu();
        // A list without a menu and a menu without rows both give an empty result, so a test that
        // needs the menu has to check for it separately.
        if (!menu) return out;
        for (const auto& row : menu->rows()) out.push_back(row->user_value_1);
        return out;
    }

    std::shared_ptr<Logic::human_t> hero_unit;
    std::shared_ptr<Logic::action_input_t> input;
};

TEST_F(StatusScreensTest, TheStatusListOrdersByTeamSideRaceOrderThenOwnNumber) {
    const auto near_foe = w->world.add_enemy(foe, {4, 4});
    const auto far_foe = w->world.add_enemy(foe, {5, 5});
    const auto other = w->world.add_enemy(other_foe, {0, 5});
    const auto valet = w->world.add_valet(foe, {1, 1}, hero_unit);
    const auto second_valet = w->world.add_valet(other_foe, {1, 2}, hero_unit);
    const std::int32_t foe_order = Info::find_raceinf(foe)->order;
    const std::int32_t other_order = Info::find_raceinf(other_foe)->order;
    ASSERT_NE(foe_order, other_order);
    // The expected order comes from the loaded race records and not from a fixed guess. The check
    // above makes sure that the two orders differ, or the race rows would test nothing.
    const bool foe_race_first = foe_order < other_order;
    struct row_t {
        const char* what;
        Logic::unit_t& a;
        Logic::unit_t& b;
        bool first;
    };
    // Each rule below the first two is asked in both directions. A comparison that returned true
    // both ways would break a sort, and the turned rows catch that.
    const row_t rows[] = {
        {"the player's team before the enemies", *valet, *near_foe, true},
        {"the human's side before the valets'", *hero_unit, *valet, true},
        {"equal keys: the race's order value", *near_foe, *other, foe_race_first},
        {"equal keys: the race's order value, turned", *other, *near_foe, !foe_race_first},
        {"equal race order: the own number", *near_foe, *far_foe, near_foe->key() < far_foe->key()},
        {"equal race order: the own number, turned", *far_foe, *near_foe, far_foe->key() < near_foe->key()},
    };
    for (const row_t& row : rows) EXPECT_EQ(Battle::status_comes_first(row.a, row.b), row.first) << row.what;
    // Two valets follow the party's valet order, never their races.
    const auto& pv = dynamic_cast<Logic::player_t&>(*valet).persistent();
    const auto& ps = dynamic_cast<Logic::player_t&>(*second_valet).persistent();
    EXPECT_EQ(Battle::status_comes_first(*valet, *second_valet),
              orvik::Data::compare_units(dynamic_cast<const orvik::Data::valet_t&>(pv),
                                         dynamic_cast<const orvik::Data::valet_t&>(ps)));
    EXPECT_EQ(Battle::status_comes_first(*second_valet, *valet),
              orvik::Data::compare_units(dynamic_cast<const orvik::Data::valet_t&>(ps),
                                         dynamic_cast<const orvik::Data::valet_t&>(pv)));

    // The list shows every unit in that order.
    const auto list = enter<show_status_state_t>(Any::any_t(device_t::key));
    ASSERT_NE(list, nullptr);
    const std::vector<std::int32_t> shown = row_values(*list);
    // The hero, two valets and three enemies: six rows, so no unit is left out or listed twice.
    ASSERT_EQ(shown.size(), 6u);
    // Only neighbours are compared, and a row fails only when the later unit should clearly come
    // first. Rows hold unit keys, so each pair is looked up again among the battle's units.
    for (std::size_t n = 1; n < shown.size(); ++n) {
        Logic::unit_t* before = nullptr;
        Logic::unit_t* after = nullptr;
        for (Logic::unit_t* unit : Logic::all_units()) {
            if (static_cast<std::int32_t>(unit->key()) == shown[n - 1]) before = unit;
            if (static_cast<std::int32_t>(unit->key()) == shown[n]) after = unit;
        }
        ASSERT_TRUE(before && after);
        EXPECT_FALSE(Battle::status_comes_first(*after, *before)) << "row " << n;
    }
    EXPECT_EQ(shown.front(), static_cast<std::int32_t>(hero_unit->key()));
}

TEST_F(StatusScreensTest, TheTerrainMarkerFollowsTheKindAndNoGroundOrAnUnknownKindShows455) {
    // Indexed by the terrain kind, 0 to 6. Kinds 1 to 4 have markers of their own, 451 to 454; 0
    // and the kinds above 4 share 455.
    const std::int32_t markers[] = {455, 451, 452, 453, 454, 455, 455};
    for (Terrain::TERRAIN_ID kind = 0; kind < 7; ++kind) EXPECT_EQ(Battle::terrain_marker_id(kind), markers[kind]);
    Terrain::terraininf_t& field = battle().terrain();
    for (const Terrain::TERRAIN_ID kind : {Terrain::terrain_none, Terrain::terrain_water, 5}) {
        // The kind is written into the hero's cell before the screen opens, as the marker is
        // expected among the calls made during the opening.
        field.cells[static_cast<std::size_t>(field.index_of(hero_unit->cell()))] = kind;
        displays->calls.clear();
        ASSERT_NE(open_detail(), nullptr);
        std::vector<std::int32_t> terrain_markers;
        // Keeps only marker calls for exactly the hero's cell, which leaves out markers drawn for
        // ranges. Comparing with a list of one also proves that the terrain marker is asked for
        // once.
        for (const auto& call : displays->calls)
            if (call.what == "markers" && call.cells == Logic::cell_list_t{hero_unit->cell()})
                terrain_markers.push_back(call.image);
        EXPECT_EQ(terrain_markers, std::vector<std::int32_t>{Battle::terrain_marker_id(kind)}) << kind;
    }
}

TEST_F(StatusScreensTest, EveryDecideOrCancelInputClosesTheDetailStatusAsACancel) {
    struct input_t {
        const char* what;
        void (*press)(CDIApplication&);
        std::vector<std::int32_t> sounds;
        device_t device;
    };
    const std::vector<std::int32_t> decide{UI::sound_request_decide, UI::sound_request_cancel};
    // The going back requests the cancel sound again: only the first
    // request tells a decide from a cancel.
    const std::vector<std::int32_t> cancel{UI::sound_request_cancel, UI::sound_request_cancel};
    // 0x80 is the high bit that marks a key or button as down. The pad's A key arrives through the
    // key table, so it reports the key device, while the pad's own buttons report the pad.
    const input_t inputs[] = {
        {"left button", [](CDIApplication& in) { in.mouse.buttons[0] = 0x80; }, decide, device_t::mouse},
        {"Enter", [](CDIApplication& in) { in.keys[0x0D] = 0x80; }, decide, device_t::key},
        {"pad A key", [](CDIApplication& in) { in.keys[0xC3] = 0x80; }, decide, device_t::key},
        {"pad button 0", [](CDIApplication& in) { in.pad.joy.buttons[0] = 0x80; }, decide, device_t::pad},
        {"right button", [](CDIApplication& in) { in.mouse.buttons[1] = 0x80; }, cancel, device_t::mouse},
        {"Escape", [](CDIApplication& in) { in.keys[0x1B] = 0x80; }, cancel, device_t::key},
        {"Backspace", [](CDIApplication& in) { in.keys[0x08] = 0x80; }, cancel, device_t::key},
        {"pad button 1", [](CDIApplication& in) { in.pad.joy.buttons[1] = 0x80; }, cancel, device_t::pad},
    };
    for (const input_t& row : inputs) {
        SCOPED_TRACE(row.what);
        const auto screen = open_detail();
        ASSERT_NE(screen, nullptr);
        EXPECT_TRUE(screen->input_attached());
        // Clears the previous state along with the current one, so the press that follows counts
        // as new even though the row before may have used the same device.
        DIApplication = CDIApplication();
        row.press(DIApplication);
        orvik::inputter::state_t s;
        // True means the input is still free to take. The screen must set it to false when it
        // acts, so that no other node answers the same press.
        s.input_accepted = true;
        screen->step_input(s);
        EXPECT_FALSE(s.input_accepted) << "the input is consumed";
        EXPECT_EQ(sounds(), row.sounds);
        EXPECT_EQ(asked(), "o ");
        // The check has to stop the test here, since back() on an empty list is undefined.
        ASSERT_FALSE(machine->requests.empty());
        EXPECT_EQ(UI::param_input_device(machine->requests.back().param), row.device);
    }
    // A key still held from the step before, or input another node took,
    // leaves the screen open.
    const auto screen = open_detail();
    DIApplication = CDIApplication();
    DIApplication.keys[0x1B] = 0x80;
    // Down now and down in the step before is a key being held, not a press, so the screen must
    // neither act nor consume the input.
    DIApplication.previous_keys[0x1B] = 0x80;
    orvik::inputter::state_t held;
    held.input_accepted = true;
    screen->step_input(held);
    // Now Escape counts as newly pressed, and the only thing that holds the screen back is that
    // the second state does not offer its input.
    DIApplication.previous_keys[0x1B] = 0;
    orvik::inputter::state_t taken;
    screen->step_input(taken);
    EXPECT_TRUE(held.input_accepted);
    EXPECT_EQ(asked(), "");
}

// The machine ends a screen with its exit; the screen object itself may
// live on a while in the machine's hands.
TEST_F(StatusScreensTest, TheScreensLetGoOfTheirPanelsRangesAndInputNodeWhenTheyGo) {
    const auto detail = open_detail();
    ASSERT_NE(detail, nullptr);
    EXPECT_NE(Battle::top_status_viewer_from_user_menu(), nullptr);
    EXPECT_FALSE(detail->kept_nodes().empty());
    EXPECT_TRUE(detail->input_attached());
    // The test still holds the screen, so its destructor cannot have run. Whatever is gone after
    // this call was let go by on_stop itself.
    detail->on_stop(false);
    EXPECT_TRUE(detail->kept_nodes().empty());
    EXPECT_FALSE(detail->input_attached());
    EXPECT_EQ(Battle::top_status_viewer_from_user_menu(), nullptr);
    EXPECT_EQ(Battle::top_help_viewer_center(), nullptr);

    (void)w->world.add_enemy(foe, {4, 4});
    const auto list = enter<show_status_state_t>(Any::any_t(device_t::key));
    ASSERT_NE(list, nullptr);
    // The list puts its status viewer on another stack than the detailed status does, but both use
    // the central help stack. That stack must therefore be empty again before the next screen is
    // checked.
    EXPECT_NE(Battle::top_status_viewer_from_right_menu(), nullptr);
    EXPECT_NE(Battle::top_help_viewer_center(), nullptr);
    EXPECT_NE(UI::TURN_NO_VIEWER::current_turn_no_viewer(), nullptr);
    list->highlight_unit(hero_unit.get());
    EXPECT_FALSE(list->highlight_nodes().empty());
    list->highlight_unit(nullptr);
    EXPECT_TRUE(list->highlight_nodes().empty()) << "a row without a unit shows nothing";
    // Highlighted again on purpose: the nodes were just emptied, and on_stop needs something to
    // clear for the next check to prove anything.
    list->highlight_unit(hero_unit.get());
    list->on_stop(false);
    EXPECT_TRUE(list->highlight_nodes().empty());
    EXPECT_TRUE(list->kept_nodes().empty());
    EXPECT_EQ(Battle::top_status_viewer_from_right_menu(), nullptr);
    EXPECT_EQ(Battle::top_help_viewer_center(), nullptr);

    const auto dropped = enter<show_dropped_items_state_t>(Any::any_t(device_t::key));
    ASSERT_NE(dropped, nullptr);
    EXPECT_NE(Battle::top_help_viewer_center(), nullptr);
    dropped->on_stop(false);
    EXPECT_TRUE(dropped->kept_nodes().empty());
    EXPECT_EQ(Battle::top_help_viewer_center(), nullptr);
}

// Leaving the list puts the field back as it stood when the list opened:
// the camera at the point it looked at then, that cell's terrain kind as
// the terrain value and the list's help in place of the highlighted unit.
TEST_F(StatusScreensTest, LeavingTheStatusListTurnsTheCameraBackToWhereItLookedWhenItOpened) {
    Terrain::terraininf_t& field = battle().terrain();
    const cell_t looked{3, 1};
    field.cells[static_cast<std::size_t>(field.index_of(looked))] = Terrain::terrain_water;
    // The middle of cell {3, 1}: three and a half cells along x from the origin, and one and a
    // half cells back along z, since z falls as the row number grows.
    const platform::math::vector3_t opening{field.origin_x + 3.5f * Terrain::cell_size, 2.0f,
                                            field.origin_z - 1.5f * Terrain::cell_size};
    // The focus must be set before the list is entered, because the list takes its snapshot on
    // opening. The hero stands at {2, 2}, so a camera left on the highlighted unit would not pass
    // for the saved point.
    bridge->focus = opening;
    const auto list = enter<show_status_state_t>(Any::any_t(device_t::key));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->focus_snapshot(), nullptr);
    bridge->focus = platform::math::vector3_t{0.0f, 0.0f, 0.0f};  // the camera moves on meanwhile
    list->highlight_unit(hero_unit.get());
    machine->requests.clear();
    const auto menu = list->current_menu();
    ASSERT_NE(menu, nullptr);
    // Row -1 is no entry of the list. Deciding on it with the first argument false takes the way
    // out, as a cancel would, and sets off the restoring checked below.
    menu->decide(false, Menu::cell_t{0, -1}, false);
    ASSERT_FALSE(bridge->looked_at.empty());
    // Only x and z are compared; the height of the point looked at is left open.
    EXPECT_EQ(bridge->looked_at.back().x, opening.x);
    EXPECT_EQ(bridge->looked_at.back().z, opening.z);
    // The value belongs to the cell under the saved point, which was set to water above, and not
    // to the cell of the unit highlighted last.
    EXPECT_EQ(list->observables()->value_entry(Battle::base_grid_input_state_t::terrain_observable_key).get(),
              Terrain::terrain_water);
    EXPECT_EQ(list->observables()->current().kind, UI::hot_kind_text);
    EXPECT_TRUE(list->highlight_nodes().empty());
    EXPECT_EQ(asked(), "o ");
}

TEST_F(StatusScreensTest, TheDroppedItemsListTheBattlesTallyByItem) {
    auto list = enter<show_dropped_items_state_t>(Any::any_t(device_t::key));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(row_values(*list).empty()) << "nothing dropped yet";
    // The records start zeroed and get only their ids. They must be put in and the table reloaded
    // before the list is opened again, since an item without a record gets no row.
    std::vector<Info::iteminf_t> records(2, battle_data_test::zero_record<Info::iteminf_t>());
    records[0].id = 0x11000001;
    records[1].id = 0x11000002;
    w->world.records.put("btItem", records);
    w->world.records.reload(Info::item_table());
    // The items are added with the higher id first, yet the list is expected to show the lower one
    // first, so the rows do not follow the order of the drops.
    battle().add_dropped_item(0x11000002, 3);
    battle().add_dropped_item(0x11000001, 10);
    battle().add_dropped_item(0x11000009, 1);  // no record: not listed
    // A new screen is entered because the first one was filled before anything had dropped.
    list = enter<show_dropped_items_state_t>(Any::any_t(device_t::key));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(row_values(*list), (std::vector<std::int32_t>{0x11000001, 0x11000002}));
    const auto menu = list->current_menu();
    ASSERT_NE(menu, nullptr);
    // Makes sure that the third column exists before it is read by index. It holds the tally: 10
    // for the first item and 3 for the second.
    ASSERT_GE(menu->rows().front()->size(), 3u);
    EXPECT_EQ((*menu->rows().front())[2], u"10");
    EXPECT_EQ((*menu->rows().back())[2], u"3");
}

}  // namespace

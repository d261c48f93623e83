// The action lists of a unit's turn in a running battle: the rows of the
// skill, active and supply lists (names, costs, colours, order, reasons),
// what deciding a row does (the notice of a refusal, the valet or target
// choice with the choice in the action input), the previews, and what a
// resumed list does (hand a finished action down, replay a kept choice,
// cancel).
#include "battle/command/action_lists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/demo_program_fixture.h"
#include "battle/active_fixture.h"
#include "battle/battle_machine_fixture.h"
#include "battle/battle_start.h"
#include "battle/battle_start_tables.h"
#include "battle/battle_teardown.h"
#include "battle/command/command_states.h"
#include "battle/command/player_phase.h"
#include "battle/flow/event_payloads.h"
#include "battle/flow/flow_control.h"
#include "battle/logic/action_input.h"
#include "battle/logic/unit.h"
#include "battle/system/system.h"
#include "battle_data/record_fixture.h"
#include "data/battle_texts.h"
#include "data/party.h"
#include "data/stock_items.h"
#include "data/unit_registry.h"
#include "data/terrain.h"
#include "files/binvalue_json.h"
#include "files/bt_config.h"
#include "olib/log_capture.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "olib/service.h"
#include "olib/unbuilt.h"
#include "script/host_battle.h"
#include "script/script_vars.h"
#include "ui/observables.h"
#include "ui/screens/dialog_params.h"
#include "ui/sound_effect.h"
#include "ui/test_bridge.h"

namespace {

using namespace active_test;
namespace Battle = orvik::Battle;
namespace UI = orvik::UI;
namespace Any = orvik::Any;
namespace Data = orvik::Data;
namespace Menu = orvik::widget::Menu;
using device_t = orvik::input_info::device;
using state_ptr_t = orvik::StateMachine::internal::state_ptr_t;
using Info::Active::activeinf_t;
using Info::Passive::EFFICACY_ID;

// The skills of the fixture, each with its name (group 2).
constexpr gameid::SKILL_ID slash = 0x20000030;   // first group, 10 points of the second gauge
constexpr gameid::SKILL_ID pledge = 0x20000031;  // first group, a fixed cost of 5 "Karuma"
constexpr gameid::SKILL_ID glint = 0x20000032;   // second group, 3 points
constexpr gameid::SKILL_ID oath = 0x20000033;    // second group, a fixed cost of 5 "Karuma"
constexpr gameid::SKILL_ID hidden = 0x20000034;  // never in the active list
constexpr gameid::SKILL_ID call = Battle::summoning_skill;  // names a valet (kind 7), fixed cost 5
constexpr gameid::RACE_ID monk = 2;                         // the hero's skills, and free actions
constexpr gameid::RACE_ID pet = 0x20000101;                 // a valet race
constexpr std::uint32_t free_actions_owner = 0x28100002;

constexpr gameid::ITEM_ID herb = 0x11000001;   // usable in battle
constexpr gameid::ITEM_ID stone = 0x14000001;  // category 20
constexpr gameid::ITEM_ID charm = 0x12000001;  // category 18

constexpr std::uint32_t second_group = 0x00000200;
constexpr std::uint32_t not_in_active = 0x00100000;
constexpr std::uint32_t fixed_amount = 0x00200000;

// One row aimed at a unit beside the actor; its order value is its place
// in the file, written by the loader.
activeinf_t action_row(gameid::SKILL_ID id, std::uint32_t flags, std::int32_t amount) {
    activeinf_t a = skill_row(id, cross_range, Info::Range::range_it);
    a.flags = flags;
    a.amount = amount;
    return a;
}

using battle_test::recording_machine_t;

// What a test reads of a row.
struct row_view_t {
    std::u16string name;
    std::u16string cost;
    std::uint32_t color = 0;
    Menu::list_item_t* item = nullptr;
};

// A running battle on a 6 x 6 plain; a hero race and a monk race that
// masters the same skills and acts for free; battle texts; three carried
// lines; a frozen recording machine on a test bridge.
class ActionListsTest : public olib_test::scene_test_t {
public:
    void SetUp() override {
        scene_test_t::SetUp();
        orvik::service::forget_reports();
        orvik::unbuilt::forget_reports();
        files = std::make_unique<battle_data_test::record_fixture_t>();
        battle_test::put_battle_start_tables(*files);
        Battle::InstallBattleSystem();
        ASSERT_TRUE(Battle::start_battle(1, 1, false, 0, false, false, 0));

        w = std::make_unique<field_world_t>();
        auto& world = w->world;
        world.races.push_back(race_record(monk));
        world.races.push_back(race_record(pet));
        auto summon = action_row(call, fixed_amount, 5);
        summon.efficacy = Info::Active::EFFICACY_ID::summon;
        // In the file in this order, which is the active list's order (the
        // table itself is sorted by id).
        std::vector<activeinf_t> file{summon,
                                      action_row(oath, second_group | fixed_amount, 5),
                                      action_row(pledge, fixed_amount, 5),
                                      action_row(hidden, not_in_active, 0),
                                      action_row(hidden, 0, 0),
                                      action_row(slash, 0, 10),
                                      action_row(glint, second_group, 3)};
        for (const gameid::ITEM_ID item : {herb, stone, charm})
            file.push_back(action_row(static_cast<gameid::SKILL_ID>(item), 0, 0));
        file.insert(file.end(), world.actives.begin(), world.actives.end());
        world.masters.push_back(master_record(monk, poke));
        for (auto* master : {&world.masters[0], &world.masters[1]}) {
            std::size_t slot = 0;
            for (const gameid::SKILL_ID id : {glint, slash, oath, pledge, call})
                master->skills[slot++] = {id, 0, 0x7fff, 100};
        }
        give_abilities(world, monk, free_actions_owner);
        world.passives.push_back(passive_record(static_cast<std::int32_t>(free_actions_owner),
                                                static_cast<EFFICACY_ID>(56), 1));
        world.records.config(R"({"0": {"7": 3}})");
        orvik::btConfig::table().set_needs_load();
        world.records.put_bytes("btText", orvik::binvalue::json_to_document(nlohmann::json::parse(R"json({
            "0": {"25": "(empty)", "54": "K", "59": ["Pick one", "", "Choose an action"],
                  "77": "Skill", "79": "Item", "80": "Action", "151": "Cost", "161": "%s x%d",
                  "212": "Not enough Karuma", "214": "Not now", "215": "Not in battle",
                  "37": ["Level", "Lv"], "122": ["Order", "By %s"], "153": ["Cost", "Pay"],
                  "217": "Already out", "222": "Worn out", "224": "Came this round"},
            "13": {"6": "arrival"},
            "2": {"536870960": ["Slash", "", "", "", "", "Slash!"], "536870961": "Pledge",
                  "536870962": "Glint", "536870963": "Oath", "536871175": "Call",
                  "285212673": "Herb", "335544321": "Stone", "301989889": "Charm",
                  "536871169": "Pet"}})json")));
        Info::set_bt_text_needs_load();
        world.load();
        world.records.put("btActive", file);
        world.records.reload(Info::Active::active_table());
        SetScriptVar("Karuma", 0);

        core = orvik::pre_shared::make_shared<olib_test::test_core_t>();
        bridge = orvik::pre_shared::make_shared<ui_test::test_bridge_t>();
        bridge->battle = true;
    }
    // A fresh recording machine on the bridge.
    void new_machine() {
        state.reset();
        if (machine) machine->shutdown(true);
        machine = orvik::pre_shared::make_shared<recording_machine_t>(std::weak_ptr<UI::bridge_i>(bridge));
        bridge->attach(*core, machine, "Battle");
        Battle::register_transitions(*machine);
    }
    void TearDown() override {
        state.reset();
        if (machine) machine->shutdown(true);
        machine.reset();
        bridge.reset();
        core.reset();
        Battle::clear_reopener();
        Info::set_bt_text_needs_load();
        Data::clear_party();
        Data::valet_table().clear();
        w.reset();
        battle_test::end_test_battles();
        files.reset();
        orvik::btConfig::table().set_needs_load();
        scene_test_t::TearDown();
    }

    // Opens the list T for the unit's action input as the unit menu does
    // (device key); the list stays current.
    template <typename T>
    std::shared_ptr<T> open(const std::shared_ptr<Logic::action_input_t>& input) {
        new_machine();
        recording_machine_t* const owner = machine.get();
        machine->initialize<T>(
            [owner](const Any::any_t& a) -> state_ptr_t { return Battle::make_state<T>(owner->entity(), a); },
            Battle::make_event_argument(device_t::key, Any::any_t(input)));
        step();
        auto list = std::dynamic_pointer_cast<T>(machine->current_state());
        EXPECT_NE(list, nullptr);
        state = list;
        return list;
    }

    void step() {
        orvik::inputter::state_t s;
        s.running = true;
        s.elapsed = orvik::core::core_t::step_seconds;
        core->advancers().walk_sorted(s);
    }

    static std::vector<row_view_t> rows_of(UI::list_state_t& list) {
        std::vector<row_view_t> out;
        const auto menu = list.current_menu();
        if (!menu) return out;
        for (std::size_t r = 0; r < menu->row_count(); ++r) {
            auto* item = dynamic_cast<Menu::list_item_t*>(menu->item_at({0, static_cast<std::int32_t>(r)}).first);
            if (!item) continue;
            row_view_t view;
            view.name = item->size() > 1 ? (*item)[1] : u"";
            view.cost = item->size() > 2 ? (*item)[2] : u"";
            view.color = item->color;
            view.item = item;
            out.push_back(view);
        }
        return out;
    }
    static std::vector<std::u16string> names_of(const std::vector<row_view_t>& rows) {
        std::vector<std::u16string> out;
        for (const auto& r : rows) out.push_back(r.name);
        return out;
    }

    std::vector<std::string> asked() const {
        std::vector<std::string> out;
        for (const auto& r : machine->requests) out.push_back(r.kind + std::to_string(r.event));
        return out;
    }
    // The action input a request handed on in its device pair.
    std::shared_ptr<Logic::action_input_t> handed_input(std::size_t index) const {
        const auto* pair = machine->requests.at(index).param.get_if<UI::result_pair_t>();
        if (!pair) return nullptr;
        const auto* input = pair->second.get_if<std::shared_ptr<Logic::action_input_t>>();
        return input ? *input : nullptr;
    }
    std::vector<std::int32_t>& sounds() {
        return const_cast<std::vector<std::int32_t>&>(
            dynamic_cast<UI::sound_effect_t&>(*bridge->sound_player()).queue());
    }

    std::unique_ptr<battle_data_test::record_fixture_t> files;
    std::unique_ptr<field_world_t> w;
    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<recording_machine_t> machine;
    state_ptr_t state;
};

using u16s = std::vector<std::u16string>;
using strings = std::vector<std::string>;

// --- the rows -----------------------------------------------------------------------------

// The skill list: the first group in the unit's order, then the second in
// gold; a skill's own list name when it has one; the summoning skill counts
// the unit's valets in the battle; a refused skill is grey, or dark gold in
// the second group, and shows its fixed cost with the cost mark.
TEST_F(ActionListsTest, SkillRowsAreGroupedNamedAndColouredByTheirReason) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    (void)w->world.add_valet(pet, {1, 0}, hero_unit);
    (void)w->world.add_valet(pet, {2, 0}, hero_unit);
    (void)w->world.add_valet(pet, {3, 0});  // another's valet
    const auto list = open<Battle::choice_skill_state_t>(Logic::make_action_input(*hero_unit));
    ASSERT_NE(list, nullptr);
    const auto rows = rows_of(*list);
    EXPECT_EQ(names_of(rows), (u16s{u"Slash!", u"Pledge", u"Call x3", u"Glint", u"Oath"}));
    ASSERT_EQ(rows.size(), 5u);
    const struct {
        std::u16string cost;
        std::uint32_t color;
        std::u16string mark;
    } expected[] = {
        {u"10", Battle::row_color_usable, u""},
        {u"5", Battle::row_color_refused, u"K"},
        {u"5", Battle::row_color_refused, u"K"},
        {u"3", Battle::row_color_second_group, u""},
        {u"5", Battle::row_color_second_group_refused(), u"K"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].cost, expected[i].cost) << i;
        EXPECT_EQ(rows[i].color, expected[i].color) << i;
        EXPECT_EQ(rows[i].item->size() > 3 ? (*rows[i].item)[3] : u"", expected[i].mark) << i;
        EXPECT_TRUE(rows[i].item->enabled) << i;
    }
    EXPECT_EQ(Battle::row_color_second_group, 0xFFFFDF00u);
    // Gold with its lightness lowered by 0.3: darker, the same hue.
    EXPECT_EQ(Battle::row_color_second_group_refused(), 0xFF665900u);
    // Each row takes the next item serial.
    EXPECT_EQ(rows[1].item->serial, rows[0].item->serial + 1);
}

// With free actions every row costs nothing of the second gauge, in the
// column and in the cost block; fixed costs stay.
TEST_F(ActionListsTest, FreeActionsCostNothingButFixedCosts) {
    const auto monk_unit = w->world.add_human(monk, {0, 0});
    const auto input = Logic::make_action_input(*monk_unit);
    const auto list = open<Battle::choice_skill_state_t>(input);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->free_actions());
    const auto rows = rows_of(*list);
    ASSERT_EQ(names_of(rows), (u16s{u"Slash!", u"Pledge", u"Call x1", u"Glint", u"Oath"}));
    EXPECT_EQ(rows[0].cost, u"0");
    EXPECT_EQ(rows[1].cost, u"5");

    rows[0].item->decide(-1);
    ASSERT_EQ(asked(), strings{"p123"});
    EXPECT_EQ(handed_input(0), input);
    EXPECT_EQ(input->cost().gauge, 0);
    EXPECT_EQ(input->skill().record()->id, slash);

    const auto actives = open<Battle::choice_active_state_t>(Logic::make_action_input(*monk_unit));
    for (const auto& r : rows_of(*actives)) {
        if (r.name == u"Slash") EXPECT_EQ(r.cost, u"0");
        if (r.name == u"Pledge") EXPECT_EQ(r.cost, u"5");
    }
}

// The active list: every group of the table but the flagged ones, in the
// order of their order values (their places in the file), not the table's
// id order.
TEST_F(ActionListsTest, ActiveRowsFollowTheOrderValueAndSkipFlaggedGroups) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    const auto list = open<Battle::choice_active_state_t>(Logic::make_action_input(*hero_unit));
    ASSERT_NE(list, nullptr);
    const auto rows = rows_of(*list);
    // "hidden" never (its first row is flagged); poke and blast have no
    // names.
    EXPECT_EQ(names_of(rows),
              (u16s{u"Call", u"Oath", u"Pledge", u"Slash", u"Glint", u"Herb", u"Stone", u"Charm", u"", u""}));
    ASSERT_EQ(rows.size(), 10u);
    for (const auto& r : rows) EXPECT_EQ(r.color, Battle::row_color_usable);
    // The active list never refuses: its rows decide with code 0 (Oath's
    // "Karuma" is short).
    rows[1].item->decide(0);
    EXPECT_EQ(asked(), strings{"p123"});
}

// The supply list: used-up entries are left out but counted; a category-20
// item is refused with 215, a category-18 one with the logic's 214; empty
// lines fill the list up to the tuning's count and do nothing.
TEST_F(ActionListsTest, SupplyRowsListCarriedItemsAndFillEmptyLines) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    auto& carried = hero_unit->persistent().carried();
    for (const gameid::ITEM_ID item : {herb, herb, stone}) {
        Data::stock().assign(item, 2);
        auto record = battle_data_test::zero_record<Info::iteminf_t>();
        record.id = item;
        ASSERT_NE(carried.push(record), Data::carry_on_items_t::npos);
    }
    carried.at(0)->set_used(true);
    const auto input = Logic::make_action_input(*hero_unit);
    const auto list = open<Battle::choice_supply_state_t>(input);
    ASSERT_NE(list, nullptr);
    const auto rows = rows_of(*list);
    EXPECT_EQ(names_of(rows), (u16s{u"Herb", u"Stone", u"(empty)"}));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].color, Battle::row_color_usable);
    EXPECT_EQ(rows[1].color, Battle::row_color_refused);
    EXPECT_EQ(rows[2].color, Battle::row_color_refused);

    // The empty line does nothing.
    rows[2].item->decide(-1);
    EXPECT_TRUE(machine->requests.empty());
    // The stone is refused with 215.
    rows[1].item->decide(-1);
    ASSERT_EQ(asked(), strings{"p1"});
    const auto* pair = machine->requests[0].param.get_if<UI::result_pair_t>();
    ASSERT_NE(pair, nullptr);
    const auto* notice = pair->second.get_if<UI::notice_param_t>();
    ASSERT_NE(notice, nullptr);
    ASSERT_FALSE(notice->lines.empty());
    EXPECT_EQ(std::u16string(notice->lines[0].view()), u"Not in battle");
    // The herb goes on with its item and its index (the used-up entry
    // before it counts).
    machine->requests.clear();
    rows[0].item->decide(0);
    ASSERT_EQ(asked(), strings{"p123"});
    EXPECT_EQ(input->cost().item, herb);
    EXPECT_EQ(input->cost().item_index, 1);
    EXPECT_EQ(std::u16string(input->caption().view()), u"Herb");

    // A category-18 item in the stone's place: the logic's reason.
    Data::stock().assign(charm, 1);
    auto record = battle_data_test::zero_record<Info::iteminf_t>();
    record.id = charm;
    ASSERT_TRUE(carried.set(2, record));
    const auto again = open<Battle::choice_supply_state_t>(Logic::make_action_input(*hero_unit));
    const auto more = rows_of(*again);
    ASSERT_EQ(names_of(more), (u16s{u"Herb", u"Charm", u"(empty)"}));
    more[1].item->decide(-1);
    ASSERT_EQ(asked(), strings{"p1"});
    const auto* charm_notice =
        machine->requests[0].param.get_if<UI::result_pair_t>()->second.get_if<UI::notice_param_t>();
    ASSERT_NE(charm_notice, nullptr);
    EXPECT_EQ(std::u16string(charm_notice->lines[0].view()), u"Not now");
}

// A huge line count from the tuning does not build that many lines: the
// list is capped and says so once.
TEST_F(ActionListsTest, AHugeSupplyLineCountIsCapped) {
    w->world.records.config(R"({"0": {"7": 4000000000}})");
    orvik::btConfig::table().set_needs_load();
    olib_test::log_capture_t log;
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    for (int round = 0; round < 2; ++round) {
        const auto list = open<Battle::choice_supply_state_t>(Logic::make_action_input(*hero_unit));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(rows_of(*list).size(), Battle::most_supply_slots);
    }
    const std::u16string text = log.debug_text();
    const std::u16string line = u"The supply list shows 64 lines, not the 4000000000 that tuning key 7 asks for.";
    const auto first = text.find(line);
    EXPECT_NE(first, std::u16string::npos);
    EXPECT_EQ(text.find(line, first + 1), std::u16string::npos) << "said once";
}

// --- deciding -----------------------------------------------------------------------------

// A refused row opens the notice of its reason and changes nothing; a
// valet action is never refused here and opens the valet choice; a usable
// row replaces the input's earlier choice and its valet, then opens the
// target choice.
TEST_F(ActionListsTest, DecidingRefusesOrHandsTheChoiceOn) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    const auto input = Logic::make_action_input(*hero_unit);
    (void)input->set_skill(Logic::make_skill_use(poke));
    input->set_summon_choice(static_cast<gameid::UNIT_ID>(pet), 0, 0, 1.0f, {});
    const auto list = open<Battle::choice_skill_state_t>(input);
    ASSERT_NE(list, nullptr);
    const auto rows = rows_of(*list);
    ASSERT_EQ(rows.size(), 5u);

    rows[1].item->decide(0);  // Pledge: "Karuma" too low
    ASSERT_EQ(asked(), strings{"p1"});
    const auto* pair = machine->requests[0].param.get_if<UI::result_pair_t>();
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->first, device_t::mouse);
    const auto* notice = pair->second.get_if<UI::notice_param_t>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(std::u16string(notice->lines[0].view()), u"Not enough Karuma");
    EXPECT_EQ(notice->vertical_position, 0.5f);
    EXPECT_FALSE(notice->keep_list.empty()) << "the list stays drawn under the notice";
    EXPECT_EQ(input->skill().record()->id, poke) << "nothing changed";
    EXPECT_NE(input->summon_choice(), nullptr);

    machine->requests.clear();
    rows[2].item->decide(-1);  // Call: refused too, but a valet action
    ASSERT_EQ(asked(), strings{"p121"});
    EXPECT_EQ(input->skill().record()->id, call);
    EXPECT_EQ(input->cost().karuma, 5);
    EXPECT_EQ(std::u16string(input->caption().view()), u"Call x1");

    input->set_summon_choice(static_cast<gameid::UNIT_ID>(pet), 0, 0, 1.0f, input->cost());
    machine->requests.clear();
    rows[0].item->decide(-1);
    ASSERT_EQ(asked(), strings{"p123"});
    EXPECT_EQ(handed_input(0), input);
    EXPECT_EQ(input->skill().record()->id, slash);
    EXPECT_EQ(input->cost().gauge, 10);
    EXPECT_EQ(input->cost().item_index, -1);
    EXPECT_EQ(input->summon_choice(), nullptr) << "the earlier valet choice is dropped";
    EXPECT_EQ(input->kind(), Logic::action_input_t::kind_none) << "no target yet";
}

// --- previews ----------------------------------------------------------------------------

// A skill row's preview asks the display arbiter for its areas and
// publishes the skill, the old displays going once the new stand; a supply
// row publishes its carried index; the preview stays while the list is
// paused and goes when it exits or the cancel button is highlighted.
TEST_F(ActionListsTest, PreviewsShowTheAreaAndPublishTheHighlight) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    const auto list = open<Battle::choice_skill_state_t>(Logic::make_action_input(*hero_unit));
    ASSERT_NE(list, nullptr);
    const auto rows = rows_of(*list);
    ASSERT_FALSE(rows.empty());
    std::vector<std::shared_ptr<const void>> shown;
    rows[0].item->select(shown);
    const UI::hot_inf_t& current = list->observables()->current();
    EXPECT_EQ(current.kind, 9);
    const auto* skill = current.fields.at(UI::hot_skill).get_if<gameid::SKILL_ID>();
    ASSERT_NE(skill, nullptr);
    EXPECT_EQ(*skill, slash);
    const auto regulation = Battle::current_traffic_regulation();
    ASSERT_NE(regulation, nullptr);
    EXPECT_EQ(regulation->request_count(), 1u);
    ASSERT_FALSE(list->preview_nodes().empty());
    const std::weak_ptr<const void> first_area = list->preview_nodes().front();
    EXPECT_TRUE(shown.empty()) << "the screen holds its displays, not the menu";

    // The next row's preview replaces it.
    rows[3].item->select(shown);
    EXPECT_EQ(*list->observables()->current().fields.at(UI::hot_skill).get_if<gameid::SKILL_ID>(), glint);
    EXPECT_TRUE(first_area.expired());
    ASSERT_FALSE(list->preview_nodes().empty());
    const std::weak_ptr<const void> second_area = list->preview_nodes().front();

    list->supply_preview(2, std::nullopt, shown);
    EXPECT_EQ(list->observables()->current().kind, 8);
    EXPECT_EQ(list->observables()->current().get_item_index(), 2);
    EXPECT_TRUE(list->preview_nodes().empty());

    EXPECT_TRUE(second_area.expired());

    rows[0].item->select(shown);
    list->cancel_preview();
    EXPECT_EQ(list->observables()->current().kind, 2);
    EXPECT_TRUE(list->preview_nodes().empty());
    rows[0].item->select(shown);
    list->on_stop(true);
    EXPECT_FALSE(list->preview_nodes().empty()) << "kept while paused";
    list->on_stop(false);
    EXPECT_TRUE(list->preview_nodes().empty());
}

// --- entering and resuming ------------------------------------------------------------------

// A finished action input coming back goes on down at once with the
// hand-back sound (no decide sound); an undo coming back is relayed.
TEST_F(ActionListsTest, AFinishedActionOrAnUndoIsHandedDown) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    (void)w->world.add_enemy(foe, {0, 1});
    const auto input = Logic::make_action_input(*hero_unit);
    const auto list = open<Battle::choice_skill_state_t>(input);
    ASSERT_NE(list, nullptr);
    (void)input->set_skill(Logic::make_skill_use(slash));
    input->set_target({0, 1});
    machine->requests.clear();
    sounds().clear();
    list->on_start(true, Any::any_t(UI::result_pair_t(device_t::pad, Any::any_t(input))));
    ASSERT_EQ(asked(), strings{"c0"});  // back, with no state below
    EXPECT_EQ(handed_input(0), input);
    EXPECT_EQ(machine->requests[0].param.get_if<UI::result_pair_t>()->first, device_t::pad);
    EXPECT_TRUE(sounds().empty()) << "the hand-back sound plays nothing";

    const auto again = open<Battle::choice_active_state_t>(Logic::make_action_input(*hero_unit));
    machine->requests.clear();
    again->on_start(true, Battle::make_event_argument(device_t::key, Any::any_t(Battle::player_response::undo_move)));
    ASSERT_EQ(asked(), strings{"c0"});  // back, with no state below
    EXPECT_EQ(UI::param_response(machine->requests[0].param), Battle::player_response::undo_move);
}

// A choice kept in the current reopener is played again on entry: the
// target choice, after the move with a captured skill, or the valet choice
// when the reopener holds one. Without one the list opens; cancelling it
// drops the reopener and goes back.
TEST_F(ActionListsTest, AKeptChoiceIsReplayedOnEntry) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    const Logic::summon_choice_t valet{0, 0, 1.0f, static_cast<gameid::UNIT_ID>(pet)};
    const struct {
        bool captured;
        bool valet;
        unsigned int event;
    } cases[] = {{false, false, 123}, {true, false, 124}, {false, true, 121}};
    for (const auto& c : cases) {
        auto kept = std::make_shared<Battle::reopener_t>(hero_unit, Battle::reopener_t::mode_selection);
        kept->selection = Logic::make_skill_set(glint);
        kept->cost = {3, 0, 0, -1};
        if (c.captured) {
            kept->captured = std::make_unique<Logic::captured_active_skill_t>();
            kept->captured->skill = Logic::make_skill_set(oath);
            kept->captured->caption = orvik::shared_wstring_t(u"Oath again");
        }
        if (c.valet) kept->valet = &valet;
        Battle::set_current_reopener(kept);
        const auto input = Logic::make_action_input(*hero_unit);
        const auto list = open<Battle::choice_skill_state_t>(input);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(asked(), strings{"p" + std::to_string(c.event)}) << c.event;
        EXPECT_EQ(handed_input(0), input);
        EXPECT_EQ(list->current_menu(), nullptr) << "no list is shown";
        EXPECT_EQ(input->skill().record()->id, c.captured ? oath : glint) << c.event;
        if (c.captured) EXPECT_EQ(std::u16string(input->caption().view()), u"Oath again");
        if (!c.captured) EXPECT_EQ(input->cost().gauge, 3);
    }

    // The list opens; its cancel drops the reopener and goes back.
    Battle::clear_reopener();
    const auto list = open<Battle::choice_skill_state_t>(Logic::make_action_input(*hero_unit));
    ASSERT_NE(list->current_menu(), nullptr);
    EXPECT_TRUE(machine->requests.empty());
    auto kept = std::make_shared<Battle::reopener_t>(hero_unit, Battle::reopener_t::mode_selection);
    Battle::set_current_reopener(kept);
    list->current_menu()->cancel_callback()(0);
    EXPECT_FALSE(Battle::has_current_reopener());
    ASSERT_EQ(asked(), strings{"c0"});  // back, with no state below
    EXPECT_EQ(UI::param_device(machine->requests[0].param), 0);
}


// --- the valet choice ---------------------------------------------------------------------

// A persistent valet of the pet race under the key, registered, with its
// name and acquisition serial.
std::shared_ptr<Data::valet_t> register_pet(std::shared_ptr<Data::valet_t> valet, std::int32_t key,
                                            const char16_t* name, std::uint64_t serial) {
    if (!valet) valet = orvik::pre_shared::make_shared<Data::valet_t>(pet);
    valet->custom_name = orvik::shared_wstring_t(name);
    valet->serial = serial;
    Data::register_valet(static_cast<Data::VALET_ID>(key), valet);
    return valet;
}

// The pet race's value is 2, weighed by tuning key 60 = 2; each valet of
// the unit already out adds tuning key 61 = 6: with one out every valet
// costs 6 + 4 = 10, written through the checked "%I32d". The party is
// listed by acquisition (and left sorted so): one out (217), one that came
// this round (224), one free and one worn out (222). The header counts the
// valets out.
TEST_F(ActionListsTest, ValetRowsShowCostsAndWhyAValetCannotCome) {
    w->world.races[3].valet_value = 2;  // the pet race
    w->world.records.put("btRace", w->world.races);
    w->world.records.reload(Info::race_table());
    w->world.records.config(R"({"0": {"7": 3, "60": 2, "61": 6}})");
    orvik::btConfig::table().set_needs_load();
    SetScriptVar("Karuma", 100);
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    (void)w->world.add_valet(pet, {1, 0}, hero_unit);
    register_pet(std::dynamic_pointer_cast<Data::valet_t>(w->world.persistent.back()), 0x35000301, u"Ash", 1);
    register_pet(nullptr, 0x35000302, u"Bo", 2);
    register_pet(nullptr, 0x35000303, u"Cy", 3);
    const auto worn = register_pet(nullptr, 0x35000304, u"Di", 4);
    worn->for_battle().factor_1 = 0.0;
    Data::restore_party({0x35000304, 0x35000303, 0x35000302, 0x35000301});
    Battle::system_t* const battle = Battle::current_system();
    ASSERT_NE(battle, nullptr);
    battle->set_acting_unit(hero_unit);
    battle->valet_rounds()[static_cast<Data::VALET_ID>(0x35000302)] = battle->round_count();

    const auto input = Logic::make_action_input(*hero_unit);
    ASSERT_TRUE(input->set_skill(Logic::make_skill_use(call)));
    const auto list = open<Battle::choice_valet_state_t>(input);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->calls_so_far(), 1);
    EXPECT_EQ(Data::party(), (Data::party_t{0x35000301, 0x35000302, 0x35000303, 0x35000304}));
    const auto menu = list->current_menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->header(), nullptr);
    EXPECT_EQ((*menu->header())[1], u"Call x2");
    EXPECT_EQ((*menu->header())[3], u"Lv");
    EXPECT_EQ((*menu->header())[2], u"Pay");
    const auto rows = rows_of(*list);
    EXPECT_EQ(names_of(rows), (u16s{u"By arrival", u"Ash", u"Bo", u"Cy", u"Di"}));
    ASSERT_EQ(rows.size(), 5u);
    const std::uint32_t grey = Battle::row_color_refused, white = Battle::row_color_usable;
    const std::uint32_t colors[] = {white, grey, grey, white, grey};
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].color, colors[i]) << i;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].cost, u"10") << i;
        EXPECT_EQ((*rows[i].item)[3], u"1") << i;  // the level
    }
    const gameid::UNIT_ID keys[] = {0x35000301, 0x35000302, 0x35000303, 0x35000304};
    const std::int32_t codes[] = {217, 224, 0, 222};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto valet = Data::find_valet(keys[i]);
        EXPECT_EQ(list->valet_cost(*valet), 10) << i;
        EXPECT_EQ(list->valet_code(*valet, {10, 0, 0, -1}), codes[i]) << i;
    }
    // Other tunings, with the one valet out: the defaults (1 and 0) cost
    // the race's value alone; 61 = 10 adds 10.
    const struct {
        const char* config;
        std::int32_t cost;
    } tunings[] = {{R"({"0": {}})", 2},
                   {R"({"0": {"60": 1, "61": 10}})", 12},
                   {R"({"0": {"60": 0, "61": 3}})", 3},
                   // A sum past 32 bits wraps as the cost word holds it.
                   {R"({"0": {"60": 2, "61": 2147483647}})", -2147483645}};
    for (const auto& t : tunings) {
        w->world.records.config(t.config);
        orvik::btConfig::table().set_needs_load();
        EXPECT_EQ(list->valet_cost(*Data::find_valet(0x35000303)), t.cost) << t.config;
    }

    // With free actions every valet costs nothing (else 4 here).
    w->world.records.config(R"({"0": {"60": 2, "61": 6}})");
    orvik::btConfig::table().set_needs_load();
    const auto monk_unit = w->world.add_human(monk, {5, 5});
    const auto monk_input = Logic::make_action_input(*monk_unit);
    ASSERT_TRUE(monk_input->set_skill(Logic::make_skill_use(call)));
    const auto free_list = open<Battle::choice_valet_state_t>(monk_input);
    ASSERT_NE(free_list, nullptr);
    EXPECT_TRUE(free_list->free_actions());
    const auto free_rows = rows_of(*free_list);
    ASSERT_EQ(free_rows.size(), 5u);
    for (std::size_t i = 1; i < free_rows.size(); ++i) EXPECT_EQ(free_rows[i].cost, u"0") << i;
}

// Deciding a refused valet shows its reason; a free one goes into the
// action input with its cost and the target choice opens. The order row
// opens the order dialog. Leaving drops the valet from the input, unless
// the input was handed down, which keeps it.
TEST_F(ActionListsTest, DecidingAValetFillsTheInputAndLeavingDropsIt) {
    SetScriptVar("Karuma", 100);
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    (void)w->world.add_valet(pet, {1, 0}, hero_unit);
    register_pet(std::dynamic_pointer_cast<Data::valet_t>(w->world.persistent.back()), 0x35000301, u"Ash", 1);
    register_pet(nullptr, 0x35000303, u"Cy", 3);
    Data::restore_party({0x35000301, 0x35000303});
    const auto input = Logic::make_action_input(*hero_unit);
    ASSERT_TRUE(input->set_skill(Logic::make_skill_use(call)));
    const auto list = open<Battle::choice_valet_state_t>(input);
    ASSERT_NE(list, nullptr);
    auto rows = rows_of(*list);
    ASSERT_EQ(rows.size(), 3u);

    machine->requests.clear();
    rows[1].item->decide(-1);
    ASSERT_EQ(asked(), strings{"p1"});
    const auto* notice = machine->requests[0].param.get_if<UI::result_pair_t>()->second.get_if<UI::notice_param_t>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(std::u16string(notice->lines[0].view()), u"Already out");
    EXPECT_EQ(input->summon_choice(), nullptr);

    machine->requests.clear();
    rows[2].item->decide(-1);
    ASSERT_EQ(asked(), strings{"p123"});
    EXPECT_EQ(handed_input(0), input);
    ASSERT_NE(input->summon_choice(), nullptr);
    EXPECT_EQ(input->summon_choice()->unit_key, 0x35000303);
    EXPECT_EQ(input->cost().gauge, 0);  // the race's value is 0 here

    machine->requests.clear();
    rows[0].item->decide(0);
    ASSERT_EQ(asked(), strings{"p361"});
    EXPECT_EQ(UI::param_device(machine->requests[0].param), 0);

    // Opened again with the valet chosen, the cursor starts on its row.
    const auto again = open<Battle::choice_valet_state_t>(input);
    ASSERT_NE(again->current_menu(), nullptr);
    ASSERT_TRUE(again->current_menu()->pending_selection());
    EXPECT_EQ(again->current_menu()->pending_selection()->cell.row, 2);
    again->on_leave_hook(false);
    EXPECT_EQ(input->summon_choice(), nullptr) << "leaving drops the valet";
    EXPECT_EQ(input->skill().record()->id, call) << "the selection stays";

    // A finished input handed down keeps its valet.
    const auto finished = Logic::make_action_input(*hero_unit);
    ASSERT_TRUE(finished->set_skill(Logic::make_skill_use(call)));
    const auto handing = open<Battle::choice_valet_state_t>(finished);
    finished->set_summon_choice(0x35000303, 0, 0, 0.0f, {});
    finished->set_target({2, 0});
    machine->requests.clear();
    handing->on_start(true, Any::any_t(UI::result_pair_t(device_t::key, Any::any_t(finished))));
    ASSERT_EQ(asked(), strings{"c0"});
    handing->on_leave_hook(false);
    EXPECT_NE(finished->summon_choice(), nullptr);
}

// A kept choice is replayed on entry with its valet: the kept selection into
// the target choice, a captured skill into the target choice after the
// move; without a kept selection the list opens.
TEST_F(ActionListsTest, TheValetChoiceReplaysAKeptChoiceWithItsValet) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    const Logic::summon_choice_t kept_valet{0, 0, 0.0f, 0x35000303};
    const struct {
        bool captured;
        unsigned int event;
    } cases[] = {{false, 123}, {true, 124}};
    for (const auto& c : cases) {
        auto kept = std::make_shared<Battle::reopener_t>(hero_unit, Battle::reopener_t::mode_selection);
        kept->selection = Logic::make_skill_set(call);
        kept->cost = {7, 0, 0, -1};
        kept->valet = &kept_valet;
        if (c.captured) {
            kept->captured = std::make_unique<Logic::captured_active_skill_t>();
            kept->captured->skill = Logic::make_skill_set(call);
            kept->captured->cost = {9, 0, 0, -1};
            kept->captured->summon = std::make_unique<Logic::summon_choice_t>(Logic::summon_choice_t{0, 0, 0.0f, 0x35000304});
        }
        Battle::set_current_reopener(kept);
        const auto input = Logic::make_action_input(*hero_unit);
        const auto list = open<Battle::choice_valet_state_t>(input);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(asked(), strings{"p" + std::to_string(c.event)}) << c.event;
        EXPECT_EQ(list->current_menu(), nullptr) << "no list is shown";
        ASSERT_NE(input->summon_choice(), nullptr) << c.event;
        EXPECT_EQ(input->summon_choice()->unit_key, c.captured ? 0x35000304 : 0x35000303);
        EXPECT_EQ(input->cost().gauge, c.captured ? 9 : 7);
    }
    Battle::clear_reopener();
    const auto list = open<Battle::choice_valet_state_t>(Logic::make_action_input(*hero_unit));
    EXPECT_NE(list->current_menu(), nullptr);
    EXPECT_TRUE(machine->requests.empty());
}

// A party without valets lists only the order row.
TEST_F(ActionListsTest, WithoutValetsOnlyTheOrderRowShows) {
    const auto hero_unit = w->world.add_human(hero, {0, 0});
    const auto input = Logic::make_action_input(*hero_unit);
    ASSERT_TRUE(input->set_skill(Logic::make_skill_use(call)));
    const auto list = open<Battle::choice_valet_state_t>(input);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(names_of(rows_of(*list)), (u16s{u"By arrival"}));
    EXPECT_EQ((*list->current_menu()->header())[1], u"Call x1");
}

}  // namespace

// --- through the program's start-up ---------------------------------------------------------

namespace {

// A row of the sample battle's skill list: its name and whether it is usable.
struct listed_row_t {
    std::u16string name;
    bool usable = false;
};

// Starts the sample battle; once its first human stands on the field, opens
// that human's skill list over the battle's own bridge and notes the rows.
struct skill_list_probe_t final : null_input_service_t {
    int frame = 0;
    bool started = false, starting = false, listed = false, aborted = false;
    std::vector<listed_row_t> rows;

    void poll(CDIApplication& input, std::uint32_t) override {
        input.BeginStep();
        ++frame;
        if (frame == 2) {
            started = script_api::BTL_Initialize(1, 1, false, 0, false, false, 0);
            // Running the battle polls the input again: nothing is done then.
            starting = true;
            (void)script_api::BTL_Run();
            starting = false;
            return;
        }
        Battle::system_t* const system = Battle::current_system();
        if (!started || starting || listed || aborted || !system) return;
        Logic::human_t* human = nullptr;
        for (Logic::unit_t* unit : Logic::all_units()) {
            auto* h = dynamic_cast<Logic::human_t*>(unit);
            if (h && (!human || h->key() < human->key())) human = h;
        }
        if (!human) return;
        const Any::any_t argument =
            Battle::make_event_argument(device_t::key, Any::any_t(Logic::make_action_input(*human)));
        const auto list =
            Battle::make_state<Battle::choice_skill_state_t>(system->state_machine().entity(), argument);
        list->on_start(false, argument);
        if (const auto menu = list->current_menu()) {
            for (std::size_t r = 0; r < menu->row_count(); ++r) {
                auto* item = dynamic_cast<Menu::list_item_t*>(menu->item_at({0, static_cast<std::int32_t>(r)}).first);
                if (item) rows.push_back({item->size() > 1 ? (*item)[1] : u"", item->color == Battle::row_color_usable});
            }
        }
        list->on_stop(false);
        listed = true;
        aborted = script_api::BTL_Abort();
    }
};

class ActionListsStartupTest : public DemoProgramTest {};

// The sample battle's first human has skills to list, and some of them can
// be used at the start of its turn.
TEST_F(ActionListsStartupTest, TheSampleBattlesHumanListsItsSkills) {
    orvik::unbuilt::forget_reports();
    olib_test::log_capture_t log;
    UsePlainBattleDrawing();
    graphics::RunProgramStartup();
    program::InstallProgramServices();
    const auto probe = std::make_shared<skill_list_probe_t>();
    InputService.install(probe);
    shell::shell_options_t options;
    options.frames = 600;
    options.frame_step = 1.0 / 15.0;
    EXPECT_EQ(shell::ShellMain(options), 0);
    ASSERT_TRUE(probe->started);
    ASSERT_TRUE(probe->listed) << "a human stood on the field";
    EXPECT_TRUE(probe->aborted);
    ASSERT_FALSE(probe->rows.empty());
    std::string seen;
    bool any_usable = false;
    for (const auto& r : probe->rows) {
        seen += std::string(r.name.begin(), r.name.end()) + (r.usable ? " (usable); " : " (refused); ");
        any_usable = any_usable || r.usable;
    }
    EXPECT_TRUE(any_usable) << seen;
}

}  // namespace

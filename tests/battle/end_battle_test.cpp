// The battle's end, driven frame by frame through a battle machine over a
// running battle: what it pushes in which order for each outcome, the
// rewards it settles, the pages it shows and the valets it grants. The
// states it raises are stand-ins that note what they were given and go
// back at once, so the trace reads as the script of the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/battle_start.h"
#include "battle/battle_teardown.h"
#include "battle/flow/auto_skills.h"
#include "battle/flow/end_battle.h"
#include "battle/flow/event_payloads.h"
#include "battle/flow/flow_states.h"
#include "battle/flow/wait_states.h"
#include "battle/hit_fixture.h"
#include "battle/hud/karma_state.h"
#include "battle/hud/karma_viewers.h"
#include "battle/hud/result_viewers.h"
#include "ui/image_records.h"
#include "battle/hud/viewer_base.h"
#include "battle/logic/active_output.h"
#include "battle/logic/karuma.h"
#include "battle/logic/unit.h"
#include "battle/system/system.h"
#include "battle_data/record_fixture.h"
#include "battle_machine_fixture.h"
#include "data/battle_texts.h"
#include "data/money_and_difficulty.h"
#include "data/party.h"
#include "data/stock_items.h"
#include "data/unit.h"
#include "data/unit_registry.h"
#include "files/binvalue_json.h"
#include "files/bt_config.h"
#include "olib/log_capture.h"
#include "olib/update_v2.h"
#include "platform/text.h"
#include "script/script_vars.h"
#include "ui/observables.h"

namespace {

using namespace hit_test;
namespace Battle = orvik::Battle;
namespace UI = orvik::UI;
namespace Any = orvik::Any;
namespace Data = orvik::Data;
using device_t = orvik::input_info::device;
using StateMachine_ptr = orvik::StateMachine::internal::state_ptr_t;
using outputs_t = std::vector<std::shared_ptr<Logic::active_output_t>>;
using lines_t = std::vector<std::string>;

using battle_test::request_t;
using battle_test::trace_machine_t;

// A state raised by the end: runs the test's hook for its event, then goes
// back at once with no device.
class stand_in_t : public UI::base_ui_state_t {
public:
    static inline std::function<void(unsigned int)> hook;
    stand_in_t(const std::shared_ptr<stand_in_t>& self, std::weak_ptr<UI::bridge_i> bridge,
               const Any::any_t& argument, unsigned int event)
        : UI::base_ui_state_t(self, std::move(bridge), argument), event_(event) {}
    void on_start(bool, const Any::any_t&) override {
        if (hook) hook(event_);
        go_back(Any::any_t(device_t::none));
    }

private:
    unsigned int event_;
};

// The state after the close: it rests.
class closed_state_t : public UI::base_ui_state_t {
public:
    closed_state_t(const std::shared_ptr<closed_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                   const Any::any_t& argument)
        : UI::base_ui_state_t(self, std::move(bridge), argument) {}
};

// The voices, noted instead of played.
class voice_listener_t : public Battle::closing_voices_i {
public:
    void play_defeat_voice(std::uint32_t victim) override { defeat.push_back(victim); }
    void play_victory_voice(Logic::voice_requests_t& candidates) override {
        ++victory;
        candidates.clear();
    }
    std::vector<std::uint32_t> defeat;
    int victory = 0;
};

// The closing actions: an output for each producing unit, every call noted;
// each output gets the summary the test gives its unit.
class closing_logic_t : public Battle::auto_action_logic_i {
public:
    std::shared_ptr<Logic::active_output_t> compute_auto_action(Logic::unit_t& unit, gameid::SKILL_ID skill) override {
        calls.push_back(skill);
        for (const auto& [producer, summary] : producing) {
            if (producer != &unit) continue;
            inputs.push_back(world->input_for(unit, poke, unit.cell()));
            std::shared_ptr<Logic::active_output_t> output = Logic::make_active_computer(*inputs.back(), 0);
            if (summary) output->effect_summary = std::make_unique<Logic::effect_summary_t>(*summary);
            return output;
        }
        return nullptr;
    }
    gameid::SKILL_ID propose_passive_skill(Logic::unit_t&, const Info::Passive::passiveinf_t&) override { return 0; }

    hit_world_t* world = nullptr;
    std::vector<std::pair<const Logic::unit_t*, std::optional<Logic::effect_summary_t>>> producing;
    std::vector<gameid::SKILL_ID> calls;
    std::vector<std::shared_ptr<Logic::action_input_t>> inputs;
};

constexpr gameid::RACE_ID valet_race = 0x22000001;
constexpr gameid::ITEM_ID herb = 0x11000001;   // category 17: tuning key 3 caps its stock
constexpr gameid::ITEM_ID stone = 0x12000001;  // category 18: key 4

std::string narrow(const orvik::shared_wstring_t& text) { return platform::text::utf16_to_utf8(text.view()); }

// An image table that knows no picture and remembers what was asked.
class asked_images_t final : public Info::image_record_service_t {
public:
    const Info::imageinf_t* find_imageinf(std::int32_t id) override {
        asked.push_back(id);
        return nullptr;
    }
    std::vector<std::int32_t> asked;
};

class EndBattle : public battle_test::battle_machine_test_t {
protected:
    void SetUp() override {
        battle_machine_test_t::SetUp();
        // The world's program folder holds every table of the test.
        w = std::make_unique<hit_world_t>();
        Info::Terrain::drop_terrain_table();
        files().put_bytes("btTerrain", orvik::binvalue::json_to_document(
                                         nlohmann::json::parse(R"({"1": ["plain", [6, 6]]})")));
        // Levels 0 to 3, each worth 1 in the experience rate and 10 in money.
        std::vector<Info::levelinf_t> levels;
        for (const std::int32_t experience : {0, 0, 10, 1000}) {
            auto level = battle_data_test::zero_record<Info::levelinf_t>();
            level.experience = experience;
            level.unassigned_4 = 1;
            level.reward = 10;
            levels.push_back(level);
        }
        files().put("btLevel", levels);
        files().reload(Info::level_table());
        files().put_bytes("btText", orvik::binvalue::json_to_document(nlohmann::json::parse(R"({
            "0": {"226": "karuma %d", "227": "money %d", "228": "%s%s exp %d", "230": "level %d to %d",
                  "235": "%s%s one %d", "236": "%s%s more %d", "237": "%s%s drop %d", "238": "%s%s drops %d",
                  "239": "special %s", "240": "after", "267": "%s%s joins", "268": "no room", "269": "left behind"},
            "2": {"285212673": "Herb", "301989889": "Stone", "570425345": "Imp",
                  "1": ["Hero", "special stage"]}})")));
        Info::set_bt_text_needs_load();
        // X = 1 (keys 15 and 18 at their default 1), Y = 5 (key 13 %), Z = 0
        // (key 19: no money unless a test asks for it).
        tuning(money_tuning(0));

        voices = std::make_shared<voice_listener_t>();
        Battle::install_closing_voices(voices);
        logic = std::make_shared<closing_logic_t>();
        Battle::install_auto_action_logic(logic);
        logic->world = w.get();
        w->world.races.push_back(race_record(valet_race, Info::race_valet));
        stand_in_t::hook = nullptr;
    }
    void TearDown() override {
        if (machine) machine->shutdown(true);
        stand_in_t::hook = nullptr;
        Battle::install_closing_voices(nullptr);
        Battle::install_auto_action_logic(nullptr);
        w.reset();
        battle_test::end_test_battles();
        Data::reset_units();
        for (const char* name : {"Result", "BtlAssailant", "BtlVictim", "Karuma"}) ::EraseScriptVar(name);
        Info::set_bt_text_needs_load();
        battle_machine_test_t::TearDown();
    }

    static std::string money_tuning(int z) {
        return R"({"0": {"13": 500, "3": 2, "1": 100, "11": 50, "19": )" + std::to_string(z) + "}}";
    }
    void tuning(const std::string& json) {
        files().config(json.c_str());
        orvik::btConfig::table().set_needs_load();
    }

    // A battle of stage 1 (its document, when given, in JSON); play count 2
    // is a repeated play.
    void start(const char* stage = nullptr, std::int32_t play_count = 1) {
        if (stage) files().put_bytes("bt00000001", orvik::binvalue::json_to_document(nlohmann::json::parse(stage)));
        w->load();
        Battle::InstallBattleSystem();
        // The start-up installs the battle logic's automatic actions: the
        // test's closing logic replaces them.
        Battle::install_auto_action_logic(logic);
        ASSERT_TRUE(Battle::start_battle(1, play_count, false, 0, false, false, 0));
        system = Battle::current_system();
        ASSERT_NE(system, nullptr);
    }

    // A persistent human in the human table with its battle experience
    // total; level 1 unless given.
    std::shared_ptr<Data::human_t> human(gameid::RACE_ID race, double rate) {
        auto h = orvik::pre_shared::make_shared<Data::human_t>(race);
        h->for_battle().battle_scale = rate;
        Data::human_table()[race] = h;
        return h;
    }

    // Runs the end of a battle with the outcome until it closes (or the
    // frame limit); true when it closed.
    bool run_end(std::int32_t outcome, int limit = 4000) {
        (void)system->set_outcome(outcome, 0, true);
        trace_machine();
        UI::screen_machine_t* const owner = machine.get();
        end = std::dynamic_pointer_cast<Battle::end_battle_state_t>(machine->initialize<Battle::end_battle_state_t>(
            [owner](const Any::any_t& a) -> StateMachine_ptr {
                return Battle::make_state<Battle::end_battle_state_t>(owner->entity(), a);
            }));
        for (int n = 0; n < limit; ++n) {
            frame();
            if (typeid(*machine->current_state()) == typeid(closed_state_t)) return true;
        }
        return false;
    }

    // A fresh machine that notes its requests; what the end raises stands in.
    void trace_machine() {
        if (machine) machine->shutdown(true);
        auto traced = orvik::pre_shared::make_shared<trace_machine_t>(std::weak_ptr<UI::bridge_i>(bridge));
        trace = traced.get();
        machine = traced;
        bridge->attach(*core, machine, "Battle");
        Battle::register_transitions(*machine);
        UI::screen_machine_t* const owner = machine.get();
        for (const unsigned int event : {5u, 111u, 113u}) {
            machine->register_transition<void, stand_in_t>(event, [owner, event](const Any::any_t& a) -> StateMachine_ptr {
                return orvik::pre_shared::make_shared<stand_in_t>(owner->entity(), a, event);
            });
        }
        machine->register_transition<Battle::end_battle_state_t, stand_in_t>(
            112, [owner](const Any::any_t& a) -> StateMachine_ptr {
                return orvik::pre_shared::make_shared<stand_in_t>(owner->entity(), a, 112u);
            });
        machine->register_transition<Battle::end_battle_state_t, closed_state_t>(
            0, [owner](const Any::any_t& a) -> StateMachine_ptr {
                return Battle::make_state<closed_state_t>(owner->entity(), a);
            });
    }

    static void frame() {
        orvik::inputter::state_t s;
        s.running = true;
        s.top = true;
        s.elapsed = orvik::core::core_t::step_seconds;
        orvik::UpdateV2::current_advancer_container()->walk_sorted(s);
    }

    // The end's script: "wait S" (S seconds the player cannot cut short),
    // "wait S cut", "motion N" (N outputs), "messages N" (N lines), "end",
    // "close".
    std::vector<std::string> script() const {
        std::vector<std::string> out;
        for (const request_t& r : trace->requests) {
            const Any::any_t* payload = Battle::event_payload(r.param);
            if (r.kind == 'c' && r.event == 0) out.push_back("close");
            if (r.kind != 'p') continue;
            if (r.event == 5) {
                if (const auto* wait = payload ? payload->get_if<Battle::wait_param_t>() : nullptr) {
                    out.push_back("wait " + number(wait->first) + (wait->second ? " cut" : ""));
                } else if (const auto* seconds = payload ? payload->get_if<double>() : nullptr) {
                    out.push_back("wait " + number(*seconds) + " cut");
                }
            } else if (r.event == 111) {
                const auto* outputs = payload ? payload->get_if<outputs_t>() : nullptr;
                out.push_back("motion " + std::to_string(outputs ? outputs->size() : 0));
            } else if (r.event == 112) {
                const auto* page = payload ? payload->get_if<Battle::message_page_t>() : nullptr;
                out.push_back("messages " + std::to_string(page ? page->first.size() : 0));
            } else if (r.event == 113) {
                out.push_back("end");
            }
        }
        return out;
    }
    static std::string number(double seconds) {
        std::string s = std::to_string(seconds);
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
        return s;
    }

    // The pages pushed, in order.
    std::vector<Battle::message_page_t> pages() const {
        std::vector<Battle::message_page_t> out;
        for (const request_t& r : trace->requests) {
            if (r.kind != 'p' || r.event != 112) continue;
            if (const auto* page = Battle::event_payload(r.param)->get_if<Battle::message_page_t>()) out.push_back(*page);
        }
        return out;
    }
    // Every line of every page, as text.
    lines_t page_lines() const {
        lines_t out;
        for (const auto& page : pages())
            for (const UI::message_line_t& line : page.first) out.push_back(narrow(line.text));
        return out;
    }

    battle_data_test::record_fixture_t& files() { return w->world.records; }
    Battle::system_t* system = nullptr;
    std::shared_ptr<voice_listener_t> voices;
    std::shared_ptr<closing_logic_t> logic;
    std::unique_ptr<hit_world_t> w;
    trace_machine_t* trace = nullptr;
    std::shared_ptr<Battle::end_battle_state_t> end;
};

// Each outcome's path through the steps: the waits, "Result" and "end",
// the closing actions asked for and the voices.
TEST_F(EndBattle, EachOutcomeRunsItsOwnSteps) {
    start();
    const auto enemy = w->world.add_enemy(foe, {4, 4});
    const auto valet = w->world.add_valet(hero, {2, 2});
    struct case_t {
        std::int32_t outcome;
        std::int32_t assailant, victim;
        std::vector<std::string> script;
        std::vector<gameid::SKILL_ID> actions;
        std::vector<std::uint32_t> defeat_voices;
        int victory_voices;
    };
    const std::vector<std::string> non_defeat{"wait 0.5", "end", "close"};
    const std::vector<std::string> defeat{"wait 0.5 cut", "end", "close"};
    const case_t cases[] = {
        {1, 0, 0, non_defeat, {0x20001011, 0x2000101D}, {}, 1},
        {0, 0, 0, non_defeat, {0x2000101D}, {}, 0},
        {-1, 0, 0, {"wait 0.5", "end", "wait 2 cut", "close"}, {0x2000101D}, {}, 0},
        {-2, 3, 7, defeat, {0x2000101D}, {7}, 0},
        {-2, 0, 7, defeat, {0x2000101D}, {}, 0},
        {-5, 3, 7, defeat, {}, {}, 0},
        {-6, 3, 9, defeat, {}, {9}, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.outcome);
        ::SetScriptVar("BtlAssailant", c.assailant);
        ::SetScriptVar("BtlVictim", c.victim);
        ::EraseScriptVar("Result");
        voices->defeat.clear();
        voices->victory = 0;
        logic->calls.clear();
        std::vector<std::int32_t> result_at_end;
        stand_in_t::hook = [&](unsigned int event) {
            if (event == 113) result_at_end.push_back(::GetScriptVar("Result"));
        };
        ASSERT_TRUE(run_end(c.outcome));
        EXPECT_EQ(script(), c.script);
        EXPECT_EQ(result_at_end, std::vector<std::int32_t>{c.outcome}) << "written just before \"end\"";
        EXPECT_EQ(logic->calls, c.actions);
        EXPECT_EQ(voices->defeat, c.defeat_voices);
        EXPECT_EQ(voices->victory, c.victory_voices);
        EXPECT_TRUE(end->batches().empty());
    }
}

// A victory with nothing to show writes "Result" once the closing actions
// are over, and the viewers step shows the round.
TEST_F(EndBattle, AVictoryWithNothingToShowPushesNoMessages) {
    start();
    system->next_round();
    system->next_round();
    // Our own hold on the round label keeps it past the end's close.
    const auto label_token = UI::TURN_NO_VIEWER::show_turn_number(1);
    ASSERT_TRUE(run_end(1));
    EXPECT_EQ(script(), (std::vector<std::string>{"wait 0.5", "end", "close"}));
    EXPECT_EQ(::GetScriptVar("Result"), 1);
    const auto round_label = UI::TURN_NO_VIEWER::current_turn_no_viewer();
    ASSERT_NE(round_label, nullptr);
    EXPECT_EQ(round_label->round_number, 2);
    EXPECT_FALSE(system->has_turn_order_viewer());
}

// Closing actions play as motions, each followed by its wait: the enemies'
// before "Result", the valets' after it, as one.
// The battle's corner image fades while the battle ends: the end holds its
// hide token through its steps and lets it go when it closes.
TEST_F(EndBattle, TheCornerImageFadesWhileTheBattleEnds) {
    start();
    const std::shared_ptr<std::int32_t> held = UI::hold_corner_image(UI::corner_side_right);
    const auto image = UI::corner_image().lock();
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->hide_token.expired());
    std::vector<bool> hidden;
    stand_in_t::hook = [&](unsigned int) { hidden.push_back(!image->hide_token.expired()); };
    ASSERT_TRUE(run_end(1));
    stand_in_t::hook = nullptr;
    EXPECT_EQ(hidden, (std::vector<bool>{true, true})) << "hidden at the wait and at the end";
    EXPECT_TRUE(image->hide_token.expired());
}

TEST_F(EndBattle, ClosingActionsPlayBeforeTheirWaits) {
    start();
    const auto enemy = w->world.add_enemy(foe, {4, 4});
    const auto first = w->world.add_valet(hero, {2, 2});
    const auto second = w->world.add_valet(hero, {3, 2});
    Logic::effect_summary_t a{2.0, 5.0, {{1, std::make_shared<int>(11)}, {2, std::make_shared<int>(12)}}};
    Logic::effect_summary_t b{1.0, 4.0, {{2, std::make_shared<int>(22)}, {3, std::make_shared<int>(23)}}};
    logic->producing = {{enemy.get(), std::nullopt}, {first.get(), a}, {second.get(), b}};
    ASSERT_TRUE(run_end(1));
    EXPECT_EQ(script(), (std::vector<std::string>{"motion 1", "wait 0.5", "wait 0.5", "end", "motion 2",
                                                  "wait 1.1", "close"}));
    const request_t* valets = nullptr;
    for (const request_t& r : trace->requests)
        if (r.kind == 'p' && r.event == 111) valets = &r;
    ASSERT_NE(valets, nullptr);
    const outputs_t& outputs = *Battle::event_payload(valets->param)->get_if<outputs_t>();
    ASSERT_EQ(outputs.size(), 2u);
    const Logic::effect_summary_t& merged = *outputs[0]->effect_summary;
    EXPECT_EQ(merged.start, 1.0);
    EXPECT_EQ(merged.end, 5.0);
    EXPECT_EQ(outputs[1]->effect_summary->start, 5.0);
    EXPECT_TRUE(outputs[1]->effect_summary->entries.empty());
    ASSERT_EQ(merged.entries.size(), 3u);
    EXPECT_EQ(*std::static_pointer_cast<int>(merged.entries.at(2)), 22) << "the later entry of a key";
}

TEST_F(EndBattle, MergingSummariesSkipsOutputsWithoutOne) {
    start();
    const auto one = w->world.add_valet(hero, {2, 2});
    const auto two = w->world.add_valet(hero, {3, 2});
    const auto three = w->world.add_valet(hero, {4, 2});
    const auto make = [&](Logic::unit_t& unit, std::optional<Logic::effect_summary_t> summary) {
        logic->producing = {{&unit, std::move(summary)}};
        return logic->compute_auto_action(unit, Battle::closing_skill::valets);
    };
    const auto bare = make(*one, std::nullopt);
    const auto late = make(*two, Logic::effect_summary_t{3.0, 3.5, {{7, nullptr}}});
    const auto early = make(*three, Logic::effect_summary_t{0.5, 1.0, {{8, nullptr}}});
    Battle::merge_effect_summaries({bare, nullptr, late, early});
    EXPECT_EQ(bare->effect_summary, nullptr);
    EXPECT_EQ(late->effect_summary->start, 0.5) << "the first summary takes the span";
    EXPECT_EQ(late->effect_summary->end, 3.5);
    EXPECT_EQ(late->effect_summary->entries.size(), 2u);
    EXPECT_EQ(early->effect_summary->start, 3.5);
    EXPECT_EQ(early->effect_summary->end, 3.5);

    // One summary alone keeps what it had.
    const auto alone = make(*one, Logic::effect_summary_t{2.0, 4.0, {}});
    Battle::merge_effect_summaries({alone});
    EXPECT_EQ(alone->effect_summary->start, 2.0);
    EXPECT_EQ(alone->effect_summary->end, 4.0);
}

// Experience: min(rate, Y) x X x F, rounded half to even and at least 1;
// F is the level-difference step in percent (100 without one).
TEST_F(EndBattle, ExperienceIsTheRoundedGainOfTheRate) {
    tuning(R"({"0": {"13": 500, "19": 0}, "1": {"-2": 50, "1": 300}})");
    start();
    struct case_t {
        double rate;
        std::int32_t level;
        const char* line;  // none: no line
    };
    const case_t cases[] = {
        {0.4, 1, "Hero exp 1"}, {2.5, 1, "Hero exp 2"}, {3.5, 1, "Hero exp 4"}, {9.0, 1, "Hero exp 5"},
        {4.0, 3, "Hero exp 2"},  // stage 1 - level 3: the step of -2, 50 %
        {0.0, 1, nullptr},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.rate);
        Data::human_table().clear();
        const auto h = human(1, c.rate);
        if (c.level != 1) (void)Data::set_level(*h, c.level);
        ASSERT_TRUE(run_end(1));
        if (!c.line) {
            EXPECT_TRUE(pages().empty());
            EXPECT_TRUE(end->unit_results().empty());
            continue;
        }
        ASSERT_EQ(page_lines(), lines_t{c.line});
        EXPECT_EQ(pages().size(), 1u);
    }
}

TEST_F(EndBattle, ALevelGainedAddsTheLevelLine) {
    start();
    const auto h = human(1, 4.0);
    (void)Data::add_experience(*h, 8);
    ASSERT_TRUE(run_end(1));
    ASSERT_EQ(page_lines(), (lines_t{"Hero exp 4", "level 1 to 2"}));
    EXPECT_EQ(pages()[0].first[1].flag, 1);
    const Battle::unit_result_t& result = end->unit_results().at(1);
    EXPECT_EQ(result.change.level, 1);
    EXPECT_EQ(result.level_after, 2);
    EXPECT_EQ(h->level_state.experience, 12);
}

// Thirteen units with experience make two batches, the second pushed after
// the first has gone back.
TEST_F(EndBattle, ThirteenUnitsMakeTwoBatchesShownOneAfterAnother) {
    start();
    for (gameid::RACE_ID race = 1; race <= 13; ++race) (void)human(race, 1.0);
    ASSERT_TRUE(run_end(1));
    EXPECT_EQ(script(), (std::vector<std::string>{"wait 0.5", "end", "messages 6", "messages 7", "close"}));
    std::vector<char> around;
    for (const request_t& r : trace->requests)
        if (r.kind == 'o' || (r.kind == 'p' && r.event == 112)) around.push_back(r.kind);
    EXPECT_EQ(around, (std::vector<char>{'o', 'o', 'p', 'o', 'p', 'o'})) << "each batch after the previous pop";
}

// The money page shows what the purse really took; none when it took
// nothing.
TEST_F(EndBattle, TheMoneyPageShowsWhatWasAdded) {
    tuning(money_tuning(1));
    start();
    struct case_t {
        std::int32_t purse;
        lines_t lines;
        std::int32_t after;
    };
    const case_t cases[] = {{0, {"money 10"}, 10}, {95, {"money 5"}, 100}, {100, {}, 100}};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.purse);
        (void)Data::set_money(c.purse);
        ASSERT_TRUE(run_end(1));
        EXPECT_EQ(page_lines(), c.lines);
        EXPECT_EQ(Data::money(), c.after);
    }
}

// Loot goes into the stock while it has room; what was pushed is shown.
TEST_F(EndBattle, LootIsPushedWhileTheStockHasRoom) {
    start();
    system->add_loot_item(herb, 3);  // room for 2
    system->add_loot_item(stone, 2);  // its one place taken
    Data::stock().restore({{stone, 1}});
    ASSERT_TRUE(run_end(1));
    EXPECT_EQ(page_lines(), lines_t{"Herb more 2"});
    EXPECT_EQ(Data::stock().count(herb), 2);
    EXPECT_TRUE(system->loot_items().empty()) << "the tally is taken";

    system->add_loot_item(herb, 1);
    Data::stock().restore({});
    ASSERT_TRUE(run_end(1));
    EXPECT_EQ(page_lines(), lines_t{"Herb one 1"});
    system->add_loot_item(herb, 1);
    ASSERT_TRUE(run_end(-1));
    EXPECT_TRUE(page_lines().empty()) << "loot is a victory's";
}

// Dropped items are listed by their record's order; the special drops bring
// the stage's special page instead.
TEST_F(EndBattle, DropsAreListedAndTheSpecialDropsShowTheStagePage) {
    start();
    system->add_dropped_item(stone, 3);
    system->add_dropped_item(herb, 1);
    system->add_dropped_item(0x13000009, 1);  // no name: not listed
    system->add_dropped_item(Battle::special_drop_b, 1);
    ASSERT_TRUE(run_end(0));
    EXPECT_EQ(page_lines(), (lines_t{"Herb drop 1", "Stone drops 3", "special special stage", "after"}));
    EXPECT_EQ(script(), (std::vector<std::string>{"wait 0.5", "end", "messages 2", "messages 2", "close"}))
        << "each group is cut into batches of its own";
    // The page's callback makes the centred pop of the special drop's picture.
    auto images = std::make_shared<asked_images_t>();
    Info::ImageRecordService.install(images);
    pages().back().second(false);
    Info::ImageRecordService.uninstall();
    EXPECT_EQ(images->asked, std::vector<std::int32_t>{208});
}

// The humans' efficacy-69 passives add up to the "Karuma" gain, which the
// page's callback adds within the cap; measuring it changes nothing.
TEST_F(EndBattle, TheKarumaGainIsAddedWhenItsPageIsShown) {
    auto announced = passive_record(hero, static_cast<EFFICACY_ID>(69), 30);
    announced.flags = 1;
    w->world.passives = {announced, passive_record(hero, static_cast<EFFICACY_ID>(69), 5)};
    start();
    const auto hero_unit = w->world.add_human(hero, {1, 1});
    ::SetScriptVar("Karuma", 40);
    ASSERT_TRUE(run_end(1));
    EXPECT_EQ(end->karuma_gain(), 35);
    ASSERT_EQ(page_lines(), lines_t{"karuma 35"});
    EXPECT_EQ(::GetScriptVar("Karuma"), 40) << "untouched until the page is shown";
    pages()[0].second(false);
    EXPECT_EQ(::GetScriptVar("Karuma"), 50) << "the change within the cap of 50";

    // A value above the cap stays as it was while the change is measured.
    ::SetScriptVar("Karuma", 70);
    ASSERT_TRUE(run_end(1));
    EXPECT_EQ(::GetScriptVar("Karuma"), 70);
}

// Each grant adds a batch of its own after the pages; a valet that finds no
// room in the party gets the two extra lines. A repeated play grants none.
TEST_F(EndBattle, ValetGrantsAddABatchEach) {
    tuning(money_tuning(1));
    start(R"([[57, 570425345], [57, 570425345], [57, 5]])");
    (void)Data::set_money(0);
    ASSERT_TRUE(run_end(1));
    EXPECT_EQ(script(), (std::vector<std::string>{"wait 0.5", "end", "messages 1", "messages 1", "messages 4",
                                                  "close"}));
    EXPECT_EQ(page_lines(), (lines_t{"money 10", "Imp joins", "Imp joins", "", "no room", "left behind"}));
    ASSERT_EQ(Data::valet_table().size(), 2u) << "race 5 makes no valet";
    ASSERT_EQ(Data::party().size(), 1u);

    // The batch's callback publishes the new valet.
    UI::observables_t* values = end->observables();
    ASSERT_NE(values, nullptr);
    pages()[1].second(false);
    EXPECT_EQ(values->current().kind, 6);
    EXPECT_EQ(values->current().get_valet(), static_cast<Data::VALET_ID>(Data::party()[0]));

    machine->shutdown(true);
    battle_test::end_test_battles();
    Data::reset_units();
    start(R"([[57, 570425345]])", 2);
    ASSERT_TRUE(run_end(1));
    EXPECT_EQ(page_lines(), lines_t{"money 10"}) << "a repeated play grants no valet";
    EXPECT_TRUE(Data::valet_table().empty());
}

// While a hold lives "Result" waits, re-checked every 0.1 s; a hold that is
// never let go keeps it at most 60 s, with a warning after 10 s.
TEST_F(EndBattle, LiveHoldsDelayTheResultAtMostAMinute) {
    start();
    auto hold = std::make_shared<int>(0);
    system->add_hold(hold);
    int waits = 0;
    std::vector<std::int32_t> result_during_waits;
    stand_in_t::hook = [&](unsigned int event) {
        if (event != 5) return;
        result_during_waits.push_back(::GetScriptVar("Result"));
        if (++waits == 3) hold.reset();
    };
    ::EraseScriptVar("Result");
    ASSERT_TRUE(run_end(0));
    EXPECT_EQ(script(), (std::vector<std::string>{"wait 0.1", "wait 0.1", "wait 0.1", "wait 0.5", "end", "close"}));
    EXPECT_EQ(result_during_waits, (std::vector<std::int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(end->hold_checks(), 3);

    olib_test::log_capture_t log;
    auto leaked = std::make_shared<int>(0);
    system->add_hold(leaked);
    stand_in_t::hook = nullptr;
    ASSERT_TRUE(run_end(0, 20000));
    EXPECT_EQ(end->hold_checks(), Battle::end_battle_state_t::hold_limit_checks);
    EXPECT_EQ(::GetScriptVar("Result"), 0);
    const std::vector<std::string> s = script();
    ASSERT_EQ(s.size(), 603u);
    EXPECT_EQ(s[599], "wait 0.1");
    EXPECT_EQ(s[600], "wait 0.5");
    const std::string text = platform::text::utf16_to_utf8(log.debug_text());
    EXPECT_NE(text.find("for 10 seconds"), std::string::npos) << text;
    EXPECT_NE(text.find("waiting for 60 seconds"), std::string::npos) << text;
}

}  // namespace

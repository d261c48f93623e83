// The shared transitions and payload readers of the battle screens, and the
// publishers of their highlighted entries.
#include "battle/command/screen_helpers.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "battle/battle_unit_fixture.h"
#include "battle/logic/action_input.h"
#include "data/battle_texts.h"
#include "files/binvalue_json.h"
#include "olib/pre_shared.h"
#include "olib/scene_fixture.h"
#include "ui/sound_effect.h"
#include "ui/test_bridge.h"

namespace {

using namespace orvik;
using namespace orvik::UI;
using namespace battle_unit_test;
using device_t = input_info::device;

constexpr gameid::RACE_ID hero = 1;
// Must stay the number that SetUp registers, since the machine throws on an event it has no
// transition for.
constexpr EVENT event_above = static_cast<EVENT>(7);

// A screen that only stands on the machine.
class screen_t : public base_ui_state_t {
public:
    // pre_shared::make_shared supplies self, so callers pass only the bridge and the parameter.
    screen_t(const std::shared_ptr<screen_t>& self, std::weak_ptr<bridge_i> bridge, const Any::any_t& param)
        : base_ui_state_t(self, std::move(bridge), param) {}
    // Runs on the first entry and again when the screen above goes back, with resumed telling the
    // two apart. The parameter hides the field of the same name, hence the explicit this.
    void on_start(bool resumed, const Any::any_t& param) override {
        entries.push_back(param);
        this->resumed = resumed;
    }
    std::vector<Any::any_t> entries;  // what each entry and resumption brought
    bool resumed = false;
};

// Gives the free function that marks the battle texts for reading again the member form that
// records.reload() takes.
struct bt_text_table_t {
    void set_needs_load() { Info::set_bt_text_needs_load(); }
};

// A running core and a bridge whose machine starts with a screen; event 7
// pushes another screen, event 6 (the options dialog) only when a test
// registers it. One battle unit and its action input for the payloads.
class ScreenHelpersTest : public olib_test::scene_test_t {
protected:
    // The order matters: the race record is loaded before the human of that race is added, and the
    // terrain gets its size before the input is made with its address. The bridge exists before
    // the machine, which holds it weakly, so that the two do not keep each other alive.
    void SetUp() override {
        scene_test_t::SetUp();
        world.races = {race_record(hero)};
        world.load();
        human = world.add_human(hero, {2, 2});
        terrain.width = 6;
        terrain.height = 6;
        input = Logic::make_action_input(*human, human->cell(), human->facing(), &terrain);

        core = pre_shared::make_shared<olib_test::test_core_t>();
        bridge = pre_shared::make_shared<ui_test::test_bridge_t>();
        machine = pre_shared::make_shared<screen_machine_t>(std::weak_ptr<bridge_i>(bridge));
        bridge->attach(*core, machine, "Test");
        // Both calls take a factory rather than a screen, so a new screen is built for each entry.
        machine->register_transition<void, screen_t>(static_cast<unsigned int>(event_above), make_screen());
        machine->initialize<screen_t>(make_screen());
        // The tests run one step after each request and only then read the current screen; here it
        // brings up the first one, which is kept as bottom.
        step();
        bottom = current();
    }
    // The screen is let go first, so that no reference from the fixture keeps it alive past the
    // shutdown of its machine. The machine then goes before the bridge, and the bridge before the
    // core it is attached to.
    void TearDown() override {
        bottom.reset();
        machine->shutdown(true);
        machine.reset();
        bridge.reset();
        core.reset();
        input.reset();
        human.reset();
        scene_test_t::TearDown();
    }

    // The factory captures the fixture and reads the bridge when it is called, so it must not be
    // used after the fixture is gone. The screen receives only a weak pointer to the bridge.
    StateMachine::internal::factory_t make_screen() {
        return [this](const Any::any_t& p) -> StateMachine::internal::state_ptr_t {
            return pre_shared::make_shared<screen_t>(std::weak_ptr<bridge_i>(bridge), p);
        };
    }
    // Null if the current state is not a screen_t, so a comparison with bottom fails rather than
    // reading a wrong type.
    std::shared_ptr<screen_t> current() const { return std::dynamic_pointer_cast<screen_t>(machine->current_state()); }
    // Advances the core by one fixed step through its sorted advancers. The machine moves along
    // with them because the bridge was attached to this core.
    void step() {
        inputter::state_t s;
        s.running = true;
        s.elapsed = core::core_t::step_seconds;
        core->advancers().walk_sorted(s);
    }
    // The tests never empty the queue, so they compare all the sounds filed since SetUp. The
    // reference cast throws if the bridge has another kind of player.
    const std::vector<std::int32_t>& sounds() const {
        return dynamic_cast<sound_effect_t&>(*bridge->sound_player()).queue();
    }
    // The screen pushed above the first one.
    std::shared_ptr<screen_t> push_above() {
        // Pushes on the state directly rather than through a helper, so it files no decide sound
        // and leaves the counts of the tests alone.
        bottom->push_state(event_above, Any::any_t());
        step();
        return current();
    }

    unit_world_t world;
    Info::Terrain::terraininf_t terrain;
    std::shared_ptr<Logic::human_t> human;
    // Made with the address of the terrain member above, so it must not outlive the fixture.
    std::shared_ptr<Logic::action_input_t> input;
    std::shared_ptr<olib_test::test_core_t> core;
    std::shared_ptr<ui_test::test_bridge_t> bridge;
    std::shared_ptr<screen_machine_t> machine;
    std::shared_ptr<screen_t> bottom;
};

Any::any_t pair_of(device_t device, Any::any_t inner) { return Any::any_t(result_pair_t(device, std::move(inner))); }

// Each payload goes through all five readers, not just the one it suits, so a reader that accepts
// a foreign type is caught as well.
TEST_F(ScreenHelpersTest, ReadersTakeWhatThePayloadHoldsOrTheirNoneValue) {
    using input_ptr = std::shared_ptr<Logic::action_input_t>;
    // The only owner is dropped at once, leaving a weak pointer that has expired, for the case of
    // an input that is gone.
    auto gone = Logic::make_action_input(*human, human->cell(), human->facing(), &terrain);
    const std::weak_ptr<Logic::action_input_t> gone_weak = gone;
    gone.reset();

    // The expected device is the plain number: -1 for none, 0 for the mouse, 1 for the keys and 2
    // for the pad.
    struct case_t {
        const char* what;
        Any::any_t payload;
        std::int32_t device;
        RESPONSE_ID response;
        CHAR_ID key;
        input_ptr shared_input;  // any_to_shared_action_input
        input_ptr any_input;     // any_to_action_input
    };
    const input_ptr none;
    // Types must match exactly: a plain 12 is not taken for unit key 12. The shared reader accepts
    // only a shared pointer, while the other also takes a live weak pointer or a plain one. An
    // input that is not inside a pair is read by neither.
    const std::vector<case_t> cases = {
        {"bare device", Any::any_t(device_t::pad), 2, response_none, CHAR_ID{0}, none, none},
        {"response", pair_of(device_t::key, RESPONSE_ID{9}), 1, RESPONSE_ID{9}, CHAR_ID{0}, none, none},
        {"unit key", pair_of(device_t::mouse, CHAR_ID{12}), 0, response_none, CHAR_ID{12}, none, none},
        {"plain integer", pair_of(device_t::key, 12), 1, response_none, CHAR_ID{0}, none, none},
        {"shared input", pair_of(device_t::none, input), -1, response_none, CHAR_ID{0}, input, input},
        {"weak input", pair_of(device_t::key, std::weak_ptr<Logic::action_input_t>(input)), 1, response_none,
         CHAR_ID{0}, none, input},
        {"weak input gone", pair_of(device_t::key, gone_weak), 1, response_none, CHAR_ID{0}, none, none},
        {"plain input pointer", pair_of(device_t::key, input.get()), 1, response_none, CHAR_ID{0}, none, input},
        {"input outside a pair", Any::any_t(input), -1, response_none, CHAR_ID{0}, none, none},
        {"empty", Any::any_t(), -1, response_none, CHAR_ID{0}, none, none},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(any_to_device(&c.payload), c.device);
        EXPECT_EQ(pair_to_response(&c.payload), c.response);
        EXPECT_EQ(pair_to_char_id(&c.payload), c.key);
        EXPECT_EQ(any_to_shared_action_input(&c.payload), c.shared_input);
        EXPECT_EQ(any_to_action_input(&c.payload), c.any_input);
    }
    // A null payload pointer is allowed and reads like an empty payload.
    EXPECT_EQ(any_to_device(nullptr), -1);
    // Compared as a number, so a change to the none value shows here, where the cases above would
    // follow the constant.
    EXPECT_EQ(static_cast<std::uint32_t>(pair_to_response(nullptr)), 0x80000001u);
    EXPECT_EQ(pair_to_char_id(nullptr), CHAR_ID{0});
    EXPECT_EQ(any_to_action_input(nullptr), nullptr);

    // The human is converted to a pointer to its base first, because the lookup below asks for
    // exactly that pointer type.
    const Any::any_t unit_param = make_unit_param(device_t::pad, std::shared_ptr<Logic::unit_t>(human));
    EXPECT_EQ(any_to_device(&unit_param), 2);
    const auto* pair = unit_param.get_if<result_pair_t>();
    ASSERT_TRUE(pair);
    const auto* unit = pair->second.get_if<std::shared_ptr<Logic::unit_t>>();
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->get(), human.get());
}

TEST_F(ScreenHelpersTest, UnitActionsTakeTheUnitsAndGoBackAsTheKeyDevice) {
    auto other = world.add_human(2, {3, 3});
    // The wrappers do not own the units, so human and other have to outlive the record made from
    // them.
    std::vector<std::reference_wrapper<Logic::unit_t>> units{*human, *other};
    auto record = make_unit_action(gameid::SKILL_ID{0x20000008}, std::move(units));
    EXPECT_TRUE(units.empty()) << "the caller's vector was moved in";
    ASSERT_EQ(record->second.size(), 2u);
    EXPECT_EQ(&record->second[1].get(), other.get());
    EXPECT_EQ(record->first, gameid::SKILL_ID{0x20000008});

    auto above = push_above();
    // The record is moved away on the next line, so a weak pointer is what remains to show that
    // the screen below received the same object and not a copy.
    const std::weak_ptr<unit_action_t> watched = record;
    back_with_units(*above, std::move(record));
    step();
    ASSERT_EQ(current(), bottom);
    // The old screen was resumed with the new parameter rather than built again.
    EXPECT_TRUE(bottom->resumed);
    EXPECT_EQ(any_to_device(&bottom->param()), static_cast<std::int32_t>(device_t::key));
    const auto* pair = bottom->param().get_if<result_pair_t>();
    ASSERT_TRUE(pair);
    const auto* held = pair->second.get_if<std::shared_ptr<unit_action_t>>();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->get(), watched.lock().get());
    // One sound only, and it comes from back_with_units, since push_above files none.
    EXPECT_EQ(sounds(), (std::vector<std::int32_t>{sound_request_decide}));
}

TEST_F(ScreenHelpersTest, TransitionsCarryTheirPairsAndTheDecideSound) {
    push_with_pair(*bottom, event_above, input, device_t::pad);
    step();
    auto above = current();
    ASSERT_NE(above, bottom);
    EXPECT_EQ(any_to_device(&above->param()), static_cast<std::int32_t>(device_t::pad));
    // Shared pointers compare by address, so this rules out a copy with equal contents.
    EXPECT_EQ(any_to_shared_action_input(&above->param()), input) << "the same input, shared";

    back_with_char_id(*above, CHAR_ID{35}, device_t::mouse);
    step();
    ASSERT_EQ(current(), bottom);
    EXPECT_EQ(pair_to_char_id(&bottom->param()), CHAR_ID{35});
    EXPECT_EQ(any_to_device(&bottom->param()), static_cast<std::int32_t>(device_t::mouse));

    // Registered only in this test; the next one counts on the options event being refused.
    machine->register_transition<void, screen_t>(static_cast<unsigned int>(event_options), make_screen());
    // An int will do as a panel because the helper passes it on as a pointer to const void, which
    // is also the exact type the lookup below has to name.
    auto panel = std::make_shared<int>(5);
    push_options_with_panel(*bottom, panel, device_t::key);
    step();
    auto options = current();
    ASSERT_NE(options, bottom);
    const auto* pair = options->param().get_if<result_pair_t>();
    ASSERT_TRUE(pair);
    const auto* held = pair->second.get_if<std::shared_ptr<const void>>();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->get(), panel.get());
    // One for the push, one for the way back and one for the options, in a single queue.
    EXPECT_EQ(sounds(), std::vector<std::int32_t>(3, sound_request_decide));
}

// A transition the machine refuses throws through the helper, after the
// sound was filed, and what the payload held is let go.
TEST_F(ScreenHelpersTest, APayloadIsFreedWhenTheTransitionThrows) {
    // The fixture still owns the input, so it cannot expire. An unchanged use count shows instead
    // that the failed push kept no reference.
    const long input_uses = input.use_count();
    EXPECT_THROW(push_with_pair(*bottom, static_cast<EVENT>(99), input, device_t::key), std::exception);
    EXPECT_EQ(input.use_count(), input_uses);

    auto panel = std::make_shared<int>(1);
    const std::weak_ptr<int> watched_panel = panel;
    // The panel is moved in, so once the helper has thrown nothing else owns it and the weak
    // pointer must have expired.
    EXPECT_THROW(push_options_with_panel(*bottom, std::move(panel), device_t::key), std::exception)
        << "no options dialog registered";
    EXPECT_TRUE(watched_panel.expired());

    // Back from the only state takes event 0, which is not registered here.
    std::vector<std::reference_wrapper<Logic::unit_t>> units{*human};
    auto record = make_unit_action(gameid::SKILL_ID{1}, std::move(units));
    const std::weak_ptr<unit_action_t> watched_record = record;
    EXPECT_THROW(back_with_units(*bottom, std::move(record)), std::exception);
    EXPECT_TRUE(watched_record.expired());

    // All three failed attempts filed their sound, and the machine still stands on the first
    // screen.
    EXPECT_EQ(sounds(), std::vector<std::int32_t>(3, sound_request_decide));
    EXPECT_EQ(current(), bottom);
}

TEST_F(ScreenHelpersTest, PublishersSetTheHighlightedRecord) {
    bt_text_table_t table;
    // The texts are marked for reading again around the new record, so lines read by an earlier
    // test are not used.
    world.records.reload(table);
    world.records.put_bytes("btText", binvalue::json_to_document(nlohmann::json::parse(
                                          R"({"0": {"59": ["Help", "Two", "Third"], "60": ["Only", "two"]}})")));
    observables_t& observables = *bridge->observables();

    struct case_t {
        std::int32_t id;
        std::uint32_t flags;
        std::vector<std::u16string> lines;
    };
    // The main flag takes the first line of a row and the third flag the third, in that order when
    // both are set; "Two" is never shown. Row 60 has no third line and row 61 does not exist, and
    // both give a single empty line rather than an empty list.
    const std::vector<case_t> cases = {
        {59, hot_help_third_text, {u"Third"}},
        {59, hot_help_main_text | hot_help_third_text, {u"Help", u"Third"}},
        {60, hot_help_third_text, {u""}},
        {60, hot_help_main_text, {u"Only"}},
        {61, hot_help_main_text, {u""}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " flags " + std::to_string(c.flags));
        // Without this, a publish_hot_help that did nothing could pass on the record left by the
        // previous case.
        publish_hot_char_id(observables, CHAR_ID{1});  // something else in between
        publish_hot_help(observables, c.id, c.flags);
        const hot_inf_t& record = observables.current();
        EXPECT_EQ(record.kind, 2);
        const auto it = record.fields.find(hot_texts);
        ASSERT_NE(it, record.fields.end());
        const auto* lines = it->second.get_if<text_lines_t>();
        ASSERT_TRUE(lines);
        std::vector<std::u16string> got;
        for (const shared_wstring_t& line : *lines) got.emplace_back(line.view());
        EXPECT_EQ(got, c.lines);
    }

    publish_hot_char_id(observables, CHAR_ID{0x35000101});
    EXPECT_EQ(observables.current().kind, 3);
    EXPECT_EQ(observables.current().get_char(), CHAR_ID{0x35000101});

    publish_hot_item(observables, gameid::ITEM_ID{0x40000002});
    EXPECT_EQ(observables.current().get_item(), gameid::ITEM_ID{0x40000002});
    // Publishing an item replaces the whole record, so the unit key published just before is gone.
    EXPECT_EQ(observables.current().get_char(), CHAR_ID{0});
}

}  // namespace

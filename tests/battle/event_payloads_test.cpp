/*
 * Checks how the battle's payloads behave once wrapped in Any: read back out of an event argument,
 * compared with one another, and printed. An event argument is itself an Any holding a pair of
 * input device and payload; make_event_argument builds it, and event_payload reaches the second
 * half without copying it out. Equality and text are tested on bare payloads and again inside an
 * argument, where the result depends on the payload it carries.
 */
#include "battle/flow/event_payloads.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "battle/flow/flow_states.h"

namespace {

using namespace orvik;
using namespace orvik::Battle;
using device_t = input_info::device;

TEST(BattleEventPayloads, AnArgumentCarriesItsDeviceAndPayload) {
    const Any::any_t argument = make_event_argument(device_t::key, Any::any_t(for_round{}));
    const auto* pair = argument.get_if<event_argument_t>();
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->first, device_t::key);
    ASSERT_NE(event_payload(argument), nullptr);
    EXPECT_TRUE(event_payload(argument)->holds<for_round>());

    // Neither an empty Any nor one holding a bare device is an argument pair, so the answer is
    // null; callers must test for it.
    EXPECT_EQ(event_payload(Any::any_t()), nullptr);
    EXPECT_EQ(event_payload(Any::any_t(device_t::pad)), nullptr);
}

// The battle's payloads as event arguments hold them: markers, turn
// parameters and message pages never compare equal, not even to
// themselves; waits compare member by member; actions by their targets.
TEST(BattleEventPayloads, EqualityOfTheBattlePayloads) {
    using player_param_t = flow_control_state_t::param_t<Logic::player_t>;
    using enemy_param_t = flow_control_state_t::param_t<Logic::enemy_t>;
    using outputs_t = std::vector<std::shared_ptr<Logic::active_output_t>>;
    // No output can be made here: a target that is never read stands in
    // for one, beside the empty target.
    const auto owner = std::make_shared<int>(0);
    // The aliasing constructor shares the int's control block, so releasing it frees an int and no
    // output is destroyed. Comparing shared pointers looks at the addresses only, never at the
    // target.
    const std::shared_ptr<Logic::active_output_t> a(owner, reinterpret_cast<Logic::active_output_t*>(owner.get()));
    const std::shared_ptr<Logic::active_output_t> b;
    const message_page_t page{{UI::message_line_t{shared_wstring_t(u"won"), 0}}, [](bool) {}};
    // In the action rows {a, b} equals {a, b} since null equals null in the second place, {a, a}
    // differs there, and {a} differs in length.
    const struct {
        const char* name;
        Any::any_t first, second;
        bool equal;
    } rows[] = {
        {"round marker", for_round{}, for_round{}, false},
        {"player parameter", player_param_t{}, player_param_t{}, false},
        {"enemy parameter", enemy_param_t{}, enemy_param_t{}, false},
        {"message page", page, page, false},
        {"wait", std::pair(1.5, true), std::pair(1.5, true), true},
        {"wait time differs", std::pair(1.5, true), std::pair(2.0, true), false},
        {"wait cut differs", std::pair(1.5, true), std::pair(1.5, false), false},
        {"same actions", outputs_t{a, b}, outputs_t{a, b}, true},
        {"other action", outputs_t{a, b}, outputs_t{a, a}, false},
        {"fewer actions", outputs_t{a, b}, outputs_t{a}, false},
        {"argument with a round marker", make_event_argument(device_t::key, for_round{}),
         make_event_argument(device_t::key, for_round{}), false},
        {"argument with a wait", make_event_argument(device_t::none, 0.5), make_event_argument(device_t::none, 0.5),
         true},
    };
    for (const auto& row : rows) EXPECT_EQ(row.first == row.second, row.equal) << row.name;
    // Here one object stands on both sides, so a shortcut that calls equal addresses equal would
    // fail.
    for (const Any::any_t& never : {Any::any_t(for_round{}), Any::any_t(player_param_t{}), Any::any_t(page)})
        EXPECT_FALSE(never == never) << never.to_string();
}

TEST(BattleEventPayloads, TextFormsOfTheBattlePayloads) {
    EXPECT_EQ(Any::any_t(for_round{}).to_string(), "<orvik::Battle::for_round>");
    EXPECT_EQ(make_event_argument(device_t::key, for_round{}).to_string(), "(key, <orvik::Battle::for_round>)");
    // An argument without a payload still prints both halves: device none reads "dat", the empty
    // Any "<void>".
    EXPECT_EQ(make_event_argument(device_t::none, Any::any_t()).to_string(), "(dat, <void>)");
    const std::string param = Any::any_t(flow_control_state_t::param_t<Logic::enemy_t>{}).to_string();
    EXPECT_EQ(param, "<orvik::Battle::flow_control_state_t::param_t<orvik::Logic::enemy_t>>");
}

}  // namespace

#include "battle/flow/event_payloads.h"

#include <gtest/gtest.h>

#include <memory>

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

    EXPECT_EQ(event_payload(Any::any_t()), nullptr);
    EXPECT_EQ(event_payload(Any::any_t(device_t::pad)), nullptr);
}

}  // namespace

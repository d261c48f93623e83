/*
 * Drives the cursor owner stack with a scripted mouse and records the kinds it sends to the cursor
 * service, then checks which kind each update sends, which owner answers for the position and
 * where a warp goes. The fixture routes the shell's cursor read to two fields, so a test moves the
 * mouse by changing them and then updating the devices of the live owners. A request is a handle:
 * it counts while it is held, and resetting it withdraws it. Sent kinds pile up until a check
 * takes them, so a step whose output does not matter must still be taken before the next check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "common/service_fakes.h"
#include "olib/cursor_owner.h"
#include "olib/pre_shared.h"
#include "scene_fixture.h"

using namespace orvik;
using namespace orvik::input_info;
using olib_test::test_core_t;

namespace {

class CursorOwnerTest : public olib_test::scene_test_t {
protected:
    void SetUp() override {
        olib_test::scene_test_t::SetUp();
        // The hook reads the fields at call time, so a test moves the mouse by assigning to them,
        // without installing the hook again.
        test_services::shell().cursor = [this](std::int32_t& x, std::int32_t& y) {
            x = mouse_x;
            y = mouse_y;
            return true;
        };
        test_services::cursor().mode = [this](std::int32_t kind) { sent.push_back(kind); };
    }

    // The mouse moves; the next device update marks the cursors stale.
    void move_mouse(std::int32_t x, std::int32_t y) {
        // The position changes before the devices are updated, so a read caused by the stale mark
        // already finds the new place.
        mouse_x = x;
        mouse_y = y;
        for (auto& owner : stack().owners)
            if (auto core = owner.lock()) core->input_state().update_devices();
    }

    // Leaves the list empty, so each expectation covers only the kinds sent since the previous
    // take.
    std::vector<std::int32_t> take_sent() { return std::exchange(sent, {}); }

    static cursor_owner_stack_t& stack() { return cursor_owner_stack(); }

    static inputter::state_t step(bool top, bool advancing) {
        inputter::state_t s;
        s.top = top;
        s.advancing = advancing;
        return s;
    }

    std::int32_t mouse_x = 100, mouse_y = 100;
    std::vector<std::int32_t> sent;
};

TEST_F(CursorOwnerTest, KindFollowsRequestsAndMouseMovement) {
    auto core = pre_shared::make_shared<test_core_t>();
    ASSERT_NE(stack().block, nullptr) << "a new scene remembers where the mouse is";
    // The mouse is at whole pixel 100 and the remembered position is its centre, half a pixel
    // further.
    EXPECT_EQ(stack().block->x, 100.5f);
    const auto advancing = step(true, true);

    stack().update(advancing);
    EXPECT_EQ(take_sent(), std::vector<std::int32_t>({0})) << "untouched since the scene began";

    // A new request asks for kind 2 without being written to, and the handle has to be kept for
    // the request to last.
    auto request = stack().request();
    stack().update(advancing);
    EXPECT_EQ(take_sent(), std::vector<std::int32_t>({2}));
    EXPECT_TRUE(stack().requested);

    request.reset();
    stack().update(advancing);
    EXPECT_EQ(take_sent(), std::vector<std::int32_t>({4, 0})) << "dropped: re-created, then untouched";
    EXPECT_FALSE(stack().requested);

    // Moved 5 pixels while a request was held: the mouse is in use.
    request = stack().request();
    stack().update(advancing);
    take_sent();
    // Five pixels along x give 5² = 25, which is not below 16, so the mouse counts as used once
    // the request goes.
    move_mouse(105, 100);
    request.reset();
    stack().update(advancing);
    EXPECT_EQ(take_sent(), std::vector<std::int32_t>({1}));
    // The block outlives the update that notices the movement, with x set to NaN; the following
    // update drops it.
    EXPECT_TRUE(std::isnan(stack().block->x));
    stack().update(advancing);
    EXPECT_EQ(take_sent(), std::vector<std::int32_t>({1}));
    EXPECT_EQ(stack().block, nullptr) << "no remembered position and no request";
    stack().update(advancing);
    EXPECT_EQ(take_sent(), std::vector<std::int32_t>({1}));

    // A paused scene shows the mouse in use, once; a scene not on top
    // leaves the kind alone.
    stack().update(step(true, false));
    EXPECT_TRUE(take_sent().empty()) << "already 1";
    // Overwriting the kind last sent makes the next paused update send 1 again instead of finding
    // it already in place.
    stack().mode = 0;
    stack().update(step(true, false));
    EXPECT_EQ(take_sent(), std::vector<std::int32_t>({1}));
    stack().update(step(false, true));
    EXPECT_TRUE(take_sent().empty());

    // A request for kind 0 first makes the shell re-create its cursor.
    request = stack().request();
    *request = 0;
    stack().update(advancing);
    EXPECT_EQ(take_sent(), std::vector<std::int32_t>({4, 0}));
    EXPECT_FALSE(stack().requested);
}

TEST_F(CursorOwnerTest, LessThanFourPixelsKeepsTheMouseUntouched) {
    auto core = pre_shared::make_shared<test_core_t>();
    auto request = stack().request();
    stack().update(step(true, true));
    move_mouse(103, 101);  // 3² + 1² = 10 < 16
    request.reset();
    take_sent();
    stack().update(step(true, true));
    EXPECT_EQ(take_sent(), std::vector<std::int32_t>({4, 0}));

    // Moving outside the client area does not count either.
    request = stack().request();
    stack().update(step(true, true));
    // This is far more than four pixels away, so only its being outside the client area keeps the
    // mouse untouched.
    move_mouse(2000, 100);
    request.reset();
    take_sent();
    stack().update(step(true, true));
    EXPECT_EQ(take_sent(), std::vector<std::int32_t>({4, 0}));
}

TEST_F(CursorOwnerTest, OwnersOrderAndPosition) {
    auto first = pre_shared::make_shared<test_core_t>();
    auto second = pre_shared::make_shared<test_core_t>();
    ASSERT_EQ(stack().owners.size(), 2u);
    // A new core goes to the back of the list, and the back is the top.
    EXPECT_EQ(stack().owners.back().lock(), second);

    EXPECT_TRUE(stack().bring_to_top(first));
    EXPECT_EQ(stack().owners.back().lock(), first);
    EXPECT_FALSE(stack().bring_to_top(nullptr));
    auto loose = std::make_shared<test_core_t>(std::shared_ptr<test_core_t>());
    EXPECT_FALSE(stack().bring_to_top(loose)) << "a core made without an owner is not on the stack";

    // The top owner's cursor answers, read again only when stale.
    int reads = 0;
    test_services::shell().cursor = [&](std::int32_t& x, std::int32_t& y) {
        ++reads;
        x = mouse_x;
        y = mouse_y;
        return true;
    };
    // Marks the cursors stale, so the first position below reads the mouse and the second reuses
    // that answer, for one read in total.
    move_mouse(40, 50);
    cursor_position_t p = stack().position();
    EXPECT_EQ(p.x, 40.5f);
    EXPECT_EQ(p.y, 50.5f);
    EXPECT_TRUE(p.inside);
    stack().position();
    EXPECT_EQ(reads, 1);

    // The stack holds its owners weakly, so letting go of these two handles is enough to expire
    // both entries.
    first.reset();
    second.reset();
    p = stack().position();
    EXPECT_TRUE(stack().owners.empty()) << "expired owners are dropped";
    EXPECT_EQ(p.x, 40.5f) << "read directly without an owner";
    test_services::shell().cursor = nullptr;
    EXPECT_TRUE(std::isnan(stack().position().x)) << "no mouse at all";
}

TEST_F(CursorOwnerTest, WarpMovesTheMouseOrHandsItToTheAutoMove) {
    auto core = pre_shared::make_shared<test_core_t>();
    std::vector<std::pair<std::int32_t, std::int32_t>> moves;
    test_services::shell().set_cursor = [&](std::int32_t x, std::int32_t y) {
        moves.emplace_back(x, y);
        return true;
    };
    CursorAutoMove.enabled = true;
    // Rounding goes down, not towards zero: -3.2 becomes -4, where truncation would give -3.
    stack().warp(10.7f, -3.2f);
    EXPECT_TRUE(moves.empty());
    EXPECT_EQ(CursorAutoMove.target_x, 10);
    EXPECT_EQ(CursorAutoMove.target_y, -4) << "taken down to whole pixels";

    CursorAutoMove.enabled = false;
    // A value other than -1 makes it visible that a direct warp also clears the start of the
    // automatic move.
    CursorAutoMove.start_x = 5.0;
    const std::int32_t stamp = core->input_cursor()->stale_stamp;
    stack().warp(640.5f, 360.0f);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], std::make_pair(640, 360));
    EXPECT_EQ(CursorAutoMove.target_x, -1);
    EXPECT_EQ(CursorAutoMove.start_x, -1.0);
    EXPECT_NE(core->input_cursor()->stale_stamp, stamp) << "the next position reads the new place";
}

}  // namespace

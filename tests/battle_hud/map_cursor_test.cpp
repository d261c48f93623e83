// The map cursor on the 6 x 6 plain: the stack of contexts and what their
// receivers hear, receivers that drop contexts from inside their calls,
// receivers that have gone, moves and decisions, the choice of the best
// candidate cell and the debug overlay's line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cursor_fixture.h"
#include "olib/debug_overlay.h"
#include "platform/text.h"

namespace {

using namespace cursor_test;
using Lines = std::vector<std::string>;

// Drives the map cursor with receivers that write the calls they get into one journal, then
// compares the journal, the cursor's cell, the camera target and the sound requests. push makes a
// context, and its shared_ptr is the context's life: dropping the last owner takes it off the
// stack and activates the one below. take_journal hands out the lines so far and empties the
// journal, so call it before the step to be measured. The cursor's cell is static and outlives
// contexts, so an expected cell can be one that an earlier block left.
class MapCursorTest : public cursor_test_t {
protected:
    std::shared_ptr<Cursor::shared_t> live_shared() {
        // Not acquire_shared: that would make one.
        std::shared_ptr<Cursor::shared_t> found;
        for (const auto& c : made)
            if (auto live = c.lock()) found = live->shared;
        return found;
    }
    // The caller gets the owning pointer; made gets a weak one, as an owning entry would keep a
    // context on the stack after a test had dropped it. The receiver's calls and hooks run inside
    // context_for, so when one of them throws, nothing is added to made.
    std::shared_ptr<Cursor::context_t> push(const std::shared_ptr<Cursor::notice_i>& r) {
        auto c = context_for(r);
        made.push_back(c);
        return c;
    }
    bool in_battle_inputters(const Cursor::shared_t& shared) {
        return shared.link().container.lock() == system->core().inputter_container();
    }

    std::vector<std::weak_ptr<Cursor::context_t>> made;
};

// A new context deactivates the older one and activates itself with a
// cursor report of device -1; dropping it brings the older one back the
// same way; the last one gone takes the shared part with it.
TEST_F(MapCursorTest, ContextsStackAndTheNewestIsActive) {
    auto ra = receiver("A"), rb = receiver("B");
    auto a = push(ra);
    EXPECT_EQ(take_journal(), (Lines{"A activate", "A cursor (5,5) -1"}));
    // Held weakly so that the test does not keep the shared part alive; the check that it goes
    // with the last context depends on this.
    const std::weak_ptr<Cursor::shared_t> shared = a->shared;
    EXPECT_EQ(a->shared->active(), a);
    EXPECT_TRUE(in_battle_inputters(*a->shared));
    EXPECT_EQ(a->state, Cursor::context_t::state_active);
    EXPECT_EQ(std::string(a->name.view()), "A");

    auto b = push(rb);
    EXPECT_EQ(take_journal(), (Lines{"A deactivate", "B activate", "B cursor (5,5) -1"}));
    EXPECT_EQ(a->shared, b->shared) << "one shared part for every context";
    EXPECT_EQ(b->shared->active(), b);
    EXPECT_TRUE(ra->last_activation_handle.expired()) << "the older one's handles go";
    EXPECT_TRUE(ra->last_cursor_handle.expired());
    EXPECT_FALSE(rb->last_activation_handle.expired());
    EXPECT_EQ(a->state, Cursor::context_t::state_inactive);

    // Set directly, not through move_to, so no report follows now. The (2,3) that A hears on its
    // return shows that activation reads the current cell and not the (5,5) A was last told.
    Cursor::cursor_cell = {2, 3};
    b.reset();
    EXPECT_EQ(take_journal(), (Lines{"B deactivate", "A activate", "A cursor (2,3) -1"}));
    EXPECT_EQ(a->shared->active(), a);
    EXPECT_TRUE(rb->last_cursor_handle.expired());

    a.reset();
    EXPECT_EQ(take_journal(), (Lines{"A deactivate"}));
    EXPECT_TRUE(shared.expired()) << "the last context takes the shared part";
}

// A new context pulls the cursor's cell into the battle's grid.
TEST_F(MapCursorTest, ANewContextPullsTheCellIntoTheGrid) {
    // The two axes are clamped on their own to 0..5: (9,-3) becomes (5,0) and (-1,7) becomes
    // (0,5). (6,6) is one step past the last cell and gives (5,5); (3,4) is inside and stays.
    const struct {
        cell_t before, after;
    } rows[] = {{{9, -3}, {5, 0}}, {{-1, 7}, {0, 5}}, {{3, 4}, {3, 4}}, {{6, 6}, {5, 5}}};
    for (const auto& row : rows) {
        Cursor::cursor_cell = row.before;
        auto c = push(receiver("A"));
        EXPECT_EQ(Cursor::cursor_cell, row.after);
    }
}

// Receivers that drop contexts from inside their calls: the stack's walk
// never reaches a context that has gone (ASan watches), and the newest
// live context ends up active.
TEST_F(MapCursorTest, AReceiverMayDropContextsFromInsideItsCalls) {
    {
        SCOPED_TRACE("the newer one drops the older from on_activate");
        auto ra = receiver("A"), rb = receiver("B");
        auto a = push(ra);
        // The hook captures the test's own pointer by reference and resets it while push(rb) is
        // still running. A has been deactivated by then but is still on the stack, below the
        // context that is being activated.
        rb->during_activate = [&a] { a.reset(); };
        auto b = push(rb);
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b->shared->active(), b);
        EXPECT_EQ(b->shared->live_contexts().size(), 1u);
        EXPECT_EQ(b->state, Cursor::context_t::state_active);
        rb->during_activate = nullptr;
        take_journal();
    }
    {
        SCOPED_TRACE("the older one drops itself when it is activated again");
        auto ra = receiver("A"), rb = receiver("B");
        auto a = push(ra);
        auto b = push(rb);
        const std::weak_ptr<Cursor::shared_t> shared = a->shared;
        // Dropping b activates A again, and this hook then drops the last context from inside that
        // activation. The shared part must have gone too by the time b.reset() returns.
        ra->during_activate = [&a] { a.reset(); };
        b.reset();
        EXPECT_EQ(a, nullptr);
        EXPECT_TRUE(shared.expired()) << "no context is left";
        take_journal();
    }
    {
        SCOPED_TRACE("a receiver drops the one below from on_cursor");
        auto ra = receiver("A"), rb = receiver("B");
        auto a = push(ra);
        auto b = push(rb);
        take_journal();
        rb->during_cursor = [&a] { a.reset(); };
        EXPECT_TRUE(Cursor::move_to(*b, {1, 1}, device::key, false));
        rb->during_cursor = nullptr;
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b->shared->active(), b);
        EXPECT_EQ(b->shared->live_contexts().size(), 1u);
        EXPECT_EQ(b->state, Cursor::context_t::state_active);
        take_journal();
    }
    {
        SCOPED_TRACE("a receiver drops its own context from on_cursor");
        auto ra = receiver("A"), rb = receiver("B");
        auto a = push(ra);
        auto b = push(rb);
        // move_to is given *b, and this hook destroys that context before move_to returns. The
        // move still answers true, because the cell was changed before the receiver heard of it.
        rb->during_cursor = [&b] { b.reset(); };
        take_journal();
        EXPECT_TRUE(Cursor::move_to(*b, {2, 1}, device::key, false));
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(a->shared->active(), a);
        EXPECT_EQ(take_journal(), (Lines{"B cursor (2,1) 1", "B deactivate", "A activate", "A cursor (2,1) -1"}));
    }
    {
        SCOPED_TRACE("a receiver drops its own context from on_decide");
        auto ra = receiver("A"), rb = receiver("B");
        auto a = push(ra);
        auto b = push(rb);
        rb->during_decide = [&b] { b.reset(); };
        take_journal();
        // Called through a, since a outlives the call and keeps the shared part alive while the
        // hook destroys b. The cell is still (2,1) from the block before.
        a->shared->decide(step, device::key);
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(a->shared->active(), a);
        EXPECT_EQ(take_journal(), (Lines{"B decide (2,1) yes 1", "B deactivate", "A activate", "A cursor (2,1) -1"}));
    }
    {
        SCOPED_TRACE("a receiver makes a context from on_activate");
        auto ra = receiver("A"), rb = receiver("B");
        std::shared_ptr<Cursor::context_t> b;
        // Runs while the outer push(ra) is still making A's context, so B lands above a context
        // whose activation has not finished. The outer call must not mark A active afterwards.
        // Testing b keeps a later activation of A from pushing a second one.
        ra->during_activate = [&] {
            if (!b) b = push(rb);
        };
        auto a = push(ra);
        ra->during_activate = nullptr;
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->shared->active(), b) << "the newer one wins";
        EXPECT_EQ(a->state, Cursor::context_t::state_inactive);
        EXPECT_EQ(b->state, Cursor::context_t::state_active);
    }
}

// A receiver that has gone hears nothing: activation, decisions and
// cancels are logged after the context's name, the last two with the
// buzzer; moves just drop the handles. Without an active context a
// decision or cancel only buzzes.
TEST_F(MapCursorTest, AReceiverThatHasGoneIsLoggedAndBuzzed) {
    auto ra = receiver("Gone");
    auto a = push(ra);
    auto rb = receiver("B");
    auto b = push(rb);
    // The context does not own its receiver, so this ends the receiver while a is still on the
    // stack below b. Dropping b then activates a context with nobody to tell.
    ra.reset();
    b.reset();
    const std::u16string log = capture.debug_text();
    EXPECT_NE(log.find(u"battle\\btUICursor(487): warning: Gone is activated, but the notification destination has "
                       u"already been released."),
              std::u16string::npos)
        << platform::text::utf16_to_utf8(log);
    EXPECT_TRUE(a->cursor_handles.empty());

    a->shared->decide(step, device::key);
    a->shared->cancel(step, device::pad);
    EXPECT_EQ(sound->requests, (std::vector<std::int32_t>{-1, -1}));
    const std::u16string after = capture.debug_text();
    EXPECT_NE(after.find(u"battle\\btUICursor(773): warning: Gone's decision was made, but the notification "
                         u"destination has already been released."),
              std::u16string::npos);
    EXPECT_NE(after.find(u"battle\\btUICursor(792): warning: Gone's decision was made"), std::u16string::npos);

    a->cursor_handles.push_back(std::make_shared<int>(1));
    EXPECT_TRUE(Cursor::move_to(*a, {0, 0}, device::key, false));
    EXPECT_TRUE(a->cursor_handles.empty());

    // Keeps the shared part past its last context; without this owner a.reset() would destroy it
    // and there would be nothing to call.
    auto shared = a->shared;
    a.reset();
    shared->decide(step, device::key);
    shared->cancel(step, device::key);
    EXPECT_EQ(sound->requests.size(), 4u);
    EXPECT_EQ(shared->active(), nullptr);
    EXPECT_FALSE(shared->attached()) << "no context, no input";
}

// A receiver that throws while its context is made leaves no context on
// the stack; the stack goes on with the others.
TEST_F(MapCursorTest, AContextWhoseReceiverThrowsLeavesNothingBehind) {
    auto ra = receiver("A");
    auto a = push(ra);
    auto rb = receiver("B");
    // The exception leaves from inside context_for, after the stack has begun to activate B, so
    // the entry for B has to be removed on the way out.
    rb->during_activate = [] { throw std::runtime_error("refused"); };
    EXPECT_THROW(push(rb), std::runtime_error);
    EXPECT_EQ(a->shared->live_contexts().size(), 1u);
    auto rc = receiver("C");
    auto c = push(rc);
    EXPECT_EQ(c->shared->live_contexts().size(), 2u);
    take_journal();
    c.reset();
    EXPECT_EQ(a->shared->active(), a);
    EXPECT_EQ(take_journal(), (Lines{"C deactivate", "A activate", "A cursor (5,5) -1"}));
}

namespace {
// Gives no name of its own, unlike the fixture's receivers, whose contexts carry the given string,
// so its context falls back on the type's name.
class plain_receiver_t : public Cursor::notice_i {
public:
    void on_decide(const orvik::inputter::state_t&, const cell_t&, bool, device) override {}
    void on_cancel(const orvik::inputter::state_t&, device) override {}
    void on_cursor(const cell_t&, device, Cursor::handles_t&) override {}
    void add_first_overlay(Cursor::handles_t&) override {}
    void add_second_overlay(Cursor::handles_t&) override {}
};
}  // namespace

// A context is named after its receiver's type, "(NULL)" without one.
TEST_F(MapCursorTest, AContextIsNamedAfterItsReceiver) {
    auto plain = std::make_shared<plain_receiver_t>();
    auto named = push(plain);
    EXPECT_NE(std::string(named->name.view()).find("plain_receiver_t"), std::string::npos)
        << std::string(named->name.view());
    auto unnamed = push(nullptr);
    EXPECT_EQ(std::string(unnamed->name.view()), "(NULL)");
    EXPECT_NE(capture.debug_text().find(u"(NULL) is activated, but the notification destination has already been "
                                        u"released."),
              std::u16string::npos);
}

// move_to: a cell outside the grid does nothing; the camera follows moves
// other than the mouse's; a programmatic move sends the pointer; the
// receiver hears of a new cell, or of the same one when forced.
TEST_F(MapCursorTest, MovesStayOnTheGridAndTellTheReceiver) {
    auto r = receiver("A");
    auto c = push(r);
    take_journal();
    const orvik::graphic::raw_camera_t untouched = target();
    // One cell beyond each of the four edges, and the lowest 16-bit pair. The moves are forced, so
    // the refusal comes from the grid check and not from an unchanged cell.
    for (const cell_t outside : {cell_t{-1, 0}, cell_t{0, -1}, cell_t{6, 0}, cell_t{0, 6}, cell_t{-32768, -32768}}) {
        EXPECT_FALSE(Cursor::move_to(*c, outside, device::key, true));
    }
    EXPECT_EQ(target(), untouched) << "the camera stayed";
    const orvik::graphic::raw_camera_t before = target();
    EXPECT_EQ(Cursor::cursor_cell, (cell_t{5, 5}));
    EXPECT_TRUE(take_journal().empty());

    EXPECT_TRUE(Cursor::move_to(*c, {1, 2}, device::mouse, false));
    EXPECT_EQ(target(), before) << "the pointer's moves leave the camera";
    EXPECT_EQ(Cursor::cursor_cell, (cell_t{1, 2}));
    // Neither a new cell nor forced: the move answers true and the camera goes to the cell's
    // centre at (1.5, 2.5), but the receiver hears nothing. The journal below therefore holds two
    // lines for three moves, the mouse's 0 and the forced pad's 2.
    EXPECT_TRUE(Cursor::move_to(*c, {1, 2}, device::key, false));
    EXPECT_FLOAT_EQ(target().x, ground(1.5f, 2.5f).x) << "the camera follows the keys";
    EXPECT_TRUE(Cursor::move_to(*c, {1, 2}, device::pad, true));
    EXPECT_EQ(take_journal(), (Lines{"A cursor (1,2) 0", "A cursor (1,2) 2"}));

    ::CursorAutoMove = cursor_auto_move_t{};
    EXPECT_TRUE(Cursor::move_to(*c, {3, 3}, device::none, false));
    EXPECT_EQ(::CursorAutoMove.target_x, static_cast<int>(std::floor(640.0f + 6.4f * ground(3.85f, 3.85f).x)));
    ::CursorAutoMove = cursor_auto_move_t{};
    ::CursorAutoMove.enabled = false;
    EXPECT_TRUE(Cursor::move_to(*c, {3, 4}, device::none, false));
    EXPECT_EQ(::CursorAutoMove.target_x, -1) << "the setting is off";

    // With true here the receiver first hears the cell (-32768,-32768) and then the real one, both
    // with the key's 1, so it sees a change although the cursor stands still.
    Cursor::notify_cell(*c, device::key, true);
    EXPECT_EQ(take_journal(), (Lines{"A cursor (3,3) -1", "A cursor (3,4) -1", "A cursor (-32768,-32768) 1",
                                     "A cursor (3,4) 1"}));
}

// A decision is accepted only on a cell the receiver allows, and for the
// mouse only with the pointer over the cursor's cell.
TEST_F(MapCursorTest, DecisionsAreAcceptedOnlyOnAllowedCells) {
    auto r = receiver("A");
    auto c = push(r);
    auto& shared = *c->shared;
    take_journal();
    shared.decide(step, device::key);
    r->refuse_pick = [](const cell_t& cell) { return cell == cell_t{5, 5}; };
    shared.decide(step, device::pad);
    r->refuse_pick = nullptr;
    shared.decide(step, device::mouse);  // the pointer is over no cell here
    shared.cancel(step, device::mouse);
    // A refused decision still reaches the receiver, as "no"; with a live receiver the cursor
    // itself asks for no sound.
    EXPECT_EQ(take_journal(), (Lines{"A decide (5,5) yes 1", "A decide (5,5) no 2", "A decide (5,5) no 0",
                                     "A cancel 0"}));
    EXPECT_TRUE(sound->requests.empty());
    EXPECT_TRUE(shared.ask_start(step, Cursor::action_move, device::key));
    r->refused_action = Cursor::action_move;
    EXPECT_FALSE(shared.ask_start(step, Cursor::action_move, device::key));
    EXPECT_TRUE(shared.ask_pick({0, 0}));
    EXPECT_TRUE(shared.move_active_to({0, 1}, device::key));
    EXPECT_EQ(Cursor::cursor_cell, (cell_t{0, 1}));
}

// Up, right, down and left of the origin are quadrants 0 to 3, and the key is the shorter way
// round from the facing to the cell's quadrant, so 0, 1 or 2. Left is 3, which is one turn from
// facing 0 and two from facing 1. Of the diagonals, (4,2) counts as up, giving 0, and (2,2) as
// left, giving 1. The facing wraps: 4 acts as 0 and -1 as 3, which puts up one turn away.
TEST_F(MapCursorTest, TheFacingKeyCountsQuadrantsClockwiseFromUp) {
    const cell_t o{3, 3};
    const struct {
        cell_t cell;
        std::int32_t facing, key;
    } rows[] = {
        {{3, 1}, 0, 0}, {{4, 2}, 0, 0}, {{5, 3}, 0, 1}, {{3, 5}, 0, 2}, {{1, 3}, 0, 1}, {{2, 2}, 0, 1},
        {{5, 3}, 1, 0}, {{3, 1}, 1, 1}, {{1, 3}, 1, 2}, {{3, 5}, 2, 0}, {{1, 3}, 3, 0}, {{3, 1}, 3, 1},
        {{3, 1}, 4, 0}, {{3, 1}, -1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(recorder_t::cell_text(row.cell) + " facing " + std::to_string(row.facing));
        EXPECT_EQ(Cursor::facing_key(row.cell, o, row.facing), row.key);
    }
}

// The best candidate: the origin without candidates or among them; the
// quadrant faced, then the largest groups' representatives, then the
// fewest steps, then the nearest to the pointer; the receiver hears of it
// as a programmatic move.
TEST_F(MapCursorTest, JumpToBestChoosesTheCellFacedNearestAndUnderThePointer) {
    auto r = receiver("A");
    auto c = push(r);
    ::CursorAutoMove.enabled = false;
    test_services::shell().set_cursor = [](std::int32_t, std::int32_t) { return true; };
    // Gives the pixel under a cell's centre, rounded down. z is subtracted because it grows up the
    // screen while pixel rows are counted downwards.
    const auto screen_of = [this](cell_t cell) {
        const auto w = ground(static_cast<float>(cell.x) + 0.5f, static_cast<float>(cell.z) + 0.5f);
        return std::pair{static_cast<std::int32_t>(std::floor(640.0f + 6.4f * w.x)),
                         static_cast<std::int32_t>(std::floor(360.0f - 3.6f * w.z))};
    };
    std::pair<std::int32_t, std::int32_t> pointer = screen_of({0, 0});
    test_services::shell().cursor = [&pointer](std::int32_t& x, std::int32_t& y) {
        x = pointer.first;
        y = pointer.second;
        return true;
    };
    const cell_t origin{2, 2};
    const std::vector<Cursor::group_t> groups{{{4, 4}, {{2, 1}, {3, 1}}}, {{0, 0}, {{1, 0}, {2, 0}, {3, 0}}},
                                              {{5, 5}, {{4, 2}}}};
    struct row_t {
        std::vector<cell_t> candidates;
        std::int32_t facing;
        const std::vector<Cursor::group_t>* groups;
        cell_t pointer_over, winner;
        const char* what;
    };
    // The rules are tried in order, so the pointer is often put over a loser to show that an
    // earlier rule has settled it. From origin (2,2) facing 0, (2,0) and (3,1) are both two steps
    // away and both in the upper quadrant, so the pointer decides. With groups, (2,0) beats (2,1),
    // which is nearer and under the pointer, since its group has three members against two, and
    // the cursor goes to that group's representative (0,0).
    const row_t rows[] = {
        {{}, 0, nullptr, {0, 0}, origin, "no candidates: the origin"},
        {{{2, 1}, {2, 2}, {1, 2}}, 0, nullptr, {2, 1}, origin, "the origin among them"},
        {{{2, 4}, {2, 0}, {4, 2}}, 0, nullptr, {4, 2}, {2, 0}, "the quadrant faced"},
        {{{2, 4}, {0, 2}}, 1, nullptr, {0, 2}, {2, 4}, "sides before behind"},
        {{{2, 0}, {2, 1}}, 0, nullptr, {2, 0}, {2, 1}, "fewest steps"},
        {{{2, 0}, {3, 1}}, 0, nullptr, {3, 1}, {3, 1}, "the nearest to the pointer"},
        {{{2, 0}, {3, 1}}, 0, nullptr, {2, 0}, {2, 0}, "the nearest to the pointer, the other way"},
        {{{2, 1}, {2, 0}}, 0, &groups, {2, 1}, {0, 0}, "the largest group's representative"},
        {{{4, 2}}, 1, &groups, {4, 2}, {5, 5}, "a group of one"},
        {{{5, 4}}, 0, &groups, {5, 4}, {5, 4}, "no group holds it"},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        pointer = screen_of(row.pointer_over);
        // Every row starts from (5,5). The group of one ends on that same cell and still expects a
        // report, so the jump tells the receiver even when the cell does not change.
        Cursor::cursor_cell = {5, 5};
        take_journal();
        EXPECT_TRUE(Cursor::jump_to_best(*c, row.candidates, origin, row.facing, row.groups));
        EXPECT_EQ(Cursor::cursor_cell, row.winner);
        EXPECT_EQ(take_journal(), (Lines{"A cursor " + recorder_t::cell_text(row.winner) + " -1"}));
        EXPECT_FLOAT_EQ(target().x, ground(2.5f, 2.5f).x) << "the camera looks at the origin";
    }
    // An origin outside the grid is refused before the cell changes: it is still (5,4) from the
    // last row.
    EXPECT_FALSE(Cursor::jump_to_best(*c, {{1, 1}}, {6, 0}, 0));
    EXPECT_EQ(Cursor::cursor_cell, (cell_t{5, 4}));
}

// The debug overlay shows the cursor's cell, its terrain and the device
// that moved it last.
TEST_F(MapCursorTest, TheDebugLineNamesTheCellItsTerrainAndTheLastDevice) {
    auto c = push(receiver("A"));
    auto& shared = *c->shared;
    EXPECT_EQ(std::u16string(shared.line(0)), u"grid(5,5):land latest:dat");
    EXPECT_EQ(shared.line(1), nullptr);
    shared.last_device = device::mouse;
    orvik::debug_overlay::implement_t* overlay = system->debug_overlay();
    ASSERT_NE(overlay, nullptr);
    overlay->text_display->collect_lines();
    std::vector<std::u16string> shown;
    for (const char16_t* l : overlay->text_display->lines) shown.emplace_back(l);
    EXPECT_NE(std::find(shown.begin(), shown.end(), u"grid(5,5):land latest:mouse"), shown.end())
        << "the battle's debug overlay shows the line";
    // A device value without a name is shown by its number, and the cell (-32768,-32768), which is
    // off the grid, has the terrain none.
    shared.last_device = static_cast<device>(7);
    Cursor::cursor_cell = {-32768, -32768};
    EXPECT_EQ(std::u16string(shared.line(0)), u"grid(-32768,-32768):none latest:device(7)");
}

}  // namespace

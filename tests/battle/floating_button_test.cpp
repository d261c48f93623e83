// The command menu's floating button: press, hold and release of the left
// button with its looks, the capture and the pointer request, the decision
// handed over by key mark, the placement and the teardown while held.
#include "battle/command/floating_button.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/service_fakes.h"
#include "olib/cursor_owner.h"
#include "olib/shell_services.h"
#include "ui/image_records.h"

namespace {

using orvik::Battle::floating_button_t;
using orvik::Battle::floating_placement_t;

// The tests feed a button pointer steps and read back its state, look, capture calls and click
// count. A press or a release is a change between two successive steps, so the order of the step
// calls in a test matters. The fixture installs the image and shell services before it makes the
// button and takes them away after the button is dropped. The input state and the cursor owner
// stack belong to the whole process, so setup clears both. Two tests call SetUp and TearDown in a
// loop to get a fresh button for each case.
class known_images_t : public orvik::Info::image_record_service_t {
public:
    // Hands out the address of one shared record, so a later lookup changes what an earlier
    // pointer reads: after 701 and then 702 both show id 702. Ids outside 701 to 703 give null.
    const orvik::Info::imageinf_t* find_imageinf(std::int32_t id) override {
        record.id = id;
        return id >= 701 && id <= 703 ? &record : nullptr;
    }
    orvik::Info::imageinf_t record;
};

// The shell's capture as the button asks for it.
struct capture_shell_t : test_services::fake_shell_t {
    // Keeps the requests in order, while held shows just the last one. A single take and release,
    // {true, false}, can thus be told from repeated ones that end the same.
    std::vector<bool> calls;
    bool held = false;
    bool capture_mouse(bool capture) override {
        calls.push_back(capture);
        held = capture;
        return true;
    }
};

class FloatingButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        DIApplication = CDIApplication();
        // The stack outlives a test, and requests left in an old block would be counted by
        // live_requests.
        orvik::input_info::cursor_owner_stack().block.reset();
        orvik::Info::ImageRecordService.install(std::make_shared<known_images_t>());
        shell = std::make_shared<capture_shell_t>();
        ShellService.install(shell);
        // The callback holds the bare fixture pointer, so the button must not outlive the fixture.
        button = orvik::pre_shared::make_shared<floating_button_t>(std::array<std::int32_t, 3>{701, 702, 703},
                                                                   [this] { ++clicks; });
        button->set_rect({100, 200, 134, 234});
    }
    void TearDown() override {
        // The button goes first, while the shell is still installed, so that a capture it holds
        // can be given back.
        button.reset();
        ShellService.uninstall();
        orvik::Info::ImageRecordService.uninstall();
        DIApplication = CDIApplication();
    }
    // One step with the pointer at (x, y) and the left button down or up.
    void step(float x, float y, bool down) {
        // Taking the old state over first makes the edge: false then true reads as a press, while
        // true twice reads as a hold.
        DIApplication.previous_mouse = DIApplication.mouse;
        DIApplication.mouse.buttons[0] = down ? 0x80 : 0;
        // Set anew at every step, because the button clears it when it takes the input.
        state.input_accepted = true;
        button->step(x, y, DIApplication, state);
    }

    // The pointer-shape requests of the process that still live.
    static int live_requests() {
        // Setup drops the block, so its absence counts as 0. Expired entries may still sit in the
        // lists, so the list sizes would not do.
        const auto& block = orvik::input_info::cursor_owner_stack().block;
        int n = 0;
        if (block)
            for (const auto& [kind, list] : block->requests)
                for (const auto& request : list) n += request.expired() ? 0 : 1;
        return n;
    }

    std::shared_ptr<capture_shell_t> shell;
    std::shared_ptr<floating_button_t> button;
    orvik::inputter::state_t state;
    // SetUp does not touch this count; a test that loops over SetUp zeroes it itself.
    int clicks = 0;
};

TEST_F(FloatingButtonTest, PressAndReleaseInsideClicksOnceWithTheLooksTheCaptureAndThePointerRequest) {
    step(110, 210, false);  // the first step only makes the button idle
    EXPECT_EQ(button->mouse_state(), floating_button_t::mouse_idle);
    EXPECT_EQ(button->look(), floating_button_t::look_hover);
    EXPECT_TRUE(button->holds_pointer_request());
    EXPECT_TRUE(state.input_accepted);

    step(110, 210, true);
    EXPECT_EQ(button->mouse_state(), floating_button_t::mouse_held);
    EXPECT_EQ(button->look(), floating_button_t::look_pressed);
    EXPECT_FALSE(state.input_accepted);
    EXPECT_TRUE(shell->held);
    EXPECT_EQ(button->picture(floating_button_t::look_pressed)->get_alpha(), 1.0);
    EXPECT_EQ(button->picture(floating_button_t::look_normal)->get_alpha(), 0.0);

    step(120, 220, true);
    EXPECT_FALSE(state.input_accepted) << "held: the input stays taken";
    step(120, 220, false);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button->look(), floating_button_t::look_hover);
    EXPECT_FALSE(shell->held);
    // A second step with the button up has no release edge, so the count stays at 1.
    step(120, 220, false);
    EXPECT_EQ(clicks, 1);

    // Away from the button: the normal look gives the pointer back.
    step(300, 220, false);
    EXPECT_EQ(button->look(), floating_button_t::look_normal);
    EXPECT_FALSE(button->holds_pointer_request());
    // Six steps made one take and one release; holding does not ask for the capture again.
    EXPECT_EQ(shell->calls, (std::vector<bool>{true, false}));
}

TEST_F(FloatingButtonTest, PressedInsideAndReleasedOutsideDoesNotClick) {
    step(110, 210, false);
    step(110, 210, true);
    // The rectangle runs from 100 to 134 and x = 134 no longer counts as inside.
    step(134, 210, true);  // the right edge is outside
    EXPECT_EQ(button->look(), floating_button_t::look_normal);
    step(134, 210, false);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(button->mouse_state(), floating_button_t::mouse_idle);
    EXPECT_FALSE(shell->held);
    // A press that began outside and moves in is no press of the button.
    step(300, 210, true);
    // The press edge came at x = 300. Here both mouse states are down, so entering the button
    // starts nothing.
    step(110, 210, true);
    EXPECT_EQ(button->look(), floating_button_t::look_normal);
    step(110, 210, false);
    EXPECT_EQ(clicks, 0);
    // Input that another node took is left alone.
    DIApplication.previous_mouse.buttons[0] = 0;
    DIApplication.mouse.buttons[0] = 0x80;
    // Set by hand, since the fixture's step would put it back to true. The press edge lies inside
    // the button, so this flag alone holds the press back.
    state.input_accepted = false;
    button->step(110, 210, DIApplication, state);
    EXPECT_NE(button->mouse_state(), floating_button_t::mouse_held);
}

TEST_F(FloatingButtonTest, KeyOrPadDecisionOnTheButtonIsMarkedAndClicksAtTheNextStep) {
    struct row_t {
        const char* what;
        int key;         // virtual key pressed, or -1
        int pad_button;  // pad button (from 0) pressed, or -1
        float x;
        bool held;
        bool takes;
        std::int32_t mark;
    } rows[] = {
        {"Enter", 0x0D, -1, 110, false, true, floating_button_t::mark_key},
        {"pad A key", 0xC3, -1, 110, false, true, floating_button_t::mark_key},
        {"pad button 0", -1, 0, 110, false, true, floating_button_t::mark_pad},
        {"pad button 3", -1, 3, 110, false, true, floating_button_t::mark_pad},
        {"pad button 1", -1, 1, 110, false, false, floating_button_t::mark_none},
        {"Space", 0x20, -1, 110, false, false, floating_button_t::mark_none},
        {"Enter outside", 0x0D, -1, 99, false, false, floating_button_t::mark_none},
        {"Enter while held", 0x0D, -1, 110, true, false, floating_button_t::mark_none},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.what);
        // Replaces the whole input state, so no key or pad button of the row before is still down.
        SetUp();
        step(110, 210, false);
        if (row.held) step(110, 210, true);
        DIApplication.previous_keys[0x0D] = DIApplication.keys[0x0D] = 0;
        if (row.key >= 0) DIApplication.keys[row.key] = 0x80;
        if (row.pad_button >= 0) DIApplication.pad.joy.buttons[row.pad_button] = 0x80;
        EXPECT_EQ(button->takes_decision(row.x, 210, DIApplication), row.takes);
        EXPECT_EQ(button->key_mark(), row.mark);
        if (row.takes) {
            // The pointer is now outside at x = 300 and still the click comes: the mark decides,
            // not the position. The same step takes the input and clears the mark.
            step(300, 210, false);
            EXPECT_EQ(clicks, 1);
            EXPECT_FALSE(state.input_accepted);
            EXPECT_EQ(button->key_mark(), floating_button_t::mark_none);
        }
        TearDown();
        clicks = 0;
    }
    EXPECT_FALSE(orvik::Battle::button_takes_decision(nullptr, DIApplication));
}

TEST_F(FloatingButtonTest, PlacementBelowAndLeftOfTheFrame) {
    // In the first row the centre is 400 - 26 = 374 and 300 + 25 = 325, and image_y is 325 - 100 =
    // 225, measured from the frame's top.
    struct row_t {
        float left, top, bottom;
        float image_y, centre_x, centre_y;
    } rows[] = {
        {400, 100, 300, 225, 374, 325},
        {400.5f, 100, 300.7f, 226, 375, 326},  // 325.5 rounds to even
        {0, 0, 0, 25, -26, 25},
    };
    for (const row_t& row : rows) {
        const floating_placement_t p = orvik::Battle::place_floating_button(row.left, row.top, row.bottom);
        EXPECT_EQ(p.image_scale, 0.5625f);
        EXPECT_EQ(p.image_x, -26.0f);
        EXPECT_EQ(p.image_y, row.image_y);
        EXPECT_EQ(p.centre_x, row.centre_x);
        EXPECT_EQ(p.centre_y, row.centre_y);
        EXPECT_EQ(p.rect.left, row.centre_x - 17);
        EXPECT_EQ(p.rect.right, row.centre_x + 17);
        EXPECT_EQ(p.rect.top, row.centre_y - 17);
        EXPECT_EQ(p.rect.bottom, row.centre_y + 17);
    }
    button->place(orvik::Battle::place_floating_button(400, 100, 300));
    EXPECT_EQ(button->rect().left, 357.0f);
    // This is the top left corner, 374 - 17 and 325 - 17: the left and top edges count as inside,
    // unlike the right one.
    step(357, 308, false);
    EXPECT_EQ(button->look(), floating_button_t::look_hover);
}

TEST_F(FloatingButtonTest, TeardownWhileHeldReleasesTheCaptureAndThePointerRequest) {
    for (const bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "destroyed" : "detached");
        SetUp();
        step(110, 210, false);
        step(110, 210, true);
        ASSERT_TRUE(shell->held);
        ASSERT_TRUE(button->holds_pointer_request());
        ASSERT_EQ(live_requests(), 1);
        if (destroy) {
            button.reset();
        } else {
            // The button lives on after this, so it can be asked about its own state; after
            // destruction just the shell and the request lists can tell.
            button->detach();
            EXPECT_FALSE(button->holds_pointer_request());
            EXPECT_FALSE(button->holds_capture());
            EXPECT_EQ(button->mouse_state(), floating_button_t::mouse_idle);
        }
        EXPECT_FALSE(shell->held);
        EXPECT_EQ(shell->calls, (std::vector<bool>{true, false}));
        EXPECT_EQ(live_requests(), 0);
        TearDown();
    }
}

}  // namespace

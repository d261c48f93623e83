// The map cursor's input on the 6 x 6 plain, one engine step at a time
// through the battle's inputter container: the grid movers of the arrow
// keys and the left stick (a first press wraps, repeats stop at the edge),
// the presses they block, camera turning by the sticks, zoom by wheel and
// buttons, the mouse gestures (a click against a drag), the overlay keys,
// and the input lock that a mover or gesture holds, also when it outlives
// its battle.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "battle/hud/cursor_input.h"
#include "battle/hud/grid_lines.h"
#include "cursor_fixture.h"
#include "data/terrain_surface.h"
#include "olib/input_info.h"
#include "olib/shell_services.h"
#include "olib/update_v2.h"

namespace {

using namespace cursor_test;
using Lines = std::vector<std::string>;
using orvik::input_info::direction_t;
namespace keys = Cursor::keys;

constexpr float pi = std::numbers::pi_v<float>;

// The plain's ground as a walk mesh: one flat face at the given height,
// so that a screen point picks the cell under it.
struct flat_ground_t final : orvik::Info::Terrain::walk_mesh_i {
    using vector3_t = orvik::graphic::vector3_t;
    explicit flat_ground_t(float y) : y(y) {}
    extent_t extent() const override { return {-1000, -1000, 1000, 1000, y}; }
    bool hit(const vector3_t& origin, const vector3_t& direction, vector3_t& point, float& t) const {
        if (direction.y == 0.0f) return false;
        t = (y - origin.y) / direction.y;
        if (t < 0) return false;
        point = {origin.x + t * direction.x, y, origin.z + t * direction.z};
        return true;
    }
    std::int32_t ray_hit(const vector3_t& origin, const vector3_t& direction) const override {
        vector3_t p;
        float t = 0;
        return hit(origin, direction, p, t) ? 0 : -1;
    }
    void intersect_all(std::vector<hit_t>& out, const vector3_t& origin, const vector3_t& direction) const override {
        out.clear();
        hit_t h;
        if (hit(origin, direction, h.point, h.distance)) {
            h.face = 0;
            out.push_back(h);
        }
    }
    platform::math::plane_t face_plane(std::int32_t) const override { return {0.0f, 1.0f, 0.0f, -y}; }
    vector3_t face_normal(std::int32_t) const override { return {0.0f, 1.0f, 0.0f}; }
    float y;
};

class CursorInputTest : public cursor_test_t {
protected:
    void SetUp() override {
        cursor_test_t::SetUp();
        if (HasFatalFailure()) return;
        DIApplication = CDIApplication{};
        ClientDrawRect = {0, 0, 1280, 720};
        Cursor::overlay_mode() = {};
        input = system->input_cursor();
        ASSERT_NE(input, nullptr);
        place_pointer(-100, -100, false);
        current().yaw = 0.0f;
        const auto middle = ground(3.0f, 3.0f);
        mesh = std::make_shared<flat_ground_t>(middle.y);
        system->terrain().walk_mesh = mesh;
        use_top_view(middle);
    }
    void TearDown() override {
        context.reset();
        DIApplication = CDIApplication{};
        ClientDrawRect = {};
        cursor_test_t::TearDown();
    }

    // A context of receiver "R" on top; its shared part is in the battle's
    // inputter container.
    void open() {
        rec = receiver("R");
        context = context_for(rec);
        take_journal();
    }
    Cursor::shared_t& shared() { return *context->shared; }
    orvik::input_info::input_inf_t& info() { return orvik::input_info::state_of(*input); }

    // The pointer in client pixels, kept as it is (no system read).
    void place_pointer(float x, float y, bool inside) {
        input->x = x;
        input->y = y;
        input->inside = inside;
        input->read_stamp = input->stale_stamp;
    }
    // A camera high above the field's middle looking straight down, so that
    // a screen point picks the cell under it.
    static void use_top_view(const orvik::graphic::vector3_t& middle) {
        namespace pm = platform::math;
        orvik::graphic::screen_context_t& screen = orvik::graphic::view_context().screen;
        screen.viewport = {0, 0, 1280, 720, 0.0f, 1.0f};
        screen.view = pm::look_at_lh({middle.x, middle.y + 200.0f, middle.z}, middle, {0.0f, 0.0f, 1.0f});
        screen.projection = pm::ortho_lh(64.0f, 36.0f, 1.0f, 250.0f);
        screen.combined = screen.view * screen.projection;
    }
    // The client point over the centre of a cell in that view.
    void pointer_on(const cell_t& cell) {
        const orvik::graphic::screen_context_t& screen = orvik::graphic::view_context().screen;
        const auto p = platform::math::project(ground(cell.x + 0.5f, cell.z + 0.5f), screen.viewport,
                                               &screen.projection, &screen.view, nullptr);
        place_pointer(p.x, p.y, true);
    }

    // One engine step: the input record moves on (this step's states become
    // the previous ones), the test sets this step's, and the battle's
    // inputters get it, the lock holder first.
    void next() {
        std::copy(std::begin(DIApplication.keys), std::end(DIApplication.keys), std::begin(DIApplication.previous_keys));
        DIApplication.previous_mouse = DIApplication.mouse;
        DIApplication.previous_pad = DIApplication.pad;
    }
    bool run() {
        step = {};
        step.elapsed = 1.0 / 60;
        step.input_accepted = true;
        const auto container = system->core().inputter_container();
        orvik::input_info::dispatch_input(*container, step);
        return step.input_accepted;
    }
    void key(std::uint8_t vk, bool down) { DIApplication.keys[vk] = down ? 0x80 : 0; }
    void pad(int button, bool down) { DIApplication.pad.joy.buttons[button] = down ? 0x80 : 0; }
    void mouse(int button, bool down) { DIApplication.mouse.buttons[button] = down ? 0x80 : 0; }
    static void set(direction_t& d, std::int32_t repeat, float angle = 0.0f, float magnitude = 1.0f) {
        d.repeat = repeat;
        d.angle = angle;
        d.magnitude = repeat ? magnitude : 0.0f;
    }
    bool locked() {
        const auto focused = system->core().inputter_container()->focused.lock();
        return focused && focused.get() == static_cast<orvik::inputter::node_t*>(&shared());
    }

    orvik::input_info::input_inf_t::cursor_t* input = nullptr;
    std::shared_ptr<flat_ground_t> mesh;
    std::shared_ptr<recorder_t> rec;
    std::shared_ptr<Cursor::context_t> context;
};

// The grid step of a record's angle seen through the camera's yaw; an angle
// on a boundary belongs to the quadrant clockwise of it.
TEST(CursorGridStep, AnglesThroughTheYawGiveTheFourSteps) {
    const struct {
        float yaw, angle;
        cell_t step;
    } rows[] = {
        {0, 0, {0, -1}},          {0, pi / 2, {1, 0}},      {0, pi, {0, 1}},
        {0, 3 * pi / 2, {-1, 0}}, {0, pi / 4, {1, 0}},      {0, 3 * pi / 4, {0, 1}},
        {0, 7 * pi / 4, {0, -1}}, {0, pi / 5, {0, -1}},     {pi / 2, 0, {1, 0}},
        {pi, 0, {0, 1}},          {-pi / 2, 0, {-1, 0}},    {2 * pi, pi / 2, {1, 0}},
        {3 * pi / 2, pi, {1, 0}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Cursor::grid_step(r.yaw, r.angle), r.step) << "yaw " << r.yaw << " angle " << r.angle;
}

// A first step wraps around the edge, a repeated one stops at it.
TEST(CursorGridStep, FirstStepsWrapAndRepeatsClamp) {
    const struct {
        cell_t from, step;
        bool first;
        cell_t to;
    } rows[] = {
        {{2, 0}, {0, -1}, true, {2, 5}}, {{2, 0}, {0, -1}, false, {2, 0}}, {{2, 5}, {0, 1}, true, {2, 0}},
        {{5, 3}, {1, 0}, true, {0, 3}},  {{5, 3}, {1, 0}, false, {5, 3}},  {{0, 3}, {-1, 0}, true, {5, 3}},
        {{0, 3}, {-1, 0}, false, {0, 3}}, {{2, 2}, {1, 0}, false, {3, 2}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Cursor::stepped_cell(r.from, r.step, 6, 6, r.first), r.to)
            << recorder_t::cell_text(r.from) << (r.first ? " first" : " repeat");
}

TEST(CursorDrag, SpeedAndPanOffset) {
    EXPECT_FLOAT_EQ(Cursor::drag_speed(1.0f / 60), 1.0f);
    EXPECT_FLOAT_EQ(Cursor::drag_speed(1.0f / 960), 2.0f);
    float ox = 1, oz = 1;
    Cursor::pan_offset(0, 0, 0.3f, 100, ox, oz);
    EXPECT_EQ(ox, 0.0f);
    EXPECT_EQ(oz, 0.0f);
    // A drag down (toward the viewer) with yaw 0 moves the look-at point
    // by sqrt(distance) * 0.0075 * length along +z.
    Cursor::pan_offset(0, 10, 0, 100, ox, oz);
    EXPECT_NEAR(ox, 0.0f, 1e-6f);
    EXPECT_NEAR(oz, 0.75f, 1e-6f);
    // A drag right with the camera turned a quarter: a = atan2(-10, 0) + pi/2 = 0.
    Cursor::pan_offset(10, 0, pi / 2, 100, ox, oz);
    EXPECT_NEAR(ox, 0.0f, 1e-6f);
    EXPECT_NEAR(oz, 0.75f, 1e-6f);
}

// The input lock: its holder is served first; it goes with the holder and
// only while that holder still holds it; one that outlives its container
// touches nothing.
TEST(CursorInputLock, TakesTheInputAndLetsGoOnlyOfItsOwnLock) {
    struct node_t final : orvik::inputter::node_t {
        explicit node_t(const std::shared_ptr<node_t>& owner) : orvik::inputter::node_t(owner) {}
        void input(const orvik::inputter::state_t& s) override {
            order->push_back(tag);
            if (take) lock = std::make_unique<Cursor::input_lock_t>(s);
        }
        std::vector<int>* order = nullptr;
        int tag = 0;
        bool take = false;
        std::unique_ptr<Cursor::input_lock_t> lock;
    };
    auto container = std::make_shared<orvik::inputter::container_t>();
    std::vector<int> order;
    auto a = orvik::pre_shared::make_shared<node_t>();
    auto b = orvik::pre_shared::make_shared<node_t>();
    a->order = b->order = &order;
    a->tag = 1;
    b->tag = 2;
    for (node_t* n : {a.get(), b.get()}) {
        container->insert(*n);
        n->link().container = container;
    }

    orvik::inputter::state_t s;
    s.input_accepted = true;
    b->take = true;
    orvik::input_info::dispatch_input(*container, s);
    EXPECT_FALSE(s.input_accepted) << "taking the lock takes the step's input";
    ASSERT_TRUE(b->lock);
    EXPECT_TRUE(b->lock->holds());
    b->take = false;
    order.clear();
    orvik::input_info::dispatch_input(*container, s);
    EXPECT_EQ(order, (std::vector<int>{2, 1})) << "the holder first";

    // Someone else took the lock meanwhile: b's going leaves it alone.
    container->focused = a->link().self;
    b->lock.reset();
    EXPECT_EQ(container->focused.lock().get(), static_cast<orvik::inputter::node_t*>(a.get()));
    a->take = true;
    orvik::input_info::dispatch_input(*container, s);
    a->take = false;
    a->lock.reset();
    EXPECT_TRUE(container->focused.expired()) << "its own lock goes with it";

    // The container went first (its battle ended): nothing to let go.
    b->take = true;
    orvik::input_info::dispatch_input(*container, s);
    container.reset();
    EXPECT_FALSE(b->lock->holds());
    b->lock.reset();
}

// First press up on row 0 wraps to the bottom row; holding on, the
// repeats walk up and stop at the top edge.
TEST_F(CursorInputTest, KeysWrapOnTheFirstPressAndRepeatsStopAtTheEdge) {
    Cursor::cursor_cell = {2, 0};
    open();
    set(info().key_direction, 2, 0.0f);
    key(0x26, true);
    EXPECT_FALSE(run());
    EXPECT_EQ(Cursor::cursor_cell, (cell_t{2, 5}));
    EXPECT_EQ(take_journal(), (Lines{"R cursor (2,5) 1"}));
    EXPECT_TRUE(locked()) << "the mover holds the input lock";
    EXPECT_EQ(shared().last_device, device::key);

    for (int i = 0; i < 12; ++i) {
        next();
        set(info().key_direction, i % 2 ? -1 : 1, 0.0f);
        run();
    }
    EXPECT_EQ(Cursor::cursor_cell, (cell_t{2, 0})) << "repeats stop at the edge";
    EXPECT_EQ(take_journal(), (Lines{"R cursor (2,4) 1", "R cursor (2,3) 1", "R cursor (2,2) 1", "R cursor (2,1) 1",
                                     "R cursor (2,0) 1"}));

    next();
    set(info().key_direction, 0);
    key(0x26, false);
    run();
    EXPECT_FALSE(shared().mover) << "released";
    EXPECT_FALSE(locked());
}

// The arrow's direction is seen through the camera: turned a quarter, up
// walks along +x.
TEST_F(CursorInputTest, TheCameraYawTurnsTheArrows) {
    Cursor::cursor_cell = {2, 2};
    open();
    current().yaw = pi / 2;
    set(info().key_direction, 2, 0.0f);
    run();
    EXPECT_EQ(Cursor::cursor_cell, (cell_t{3, 2}));
}

// A held arrow keeps Enter and Escape from reaching the receiver until it
// is released.
TEST_F(CursorInputTest, AHeldArrowBlocksEnterAndEscape) {
    open();
    set(info().key_direction, 2, pi);
    run();
    take_journal();
    for (const std::uint8_t k : {keys::enter, keys::escape, keys::gamepad_a}) {
        next();
        set(info().key_direction, -1, pi);
        key(k, true);
        run();
        EXPECT_EQ(take_journal(), Lines{}) << int(k);
        next();
        key(k, false);
        run();
    }
    next();
    set(info().key_direction, 0);
    key(keys::enter, true);
    run();
    EXPECT_EQ(take_journal(), (Lines{"R decide (5,0) yes 1"})) << "released: Enter decides";
    next();
    key(keys::enter, false);
    key(keys::escape, true);
    run();
    EXPECT_EQ(take_journal(), (Lines{"R cancel 1"}));
}

// The presses when nothing runs: pad B and Escape or Backspace cancel, pad
// A and both Enter keys decide; the Applications key holds them back.
TEST_F(CursorInputTest, PressesDecideAndCancelByDevice) {
    open();
    const struct {
        bool pad;
        int code;
        std::string line;
    } rows[] = {
        {true, Cursor::pad::b, "R cancel 2"},      {false, keys::escape, "R cancel 1"},
        {false, keys::back, "R cancel 1"},         {true, Cursor::pad::a, "R decide (5,5) yes 2"},
        {false, keys::enter, "R decide (5,5) yes 1"}, {false, keys::gamepad_a, "R decide (5,5) yes 1"},
    };
    for (const auto& r : rows) {
        next();
        r.pad ? pad(r.code, true) : key(static_cast<std::uint8_t>(r.code), true);
        run();
        EXPECT_EQ(take_journal(), Lines{r.line});
        next();
        run();  // held, not pressed again
        EXPECT_EQ(take_journal(), Lines{}) << r.line;
        next();
        r.pad ? pad(r.code, false) : key(static_cast<std::uint8_t>(r.code), false);
        run();
    }
    key(keys::apps, true);
    next();
    key(keys::enter, true);
    run();
    EXPECT_EQ(take_journal(), Lines{}) << "the Applications key held";
}

// The right stick turns the camera snapped to the axes: at 45 degrees
// nothing happens, at 30 along the nearer axis (up: the pitch); with
// "BtlEyeDiagonal" the diagonal turns both ways.
TEST_F(CursorInputTest, SticksSnapUnlessDiagonalTurningIsOn) {
    open();
    current().pitch = 0.8f;
    current().yaw = 1.0f;
    const auto before = target();
    set(info().right_stick_direction, 2, pi / 4);
    EXPECT_TRUE(run()) << "nothing turned: the input stays untaken";
    EXPECT_EQ(target().yaw, before.yaw);
    EXPECT_EQ(target().pitch, before.pitch);

    next();
    set(info().right_stick_direction, 1, pi / 6);
    EXPECT_FALSE(run());
    EXPECT_EQ(target().yaw, before.yaw) << "along the nearer axis only";
    EXPECT_NE(target().pitch, before.pitch);
    EXPECT_EQ(shared().last_device, device::pad);

    ProcessSettings().BtlEyeDiagonal = 1;
    next();
    set(info().right_stick_direction, 1, pi / 4);
    EXPECT_FALSE(run());
    EXPECT_NE(target().yaw, before.yaw);

    // The arrows turn it while Shift is held, never snapped, and then move
    // no cursor.
    ProcessSettings().BtlEyeDiagonal = 0;
    set(info().right_stick_direction, 0);
    current().yaw = 2.0f;
    const auto turned = target();
    next();
    key(keys::lshift, true);
    set(info().key_direction, 2, pi / 4);
    EXPECT_FALSE(run());
    EXPECT_NE(target().yaw, turned.yaw);
    EXPECT_EQ(Cursor::cursor_cell, (cell_t{5, 5}));
    EXPECT_FALSE(shared().mover);
}

// Zoom: the wheel (a notch more is in), shoulder buttons and Page Up/Down;
// both at once do nothing.
TEST_F(CursorInputTest, WheelButtonsAndPageKeysZoom) {
    open();
    current().distance = 100.0f;
    const float start = target().distance;
    info().wheel_notches += 1;
    EXPECT_FALSE(run());
    EXPECT_NEAR(target().distance, 100.0f - 10.0f * 2.0f * 1.1f, 1e-3f) << "in by the wheel";
    EXPECT_EQ(shared().last_device, device::mouse);
    (void)start;

    next();
    key(keys::page_up, true);
    key(keys::page_down, true);
    const float kept = target().distance;
    EXPECT_TRUE(run()) << "in and out together do nothing";
    EXPECT_EQ(target().distance, kept);

    next();
    key(keys::page_up, false);
    EXPECT_FALSE(run());
    EXPECT_NEAR(target().distance, 100.0f + 10.0f * std::sqrt(std::sqrt(2.0f)) * 1.1f, 1e-3f) << "out by Page Down";
    EXPECT_EQ(shared().last_device, device::key);

    next();
    key(keys::page_down, false);
    pad(Cursor::pad::left_shoulder, true);
    EXPECT_FALSE(run());
    EXPECT_EQ(shared().last_device, device::pad);
}

// A left click released within the drag rectangle decides: accepted on the
// cursor's own cell, refused on another; a longer drag pans the camera and
// reports nothing; letting go settles the look-at point on the ground.
TEST_F(CursorInputTest, AClickDecidesAndADragPans) {
    Cursor::cursor_cell = {2, 3};
    open();
    pointer_on({2, 3});
    next();
    mouse(0, true);
    EXPECT_FALSE(run());
    ASSERT_TRUE(shared().gesture);
    EXPECT_TRUE(locked());
    next();
    place_pointer(input->x + 4, input->y - 4, true);
    EXPECT_FALSE(run()) << "held within the rectangle";
    next();
    mouse(0, false);
    run();
    EXPECT_EQ(take_journal(), (Lines{"R decide (2,3) yes 0"}));
    EXPECT_FALSE(shared().gesture);
    EXPECT_FALSE(locked());

    // Over another cell the same click is refused.
    pointer_on({4, 1});
    next();
    mouse(0, true);
    run();
    next();
    mouse(0, false);
    run();
    EXPECT_EQ(take_journal(), (Lines{"R decide (2,3) no 0"}));

    // A drag: out of the rectangle, the press pans and reports nothing.
    pointer_on({2, 3});
    next();
    mouse(0, true);
    run();
    const auto before = target();
    for (int i = 0; i < 3; ++i) {
        next();
        place_pointer(input->x + 20, input->y, true);
        EXPECT_FALSE(run());
    }
    EXPECT_NE(target().x, before.x) << "panned";
    const auto* at = dynamic_cast<const Cursor::camera_at_t*>(shared().gesture.get());
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(at->moved, 1.0f);
    next();
    place_pointer(input->x - 60, input->y, true);  // back over the press: still a drag
    mouse(0, false);
    run();
    EXPECT_EQ(take_journal(), Lines{}) << "a drag reports nothing";
    EXPECT_FALSE(shared().gesture);
}

// A right click cancels, a right drag turns; Escape ends a gesture with the
// cancel sound.
TEST_F(CursorInputTest, RightClickCancelsRightDragTurnsEscapeEnds) {
    open();
    pointer_on({1, 1});
    next();
    mouse(1, true);
    run();
    next();
    mouse(1, false);
    run();
    EXPECT_EQ(take_journal(), (Lines{"R cancel 0"}));

    current().yaw = 1.0f;
    const auto before = target();
    next();
    mouse(1, true);
    run();
    next();
    place_pointer(input->x + 30, input->y, true);
    run();
    EXPECT_NE(target().yaw, before.yaw) << "turned";
    sound->requests.clear();
    next();
    key(keys::escape, true);
    EXPECT_FALSE(run());
    EXPECT_FALSE(shared().gesture);
    EXPECT_EQ(sound->requests, (std::vector<std::int32_t>{2}));
    EXPECT_EQ(take_journal(), Lines{}) << "the cancel key ends the gesture only";
}

// A receiver that refuses the pan keeps the left press from starting one.
TEST_F(CursorInputTest, TheReceiverMayRefuseAGesture) {
    open();
    rec->refused_action = Cursor::action_move;
    pointer_on({1, 1});
    next();
    mouse(0, true);
    EXPECT_TRUE(run());
    EXPECT_FALSE(shared().gesture);
}

// Hover: a pointer move over the field puts the cursor on the cell under
// it and makes the mouse the last device.
TEST_F(CursorInputTest, HoverFollowsThePointer) {
    open();
    // Hover needs the system's pointer to have moved: the first step only
    // notes where it is.
    run();
    pointer_on({1, 4});
    shared().os_pointer.x -= 1;
    next();
    run();
    EXPECT_EQ(shared().last_device, device::mouse);
    EXPECT_EQ(Cursor::cursor_cell, (cell_t{1, 4}));
    EXPECT_EQ(take_journal(), (Lines{"R cursor (1,4) 0"}));
}

// Space shows the first overlay with the whole field's lines, Space with
// Shift the other one; letting go takes it away.
TEST_F(CursorInputTest, OverlayKeysShowAndSwitchTheOverlays) {
    open();
    key(keys::space, true);
    run();
    EXPECT_EQ(take_journal(), (Lines{"R first overlay"}));
    ASSERT_FALSE(shared().overlay_handles.empty());
    EXPECT_EQ(shared().overlay_keys, (std::array<std::uint8_t, 4>{1, 0, 0, 0}));
    const auto viewer = orvik::UI::GRID_LINE::live_grid_line_viewer();
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(viewer->drawing()) << "the whole field's lines";
    next();
    run();
    EXPECT_EQ(take_journal(), Lines{}) << "built once per hold";

    next();
    key(keys::rshift, true);
    run();
    EXPECT_EQ(take_journal(), (Lines{"R second overlay"}));
    EXPECT_EQ(shared().overlay_keys, (std::array<std::uint8_t, 4>{0, 0, 1, 0}));
    EXPECT_EQ(Cursor::overlay_mode().second, 1);

    next();
    key(keys::space, false);
    key(keys::rshift, false);
    run();
    EXPECT_TRUE(shared().overlay_handles.empty());
    // The next plain hold shows the overlay shown last.
    next();
    pad(Cursor::pad::x, true);
    run();
    EXPECT_EQ(take_journal(), (Lines{"R second overlay"}));
    EXPECT_EQ(shared().overlay_keys, (std::array<std::uint8_t, 4>{0, 0, 0, 1}));
}

TEST(CursorOverlayKeys, WhichPairTheHeldKeysGoTo) {
    DIApplication = CDIApplication{};
    Cursor::overlay_mode() = {};
    EXPECT_FALSE(Cursor::read_overlay_keys(DIApplication).any());
    DIApplication.keys[keys::space] = 0x80;
    auto f = Cursor::read_overlay_keys(DIApplication);
    EXPECT_EQ(f.first, (std::array<std::uint8_t, 2>{1, 0}));
    DIApplication.keys[keys::lshift] = 0x80;
    f = Cursor::read_overlay_keys(DIApplication);
    EXPECT_EQ(f.second, (std::array<std::uint8_t, 2>{1, 0})) << "Shift pressed: the other overlay";
    DIApplication.previous_keys[keys::lshift] = 0x80;
    f = Cursor::read_overlay_keys(DIApplication);
    EXPECT_EQ(f.first, (std::array<std::uint8_t, 2>{1, 0})) << "Shift held, not pressed";
    Cursor::overlay_mode() = {0, 1};
    DIApplication.pad.joy.buttons[Cursor::pad::x] = 0x80;
    DIApplication.pad.joy.buttons[Cursor::pad::a] = 0x80;
    f = Cursor::read_overlay_keys(DIApplication);
    EXPECT_EQ(f.first, (std::array<std::uint8_t, 2>{1, 1})) << "A pressed: the other than the second";
    DIApplication = CDIApplication{};
    Cursor::overlay_mode() = {};
}

// A mover or gesture that outlives its battle (a receiver kept its context
// past the battle's end) lets go of the lock with itself and touches
// nothing of the battle that has gone (ASan watches).
TEST_F(CursorInputTest, AGestureOutlivingItsBattleReleasesTheLockWithItself) {
    open();
    pointer_on({2, 2});
    next();
    mouse(0, true);
    run();
    ASSERT_TRUE(shared().gesture);
    const std::weak_ptr<Cursor::mouse_t> gesture = shared().gesture;
    next();
    place_pointer(input->x + 40, input->y, true);
    run();

    battle_test::end_test_battles();
    ASSERT_EQ(Battle::current_system(), nullptr);
    system = nullptr;
    ASSERT_FALSE(gesture.expired());
    EXPECT_FALSE(gesture.lock()->holds()) << "the battle's container has gone";

    // A new battle starts while the old pan is still held; the pan then
    // goes with its cursor and leaves the new battle's camera alone.
    bool started = false;
    files.reset();
    files = battle_test::start_plain_battle(started);
    ASSERT_TRUE(started);
    system = Battle::current_system();
    camera = system->camera_3d();
    input = system->input_cursor();
    const auto before = target();
    context.reset();
    EXPECT_TRUE(gesture.expired()) << "it went with the cursor";
    EXPECT_EQ(target(), before) << "the old pan does not settle the new battle's camera";

    // The new battle's cursor is not held by the old lock.
    open();
    EXPECT_TRUE(system->core().inputter_container()->focused.expired());
    key(keys::enter, true);
    run();
    EXPECT_EQ(take_journal(), (Lines{"R decide (5,5) yes 1"})) << "the new cursor takes the input";
}

}  // namespace

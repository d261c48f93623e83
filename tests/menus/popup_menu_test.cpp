/*
 * Drives CMenu through whole frames of made-up input and checks what its callback hears, how it
 * lays itself out and which pixels it draws. A test writes keys, buttons, wheel or pad into the
 * shared DIApplication record, and frame() runs one CMenu::UpdateAll and then turns that state
 * into the previous one, so a press is a difference between two frames. The pointer and the active
 * window come from a fake shell service that reads the fixture's own fields. Menus record their
 * events in one list shared by all of them, and a table of answers decides what the callback
 * returns. Open blocks input that is already held, so most input tests run one idle frame before
 * they press something. Arrow and thumb rectangles are set by Draw, so tests that click them draw
 * first or fill them in by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/d3d_application.h"
#include "app/settings.h"
#include "app/shell_state.h"
#include "common/service_fakes.h"
#include "files/file_names.h"
#include "files/language.h"
#include "graphics/d3d_font.h"
#include "graphics/program_folder_fixture.h"
#include "menus/view_popup_menu.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "ui/menu/popup_menu.h"

namespace gpu = platform::gpu;
namespace vk = platform::input::vk;
using menu_rect_t = CMenu::rect_t;

namespace {

// One recorded callback call.
struct heard_t {
    // Compared as an address and not followed: a test may still hold the record after the menu has
    // been destroyed.
    CMenu* menu;
    std::int32_t event;
    // Its meaning depends on the event: an item index for decide, a direction for wheel, the
    // address of the menu taking over for focus_lost.
    std::intptr_t parameter;
    bool operator==(const heard_t&) const = default;
};

// Frames of 1/64 s, so repeat timings add up exactly.
constexpr double frame_time = 1.0 / 64;

// A device, a program folder of its own, an active main window with the
// pointer where the test puts it, and a fresh input record.
class PopupMenu : public ProgramFolderTest {
protected:
    // Puts all process-wide state the menus read into a known condition, since DIApplication,
    // ProcessSettings and CMenu::Shared() outlive a single test.
    void SetUp() override {
        ProgramFolderTest::SetUp();
        DIApplication = CDIApplication{};
        DIApplication.created = true;
        // With frames of 1/64 s these are 32 frames and 4 frames, both whole numbers, so a test
        // can name the exact frame of a repeat.
        DIApplication.repeat_delay = 0.5;
        DIApplication.repeat_interval = 0.0625;
        MainWindowHandle = &window_;
        auto& shell = test_services::fake<test_services::fake_shell_t>(ShellService);
        shell.active = [this] { return MainWindowHandle; };
        // Reads the fields at the time of the call, so a test moves the pointer just by assigning
        // px_ and py_, even after the menu is open.
        shell.cursor = [this](std::int32_t& x, std::int32_t& y) { return x = px_, y = py_, true; };
        // Writes the same two fields, which lets a test see where the menu itself has put the
        // pointer.
        shell.set_cursor = [this](std::int32_t x, std::int32_t y) { return px_ = x, py_ = y, true; };
        ProcessSettings().BalloonEnable = 1;
        // In milliseconds; the balloon test counts its frames against this value.
        ProcessSettings().BalloonTime = 500;
        WheelEnable = true;
        CMenu::ResetInputState();
        // Zero metrics leave the border sizes to the pictures; a test that wants a set metric
        // writes it after this.
        CMenu::Shared().metrics = {};
        // Marks the zeros as already read, so they stand. The metrics test clears this mark to
        // have the file read.
        CMenu::Shared().metrics_read = true;
        graphics::GDIPLUS::Initialize();
    }
    void TearDown() override {
        // Must come first. Destroying a menu calls its callback with the destroyed event, which
        // appends to heard and looks into answers. Left to the fixture's destructor, both would be
        // gone before menus_, because members are destroyed in reverse order of declaration. The
        // menus also have to go while the fonts and the device still exist.
        menus_.clear();
        CMenu::ResetInputState();
        graphics::D3DFont::ReleaseAll();
        graphics::GDIPLUS::Finalize();
        ShellService.uninstall();
        DIApplication = CDIApplication{};
        MainWindowHandle = nullptr;
        ProgramFolderTest::TearDown();
    }

    // An opened menu of `count` items at y 100 that records every event.
    CMenu& open(std::int32_t count, std::uint32_t flags = 0, std::int32_t item_height = 30) {
        // The fixture owns the menu through a pointer, so the returned reference stays good when
        // later calls grow the vector, and ends when the menu is erased.
        menus_.push_back(std::make_unique<CMenu>());
        CMenu& m = *menus_.back();
        // Expects the owner to accept. With a nonzero answer set for the opened event the menu
        // would delete itself while menus_ still owned it, so the refusal test does not use this
        // helper.
        EXPECT_EQ(m.Open(100, item_height, record(), nullptr, flags), &m);
        for (std::int32_t i = 0; i < count; ++i) {
            CMenu::item_t item;
            // The last digit of the index, so a list of 40 repeats its texts after item 9.
            item.text = u"item " + std::u16string(1, char16_t(u'0' + i % 10));
            m.AddItem(item);
        }
        return m;
    }
    // The callback holds the fixture and looks the answer up at each call, so a test can change
    // answers after the menu is open.
    CMenu::callback_t record() {
        return [this](CMenu* m, std::int32_t e, std::intptr_t p, void*) {
            heard.push_back({m, e, p});
            // Asks contains first, so an event without an entry gets 0 and leaves no entry behind.
            // Zero lets the menu go on as usual.
            return answers.contains(e) ? answers[e] : 0;
        };
    }
    // Returns the parameters of the matching calls in the order heard, so its size tells how often
    // the event came. Parameters are cut to 32 bits, which does not suit focus_lost with its
    // address; the focus test compares whole heard_t records for that.
    std::vector<std::int32_t> events_of(std::int32_t event) const {
        std::vector<std::int32_t> out;
        for (const heard_t& h : heard)
            if (h.event == event) out.push_back(std::int32_t(h.parameter));
        return out;
    }
    // One frame of input; this frame's state becomes the previous one.
    void frame() {
        // The update has to run before the copies below: it sees a press as down now and up in the
        // previous state, and copying first would make the two equal.
        CMenu::UpdateAll(frame_time);
        std::memcpy(DIApplication.previous_keys, DIApplication.keys, sizeof DIApplication.keys);
        DIApplication.previous_mouse = DIApplication.mouse;
        DIApplication.previous_pad = DIApplication.pad;
        // The wheel is a movement, not a state. Left in place, one notch would scroll again in the
        // next frame, whereas keys and buttons stay down until a test lifts them.
        DIApplication.mouse.wheel = 0;
    }
    // The high bit marks a key as down, as it does for mouse and pad buttons. The key stays down
    // over later frames until it is set to false.
    static void key(std::uint8_t code, bool down) { DIApplication.keys[code] = down ? 0x80 : 0; }
    // No key, button or wheel, in this frame and the last.
    static void release_all() {
        // Clears the current and the previous state alike, so a key the last table row left down
        // is neither held nor just released in the next. The pad is not touched; tests that use it
        // clear it themselves.
        std::memset(DIApplication.keys, 0, sizeof DIApplication.keys);
        std::memset(DIApplication.previous_keys, 0, sizeof DIApplication.previous_keys);
        DIApplication.mouse = DIApplication.previous_mouse = {};
    }
    // Destroys the menu as its owner does, from inside its own callback.
    void destroy(const CMenu* m) {
        // Erasing runs the menu's destructor, which calls the callback once more from inside this
        // call. A menu that is not in menus_ is left alone.
        std::erase_if(menus_, [m](const std::unique_ptr<CMenu>& p) { return p.get() == m; });
    }
    // Compares addresses without following them, so it may be asked about a menu that no longer
    // exists.
    static bool listed(const CMenu* m) { return std::ranges::find(CMenu::Menus(), m) != CMenu::Menus().end(); }
    // The first back-buffer row inside r holding anything but black; -1 none.
    std::int32_t first_lit_row(const menu_rect_t& r) {
        // Set by back_buffer to the number of pixels in a row, which the index below needs. The
        // rectangle is not clipped, so it must lie inside the back buffer.
        std::uint32_t w = 0;
        const std::vector<std::uint32_t> px = back_buffer(w);
        for (std::int32_t y = r.top; y < r.bottom; ++y)
            for (std::int32_t x = r.left; x < r.right; ++x)
                if (px[std::size_t(y) * w + std::size_t(x)] & 0xFFFFFFu) return y;
        // Alpha is masked out of the test, so a buffer cleared to 0xFF000000 counts as black and
        // ends here.
        return -1;
    }
    // Index 0 is the button that clicks and drags, index 1 the one that cancels.
    static void button(int b, bool down) { DIApplication.mouse.buttons[b] = down ? 0x80 : 0; }

    // Square pictures "frame0.png" to "frame4.png" of one colour in the
    // program's bmp folder; the path LoadMenuFrameImage takes.
    std::u16string write_frame_pictures(std::uint32_t side, std::uint32_t colour = 0xFFFFFFFFu) {
        // Four bytes a pixel, which is what the copy below and its x * 4 rely on. Rows start at
        // multiples of the pitch, which need not equal side * 4.
        auto picture = platform::image::picture_t::make(side, side, gpu::fmt::a8r8g8b8);
        for (std::uint32_t y = 0; y < side; ++y)
            for (std::uint32_t x = 0; x < side; ++x) std::memcpy(picture.pixels.data() + y * picture.pitch + x * 4, &colour, 4);
        // The picture is encoded once and the same bytes are written under all five names.
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(platform::image::encode_png(picture, bytes));
        for (int n = 0; n < 5; ++n)
            std::ofstream(program_ / "bmp" / ("frame" + std::to_string(n) + ".png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // Nothing is written under frame.png itself: LoadMenuFrameImage takes this path as a
        // pattern for the numbered files beside it.
        return CreateFileName(DataFileNames, 17, u"frame.png");
    }

    // In order of opening, so menus_.front() is the oldest menu still owned here.
    std::vector<std::unique_ptr<CMenu>> menus_;
    // Calls of all menus in one sequence, which makes the order between two menus testable.
    std::vector<heard_t> heard;
    // The value the callback returns for an event; an event without an entry gets 0.
    std::map<std::int32_t, std::int32_t> answers;
    // The start lies far off the display, so the pointer is over no menu until a test moves it
    // there.
    std::int32_t px_ = -1000, py_ = -1000;
    // Its address serves as the main window's handle; the value is not used.
    int window_ = 0;
};

}  // namespace

// --- model and layout ---

TEST_F(PopupMenu, TheFramePathNamesFivePicturesAndBordersComeFromTheirHalfSize) {
    const std::u16string path = write_frame_pictures(32);
    EXPECT_NE(path.find(u"frame.png"), std::u16string::npos);
    // Comes before open(), since a menu takes over the shared pictures when it opens.
    ASSERT_TRUE(LoadMenuFrameImage(path));
    CMenu& m = open(3);
    for (const auto& p : m.frame_pictures) EXPECT_TRUE(p);
    // Half of the 32 pixel side of the pictures, for the borders and the corners alike.
    EXPECT_EQ(m.border_width, 16);
    EXPECT_EQ(m.border_height, 16);
    EXPECT_EQ(m.corner_width, 16);
    EXPECT_EQ(m.corner_height, 16);
    // The outer rectangle is the inner one widened by the border: 16 pixels further left here, 16
    // further down in the next check.
    EXPECT_EQ(m.outer.left, m.inner.left - 16);
    EXPECT_EQ(m.outer.bottom, m.inner.bottom + 16);

    // Set metrics win over the pictures; a menu opened earlier keeps its own
    // pictures when the shared set goes.
    CMenu::Shared().metrics[CMenu::border_width_metric] = 10;
    // The metric takes effect at the next layout. It covers border and corner width, while the
    // height still comes from the pictures.
    m.Layout();
    EXPECT_EQ(m.border_width, 10);
    EXPECT_EQ(m.corner_width, 10);
    EXPECT_EQ(m.border_height, 16);
    // The window's destroy message drops the shared pictures. The open menu holds its own
    // references, so its frame survives, and the menu opened afterwards gets none.
    EXPECT_EQ(CMenu::OnWindowMessage(nullptr, platform::window::wm::destroy, 0, 0), 0);
    EXPECT_FALSE(CMenu::Shared().pictures[0]);
    EXPECT_TRUE(m.frame_pictures[0]);
    EXPECT_FALSE(open(1).frame_pictures[0]);

    // Without pictures there is no frame.
    ASSERT_TRUE(m.SetFrameImage(nullptr));
    // The width metric is still 10 here, yet the border is 0: a metric replaces the size of a
    // picture and does not create a frame without one.
    EXPECT_EQ(m.border_width, 0);
    EXPECT_EQ(m.corner_height, 0);
}

// Works through the horizontal placement on a display of 1280 by 720 with a 16 pixel border. An
// automatic x centres a width of 200 at 540. A width of 1200 at x 500 would end past the edge and
// moves to 1280 - 1200 - 16 = 64. A width of 1400 would centre at -60 and is held at 16, as is the
// x of -50.
TEST_F(PopupMenu, AMenuLargerThanTheDisplayKeepsItsLeftAndTopBordersOnScreen) {
    ASSERT_TRUE(LoadMenuFrameImage(write_frame_pictures(32)));
    CMenu& m = open(2);
    struct row_t {
        std::int32_t x, width, expected_left;
    } rows[] = {
        {CMenu::automatic, 200, (1280 - 200) / 2},
        {500, 1200, 1280 - 1200 - 16},  // pushed left to end at the display edge
        {CMenu::automatic, 1400, 16},   // wider than the display: the left border wins
        {-50, 100, 16},
    };
    // One menu serves all rows, so both overrides and x are set again before each layout.
    for (const row_t& r : rows) {
        m.x = r.x;
        m.override_width = r.width;
        m.override_height = CMenu::automatic;
        m.Layout();
        EXPECT_EQ(m.inner.left, r.expected_left) << r.x << " " << r.width;
        EXPECT_EQ(m.inner.right - m.inner.left, r.width);
    }
    // Two rows of 30 from y 700 would end at 760 without the border. The menu moves up until its
    // outer edge meets 720, which puts the inner bottom at 704.
    m.y = 700;
    m.Layout();
    EXPECT_EQ(m.inner.bottom + 16, 720);
}

// Ten rows of 30 in a menu 90 high, scrolled by 15. Row 0 covers 0 to 30 of the content, so its
// lower 15 pixels remain. Row 3 covers 90 to 120, which becomes 75 to 105 and is cut at 90.
TEST_F(PopupMenu, ItemRectanglesShowOnlyTheirVisiblePart) {
    CMenu& m = open(10);
    m.override_height = 90;
    m.Layout();
    m.scroll = 15;
    menu_rect_t r;
    ASSERT_TRUE(m.GetItemRect(r, 0));
    EXPECT_EQ(r.top, m.inner.top);
    EXPECT_EQ(r.bottom, m.inner.top + 15);
    EXPECT_EQ(r.left, m.inner.left);
    EXPECT_EQ(r.right, m.inner.right);
    ASSERT_TRUE(m.GetItemRect(r, 3));  // cut at the bottom
    EXPECT_EQ(r.top, m.inner.top + 75);
    EXPECT_EQ(r.bottom, m.inner.bottom);
    // Index -1 stands for the current item. Row 1 starts at 30 - 15 = 15 below the inner top.
    m.current = 1;
    ASSERT_TRUE(m.GetItemRect(r, -1));
    EXPECT_EQ(r.top, m.inner.top + 15);
    // With ten items the last index is 9, so 10 has no rectangle and the call reports false.
    EXPECT_FALSE(m.GetItemRect(r, 10));
}

TEST_F(PopupMenu, ItemsAreMeasuredAndTwoLinesGrowTheItemHeight) {
    CMenu& m = open(0);
    // The measurements below go through this font, so the test stops here if the menu has none.
    ASSERT_TRUE(m.font);
    CMenu::item_t one;
    one.text = u"Wide single line";
    EXPECT_EQ(m.AddItem(one), 0);
    const graphics::size32_t single = m.font->MeasureText(one.text);
    EXPECT_EQ(m.items[0]->extent.right, single.cx);
    // A single line leaves the height at the 30 that open() asked for; the text's own height does
    // not matter.
    EXPECT_EQ(m.items[0]->extent.bottom, 30);
    EXPECT_EQ(m.content_height, 30);

    CMenu::item_t two;
    two.text = u"First\nSecond";
    two.help_text = u"help";
    EXPECT_EQ(m.AddItem(two), 1);
    const graphics::size32_t measured = m.font->MeasureText(two.text);
    ASSERT_GT(measured.cy, 0);
    // Two lines plus 0.8 of a line as margin, cut to a whole number: a measured height of 16 would
    // give 2.8 * 16 = 44.8, so 44.
    EXPECT_EQ(m.item_height, std::int32_t((2 + 0.8) * measured.cy));
    EXPECT_EQ(m.lines_per_item, 2);
    EXPECT_EQ(m.items[1]->extent.bottom, m.item_height);
    // The first item keeps the 30 it was added with. Growing the item height applies from the new
    // item on, so the content height is a sum of extents and not a count times item_height.
    EXPECT_EQ(m.content_height, 30 + m.item_height);
    EXPECT_EQ(m.content_width, std::max(single.cx, measured.cx));
    ASSERT_TRUE(m.items[1]->help_text);
    EXPECT_EQ(*m.items[1]->help_text, u"help");
    // The selection is still on the first item, so -1 gives item 0.
    EXPECT_EQ(m.GetItem(-1), m.items[0].get());
    EXPECT_EQ(m.ItemSlot(1)->get(), m.items[1].get());
}

TEST_F(PopupMenu, TheMetricsTableIsReadFromSixtyFourBytesOnly) {
    // 64 bytes hold sixteen 32-bit values. The second pass writes one value less to the same file,
    // and then not even the first of them may be taken over.
    for (const std::size_t size : {std::size_t(64), std::size_t(60)}) {
        std::vector<std::int32_t> values(size / 4);
        // Values from 1 up, so that an entry read from the file cannot be mistaken for the zero it
        // had before.
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::int32_t(i + 1);
        std::ofstream(program_ / "data" / "mainFrame.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(values.data()), std::streamsize(size));
        // Without this the table counts as read from SetUp and the file would be ignored. It has
        // to be cleared before the menu below exists.
        CMenu::Shared().metrics_read = false;
        CMenu::Shared().metrics = {};
        CMenu reader;
        EXPECT_EQ(CMenu::Metrics()[0], size == 64 ? 1 : 0) << size;
        EXPECT_EQ(CMenu::Metrics()[15], size == 64 ? 16 : 0) << size;
    }
}

TEST_F(PopupMenu, AllMenusHiddenHoldsForNoMenusAndForHiddenOnes) {
    EXPECT_TRUE(CMenu::AllMenusHidden());
    CMenu& m = open(1);
    EXPECT_FALSE(CMenu::AllMenusHidden());
    // The flag is set directly, with no call to the menu: the answer is worked out from the flags
    // at the time of asking.
    m.flags |= popup_flag::hidden;
    EXPECT_TRUE(CMenu::AllMenusHidden());
}

TEST_F(PopupMenu, OpenRefusedByTheOwnerDestroysTheMenu) {
    answers[popup_event::opened] = 1;
    // A plain pointer on purpose: Open deletes the menu when the owner answers the opened event
    // with nonzero, and an owning pointer would delete it a second time.
    auto* m = new CMenu;
    EXPECT_EQ(m->Open(0, 30, record(), nullptr, 0), nullptr);
    EXPECT_TRUE(CMenu::Menus().empty());
    // The refused menu still tells its owner that it went, once, so an owner can release what it
    // keeps for a menu in one place.
    EXPECT_EQ(events_of(popup_event::destroyed).size(), 1u);
}

// --- drawing ---

TEST_F(PopupMenu, FramePicturesArePointFilteredOnlyAtItemHeightThirty) {
    ASSERT_TRUE(LoadMenuFrameImage(write_frame_pictures(32)));
    for (const std::int32_t height : {30, 45}) {
        heard.clear();
        CMenu& m = open(1, 0, height);
        std::uint32_t filter = 0;
        // The callback for an item runs in the middle of Draw, after the frame pictures, so the
        // filter they were drawn with can be read from the device there. The answer 0 lets the
        // item draw normally.
        m.callback = std::make_shared<const CMenu::callback_t>([&](CMenu*, std::int32_t e, std::intptr_t, void*) {
            if (e == popup_event::draw_item) device().get_sampler_state(0, gpu::samp::magfilter, filter);
            return 0;
        });
        ASSERT_EQ(device().begin_scene(), gpu::ok);
        m.Draw();
        device().end_scene();
        EXPECT_EQ(filter, height == 30 ? gpu::texf::point : gpu::texf::linear) << height;
        // The next pass opens its menu alone, with the other item height.
        menus_.clear();
    }
}

TEST_F(PopupMenu, ScrollControlsShowOnlyForALongerListThanTheMenu) {
    ASSERT_TRUE(LoadMenuFrameImage(write_frame_pictures(32)));
    CMenu& m = open(10);
    m.override_height = 90;
    m.Layout();
    // With three rows in view and 60 scrolled off, rows 2 to 4 show. There is something to scroll
    // to both above and below, so both arrows and the thumb have a use.
    m.scroll = 60;
    m.current = 3;
    ASSERT_EQ(device().begin_scene(), gpu::ok);
    m.Draw();
    EXPECT_GT(m.thumb_rect.bottom, m.thumb_rect.top);
    EXPECT_GT(m.up_arrow_rect.right, m.up_arrow_rect.left);
    EXPECT_GT(m.down_arrow_rect.right, m.down_arrow_rect.left);
    // The arrows lie in the border, outside the inner rectangle, so they do not cover a row.
    EXPECT_LE(m.up_arrow_rect.bottom, m.inner.top);
    EXPECT_GE(m.down_arrow_rect.top, m.inner.bottom);

    CMenu& one = open(1);
    // The content of 30 is higher than the menu, but with a single item no controls come up: their
    // rectangles stay empty, and so a click cannot hit them.
    one.override_height = 10;  // shorter than its content
    one.Layout();
    one.Draw();
    device().end_scene();
    EXPECT_EQ(one.thumb_rect, menu_rect_t{});
    EXPECT_EQ(one.up_arrow_rect, menu_rect_t{});
    EXPECT_EQ(one.down_arrow_rect, menu_rect_t{});
}

TEST_F(PopupMenu, DrawingAllMenusPutsBackEveryDeviceStateItChanged) {
    ASSERT_TRUE(LoadMenuFrameImage(write_frame_pictures(32, 0xFF204060u)));
    CMenu& back = open(3);
    CMenu& front = open(4, popup_flag::blur);
    front.SetFocus();
    back.layer = 2;
    auto& d = device();
    // Values no drawing step of the menus uses.
    const std::pair<std::uint32_t, std::uint32_t> states[] = {
        {gpu::rs::zenable, 0},           {gpu::rs::zwriteenable, 0},        {gpu::rs::zfunc, gpu::cmp::always},
        {gpu::rs::alphatestenable, 0},   {gpu::rs::alphafunc, gpu::cmp::less}, {gpu::rs::alpharef, 7},
        {gpu::rs::alphablendenable, 0},  {gpu::rs::srcblend, gpu::blend::one}, {gpu::rs::destblend, gpu::blend::zero},
    };
    // The values are set before the menus draw. Any state that a menu changes and forgets then
    // differs from the table when it is read back below.
    for (const auto& [state, value] : states) d.set_render_state(state, value);
    const std::pair<std::uint32_t, std::uint32_t> samplers[] = {
        {gpu::samp::addressu, gpu::taddress::mirror}, {gpu::samp::addressv, gpu::taddress::border},
        {gpu::samp::minfilter, gpu::texf::anisotropic}, {gpu::samp::magfilter, gpu::texf::anisotropic},
    };
    for (const auto& [state, value] : samplers) d.set_sampler_state(0, state, value);
    d.set_fvf(gpu::fvf::xyz);
    // QuadDepth() returns a reference to shared state that later quads of the program use, so
    // drawing the menus must restore it like a device state.
    shell::QuadDepth() = 0.25f;

    ASSERT_EQ(d.begin_scene(), gpu::ok);
    CMenu::DrawAll();
    d.end_scene();
    EXPECT_TRUE(front.flags & popup_flag::drawn);
    EXPECT_TRUE(back.flags & popup_flag::drawn);
    // The blur flag asks for the effect; this one shows that drawing has really taken that path,
    // so its state changes are covered as well.
    EXPECT_TRUE(front.flags & popup_flag::blur_active);
    for (const auto& [state, value] : states) {
        std::uint32_t now = 0;
        d.get_render_state(state, now);
        EXPECT_EQ(now, value) << "render state " << state;
    }
    for (const auto& [state, value] : samplers) {
        std::uint32_t now = 0;
        d.get_sampler_state(0, state, now);
        EXPECT_EQ(now, value) << "sampler state " << state;
    }
    std::uint32_t fvf = 0;
    d.get_fvf(fvf);
    EXPECT_EQ(fvf, gpu::fvf::xyz);
    EXPECT_EQ(shell::QuadDepth(), 0.25f);
    // Each menu heard that all were drawn, the newest first.
    const std::vector<heard_t> expected_after_all = {{&front, popup_event::after_all, 0},
                                                     {&back, popup_event::after_all, 0}};
    // Filters out one kind of event but keeps the whole records, because it is the order of the
    // two menus that counts.
    std::vector<heard_t> after_all;
    for (const heard_t& h : heard)
        if (h.event == popup_event::after_all) after_all.push_back(h);
    EXPECT_EQ(after_all, expected_after_all);
}

TEST_F(PopupMenu, TheFocusedMenuShowsItsPictureAndTheHighlightOverItsRow) {
    // The picture has no blue at all, so any blue found in the row comes from the highlight.
    ASSERT_TRUE(LoadMenuFrameImage(write_frame_pictures(32, 0xFF402000u)));
    CMenu& m = open(3);
    m.override_width = 200;  // the texts end far left of the row's end
    m.Layout();
    m.SetFocus();
    m.current = 1;
    ASSERT_EQ(device().begin_scene(), gpu::ok);
    clear(0xFF000000u);
    CMenu::DrawAll();
    device().end_scene();
    // The highlight adds blue at full strength at highlight time 0.
    menu_rect_t row;
    ASSERT_TRUE(m.GetItemRect(row, 1));
    // Two pixels inside the row's upper right corner, away from the text. The plain sample lies 30
    // pixels higher, at the same place in the row above.
    const std::uint32_t highlighted = pixel(std::uint32_t(row.right - 2), std::uint32_t(row.top + 2));
    const std::uint32_t plain = pixel(std::uint32_t(row.right - 2), std::uint32_t(row.top - 28));
    EXPECT_EQ(plain & 0xFFFFFFu, 0x402000u);
    // Red and green must be untouched while blue rises from 0 to at least 0xA0: the highlight is
    // added to the picture and does not replace it.
    EXPECT_EQ(highlighted & 0xFFFF00u, 0x402000u);
    EXPECT_GE(highlighted & 0xFFu, 0xA0u);
    // Two pixels left of the outer rectangle the cleared black is still there, so neither frame
    // nor highlight spills out.
    EXPECT_EQ(pixel(std::uint32_t(m.outer.left - 2), std::uint32_t(m.inner.top)) & 0xFFFFFFu, 0u);
}

// --- input ---

TEST_F(PopupMenu, AKeyHeldAsTheMenuOpensIsIgnoredUntilAFrameWithoutKeys) {
    // Both keys go down before the menu exists, as when a key press in another place opens it.
    // Acting on them would move or decide in a menu the user has not seen yet.
    key(vk::down, true);
    key(vk::return_, true);
    frame();  // both were down before the menu came
    CMenu& m = open(4);
    m.SetFocus();
    // Time alone does not lift the block: three frames with Down held leave the selection on item
    // 0.
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(m.current, 0);
    key(vk::down, false);
    frame();  // Return is still held: not a new press, so the block goes
    EXPECT_TRUE(events_of(popup_event::decide).empty());
    // Now Down is a new press and moves to item 1, although Return has been held the whole time
    // and still decides nothing.
    key(vk::down, true);
    frame();
    EXPECT_EQ(m.current, 1);
    key(vk::down, false);
    frame();
    EXPECT_TRUE(events_of(popup_event::decide).empty());
    key(vk::return_, false);
    frame();
    key(vk::return_, true);
    frame();
    frame();  // held: decides once
    // The parameter is the index of the current item, 1 after the single move. The second frame
    // with Return held adds no further decide.
    EXPECT_EQ(events_of(popup_event::decide), std::vector<std::int32_t>{1});
}

TEST_F(PopupMenu, HoldingDownMovesAtOnceThenAfterTheDelayThenEachInterval) {
    // Long enough that five moves stay far from the end, where holding the key would no longer
    // change the selection.
    CMenu& m = open(40);
    m.SetFocus();
    // An idle frame lifts the input block from Open; otherwise the press at frame 0 would be
    // ignored.
    frame();
    key(vk::down, true);
    std::vector<int> moved_at;
    for (int f = 0; f < 45; ++f) {
        const std::int32_t before = m.current;
        frame();
        if (m.current != before) moved_at.push_back(f);
    }
    // Delay 0.5 s is 32 frames, the interval 0.0625 s four.
    EXPECT_EQ(moved_at, (std::vector<int>{0, 32, 36, 40, 44}));
}

TEST_F(PopupMenu, SelectionMovesWrapOrStopAndSkipUnselectableItems) {
    struct row_t {
        const char* name;
        std::uint32_t flags;
        std::vector<int> unselectable;
        std::int32_t from, step, expected;
    } rows[] = {
        {"last stays without wrap", 0, {}, 4, 1, 4},
        {"last wraps to the first", popup_flag::wrap, {}, 4, 1, 0},
        {"wrap skips an unselectable first", popup_flag::wrap, {0}, 4, 1, 1},
        {"two unselectable are skipped", 0, {1, 2}, 0, 1, 3},
        {"up over unselectable", 0, {1, 2}, 3, -1, 0},
        {"unselectable end turns back", 0, {4}, 3, 1, 3},
        {"page beyond the end", 0, {}, 1, 10, 4},
        {"page before the start", 0, {}, 3, -10, 0},
    };
    // The cases start from a fresh menu of items 0 to 4. With item 4 unselectable and no wrap, a
    // step from 3 finds nothing beyond and stays at 3. With wrap, 4 goes to 0, which is
    // unselectable, and on to 1. Page steps are held at the ends: 1 + 10 gives 4 and 3 - 10 gives
    // 0.
    for (const row_t& r : rows) {
        menus_.clear();
        CMenu& m = open(5, r.flags);
        for (int u : r.unselectable) m.items[std::size_t(u)]->flags |= popup_item_flag::unselectable;
        m.current = r.from;
        // True means that the menu accepted the move, not that the selection changed: the first
        // row stays at 4 and still gets true. A disabled menu gives false.
        EXPECT_TRUE(m.MoveSelection(r.step));
        EXPECT_EQ(m.current, r.expected) << r.name;
    }
    CMenu& stopped = open(5, popup_flag::disabled);
    EXPECT_FALSE(stopped.MoveSelection(1));
}

TEST_F(PopupMenu, AWheelNotchScrollsByWholeItemsAndMovesTheSelection) {
    CMenu& m = open(10);
    m.override_height = 90;
    m.Layout();
    m.SetFocus();
    frame();
    DIApplication.mouse.wheel = -120;  // towards the user: down the list
    frame();
    // The event carries the direction in list order, so a negative wheel value arrives as 1 and a
    // positive one as -1.
    EXPECT_EQ(events_of(popup_event::wheel), std::vector<std::int32_t>{1});
    EXPECT_EQ(m.scroll % 30, 0);
    EXPECT_EQ(m.current, 1);
    // At least one row of 30 has left the top, and the selection has moved on to row 1 with it.
    EXPECT_GE(m.scroll, 30);
    // Has to be set again, as frame() cleared the wheel after the last notch.
    DIApplication.mouse.wheel = 120;
    frame();
    EXPECT_EQ(events_of(popup_event::wheel), (std::vector<std::int32_t>{1, -1}));
    EXPECT_EQ(m.current, 0);
}

TEST_F(PopupMenu, ARightClickCancelsWhereverThePointerIs) {
    CMenu& m = open(3);
    m.SetFocus();
    frame();
    px_ = 5, py_ = 5;  // far outside the menu
    button(1, true);
    frame();
    // Heard once, with 0 as its parameter whatever item is current.
    EXPECT_EQ(events_of(popup_event::cancel), std::vector<std::int32_t>{0});
}

TEST_F(PopupMenu, AClickOutsideAModalMenuDecidesMinusOneBeforeTheKeys) {
    CMenu& m = open(3, popup_flag::modal);
    m.SetFocus();
    frame();
    px_ = 5, py_ = 5;
    // A nonzero answer to decide ends the update. Down is pressed in the same frame to show this:
    // the click is handled first, so the key does not move the selection.
    answers[popup_event::decide] = 1;
    key(vk::down, true);
    button(0, true);
    frame();
    EXPECT_EQ(events_of(popup_event::decide), std::vector<std::int32_t>{-1});
    EXPECT_EQ(m.current, 0);  // the answer ended the frame's update
    // A frame with everything released, so that the button going down below counts as a new press.
    button(0, false);
    key(vk::down, false);
    frame();

    // A click on the current item decides it.
    menu_rect_t row;
    ASSERT_TRUE(m.GetItemRect(row, -1));
    // Two pixels inside the current row, which here is item 0, so the click decides 0 where the
    // one outside gave -1.
    px_ = row.left + 2, py_ = row.top + 2;
    button(0, true);
    frame();
    EXPECT_EQ(events_of(popup_event::decide), (std::vector<std::int32_t>{-1, 0}));
}

TEST_F(PopupMenu, FocusMovesWithItsEventsAndTheDestroyedMenuHandsItOn) {
    CMenu& a = open(3);
    CMenu& b = open(2);
    a.current = 2;
    a.SetFocus();
    // Drops the events of opening and of the first focus, so the list compared below starts with
    // the change to b.
    heard.clear();
    b.SetFocus();
    // The loser is told first and learns who takes over; its changed event with -1 says that it no
    // longer shows a selection. The winner then hears that it has the focus and which item is
    // current.
    const std::vector<heard_t> expected = {{&a, popup_event::focus_lost, reinterpret_cast<std::intptr_t>(&b)},
                                           {&a, popup_event::changed, -1},
                                           {&b, popup_event::focus_gained, 0},
                                           {&b, popup_event::changed, 0}};
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(CMenu::Focused(), &b);

    // Nonzero answers keep the change events away.
    heard.clear();
    answers[popup_event::focus_lost] = 1;
    answers[popup_event::focus_gained] = 1;
    a.SetFocus();
    EXPECT_EQ(events_of(popup_event::changed), std::vector<std::int32_t>{});
    answers.clear();

    // Destroying the focused menu: event 20, and the newest usable menu
    // takes the focus.
    heard.clear();
    // Destroys a, the oldest menu and the focused one. The reference a must not be used from here
    // on.
    menus_.erase(menus_.begin());
    EXPECT_EQ(CMenu::Focused(), &b);
    EXPECT_EQ(events_of(popup_event::destroyed).size(), 1u);
    EXPECT_EQ(events_of(popup_event::focus_gained), std::vector<std::int32_t>{0});
}

TEST_F(PopupMenu, ThePointerOverAnotherMenuTakesTheFocusAndTheRowUnderIt) {
    CMenu& a = open(3);
    // Opened alike, the two menus would lie on top of each other. Different x values make it clear
    // which one the pointer is over.
    a.x = 100;
    a.Layout();
    CMenu& b = open(3);
    b.x = 600;
    b.Layout();
    a.SetFocus();
    heard.clear();
    // Four pixels into the second row: the first is 30 high, hence 30 + 4.
    px_ = b.inner.left + 4, py_ = b.inner.top + 30 + 4;
    // The window message alone moves focus and selection; no frame runs in between.
    EXPECT_EQ(CMenu::OnWindowMessage(nullptr, platform::window::wm::mousemove, 0, 0), 0);
    EXPECT_EQ(CMenu::Focused(), &b);
    EXPECT_EQ(b.current, 1);
    ASSERT_FALSE(heard.empty());
    // The menu hears that the pointer is over it before the focus changes, which gives its owner a
    // chance to act first.
    EXPECT_EQ(heard.front().event, popup_event::over_frame);
    EXPECT_EQ(heard.front().menu, &b);

    // A modal focused menu keeps the pointer to itself.
    b.flags |= popup_flag::modal;
    px_ = a.inner.left + 4, py_ = a.inner.top + 60 + 4;
    CMenu::TrackPointer();
    EXPECT_EQ(CMenu::Focused(), &b);
    // The pointer lies in the third row of a, but neither the focus nor the selection of a follows
    // it while b is modal.
    EXPECT_EQ(a.current, 0);
}

TEST_F(PopupMenu, TheHelpBalloonWaitsForItsDelay) {
    write_frame_pictures(32);
    // The balloon's frame picture.
    std::filesystem::copy_file(program_ / "bmp" / "frame0.png", program_ / "bmp" / "balloon.png");
    CMenu& m = open(2);
    m.items[1]->help_text = u"About this";
    m.SetFocus();
    // The selection has to be on the item with the help text, as item 0 has none.
    m.MoveSelection(1);
    for (int f = 0; f < 31; ++f) frame();  // 31 frames of 15 ms are 465 ms
    EXPECT_FALSE(CMenu::BalloonShown());
    // Four more frames make 35 * 15 = 525 ms, past the 500 of BalloonTime. A frame of 15.625 ms
    // counts as 15 whole ones.
    for (int f = 0; f < 4; ++f) frame();
    EXPECT_TRUE(CMenu::BalloonShown());
    m.flags |= popup_flag::hidden;
    // Hiding only sets a flag; the balloon goes with the next update.
    frame();
    EXPECT_FALSE(CMenu::BalloonShown());
}

TEST_F(PopupMenu, ThePadAndThePageKeysActOnTheFocusedMenu) {
    struct row_t {
        const char* name;
        std::function<void()> press;
        std::int32_t expected_current;
        std::int32_t expected_event;  // heard once; -1: neither decide nor cancel
    } rows[] = {
        {"stick down past nine tenths", [] { DIApplication.pad.stick_y = 950; }, 1, -1},
        {"stick down below the threshold", [] { DIApplication.pad.stick_y = 850; }, 0, -1},
        {"down wins over a smaller sideways push", [] { DIApplication.pad.stick_y = 950, DIApplication.pad.stick_x = 940; }, 1, -1},
        {"sideways wins over a smaller down push", [] { DIApplication.pad.stick_y = 940, DIApplication.pad.stick_x = 950; }, 0, popup_event::right},
        {"button A decides", [] { DIApplication.pad.joy.buttons[0] = 0x80; }, 0, popup_event::decide},
        {"button B cancels", [] { DIApplication.pad.joy.buttons[1] = 0x80; }, 0, popup_event::cancel},
        {"right shoulder pages down", [] { DIApplication.pad.joy.buttons[5] = 0x80; }, 3, -1},
        {"page down key", [] { key(vk::next, true); }, 3, -1},
    };
    // Stick values run in thousandths here: 950 is past nine tenths and 850 is not. When both axes
    // are past it the larger push wins and the other is dropped, so 950 down with 940 sideways
    // moves down without a right event.
    for (const row_t& r : rows) {
        menus_.clear();
        heard.clear();
        DIApplication.pad = {};
        DIApplication.previous_pad = {};
        key(vk::next, false);
        // SetUp leaves this off; the rows that use the stick and the pad buttons need a pad to be
        // present.
        DIApplication.pad_device = true;
        CMenu& m = open(10);
        m.override_height = 90;  // three rows a page
        m.Layout();
        m.SetFocus();
        frame();
        r.press();
        frame();
        EXPECT_EQ(m.current, r.expected_current) << r.name;
        if (r.expected_event >= 0) {
            EXPECT_EQ(events_of(r.expected_event).size(), 1u) << r.name;
        }
        // Checked for all rows, so a movement that also decided or cancelled would show up.
        EXPECT_EQ(events_of(popup_event::decide).size(), r.expected_event == popup_event::decide ? 1u : 0u) << r.name;
        EXPECT_EQ(events_of(popup_event::cancel).size(), r.expected_event == popup_event::cancel ? 1u : 0u) << r.name;
    }
}

TEST_F(PopupMenu, TheViewRefusesBadEntriesAndOpensAFocusedMenuForAGoodOne) {
    std::vector<std::string> said;
    // Collects the messages in order; the view keeps using this log after it has been made, for
    // decide and cancel.
    const graphics::view_log_t log = [&](std::string_view text) { said.emplace_back(text); };
    for (const char* bad : {R"({"items": []})", R"({"items": [3]})", R"({"items": [{"text": "a", "help": 1}]})",
                            R"({"items": ["a"], "y": -1})", R"({"items": ["a"], "item_height": 500})"}) {
        said.clear();
        // A bad entry gives no view, exactly one message, and no menu left in the list.
        EXPECT_FALSE(menus::MakePopupMenuView(nlohmann::json::parse(bad), log)) << bad;
        ASSERT_EQ(said.size(), 1u) << bad;
        EXPECT_EQ(said[0].rfind("a popup menu", 0), 0u) << said[0];
        EXPECT_TRUE(CMenu::Menus().empty());
    }
    said.clear();
    auto view = menus::MakePopupMenuView(
        nlohmann::json::parse(R"({"items": ["a", {"text": "b", "unselectable": true, "help": "why"}], "y": 100})"), log);
    ASSERT_TRUE(view);
    ASSERT_EQ(CMenu::Menus().size(), 1u);
    CMenu& m = *CMenu::Menus()[0];
    // The view gives its menu the focus itself, so keys reach it without further steps by the
    // caller.
    EXPECT_EQ(CMenu::Focused(), &m);
    ASSERT_EQ(m.items.size(), 2u);
    EXPECT_TRUE(m.items[1]->flags & popup_item_flag::unselectable);
    EXPECT_EQ(m.items[1]->help_text, std::optional<std::u16string>(u"why"));
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].rfind("popup menu of 2 item(s) opened at (", 0), 0u) << said[0];
    // Calls the view's own callback directly, without input, to check the message for each of the
    // two events.
    m.CallSelectCallback(popup_event::decide, 0);
    m.CallSelectCallback(popup_event::cancel, 0);
    // The first message is compared with itself, because it names a position; this line is about
    // the two that follow.
    EXPECT_EQ(said, (std::vector<std::string>{said[0], "popup menu decided item 0", "popup menu cancelled"}));
    view.reset();
    EXPECT_TRUE(CMenu::Menus().empty());

    // A menu the scenario's reset deleted first is not deleted again.
    view = menus::MakePopupMenuView(nlohmann::json::parse(R"({"items": ["a"]})"), log);
    ASSERT_TRUE(view);
    ASSERT_EQ(CMenu::Menus().size(), 1u);
    // Deletes the menu behind the view's back. Letting the view go afterwards must notice that the
    // menu has left the list, or it would be deleted twice.
    delete CMenu::Menus()[0];
    view.reset();
    EXPECT_TRUE(CMenu::Menus().empty());
}

TEST_F(PopupMenu, TheArrowsAndTheThumbScrollTheListUnderThePointer) {
    ASSERT_TRUE(LoadMenuFrameImage(write_frame_pictures(32)));
    CMenu& m = open(10);
    m.override_height = 90;
    m.Layout();
    m.SetFocus();
    ASSERT_EQ(device().begin_scene(), gpu::ok);
    // Drawing stores the arrow and thumb rectangles in the menu, and the update tests the pointer
    // against them. Without this call there would be nothing to hit.
    m.Draw();
    frame();
    // The down arrow: event 12 before event 10, and the selection moves.
    ASSERT_GT(m.down_arrow_rect.bottom, m.down_arrow_rect.top);
    px_ = (m.down_arrow_rect.left + m.down_arrow_rect.right) / 2, py_ = (m.down_arrow_rect.top + m.down_arrow_rect.bottom) / 2;
    heard.clear();
    // One frame with the button down and one with it up make a complete click, so the hold does
    // not run on into the thumb part.
    button(0, true);
    frame();
    button(0, false);
    frame();
    std::vector<std::int32_t> arrows;
    for (const heard_t& h : heard)
        if (h.event == popup_event::down_arrow || h.event == popup_event::down) arrows.push_back(h.event);
    EXPECT_EQ(arrows, (std::vector<std::int32_t>{popup_event::down_arrow, popup_event::down}));
    EXPECT_EQ(m.current, 1);

    // The thumb dragged to the bottom of its track: the list ends in view,
    // scrolled by whole items, with the selection brought along.
    m.Draw();
    device().end_scene();
    ASSERT_GT(m.thumb_rect.bottom, m.thumb_rect.top);
    // The pointer takes hold one pixel below the thumb's top edge.
    px_ = (m.thumb_rect.left + m.thumb_rect.right) / 2, py_ = m.thumb_rect.top + 1;
    button(0, true);
    // This frame takes hold of the thumb; the drag happens in the next one, when the pointer has
    // moved with the button still down.
    frame();
    py_ = m.outer.bottom + 200;
    frame();
    // The pointer goes far past the track, but the scroll stops at content minus view, 210, which
    // is seven whole rows. Rows 7 to 9 are then in view, so the selection has to be at least 7.
    EXPECT_EQ(m.scroll, 300 - 90);
    EXPECT_GE(m.current, 7);
    button(0, false);
    frame();
}

// --- menus their owners end, vetoes and states ---

TEST_F(PopupMenu, AnOwnerMayDestroyItsMenuFromAnyOfItsCallbacks) {
    auto draw_all = [this] {
        ASSERT_EQ(device().begin_scene(), gpu::ok);
        CMenu::DrawAll();
        device().end_scene();
    };
    struct row_t {
        const char* name;
        std::int32_t event;
        std::function<void(CMenu& m, CMenu& other)> act;
    } rows[] = {
        {"decide", popup_event::decide, [&](CMenu&, CMenu&) { key(vk::return_, true), frame(); }},
        {"cancel", popup_event::cancel, [&](CMenu&, CMenu&) { key(vk::escape, true), frame(); }},
        {"up", popup_event::up, [&](CMenu& m, CMenu&) { m.current = 1, key(vk::up, true), frame(); }},
        {"down", popup_event::down, [&](CMenu&, CMenu&) { key(vk::down, true), frame(); }},
        {"changed by a key", popup_event::changed, [&](CMenu&, CMenu&) { key(vk::down, true), frame(); }},
        {"wheel", popup_event::wheel, [&](CMenu&, CMenu&) { DIApplication.mouse.wheel = -120, frame(); }},
        {"frame", popup_event::frame, [&](CMenu&, CMenu&) { frame(); }},
        {"focus gained", popup_event::focus_gained, [](CMenu& m, CMenu& other) { other.SetFocus(), m.SetFocus(); }},
        {"changed on focus", popup_event::changed, [](CMenu& m, CMenu& other) { other.SetFocus(), m.SetFocus(); }},
        {"focus lost", popup_event::focus_lost, [](CMenu&, CMenu& other) { other.SetFocus(); }},
        {"pointer over it", popup_event::over_frame,
         [&](CMenu& m, CMenu& other) { other.SetFocus(), px_ = m.inner.left + 4, py_ = m.inner.top + 34, CMenu::TrackPointer(); }},
        {"focus by the pointer", popup_event::focus_gained,
         [&](CMenu& m, CMenu& other) { other.SetFocus(), px_ = m.inner.left + 4, py_ = m.inner.top + 34, CMenu::TrackPointer(); }},
        {"draw", popup_event::draw, [&](CMenu&, CMenu&) { draw_all(); }},
        {"draw item", popup_event::draw_item, [&](CMenu&, CMenu&) { draw_all(); }},
        {"after draw", popup_event::after_draw, [&](CMenu&, CMenu&) { draw_all(); }},
        {"after all", popup_event::after_all, [&](CMenu&, CMenu&) { draw_all(); }},
    };
    // Each row destroys the menu from inside one of its own events. Whatever was running at that
    // moment must stop using the menu, and the other menu must be unharmed.
    for (const row_t& r : rows) {
        menus_.clear();
        CMenu::ResetInputState();
        release_all();
        px_ = py_ = -1000;
        CMenu& other = open(2);
        other.x = 100;
        other.Layout();
        CMenu& m = open(3);
        m.x = 600;
        m.Layout();
        m.SetFocus();
        frame();  // the block Open set goes
        heard.clear();
        // Kept for comparing addresses after the menu is gone; m itself must not be used after the
        // act.
        CMenu* const dying = &m;
        // Installed only now, after the menu has opened and taken the focus. Earlier, the rows for
        // focus events would have ended the menu before their act ran.
        m.callback = std::make_shared<const CMenu::callback_t>(
            [&, event = r.event](CMenu* menu, std::int32_t e, std::intptr_t p, void*) {
                heard.push_back({menu, e, p});
                // Losing the focus tells the menu "changed" with -1 first: the
                // row means the change its own act brings.
                const bool lost_focus = e == popup_event::changed && p < 0;
                // The check for the list keeps a menu that has already gone from being destroyed
                // again.
                if (e == event && !lost_focus && listed(menu)) destroy(menu);
                return 0;
            });
        r.act(m, other);
        EXPECT_FALSE(listed(dying)) << r.name;
        EXPECT_EQ(CMenu::Menus(), std::vector<CMenu*>{&other}) << r.name;
        EXPECT_TRUE(CMenu::Focused() == nullptr || CMenu::Focused() == &other) << r.name;
        // After the event that ended it the menu hears only that it went.
        std::vector<std::int32_t> after;
        bool seen = false;
        for (const heard_t& h : heard) {
            if (h.menu != dying) continue;
            // Stored before seen is updated, so the ending event itself does not count as one that
            // came after it.
            if (seen) after.push_back(h.event);
            seen = seen || (h.event == r.event && !(h.event == popup_event::changed && h.parameter < 0));
        }
        EXPECT_TRUE(seen) << r.name;
        EXPECT_EQ(after, std::vector<std::int32_t>{popup_event::destroyed}) << r.name;
    }
}

TEST_F(PopupMenu, ANonzeroAnswerStopsPagingMovingAndScrolling) {
    // The rows are built before any menu exists, so the press looks up the focused menu when it
    // runs.
    auto arrow_press = [this](bool up) {
        CMenu& m = *CMenu::Focused();
        const menu_rect_t& arrow = up ? m.up_arrow_rect : m.down_arrow_rect;
        px_ = arrow.left + 2, py_ = arrow.top + 2;
        button(0, true);
        // The press takes a frame of its own, and the loop runs another with the button still
        // held. That is well short of the repeat delay, so the arrow acts once.
        frame();
    };
    struct row_t {
        const char* name;
        std::int32_t vetoing;
        std::function<void()> press;
        std::vector<std::int32_t> heard_events;  // each heard once, in this order
    } rows[] = {
        {"page up", popup_event::page_up, [] { key(vk::prior, true); }, {popup_event::page_up}},
        {"page down", popup_event::page_down, [] { key(vk::next, true); }, {popup_event::page_down}},
        {"up", popup_event::up, [] { key(vk::up, true); }, {popup_event::up}},
        {"down", popup_event::down, [] { key(vk::numpad0 + 2, true); }, {popup_event::down}},
        {"up arrow", popup_event::up_arrow, [&] { arrow_press(true); }, {popup_event::up_arrow, popup_event::up}},
        {"up after the up arrow", popup_event::up, [&] { arrow_press(true); }, {popup_event::up_arrow, popup_event::up}},
        {"down arrow", popup_event::down_arrow, [&] { arrow_press(false); }, {popup_event::down_arrow, popup_event::down}},
        {"down after the down arrow", popup_event::down, [&] { arrow_press(false); },
         {popup_event::down_arrow, popup_event::down}},
        {"wheel", popup_event::wheel, [] { DIApplication.mouse.wheel = -120; }, {popup_event::wheel}},
    };
    for (const row_t& r : rows) {
        // The answer 0 is the counter-check: the same press has to move something, or the veto
        // with 1 would prove nothing.
        for (const std::int32_t answer : {0, 1}) {
            menus_.clear();
            CMenu::ResetInputState();
            release_all();
            heard.clear();
            answers = {{r.vetoing, answer}};
            CMenu& m = open(10);
            m.override_height = 90;
            m.Layout();
            m.SetFocus();
            // The middle of the view, rows 3 to 5 of ten, so there is room to move and to scroll
            // both ways.
            m.current = 4;
            m.scroll = 90;  // rows 3 to 5 in view
            // Where the arrows would have been drawn.
            m.up_arrow_rect = {m.inner.left, m.inner.top - 20, m.inner.left + 20, m.inner.top - 2};
            // Set by hand because nothing is drawn in this test, and only drawing would fill them
            // in.
            m.down_arrow_rect = {m.inner.left, m.inner.bottom + 2, m.inner.left + 20, m.inner.bottom + 20};
            frame();
            r.press();
            frame();
            std::vector<std::int32_t> heard_events;
            for (const heard_t& h : heard)
                if (std::ranges::find(r.heard_events, h.event) != r.heard_events.end()) heard_events.push_back(h.event);
            // A veto on up_arrow or down_arrow still lets the following up or down be heard. What
            // it prevents is the movement, checked below.
            EXPECT_EQ(heard_events, r.heard_events) << r.name << " answer " << answer;
            // Selection and scroll both count, as some of these inputs may change either.
            const bool moved = m.current != 4 || m.scroll != 90;
            EXPECT_EQ(moved, answer == 0) << r.name << " answer " << answer;
        }
    }
}

TEST_F(PopupMenu, TheFrameEventKeepsTheFrameTimeOnlyWhenItAnswers) {
    CMenu& m = open(2);
    m.SetFocus();
    frame();
    // The event is sent with the answer 0 as well, but then the menu does not keep the time.
    EXPECT_EQ(m.frame_time, 0.0);
    EXPECT_EQ(events_of(popup_event::frame), std::vector<std::int32_t>{0});
    answers[popup_event::frame] = 1;
    frame();
    EXPECT_EQ(m.frame_time, frame_time);
}

TEST_F(PopupMenu, AFinishedMenuTakesNoDecideOrCancelAndDrawsNothing) {
    ASSERT_TRUE(LoadMenuFrameImage(write_frame_pictures(32, 0xFF402000u)));
    // Finished from the start, yet it may still have the focus, so the presses below do reach it.
    CMenu& m = open(3, popup_flag::finished);
    m.SetFocus();
    frame();
    key(vk::return_, true);
    frame();
    // Return goes up in the same frame in which Escape goes down, so each key is a new press of
    // its own.
    key(vk::return_, false);
    key(vk::escape, true);
    frame();
    key(vk::escape, false);
    button(1, true);
    frame();
    EXPECT_TRUE(events_of(popup_event::decide).empty());
    EXPECT_TRUE(events_of(popup_event::cancel).empty());

    heard.clear();
    // Set by hand to show that Draw does its bookkeeping before it turns away: the menu is marked
    // as drawn and the change mark is cleared, though no draw event is sent.
    m.flags |= popup_flag::selection_changed;
    ASSERT_EQ(device().begin_scene(), gpu::ok);
    clear(0xFF000000u);
    m.Draw();
    device().end_scene();
    EXPECT_TRUE(m.flags & popup_flag::drawn);
    EXPECT_FALSE(m.flags & popup_flag::selection_changed);
    EXPECT_TRUE(events_of(popup_event::draw).empty());
    // Pictures are loaded, so a frame drawn by mistake would leave lit pixels here.
    EXPECT_EQ(first_lit_row(m.outer), -1);
}

TEST_F(PopupMenu, ADisabledMenuShowsNoHighlightEvenWithTheFocus) {
    ASSERT_TRUE(LoadMenuFrameImage(write_frame_pictures(32, 0xFF402000u)));
    CMenu& m = open(3);
    m.override_width = 200;
    m.Layout();
    m.SetFocus();
    // Set after the focus is taken, so the missing highlight is due to this flag and not to a
    // missing focus.
    m.flags |= popup_flag::disabled;
    ASSERT_EQ(device().begin_scene(), gpu::ok);
    clear(0xFF000000u);
    CMenu::DrawAll();
    device().end_scene();
    menu_rect_t row;
    ASSERT_TRUE(m.GetItemRect(row, 0));
    // Exactly the picture's colour: the highlight would have added blue.
    EXPECT_EQ(pixel(std::uint32_t(row.right - 2), std::uint32_t(row.top + 2)) & 0xFFFFFFu, 0x402000u);
}

TEST_F(PopupMenu, ReleasingTheFocusSkipsHiddenDisabledFinishedAndEmptyMenus) {
    CMenu& usable = open(2);
    open(2, popup_flag::hidden);
    open(2, popup_flag::disabled);
    open(2, popup_flag::finished);
    open(0);
    CMenu& focused = open(2);
    focused.SetFocus();
    // This is the hidden menu, which does not have the focus.
    menus_[1]->ReleaseFocus();  // not focused: changes nothing
    EXPECT_EQ(CMenu::Focused(), &focused);
    // The search goes from the newest menu back and passes over the empty, finished, disabled and
    // hidden ones until it reaches the oldest.
    focused.ReleaseFocus();
    EXPECT_EQ(CMenu::Focused(), &usable);
    usable.ReleaseFocus();  // no other menu can take it
    EXPECT_EQ(CMenu::Focused(), &focused);
}

TEST_F(PopupMenu, TheFocusedMenuCoversTheOthersAndOtherwiseTheNewestDoes) {
    ASSERT_TRUE(LoadMenuFrameImage(write_frame_pictures(32)));
    CMenu& older = open(3);
    // The pictures are white, so a menu's frame shows this colour unchanged and one pixel tells
    // which menu is on top.
    older.color = 0xFFFF0000u;
    CMenu& newer = open(3);
    newer.color = 0xFF0000FFu;
    // Both menus have to cover the same area, or the sampled pixel might belong to one of them
    // alone.
    ASSERT_EQ(older.outer, newer.outer);
    // On the left edge, away from the items and the highlight.
    const auto x = std::uint32_t(older.outer.left + 4), y = std::uint32_t((older.inner.top + older.inner.bottom) / 2);
    struct row_t {
        const char* name;
        CMenu* focus;
        std::uint32_t expected;
    } rows[] = {
        {"without focus the newest is drawn first and covers", nullptr, 0x0000FFu},
        {"the focused older menu covers the newer", &older, 0xFF0000u},
    };
    for (const row_t& r : rows) {
        // The first row runs while no menu has the focus, so the order of the rows matters.
        if (r.focus) r.focus->SetFocus();
        frame();  // clears the drawn marks
        ASSERT_EQ(device().begin_scene(), gpu::ok);
        clear(0xFF000000u);
        CMenu::DrawAll();
        device().end_scene();
        EXPECT_EQ(pixel(x, y) & 0xFFFFFFu, r.expected) << r.name;
    }
}

TEST_F(PopupMenu, ItemTextsSitAtTheLanguagesOffsetWithinTheirRows) {
    const float offset = INTERNATIONAL::GetLocalizeInfo().menu_y;
    CMenu& m = open(1);  // no pictures: only the text draws
    ASSERT_TRUE(m.font && m.font->shared);
    const std::int32_t line = m.font->shared->line_height;
    // With an offset of zero pixels the test would pass even if the menu ignored the language's
    // value.
    ASSERT_NE(std::int32_t(line * offset), 0);
    menu_rect_t row;
    ASSERT_TRUE(m.GetItemRect(row, 0));
    ASSERT_EQ(device().begin_scene(), gpu::ok);
    clear(0xFF000000u);
    m.Draw();
    // The first row with a lit pixel is where the glyphs start, as without pictures nothing else
    // is drawn.
    const std::int32_t drawn = first_lit_row(m.inner);

    // The same text drawn by its font where the language puts it.
    const std::int32_t top = (row.bottom - row.top - m.lines_per_item * line) / 2 + row.top + std::int32_t(line * offset);
    // Answers 1 for the item, which keeps the menu from drawing the text, and draws it itself at
    // the expected place. With a line height of 20 and an offset of 0.1 that would be (30 - 20) /
    // 2 + 2 = 7 pixels below the row's top.
    m.callback = std::make_shared<const CMenu::callback_t>([&](CMenu*, std::int32_t e, std::intptr_t, void*) {
        if (e != popup_event::draw_item) return 0;
        m.font->pending_color = 0xFFFFFFFFu;
        m.font->Draw(row.left, top, m.items[0]->text);
        // The font keeps this colour between calls, so it is put back for whoever draws next.
        m.font->pending_color = 0;
        return 1;
    });
    clear(0xFF000000u);
    m.Draw();
    const std::int32_t expected = first_lit_row(m.inner);
    device().end_scene();
    // Two empty pictures would both give -1 and compare as equal.
    ASSERT_GE(expected, 0);
    EXPECT_EQ(drawn, expected);
}

TEST_F(PopupMenu, ThePointerFollowsKeyPadAndWheelMovesButNotThePageKeys) {
    struct row_t {
        const char* name;
        std::function<void()> press;
        bool follows;
    } rows[] = {
        {"down key", [] { key(vk::down, true); }, true},
        {"numpad 2", [] { key(vk::numpad0 + 2, true); }, true},
        {"stick down", [] { DIApplication.pad.stick_y = 950; }, true},
        {"pad page down", [] { DIApplication.pad.joy.buttons[5] = 0x80; }, true},
        {"wheel", [] { DIApplication.mouse.wheel = -120; }, true},
        {"page down key", [] { key(vk::next, true); }, false},
    };
    for (const row_t& r : rows) {
        menus_.clear();
        CMenu::ResetInputState();
        release_all();
        DIApplication.pad = DIApplication.previous_pad = {};
        DIApplication.pad_device = true;
        // Away from the menu, so a pointer that ends up at the row has been put there.
        px_ = 5, py_ = 5;
        CMenu& m = open(10);
        m.override_height = 90;
        m.Layout();
        m.SetFocus();
        frame();
        r.press();
        frame();
        ASSERT_NE(m.current, 0) << r.name;
        // The update only marks the move. The pointer is placed by the next Draw, which clears the
        // mark again.
        EXPECT_EQ((m.flags & popup_flag::key_or_pad_moved) != 0, r.follows) << r.name;
        ASSERT_EQ(device().begin_scene(), gpu::ok);
        m.Draw();
        device().end_scene();
        menu_rect_t row;
        ASSERT_TRUE(m.GetItemRect(row, -1));
        const std::int32_t centre = (row.top + row.bottom) / 2;
        EXPECT_FALSE(m.flags & popup_flag::key_or_pad_moved) << r.name;
        if (r.follows) {
            // The last pixel column of the row, at half its height. A y of -1 in the pending
            // position below means that nothing is left to do.
            EXPECT_EQ(px_, row.right - 1) << r.name;
            EXPECT_EQ(py_, centre) << r.name;
            EXPECT_EQ(CMenu::PendingPointer().y, -1) << r.name;
        } else {
            // The cursor stays; the shell is asked to bring it over the row.
            EXPECT_EQ(px_, 5) << r.name;
            EXPECT_EQ(CMenu::PendingPointer().x, row.left + 8) << r.name;
            EXPECT_EQ(CMenu::PendingPointer().y, centre) << r.name;
        }
    }

    // An up or down key marks the move even in a frame the input block ends.
    menus_.clear();
    CMenu::ResetInputState();
    release_all();
    // Down is held while the menu opens, so the block keeps the selection at 0, but the mark is
    // set all the same.
    key(vk::down, true);
    CMenu& m = open(3);
    m.SetFocus();
    frame();
    EXPECT_EQ(m.current, 0);
    EXPECT_TRUE(m.flags & popup_flag::key_or_pad_moved);
}

TEST_F(PopupMenu, TheThumbStaysWhileAnotherWindowIsActive) {
    ASSERT_TRUE(LoadMenuFrameImage(write_frame_pictures(32)));
    CMenu& m = open(10);
    m.override_height = 90;
    m.Layout();
    m.SetFocus();
    ASSERT_EQ(device().begin_scene(), gpu::ok);
    m.Draw();
    device().end_scene();
    frame();
    ASSERT_GT(m.thumb_rect.bottom, m.thumb_rect.top);
    px_ = (m.thumb_rect.left + m.thumb_rect.right) / 2, py_ = m.thumb_rect.top + 1;
    button(0, true);
    frame();
    // Taken after the thumb has been grabbed, so the comparison covers just the frame in which the
    // shell reports no active window.
    const std::int32_t scroll = m.scroll, current = m.current;
    // The pointer is gone while the button is still held: no drag.
    test_services::fake<test_services::fake_shell_t>(ShellService).active = [] { return decltype(MainWindowHandle){}; };
    frame();
    EXPECT_EQ(m.scroll, scroll);
    EXPECT_EQ(m.current, current);
}

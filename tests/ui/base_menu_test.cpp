/*
 * Tests a menu widget built on a toolkit menu, from its line metrics to its destruction. A minimal
 * concrete menu keeps one column of rows, and each row's cell carries its item as user data, so a
 * decide or a cursor move on a cell can find the item again. Layout, font and pending views are
 * applied in a prepare pass, so the tests run one before they read those results. Events enter
 * through the widget or through the toolkit menu's callbacks, and their effects are read from
 * captured vectors, the highlight holder and the size of the sound cache. The registry, the sound
 * cache and the fonts are shared by the process, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/sound_front.h"
#include "graphics/graphics_fixture.h"
#include "olib/pre_shared.h"
#include "olib/shell_services.h"
#include "olib/transform.h"
#include "ui/base_menu.h"
#include "ui/font_text.h"
#include "ui/menu_registry.h"

namespace {

using namespace orvik::widget::Menu;
using orvik::widget::rect_t;
namespace draw = orvik::draw;
namespace pm = platform::math;

// The row content of the test's items: a text.
struct text_row_t {
    std::u16string text;
};

// Declared ahead because the item's base takes the menu type as a template argument before the
// menu can be defined.
class test_menu_t;

// Gives the base its own type, the menu's type and the row content, so the base can work with the
// concrete types.
struct test_item_t final : base_item_t<test_item_t, test_menu_t, text_row_t> {
    explicit test_item_t(std::u16string text) : base_item_t(text_row_t{std::move(text)}) {}
};

// The smallest concrete menu: one column of rows, each row's user data the
// item (none for a separator).
class test_menu_t final : public base_menu_t<test_item_t, test_menu_t>,
                          public orvik::widget::writable_rect_t<test_menu_t>,
                          public orvik::widget::writable_alpha_t<test_menu_t> {
public:
    // The node is a virtual base, so this most derived class has to construct it, and the self
    // pointer reaches it before base_menu_t is built.
    test_menu_t(const std::shared_ptr<test_menu_t>& self, const rect_t& r, bool header, std::uint32_t size)
        : orvik::UpdateV2::node_t(self), base_menu_t(self, header, size) {
        // Set only after the bases are built, so the base constructor cannot have used the
        // rectangle.
        rect = r;
        // Routes the toolkit menu's own decides into the widget's decide(); the decide test relies
        // on this when it calls menu().Decide.
        menu().callbacks.decide = grid_decide_handler();
    }
    // Both getters answer from the writable bases, so a change to rect or alpha is seen at the
    // next call.
    const rect_t& frame_rect() const override { return rect; }
    double frame_opacity() const override { return alpha; }

    // The second value says whether the row exists, the first which item it has. That separates
    // three cases: an item row gives {item, true}, a separator {null, true} and a place beyond the
    // rows, or in another column, {null, false}. Decide needs the difference, since a separator
    // stays silent but an empty place sounds.
    std::pair<const base_item_i*, bool> item_at(cell_t cell) const override {
        const menu2::CMenu2Item* row = cell.column == 0 ? menu().GetCell(cell) : nullptr;
        return {row ? item_of(*row) : nullptr, row != nullptr};
    }
    // The same lookup for callers that change the item; both overloads must agree on what counts
    // as a row.
    std::pair<base_item_i*, bool> item_at(cell_t cell) override {
        const menu2::CMenu2Item* row = cell.column == 0 ? menu().GetCell(cell) : nullptr;
        return {row ? item_of(*row) : nullptr, row != nullptr};
    }

    // Appends a row and returns its item, so a test can set callbacks on it after the row exists.
    std::shared_ptr<test_item_t> add(std::u16string text, std::int32_t user_value = 0) {
        auto item = std::make_shared<test_item_t>(text);
        item->user_value_1 = user_value;
        // Ten times the first value, so a listener that received the two in the wrong order would
        // show it: row value 2 is heard as (2, 20).
        item->user_value_2 = user_value * 10;
        // The item was made from a copy of the text above, so the original can be moved into the
        // cell here.
        menu().columns[0].cells.emplace_back(std::move(text), 0u, item->row_color(), orvik::Any::any_t(item));
        // The cells were changed directly, so the menu has to be told that they did.
        menu().MarkDirty(menu2::menu_dirty::cells_changed);
        return item;
    }
    // Passes no user data, which is what makes item_at answer a null item for an existing row.
    void add_separator() {
        menu().columns[0].cells.emplace_back(u"", separator_flags, 0xFFFFFFFFu);
        menu().MarkDirty(menu2::menu_dirty::cells_changed);
    }
    // Empties the column so that a test can build other rows in the same menu, as the view test
    // does.
    void clear_rows() {
        menu().columns[0].cells.clear();
        menu().MarkDirty(menu2::menu_dirty::cells_changed);
    }

    static constexpr std::uint32_t separator_flags = 0x110;
};

std::shared_ptr<test_menu_t> make_menu(const rect_t& r = {100, 100, 400, 300}, bool header = false,
                                       std::uint32_t size = 20) {
    // This make_shared supplies the constructor's first argument, the object's own shared pointer,
    // so only the remaining ones are passed.
    return orvik::pre_shared::make_shared<test_menu_t>(r, header, size);
}

// Scales x and y alike and leaves z as it is.
std::shared_ptr<const pm::matrix_t> scaled(float s) {
    return std::make_shared<const pm::matrix_t>(pm::scaling(s, s, 1.0f));
}

// One prepare pass under the transform.
void prepare(test_menu_t& menu, std::shared_ptr<const pm::matrix_t> transform = orvik::transform::identity()) {
    draw::state_t state(std::move(transform), 1);
    // The unsorted half alone lays out the lines, changes the font and applies a pending view; the
    // sorted half is not run.
    menu.draw_unsorted(state);
}

// Brings up what a menu needs beyond the graphics device and starts each test with an empty
// registry and no cached sounds.
class BaseMenuTest : public GraphicsTest {
protected:
    void SetUp() override {
        GraphicsTest::SetUp();
        graphics::GDIPLUS::Initialize();
        reset_menu_registry_for_testing();
        ProcessSettings().sound_level = 10000;
        // The tests count sounds by the size of this cache, so it has to start at zero.
        ClearSoundCache();
    }
    // Undoes the setup in reverse: the fonts are released while GDI+ is still initialised, and
    // GDI+ ends before the graphics fixture does.
    void TearDown() override {
        ClearSoundCache();
        reset_menu_registry_for_testing();
        graphics::D3DFont::ReleaseAll();
        graphics::GDIPLUS::Finalize();
        GraphicsTest::TearDown();
    }
};

}  // namespace

// Font pixels are the size times the scale, with at least 1: 21 at 0.5 is 10.5 and gives 10, and
// size 0 still gives 1. The line is a fifth higher than the font, without the fraction: 20 gives
// 24, and 1 gives 1.
TEST(BaseMenuRules, LineMetricsFromTheFontSizeAndTheVerticalScale) {
    struct row_t {
        std::uint32_t size;
        float scale;
        std::int32_t pixels;
        std::uint16_t line;
    } rows[] = {{20, 1.0f, 20, 24}, {20, 0.5f, 10, 12}, {0, 1.0f, 1, 1}, {20, 1.5f, 30, 36}, {21, 0.5f, 10, 12}};
    for (const row_t& r : rows) {
        EXPECT_EQ(line_font_pixels(r.size, r.scale), r.pixels) << r.size << " x " << r.scale;
        EXPECT_EQ(line_height_of(r.pixels), r.line) << r.pixels;
    }
    // Whole lines, at least the minimum rows.
    EXPECT_EQ(whole_lines_height(100, 24, 1), 96);
    // No whole line of 24 fits into 10, so the minimum of two rows decides: 48. Above, 100 holds
    // four lines, hence 96.
    EXPECT_EQ(whole_lines_height(10, 24, 2), 48);
    EXPECT_EQ(whole_lines_height(0, 24, 1), 24);
    // NaN stands for a line height that is not known yet, and no number of lines can be worked out
    // from it.
    EXPECT_EQ(whole_lines_height(100, std::nanf(""), 1), 100) << "not laid out: left alone";
}

TEST(BaseMenuRules, RowColoursAndTheNearestCell) {
    // Colour 0 means automatic: white for an enabled row and half grey for a disabled one. Any
    // other colour comes back unchanged, even when the row is disabled.
    EXPECT_EQ(automatic_color(0, true), 0xFFFFFFFFu);
    EXPECT_EQ(automatic_color(0, false), 0xFF7F7F7Fu);
    EXPECT_EQ(automatic_color(0x80123456u, false), 0x80123456u);
    EXPECT_EQ(dimmed_color(0xFFFFFFFFu), 0xFF7F7F7Fu);
    // Halving drops the remainder: FF becomes 7F, 02 becomes 01 and 81 becomes 40, while the alpha
    // 80 stays.
    EXPECT_EQ(dimmed_color(0x80FF0281u), 0x807F0140u) << "each channel halved, alpha kept";

    // With no cells to choose from the result is empty, so callers have to test it before they
    // dereference it.
    EXPECT_FALSE(nearest_cell({}, {0, 3}));
    // Rows 1 and 5 are both two away from 3: the first found wins.
    EXPECT_EQ(*nearest_cell({{0, 1}, {0, 5}, {0, 9}}, {0, 3}), (cell_t{0, 1}));
    // Row 4 is one away from row 3 and row 0 is three away, so the later entry wins here by
    // distance.
    EXPECT_EQ(*nearest_cell({{0, 0}, {0, 4}}, {0, 3}), (cell_t{0, 4}));
    EXPECT_EQ(*nearest_cell({{2, 3}, {0, 5}}, {0, 3}), (cell_t{2, 3})) << "Euclidean: (2, 0) beats (0, 2) by order";
}

// The lines' layout snaps the menu's height to whole lines of the font and
// gives the menu its cells, its font and its text format.
TEST_F(BaseMenuTest, LayoutSnapsToWholeLinesAndGivesTheMenuItsFont) {
    // Heights are scaled first and then cut to whole lines. 200 at scale 0.5 is 100 pixels, and
    // eight lines of 12 give 96. A height of 10 holds no line of 24, but a menu with a header
    // keeps at least two, so 48. With size 0 the line is 1 pixel, so 100 stays 100.
    struct case_t {
        float scale;
        float height;
        bool header;
        std::uint32_t size;
        std::int32_t pixels;
        float line, snapped;
    } cases[] = {
        {1.0f, 100, false, 20, 20, 24, 96},
        {1.0f, 10, true, 20, 20, 24, 48},
        {0.5f, 200, false, 20, 10, 12, 96},
        {1.0f, 100, false, 0, 1, 1, 100},
    };
    for (const case_t& c : cases) {
        auto m = make_menu({0, 0, 200, c.height}, c.header, c.size);
        prepare(*m, c.scale == 1.0f ? orvik::transform::identity() : scaled(c.scale));
        EXPECT_EQ(m->font_pixels(), c.pixels) << c.size << " at " << c.scale;
        EXPECT_EQ(m->line_height(), c.line);
        EXPECT_EQ(m->pixel_rect().height, c.snapped) << c.height;
        // The width is only scaled; unlike the height it is not snapped to anything.
        EXPECT_EQ(m->line_width(), 200 * c.scale);
        EXPECT_EQ(m->menu().cell_size[1], c.line);
        EXPECT_EQ(m->menu().size[1], c.snapped) << "the menu's item area";
    }

    auto m = make_menu();
    prepare(*m);
    ASSERT_TRUE(m->item_font());
    // The toolkit menu draws with the very font object the widget holds, not with an equal one.
    EXPECT_EQ(m->menu().font, m->item_font());
    // The sign of lfHeight only tells character height from cell height, so the size is compared
    // without it.
    EXPECT_EQ(std::abs(m->item_font()->shared->description.font.lfHeight), 20);
    EXPECT_EQ(m->item_font()->draw_flags, 0x2010400u) << "the text format without its low three bits";
    EXPECT_EQ(m->item_font()->icons, orvik::widget::user_icons());
}

TEST_F(BaseMenuTest, ChangingTheFontSizeLaysOutAgainWithANewFont) {
    auto m = make_menu();
    prepare(*m);
    ASSERT_TRUE(m->item_font());
    // A bare pointer, kept for comparing and never followed, so the test itself does not hold the
    // old font.
    const graphics::D3DFont* at20 = m->item_font().get();
    prepare(*m);
    EXPECT_EQ(m->item_font().get(), at20) << "nothing changed: the same font";

    // The menu's writable value is its font size; setting it only records the wish, and the old
    // size stays applied until the next pass.
    m->set_value(30);
    EXPECT_EQ(m->applied_font_size(), 20u) << "applied in the next prepare pass";
    prepare(*m);
    EXPECT_EQ(m->applied_font_size(), 30u);
    EXPECT_EQ(m->line_height(), 36);
    ASSERT_TRUE(m->item_font());
    EXPECT_NE(m->item_font().get(), at20);
    EXPECT_EQ(std::abs(m->item_font()->shared->description.font.lfHeight), 30);
    EXPECT_EQ(m->menu().font, m->item_font());
}

// Decide: an item decides, an empty place plays "se003", a separator does
// nothing, and a menu that reports decides without a cell cancels.
TEST_F(BaseMenuTest, DecideReachesTheItemTheSoundOrTheCancel) {
    auto m = make_menu();
    std::vector<std::int32_t> decided, cancelled;
    auto item = m->add(u"one", 1);
    item->decide_callback = [&](std::int32_t button) { decided.push_back(button); };
    m->add_separator();
    m->set_cancel([&](std::int32_t button) { cancelled.push_back(button); });

    // The last argument becomes the button number the callback hears: false gives -1 and true
    // gives 0.
    m->decide(true, {0, 0}, false);
    m->decide(true, {0, 0}, true);
    EXPECT_EQ(decided, (std::vector<std::int32_t>{-1, 0}));

    m->decide(true, {0, 1}, false);
    EXPECT_EQ(SoundCacheSize(), 0u) << "a separator plays nothing";
    EXPECT_TRUE(cancelled.empty()) << "and calls nothing";

    // Row 7 does not exist, as the menu has rows 0 and 1 only, so this is the empty place and not
    // the separator.
    m->decide(true, {0, 7}, false);
    EXPECT_EQ(SoundCacheSize(), 1u) << "\"se003\" asked of the sound front";
    EXPECT_TRUE(cancelled.empty());

    // From here on a decide without a cell cancels instead of sounding. The same call on row 7 now
    // reaches the cancel callback, with the same button numbers as an item would hear.
    m->menu().decide_without_position = true;
    m->decide(true, {0, 7}, false);
    m->decide(false, {0, -1}, true);
    EXPECT_EQ(cancelled, (std::vector<std::int32_t>{-1, 0}));
    EXPECT_EQ(SoundCacheSize(), 1u);

    // The toolkit's own decide reaches the same path with (0, row).
    decided.clear();
    // The toolkit's own cell type, column first and then row.
    const menu2::Grid row0{0, 0};
    m->menu().Decide(true, &row0, false);
    EXPECT_EQ(decided, (std::vector<std::int32_t>{-1}));
}

TEST_F(BaseMenuTest, CancelButtonFollowsTheCancelCallback) {
    auto m = make_menu();
    int cancels = 0;
    // Sets the callback and creates the button together; clicking the button then runs that
    // callback.
    m->set_cancel_with_button([&](std::int32_t) { ++cancels; });
    ASSERT_TRUE(m->button());
    m->button()->clicked();
    EXPECT_EQ(cancels, 1);
    m->set_cancel_with_button(nullptr);
    EXPECT_FALSE(m->button()) << "an empty callback: no button";
    EXPECT_FALSE(m->cancel_callback());
    // The button is made again first, so that the plain set_cancel below has one to remove.
    m->set_cancel_with_button([&](std::int32_t) { ++cancels; });
    m->set_cancel([](std::int32_t) {});
    EXPECT_FALSE(m->button()) << "set_cancel removes the button";
}

// Cursor moves reach the listeners with the cell's user values, then the
// item's payloads reach the highlight holder; a listener that says false
// releases the highlight instead.
TEST_F(BaseMenuTest, CursorMovesPublishTheHighlight) {
    auto m = make_menu();
    auto a = m->add(u"a", 1), b = m->add(u"b", 2);
    const auto payload = std::make_shared<int>(42);
    // Only the second row has payloads. The first leaves the list empty, which later shows how the
    // record is cleared.
    b->select_callback = [&](std::vector<std::shared_ptr<const void>>& out) { out.push_back(payload); };
    const auto holder = std::make_shared<highlight_t>();
    m->set_highlight_holder(holder);

    const auto owner = std::make_shared<int>(0);
    std::vector<std::pair<std::int32_t, std::int32_t>> heard;
    bool answer = true;
    // The entry lives as long as its owner; the answer returned here decides whether the walk goes
    // on.
    m->add_cursor_listener(owner, [&](const base_menu_t<void, void>&, std::int32_t v1, std::int32_t v2) {
        heard.emplace_back(v1, v2);
        return answer;
    });

    EXPECT_TRUE(m->menu().SetCursorCell({0, 1}, false));
    EXPECT_EQ(heard, (std::vector<std::pair<std::int32_t, std::int32_t>>{{2, 20}}));
    // The record holds the address of the base part. With several bases it may differ from
    // m.get(), so the cast must be the same one before both become void pointers.
    EXPECT_EQ(holder->owner, static_cast<const void*>(static_cast<base_menu_t<void, void>*>(m.get())));
    ASSERT_EQ(holder->payloads.size(), 1u);
    EXPECT_EQ(holder->payloads[0], payload);

    m->menu().SetCursorCell({0, 0}, false);
    EXPECT_EQ(holder->owner, nullptr) << "no payloads clear the record";
    EXPECT_TRUE(holder->payloads.empty());

    // Moves back to the row with payloads, so that the menu owns the highlight again before the
    // walk is stopped.
    m->menu().SetCursorCell({0, 1}, false);
    answer = false;
    m->menu().SetCursorCell({0, 0}, false);
    EXPECT_EQ(holder->owner, nullptr) << "a stopped walk releases what this menu owned";

    answer = true;
    // The four moves above were each heard once. Row 9 has no cell, so the count stays at 4
    // although the listener would answer true.
    m->highlight({0, 9});
    EXPECT_EQ(heard.size(), 4u) << "a cell beyond the rows tells nobody";
}

// Safe and sound: the walk runs over what it started with, so a listener
// that drops its own owner or adds a listener does not disturb it; the
// dropped entry goes afterwards and the added one hears the next move.
TEST_F(BaseMenuTest, ListenersMayDropOwnersOrAddListenersDuringAWalk) {
    auto m = make_menu();
    m->add(u"a", 1);
    m->add(u"b", 2);
    std::vector<std::string> calls;
    auto first = std::make_shared<int>(1), second = std::make_shared<int>(2), third = std::make_shared<int>(3);
    m->add_cursor_listener(first, [&](const base_menu_t<void, void>&, std::int32_t, std::int32_t) {
        calls.push_back("first");
        // This was the only reference, so the owner ends while its own callback is still running.
        first.reset();  // drops its own owner
        m->add_cursor_listener(third, [&](const base_menu_t<void, void>&, std::int32_t, std::int32_t) {
            calls.push_back("third");
            return true;
        });
        return true;
    });
    m->add_cursor_listener(second, [&](const base_menu_t<void, void>&, std::int32_t, std::int32_t) {
        calls.push_back("second");
        return true;
    });
    // First and second were entered when the walk began, so both are called; third was added
    // during it and has to wait.
    m->menu().SetCursorCell({0, 1}, false);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    calls.clear();
    // First's owner is gone and third is now listed, so the calls are second and then third.
    m->menu().SetCursorCell({0, 0}, false);
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "third"}));

    // An entry needs a live owner and a callback.
    auto gone = std::make_shared<int>(0);
    std::weak_ptr<int> expired = gone;
    gone.reset();
    // Neither an expired owner nor an empty callback makes an entry, so the direct call of
    // shown_changed below finds nothing of them to run.
    m->add_show_listener(expired, [&](bool) { calls.push_back("expired"); });
    m->add_show_listener(second, nullptr);
    calls.clear();
    m->menu().callbacks.shown_changed(m->menu(), true);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "expired"), 0) << "never entered";
}

// Input handlers see the raw input first: the first answer other than 0
// is what the menu handles; without a live handler the menu handles it.
TEST_F(BaseMenuTest, InputHandlersAnswerBeforeTheMenu) {
    auto m = make_menu();
    for (int i = 0; i < 5; ++i) m->add(u"row", i + 1);
    // The toolkit menu's hook, called directly here, so the test sees the answer without the menu
    // acting on it.
    auto& filter = m->menu().callbacks.first_filter;
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter(m->menu(), menu2::INPUT_LEFT, false, false, false), menu2::INPUT_NONE);

    auto owner = std::make_shared<int>(0);
    std::vector<menu2::Input_ID> seen;
    // Answers LEFT with -1, which counts as an answer because it is not 0, and passes everything
    // else on.
    m->add_input_handler(owner, [&](menu2::Input_ID id, bool, bool) {
        seen.push_back(id);
        return id == menu2::INPUT_LEFT ? menu2::Input_ID(-1) : menu2::INPUT_NONE;
    });
    // RIGHT arrives here only because the first handler answered INPUT_NONE; it leaves as DOWN.
    m->add_input_handler(owner, [&](menu2::Input_ID id, bool, bool) {
        return id == menu2::INPUT_RIGHT ? menu2::INPUT_DOWN : menu2::INPUT_NONE;
    });
    EXPECT_EQ(filter(m->menu(), menu2::INPUT_LEFT, false, false, false), menu2::Input_ID(-1));
    EXPECT_EQ(filter(m->menu(), menu2::INPUT_RIGHT, false, false, false), menu2::INPUT_DOWN);
    EXPECT_EQ(filter(m->menu(), menu2::INPUT_UP, false, false, false), menu2::INPUT_NONE);
    // The first handler hears the raw ids, including the RIGHT that the second one turned into
    // DOWN.
    EXPECT_EQ(seen, (std::vector<menu2::Input_ID>{menu2::INPUT_LEFT, menu2::INPUT_RIGHT, menu2::INPUT_UP}));

    // Both handlers share this owner, so ending it silences both at once.
    owner.reset();
    EXPECT_EQ(filter(m->menu(), menu2::INPUT_LEFT, false, false, false), menu2::INPUT_NONE) << "owner gone";
}

// A rebuild keeps the view: the remembered entry is found again by its user
// value, or the remembered cell is selected.
TEST_F(BaseMenuTest, RestoringAViewFollowsTheRememberedEntry) {
    auto m = make_menu({0, 0, 200, 96});  // four lines
    for (int i = 0; i < 8; ++i) m->add(u"row", i + 1);
    prepare(*m);
    // Nothing has been scrolled, so the view remembers row 0 and the user value of its item, 1.
    const view_t view = m->save_view();
    EXPECT_EQ(view.first_visible, (cell_t{0, 0}));
    EXPECT_EQ(view.user_value, 1);

    // The entry of value 1 moves two rows down.
    m->clear_rows();
    m->add(u"new", 11);
    m->add(u"new", 12);
    // Two new rows stand before the old ones, so the entry of value 1 is now at row 2.
    for (int i = 0; i < 8; ++i) m->add(u"row", i + 1);
    m->set_pending_view(view);
    EXPECT_EQ(m->save_view().user_value, 1) << "a waiting view is what save_view answers";
    prepare(*m);
    EXPECT_FALSE(m->pending_view());
    EXPECT_EQ(m->menu().GetSelectedCell(), (cell_t{0, 2})) << "the cursor follows the entry";

    // No row has the value any more: the remembered cell is selected.
    m->menu().SetCursorCell({0, 5}, false);
    m->clear_rows();
    for (int i = 0; i < 8; ++i) m->add(u"other", 100 + i);
    m->set_pending_view(view);
    prepare(*m);
    EXPECT_EQ(m->menu().GetSelectedCell(), (cell_t{0, 0}));

    // A pending selection wins over the remembered cell.
    m->set_pending_view(view);
    // The number is a row and not a user value: the rows have the values 100 to 107, yet row 3 is
    // selected.
    m->set_pending_selection(3);
    prepare(*m);
    EXPECT_EQ(m->menu().GetSelectedCell(), (cell_t{0, 3}));
    EXPECT_FALSE(m->pending_selection());
    m->set_pending_selection(4);
    // A negative row withdraws a selection that is still waiting.
    m->set_pending_selection(-1);
    EXPECT_FALSE(m->pending_selection());
}

// Shown: the menu goes to the front of the top-level stack and publishes
// its cell; hidden: it releases the highlight; the show listeners hear both.
TEST_F(BaseMenuTest, ShowingAndHidingTellTheStackTheHolderAndTheListeners) {
    auto m = make_menu();
    auto item = m->add(u"a", 1);
    const auto payload = std::make_shared<int>(7);
    item->select_callback = [&](std::vector<std::shared_ptr<const void>>& out) { out.push_back(payload); };
    const auto holder = std::make_shared<highlight_t>();
    m->set_highlight_holder(holder);
    auto owner = std::make_shared<int>(0);
    std::vector<bool> heard;
    m->add_show_listener(owner, [&](bool shown) { heard.push_back(shown); });

    auto& shown_changed = m->menu().callbacks.shown_changed;
    ASSERT_TRUE(shown_changed);
    // No cursor move came before this, so the payload published is that of the cell the menu
    // already stands on, row 0.
    shown_changed(m->menu(), true);
    EXPECT_EQ(holder->payloads.size(), 1u);
    shown_changed(m->menu(), false);
    EXPECT_TRUE(holder->payloads.empty());
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));

    m->set_enabled(false);
    EXPECT_FALSE(m->is_shown(1.0)) << "a disabled menu is not shown";
    m->set_enabled(true);
    // Being shown takes both an enabled menu and an argument above zero: 0.5 is enough and 0.0 is
    // not.
    EXPECT_TRUE(m->is_shown(0.5));
    EXPECT_FALSE(m->is_shown(0.0));

    // Deactivating releases the highlight too.
    shown_changed(m->menu(), true);
    ASSERT_FALSE(holder->payloads.empty());
    m->menu().SetActive(false);
    EXPECT_TRUE(holder->payloads.empty());
}

// Safe and sound: what the menu's own releases call back during its
// destruction does nothing (here a payload whose end decides on an empty
// place of the still-living toolkit menu).
TEST_F(BaseMenuTest, CallbacksArrivingDuringDestructionDoNothing) {
    // Calls the decide handler from its destructor. It holds the toolkit menu itself, so that menu
    // is still alive when the call comes.
    struct deciding_payload_t {
        std::shared_ptr<menu2::CMenu2> menu;
        menu2::CMenu2::DecideHandler decide;
        ~deciding_payload_t() {
            const menu2::Grid nowhere{0, 9};
            if (decide) decide(*menu, true, &nowhere, false);
        }
    };
    auto m = make_menu();
    // Keeps the toolkit menu beyond the widget, so that its callbacks can be looked at after the
    // destruction.
    const std::shared_ptr<menu2::CMenu2> toolkit_menu = m->menu_pointer();
    auto payload = std::make_shared<deciding_payload_t>();
    payload->menu = toolkit_menu;
    payload->decide = m->grid_decide_handler();
    m->user_data = orvik::Any::any_t(payload);
    // Leaves the menu's user data as the last owner, so the payload ends inside the menu's own
    // destruction.
    payload.reset();

    // The control: the same empty place does sound while the menu lives, so the zero below comes
    // from the destruction and not from the cell.
    m->decide(true, {0, 9}, false);
    ASSERT_EQ(SoundCacheSize(), 1u) << "alive, the empty place sounds";
    ClearSoundCache();
    m.reset();
    EXPECT_EQ(SoundCacheSize(), 0u) << "in destruction, nothing";
    EXPECT_FALSE(toolkit_menu->callbacks.cursor_moved) << "the frame cleared the menu's callbacks";
}

TEST_F(BaseMenuTest, ABuiltMenuIsListedAndOnTopOfTheStack) {
    auto m = make_menu();
    ASSERT_FALSE(widget_menus().empty());
    // The registry lists frames weakly by their common base, so the menu is cast to that base
    // before the addresses are compared.
    EXPECT_EQ(widget_menus().back().lock().get(), static_cast<base_frame_t<void>*>(m.get()));
    // False means that nothing had to move: building the menu already put it in front.
    EXPECT_FALSE(push_top_level(m->menu_pointer(), false)) << "already at the front";
}

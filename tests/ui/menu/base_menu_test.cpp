#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/ds_sound.h"
#include "app/settings.h"
#include "app/sound_front.h"
#include "common/audio_fixtures.h"
#include "files/file_names.h"
#include "olib/pre_shared.h"
#include "olib/shell_services.h"
#include "olib/transform.h"
#include "ui/battle_texts.h"
#include "ui/menu/base_menu.h"
#include "ui/menu/menu_registry.h"
#include "ui/observables.h"
#include "ui/widget/font_text.h"
#include "ui/widget_menu_fixture.h"

namespace {

using namespace orvik::widget::Menu;
using orvik::widget::rect_t;
namespace draw = orvik::draw;
namespace pm = platform::math;

// The row content of the test's items: a text.
struct text_row_t {
    std::u16string text;
};

class test_menu_t;

struct test_item_t final : base_item_t<test_item_t, test_menu_t, text_row_t> {
    explicit test_item_t(std::u16string text) : base_item_t(text_row_t{std::move(text)}) {}
};

// The smallest concrete menu: one column of rows, each row's user data the
// item (none for a separator).
class test_menu_t final : public base_menu_t<test_item_t, test_menu_t>,
                          public orvik::widget::writable_rect_t<test_menu_t>,
                          public orvik::widget::writable_alpha_t<test_menu_t> {
public:
    test_menu_t(const std::shared_ptr<test_menu_t>& self, const rect_t& r, bool header, std::uint32_t size)
        : orvik::UpdateV2::node_t(self), base_menu_t(self, header, size) {
        rect = r;
        menu().callbacks.decide = grid_decide_handler();
    }
    const rect_t& frame_rect() const override { return rect; }
    double frame_opacity() const override { return alpha; }

    std::pair<const base_item_i*, bool> item_at(cell_t cell) const override {
        const menu2::CMenu2Item* row = cell.column == 0 ? menu().GetCell(cell) : nullptr;
        return {row ? item_of(*row) : nullptr, row != nullptr};
    }
    std::pair<base_item_i*, bool> item_at(cell_t cell) override {
        const menu2::CMenu2Item* row = cell.column == 0 ? menu().GetCell(cell) : nullptr;
        return {row ? item_of(*row) : nullptr, row != nullptr};
    }

    std::shared_ptr<test_item_t> add(std::u16string text, std::int32_t user_value = 0) {
        auto item = std::make_shared<test_item_t>(text);
        item->user_value_1 = user_value;
        item->user_value_2 = user_value * 10;
        menu().columns[0].cells.emplace_back(std::move(text), 0u, item->row_color(), orvik::Any::any_t(item));
        menu().MarkDirty(menu2::menu_dirty::cells_changed);
        return item;
    }
    void add_separator() {
        menu().columns[0].cells.emplace_back(u"", separator_flags, 0xFFFFFFFFu);
        menu().MarkDirty(menu2::menu_dirty::cells_changed);
    }
    void clear_rows() {
        menu().columns[0].cells.clear();
        menu().MarkDirty(menu2::menu_dirty::cells_changed);
    }
    using base_menu_t::set_pending_selection;

    static constexpr std::uint32_t separator_flags = 0x110;
};

std::shared_ptr<test_menu_t> make_menu(const rect_t& r = {100, 100, 400, 300}, bool header = false,
                                       std::uint32_t size = 20) {
    return orvik::pre_shared::make_shared<test_menu_t>(r, header, size);
}

// The menu's owner reference as the highlight record keeps it.
const void* menu_address(const test_menu_t& m) { return static_cast<const base_menu_t<void, void>*>(&m); }

std::shared_ptr<const pm::matrix_t> scaled(float s) {
    return std::make_shared<const pm::matrix_t>(pm::scaling(s, s, 1.0f));
}

// One prepare pass under the transform.
void prepare(test_menu_t& menu, std::shared_ptr<const pm::matrix_t> transform = orvik::transform::identity()) {
    draw::state_t state(std::move(transform), 1);
    menu.draw_unsorted(state);
}

class BaseMenuTest : public WidgetMenuTest {
protected:
    void SetUp() override {
        WidgetMenuTest::SetUp();
        ProcessSettings().sound_level = 10000;
        ClearSoundCache();
    }
    void TearDown() override {
        shell::DirectSound::Release();
        SetFileNameRoots(DefaultFileNameRoots());
        ClearSoundCache();
        WidgetMenuTest::TearDown();
    }

    // Sound output (the null driver) and the one sound effect "se003" in a
    // program folder of the test's own.
    void open_sound_with_se003() {
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = home_ / "program";
        SetFileNameRoots(roots);
        std::filesystem::create_directories(roots.program / "sound");
        const auto wav = audio_fixtures::make_wav(1, 8000, 16, std::vector<std::uint8_t>(800, 0x10));
        std::ofstream(roots.program / "sound" / "se003.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
        ASSERT_FALSE(platform::hr::failed(shell::DirectSound::Initialize()));
    }
    static std::vector<std::int32_t> played_volumes() {
        std::vector<std::int32_t> out;
        for (const shell::DSSound* s : shell::GetDirectSound()->sounds) out.push_back(s->volume);
        return out;
    }
};

// A press of the input through the toolkit's own input slot.
void send(menu2::CMenu2& menu, menu2::Input_ID id) {
    (void)menu.OnInput(menu2::InputEvent{id, menu2::event_flag::press, 0, 0}, 0);
}

}  // namespace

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
    EXPECT_EQ(whole_lines_height(10, 24, 2), 48);
    EXPECT_EQ(whole_lines_height(0, 24, 1), 24);
    EXPECT_EQ(whole_lines_height(100, std::nanf(""), 1), 100) << "not laid out: left alone";
}

TEST(BaseMenuRules, RowColoursAndTheNearestCell) {
    EXPECT_EQ(automatic_color(0, true), 0xFFFFFFFFu);
    EXPECT_EQ(automatic_color(0, false), 0xFF7F7F7Fu);
    EXPECT_EQ(automatic_color(0x80123456u, false), 0x80123456u);
    EXPECT_EQ(dimmed_color(0xFFFFFFFFu), 0xFF7F7F7Fu);
    EXPECT_EQ(dimmed_color(0x80FF0281u), 0x807F0140u) << "each channel halved, alpha kept";

    EXPECT_FALSE(nearest_cell({}, {0, 3}));
    // Rows 1 and 5 are both two away from 3: the first found wins.
    EXPECT_EQ(*nearest_cell({{0, 1}, {0, 5}, {0, 9}}, {0, 3}), (cell_t{0, 1}));
    EXPECT_EQ(*nearest_cell({{0, 0}, {0, 4}}, {0, 3}), (cell_t{0, 4}));
    EXPECT_EQ(*nearest_cell({{2, 3}, {0, 5}}, {0, 3}), (cell_t{2, 3})) << "Euclidean: (2, 0) beats (0, 2) by order";
}

// Battle texts by (group, id) with their lists: a key with three texts in
// each of the groups 0 and 11, and one with a single text.
struct listed_texts_t final : orvik::UI::battle_text_service_t {
    const orvik::text_holder_t* find(std::int32_t group, std::int32_t id, std::uint32_t index) override {
        for (const entry_t& e : entries)
            if (e.group == group && e.id == id) return index < e.texts.size() ? &e.texts[index] : nullptr;
        return nullptr;
    }
    struct entry_t {
        std::int32_t group, id;
        std::vector<orvik::text_holder_t> texts;
    };
    static orvik::text_holder_t text(const char* t) { return orvik::text_holder_t(orvik::shared_string_t(t)); }
    std::vector<entry_t> entries{
        {11, 2, {text("Every other cell"), text("Grid"), text("Lines on every other cell.")}},
        {0, 2, {text("Label two"), text("Short"), text("Help of label two.")}},
        {0, 101, {text("Vertical lines")}},
    };
};

// The text lines of a highlighted record from a key's texts: the first
// and the third by the parts, each group read by its key kind, a missing
// text empty; the kind stays.
TEST(BaseMenuRules, FillTextHotInfoTakesTheFirstAndThirdTextsOfItsGroup) {
    orvik::UI::BattleTextService.install(std::make_shared<listed_texts_t>());
    const auto lines = [](const orvik::UI::hot_inf_t& record) {
        std::vector<std::u16string> out;
        const auto* held = record.fields.at(orvik::UI::hot_texts).get_if<orvik::UI::text_lines_t>();
        if (held)
            for (const auto& line : *held) out.emplace_back(line.view());
        return out;
    };
    using v = std::vector<std::u16string>;
    constexpr std::uint32_t both = hot_text_part::first | hot_text_part::third;
    struct case_t {
        bool option;
        std::int32_t key;
        std::uint32_t parts;
        v expected;
    } cases[] = {
        {true, 2, hot_text_part::third, v{u"Lines on every other cell."}},
        {true, 2, both, v{u"Every other cell", u"Lines on every other cell."}},
        {false, 2, hot_text_part::first, v{u"Label two"}},
        {false, 2, hot_text_part::third, v{u"Help of label two."}},
        {false, 101, both, v{u"Vertical lines", u""}},
        {false, 7, both, v{u"", u""}},
        {true, 101, hot_text_part::first, v{u""}},
        {true, 2, 0, v{}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::to_string(c.option) + " " + std::to_string(c.key) + " " + std::to_string(c.parts));
        orvik::UI::hot_inf_t record(orvik::UI::hot_kind_text);
        record.set_texts({orvik::shared_wstring_t(u"old")});
        if (c.option)
            fill_text_hot_info(record, option_text_id{c.key}, c.parts);
        else
            fill_text_hot_info(record, interface_text_id{c.key}, c.parts);
        EXPECT_EQ(lines(record), c.expected);
        EXPECT_EQ(record.kind, orvik::UI::hot_kind_text);
    }
    orvik::UI::BattleTextService.uninstall();
}

// The lines' layout snaps the menu's height to whole lines of the font and
// gives the menu its cells, its font and its text format.
TEST_F(BaseMenuTest, LayoutSnapsToWholeLinesAndGivesTheMenuItsFont) {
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
        EXPECT_EQ(m->line_width(), 200 * c.scale);
        EXPECT_EQ(m->menu().cell_size[1], c.line);
        EXPECT_EQ(m->menu().size[1], c.snapped) << "the menu's item area";
    }

    auto m = make_menu();
    prepare(*m);
    ASSERT_TRUE(m->item_font());
    EXPECT_EQ(m->menu().font, m->item_font());
    EXPECT_EQ(std::abs(m->item_font()->shared->description.font.lfHeight), 20);
    EXPECT_EQ(m->item_font()->draw_flags, 0x2010400u) << "the text format without its low three bits";
    EXPECT_EQ(m->item_font()->icons, orvik::widget::user_icons());
}

TEST_F(BaseMenuTest, ChangingTheFontSizeLaysOutAgainWithANewFont) {
    auto m = make_menu();
    prepare(*m);
    ASSERT_TRUE(m->item_font());
    const graphics::D3DFont* at20 = m->item_font().get();
    prepare(*m);
    EXPECT_EQ(m->item_font().get(), at20) << "nothing changed: the same font";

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

    m->decide(true, {0, 0}, false);
    m->decide(true, {0, 0}, true);
    EXPECT_EQ(decided, (std::vector<std::int32_t>{-1, 0}));

    m->decide(true, {0, 1}, false);
    EXPECT_EQ(SoundCacheSize(), 0u) << "a separator plays nothing";
    EXPECT_TRUE(cancelled.empty()) << "and calls nothing";

    m->decide(true, {0, 7}, false);
    EXPECT_EQ(SoundCacheSize(), 1u) << "a sound asked of the sound front";
    EXPECT_TRUE(cancelled.empty());

    m->menu().decide_without_position = true;
    m->decide(true, {0, 7}, false);
    m->decide(false, {0, -1}, true);
    EXPECT_EQ(cancelled, (std::vector<std::int32_t>{-1, 0}));
    EXPECT_EQ(SoundCacheSize(), 1u);

    // The toolkit's own decide reaches the same path with (0, row).
    decided.clear();
    const menu2::Grid row0{0, 0};
    m->menu().Decide(true, &row0, false);
    EXPECT_EQ(decided, (std::vector<std::int32_t>{-1}));
}

// The empty place's sound is "se003" at full volume: the only sound there
// is, played once at the channel's volume (a factor other than 1 would
// scale it or play it twice).
TEST_F(BaseMenuTest, AnEmptyPlaceSoundsSe003AtVolumeOne) {
    open_sound_with_se003();
    auto m = make_menu();
    m->add(u"one", 1);
    m->decide(true, {0, 5}, false);
    EXPECT_EQ(played_volumes(), (std::vector<std::int32_t>{0}));
    const auto se003 = LoadSoundBuffer(orvik::sound::kind_sound_effect, u"se003", 0);
    ASSERT_TRUE(se003);
    EXPECT_EQ(se003->gain_factor, 1.0f) << "played at factor 1.0";
    EXPECT_EQ(se003->gain, 1.0f);
}

TEST_F(BaseMenuTest, CancelButtonFollowsTheCancelCallback) {
    auto m = make_menu();
    int cancels = 0;
    m->set_cancel_with_button([&](std::int32_t) { ++cancels; });
    ASSERT_TRUE(m->button());
    m->button()->clicked();
    EXPECT_EQ(cancels, 1);
    m->set_cancel_with_button(nullptr);
    EXPECT_FALSE(m->button()) << "an empty callback: no button";
    EXPECT_FALSE(m->cancel_callback());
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
    b->select_callback = [&](std::vector<std::shared_ptr<const void>>& out) { out.push_back(payload); };
    const auto holder = std::make_shared<highlight_t>();
    m->set_highlight_holder(holder);

    const auto owner = std::make_shared<int>(0);
    std::vector<std::pair<std::int32_t, std::int32_t>> heard;
    bool answer = true;
    m->add_cursor_listener(owner, [&](const base_menu_t<void, void>&, std::int32_t v1, std::int32_t v2) {
        heard.emplace_back(v1, v2);
        return answer;
    });

    EXPECT_TRUE(m->menu().SetCursorCell({0, 1}, false));
    EXPECT_EQ(heard, (std::vector<std::pair<std::int32_t, std::int32_t>>{{2, 20}}));
    EXPECT_EQ(holder->owner.lock().get(), menu_address(*m));
    EXPECT_TRUE(holder->owned_by(m->highlight_owner()));
    ASSERT_EQ(holder->payloads.size(), 1u);
    EXPECT_EQ(holder->payloads[0], payload);

    m->menu().SetCursorCell({0, 0}, false);
    EXPECT_TRUE(holder->owner.expired()) << "no payloads clear the record";
    EXPECT_TRUE(holder->payloads.empty());

    m->menu().SetCursorCell({0, 1}, false);
    answer = false;
    m->menu().SetCursorCell({0, 0}, false);
    EXPECT_TRUE(holder->owner.expired()) << "a stopped walk releases what this menu owned";
    EXPECT_TRUE(holder->payloads.empty());

    answer = true;
    m->highlight({0, 9});
    EXPECT_EQ(heard.size(), 4u) << "a cell beyond the rows tells nobody";
}

// A stopped highlight clears a record another menu wrote only when this
// menu is the front widget.
TEST_F(BaseMenuTest, AStoppedHighlightClearsAnotherMenusRecordOnlyFromTheFront) {
    const auto holder = std::make_shared<highlight_t>();
    const auto payload = std::make_shared<int>(5);
    auto writer = make_menu(), other = make_menu();
    for (test_menu_t* m : {writer.get(), other.get()}) {
        auto item = m->add(u"a", 1);
        item->select_callback = [&](std::vector<std::shared_ptr<const void>>& out) { out.push_back(payload); };
        m->set_highlight_holder(holder);
    }
    const auto front = [](test_menu_t& m) {
        menu2::CWidgets::GetTopLevel()->RaiseGroup(&m.menu());
        ASSERT_TRUE(m.menu().IsTop());
    };

    front(*writer);
    writer->highlight({0, 0});
    ASSERT_TRUE(holder->owned_by(writer->highlight_owner()));
    other->highlight({0, 9});
    EXPECT_TRUE(holder->owned_by(writer->highlight_owner())) << "neither owner nor front: kept";
    EXPECT_EQ(holder->payloads.size(), 1u);

    front(*other);
    other->highlight({0, 9});
    EXPECT_TRUE(holder->owner.expired()) << "the front menu clears it";
    EXPECT_TRUE(holder->payloads.empty());
}

// The record holds its writer weakly: once the writer has gone, no menu
// counts as its owner, not even one built later in the same place.
TEST_F(BaseMenuTest, TheHighlightOwnerDoesNotOutliveItsMenu) {
    const auto holder = std::make_shared<highlight_t>();
    const auto payload = std::make_shared<int>(5);
    auto front_menu = make_menu();
    const auto build = [&] {
        auto m = make_menu();
        auto item = m->add(u"a", 1);
        item->select_callback = [&](std::vector<std::shared_ptr<const void>>& out) { out.push_back(payload); };
        m->set_highlight_holder(holder);
        return m;
    };
    auto writer = build();
    writer->highlight({0, 0});
    ASSERT_FALSE(holder->owner.expired());
    const void* writer_address = menu_address(*writer);
    writer.reset();
    EXPECT_TRUE(holder->owner.expired());

    auto later = build();
    menu2::CWidgets::GetTopLevel()->RaiseGroup(&front_menu->menu());
    ASSERT_FALSE(later->menu().IsTop());
    EXPECT_FALSE(holder->owned_by(later->highlight_owner()))
        << (menu_address(*later) == writer_address ? "built where the writer was" : "built elsewhere");
    later->highlight({0, 9});
    EXPECT_EQ(holder->payloads.size(), 1u) << "not the owner and not in front: the record stays";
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
    m->menu().SetCursorCell({0, 1}, false);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
    calls.clear();
    m->menu().SetCursorCell({0, 0}, false);
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "third"}));

    // An entry needs a live owner and a callback.
    auto gone = std::make_shared<int>(0);
    std::weak_ptr<int> expired = gone;
    gone.reset();
    m->add_show_listener(expired, [&](bool) { calls.push_back("expired"); });
    m->add_show_listener(second, nullptr);
    calls.clear();
    m->menu().callbacks.shown_changed(m->menu(), true);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "expired"), 0) << "never entered";
}

// Input through the toolkit: live handlers are offered each input in order
// (a wheel step as up or down, left and right as they came) and the first
// answer other than 0 is the menu's: -1 swallows the input, another input
// runs instead. Without a live handler the menu behaves as without any.
TEST_F(BaseMenuTest, InputHandlersAnswerForTheMenuInOrder) {
    using menu2::Input_ID;
    auto m = make_menu(), plain = make_menu();
    for (int i = 0; i < 5; ++i) m->add(u"row", i + 1), plain->add(u"row", i + 1);
    prepare(*m);
    prepare(*plain);
    auto owner = std::make_shared<int>(0);
    std::vector<Input_ID> seen;
    Input_ID first_answer = menu2::INPUT_NONE;
    m->add_input_handler(owner, [&](Input_ID id, bool, bool) {
        seen.push_back(id);
        return id == menu2::INPUT_DOWN ? first_answer : menu2::INPUT_NONE;
    });
    m->add_input_handler(owner, [&](Input_ID id, bool, bool) {
        seen.push_back(Input_ID(100 + id));
        return id == menu2::INPUT_LEFT ? menu2::INPUT_END : menu2::INPUT_NONE;
    });

    struct step_t {
        const char* what;
        Input_ID sent;
        Input_ID first_answer;
        std::int32_t row;            // the cursor's row afterwards
        std::vector<Input_ID> seen;  // the first handler's; the second's + 100
    };
    const step_t steps[] = {
        {"a wheel step arrives as down", menu2::INPUT_WHEEL_BACK, menu2::INPUT_NONE, 1,
         {menu2::INPUT_DOWN, Input_ID(100 + menu2::INPUT_DOWN)}},
        {"-1 swallows down", menu2::INPUT_DOWN, Input_ID(-1), 1, {menu2::INPUT_DOWN}},
        {"another input runs instead", menu2::INPUT_DOWN, menu2::INPUT_UP, 0, {menu2::INPUT_DOWN}},
        {"0 passes to the next handler", menu2::INPUT_LEFT, menu2::INPUT_NONE, 4,
         {menu2::INPUT_LEFT, Input_ID(100 + menu2::INPUT_LEFT)}},
    };
    for (const step_t& s : steps) {
        seen.clear();
        first_answer = s.first_answer;
        send(m->menu(), s.sent);
        EXPECT_EQ(m->menu().GetSelectedCell(), (cell_t{0, s.row})) << s.what;
        EXPECT_EQ(seen, s.seen) << s.what;
    }

    // The owner gone: the same inputs as on a menu without handlers (left a
    // page up in one column), and nobody asked.
    owner.reset();
    seen.clear();
    for (menu2::CMenu2* menu : {&m->menu(), &plain->menu()}) {
        (void)menu->SetCursorCell({0, 4}, false);
        send(*menu, menu2::INPUT_LEFT);
        send(*menu, menu2::INPUT_DOWN);
    }
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(m->menu().GetSelectedCell(), plain->menu().GetSelectedCell());
    EXPECT_NE(m->menu().GetSelectedCell(), (cell_t{0, 4}));
}

// The fonts are shared by every user of their size: whatever another user
// left in their flags, the menu draws with its own text format and icons.
TEST_F(BaseMenuTest, EachDrawGivesTheFontsTheMenusSettingsBack) {
    auto m = make_menu();
    m->add(u"row", 1);
    prepare(*m);
    ASSERT_TRUE(m->item_font());
    std::vector<std::uint32_t> flags_at_draw;
    std::vector<std::shared_ptr<graphics::D3DFont_UserIcon>> icons_at_draw;
    m->menu().callbacks.draw_cell = [&](const menu2::CMenu2&, const menu2::CMenu2Item::SDrawParam& param) {
        flags_at_draw.push_back(param.font->draw_flags);
        icons_at_draw.push_back(param.font->icons);
    };
    m->item_font()->draw_flags = 0x7u;
    m->item_font()->icons = std::make_shared<graphics::D3DFont_UserIcon>();
    begin_text_scene();
    m->menu().Draw(false);
    ASSERT_FALSE(flags_at_draw.empty()) << "the row was drawn";
    EXPECT_EQ(flags_at_draw[0], 0x2010400u);
    EXPECT_EQ(icons_at_draw[0], orvik::widget::user_icons());
}

// A rebuild keeps the view: the remembered entry is found again by its user
// value, or the remembered cell is selected.
TEST_F(BaseMenuTest, RestoringAViewFollowsTheRememberedEntry) {
    auto m = make_menu({0, 0, 200, 96});  // four lines
    for (int i = 0; i < 8; ++i) m->add(u"row", i + 1);
    prepare(*m);
    const view_t view = m->save_view();
    EXPECT_EQ(view.first_visible, (cell_t{0, 0}));
    EXPECT_EQ(view.user_value, 1);

    // The entry of value 1 moves two rows down.
    m->clear_rows();
    m->add(u"new", 11);
    m->add(u"new", 12);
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
    m->set_pending_selection(3);
    prepare(*m);
    EXPECT_EQ(m->menu().GetSelectedCell(), (cell_t{0, 3}));
    EXPECT_FALSE(m->pending_selection());
    m->set_pending_selection(4);
    m->set_pending_selection(-1);
    EXPECT_FALSE(m->pending_selection());
}

// A pending selection the menu refuses (a row the cursor cannot take) publishes
// the current cell again, unless it was made quiet.
TEST_F(BaseMenuTest, ARefusedPendingSelectionRepublishesUnlessQuiet) {
    auto m = make_menu();
    m->add(u"row", 1);
    m->add(u"row", 2);
    // A row the cursor cannot take.
    m->menu().columns[0].cells.emplace_back(u"", menu2::item_flag::unselectable, 0xFFFFFFFFu);
    m->menu().MarkDirty(menu2::menu_dirty::cells_changed);
    prepare(*m);
    (void)m->menu().SetCursorCell({0, 1}, false);
    auto owner = std::make_shared<int>(0);
    std::vector<std::int32_t> heard;
    m->add_cursor_listener(owner, [&](const base_menu_t<void, void>&, std::int32_t v1, std::int32_t) {
        heard.push_back(v1);
        return true;
    });
    struct case_t {
        const char* what;
        bool quiet;
        std::vector<std::int32_t> heard;
    } cases[] = {{"loud", false, {2}}, {"quiet", true, {}}};
    for (const case_t& c : cases) {
        heard.clear();
        m->set_pending_selection(cell_t{0, 2}, c.quiet);
        prepare(*m);
        EXPECT_EQ(m->menu().GetSelectedCell(), (cell_t{0, 1})) << c.what;
        EXPECT_EQ(heard, c.heard) << c.what;
        EXPECT_FALSE(m->pending_selection()) << c.what;
    }
}

// A scrolled menu's view: the offset in pixels and in design pixels (over
// the display scale), the first visible cell and its user value; a rebuild
// finds that value again below the rows it shows.
TEST_F(BaseMenuTest, AScrolledViewIsSavedAndItsEntryFoundBeyondTheVisibleRows) {
    const double saved_scale = DisplayScale;
    DisplayScale = 1.5;
    auto m = make_menu({0, 0, 200, 96});  // four lines
    for (int i = 0; i < 8; ++i) m->add(u"row", i + 1);
    prepare(*m);
    ASSERT_TRUE(m->menu().SetCursorCell({0, 6}, true));
    const view_t view = m->save_view();
    DisplayScale = saved_scale;
    EXPECT_EQ(view.first_visible, (cell_t{0, 3}));
    EXPECT_EQ(view.user_value, 4);
    EXPECT_EQ(view.scroll[1], 72.0f) << "three rows of 24";
    EXPECT_EQ(view.design_scroll[1], 48.0f) << "72 over the display scale 1.5";
    EXPECT_EQ(view.scroll[0], 0.0f);

    // Rebuilt with value 4 at row 10: the offset shows rows 3 to 6, and the
    // entry is found below them.
    m->clear_rows();
    for (int i = 0; i < 12; ++i) m->add(u"new", i == 10 ? 4 : 100 + i);
    m->set_pending_view(view);
    m->set_pending_selection(2);
    prepare(*m);
    EXPECT_EQ(m->menu().GetSelectedCell(), (cell_t{0, 10}));
    EXPECT_FALSE(m->pending_view());
    EXPECT_FALSE(m->pending_selection()) << "found: the pending selection is dropped too";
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
    shown_changed(m->menu(), true);
    EXPECT_EQ(holder->payloads.size(), 1u);
    shown_changed(m->menu(), false);
    EXPECT_TRUE(holder->payloads.empty());
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));

    m->set_enabled(false);
    EXPECT_FALSE(m->is_shown(1.0)) << "a disabled menu is not shown";
    m->set_enabled(true);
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
    struct deciding_payload_t {
        std::shared_ptr<menu2::CMenu2> menu;
        menu2::CMenu2::DecideHandler decide;
        ~deciding_payload_t() {
            const menu2::Grid nowhere{0, 9};
            if (decide) decide(*menu, true, &nowhere, false);
        }
    };
    auto m = make_menu();
    const std::shared_ptr<menu2::CMenu2> toolkit_menu = m->menu_pointer();
    auto payload = std::make_shared<deciding_payload_t>();
    payload->menu = toolkit_menu;
    payload->decide = m->grid_decide_handler();
    m->user_data = orvik::Any::any_t(payload);
    payload.reset();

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
    EXPECT_EQ(widget_menus().back().lock().get(), static_cast<base_frame_t<void>*>(m.get()));
    EXPECT_FALSE(push_top_level(m->menu_pointer(), false)) << "already at the front";
}

/*
 * Follows the debug overlay from typed words to drawn lines, with the typed buffer, the sounds and
 * the font supplied by the fixture so that each effect can be read back. Typed text is appended to
 * a shared buffer, and one input step of the overlay looks for a known word at its end. The access
 * word shows or hides the whole overlay, and the display word switches its text, which sits in the
 * draw container only while shown. Drawing asks the registered suppliers for their lines and hands
 * them to a font that records position and text.
 */
#include "olib/debug_overlay.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/service_fakes.h"
#include "olib/shell_services.h"

using namespace orvik;
using namespace orvik::debug_overlay;

namespace {

struct drawn_line_t {
    std::int32_t x, y;
    std::u16string text;
    friend bool operator==(const drawn_line_t&, const drawn_line_t&) = default;
};

class recording_font_t : public font_t {
public:
    // The list is borrowed and must outlive the font; the overlay may drop its font and ask for
    // another while the recorded lines stay with the fixture.
    explicit recording_font_t(std::vector<drawn_line_t>* out) : out_(out) {}
    void draw(std::int32_t x, std::int32_t y, std::u16string_view text) override {
        out_->push_back({x, y, std::u16string(text)});
    }

private:
    std::vector<drawn_line_t>* out_;
};

class lines_supplier_t : public supplier_t {
public:
    explicit lines_supplier_t(std::vector<std::u16string> lines) : lines_(std::move(lines)) {}
    // Null ends a supplier's lines, while an empty string is still a line, though one that takes
    // no row. The pointer leads into the supplier's own strings and is good only while the
    // supplier lives.
    const char16_t* line(std::int32_t index) override {
        return index < static_cast<std::int32_t>(lines_.size()) ? lines_[static_cast<std::size_t>(index)].c_str()
                                                                 : nullptr;
    }

private:
    std::vector<std::u16string> lines_;
};

class DebugOverlay : public ::testing::Test {
protected:
    void SetUp() override {
        GameViewportRect = game_viewport_t{};
        // The key starts held down because the access word is ignored without it; a test that
        // needs it released clears the byte.
        DIApplication.keys[applications_key] = 0x80;
        // Hands out the fixture's own string, so the overlay can empty it and a test can see
        // whether a word was consumed.
        test_services::shell().typed = [this] { return &typed; };
        test_services::sound().play = [this](std::u16string_view name) { sounds.emplace_back(name); };
        test_services::fonts().overlay = [this]() -> std::shared_ptr<font_t> {
            // Counted before the refusal below, so repeated attempts without a font show up too.
            ++font_requests;
            if (!font_available) return nullptr;
            return std::make_shared<recording_font_t>(&drawn);
        };
        container = std::make_shared<draw::container_t>();
        make_implement(handle, container.get());
        step.foreground = true;
    }
    void TearDown() override {
        DIApplication.keys[applications_key] = 0;
        // The hooks capture the fixture, so they must be gone before it is destroyed.
        test_services::uninstall_all_services();
    }
    void type(const std::string& text) {
        // Appends, so text that matched nothing stays in front of what is typed next.
        typed += text;
        handle.plain->input(step);
    }
    text_draw_t& text() { return *handle.plain->text_display_plain; }

    std::string typed;
    std::vector<std::u16string> sounds;
    std::vector<drawn_line_t> drawn;
    int font_requests = 0;
    bool font_available = true;
    std::shared_ptr<draw::container_t> container;
    debug_t handle;
    inputter::state_t step;
};

}  // namespace

TEST(DebugOverlayWords, MatchesTheEndOfTheBufferInAnyCase) {
    struct case_t {
        std::string buffer;
        std::string_view word;
        bool match;
    } cases[] = {
        {"xxQuillMoss", "quillmoss", true}, {"quillmoss", "quillmoss", true},  {"uillmoss", "quillmoss", false},
        {"quillmossx", "quillmoss", false}, {"TVISIBLE", "tvisible", true},    {"", "tvisible", false},
    };
    for (auto& c : cases) {
        // The match works on a copy because it empties the buffer when the word is found; a miss
        // such as "quillmossx" leaves it as it was.
        std::string buffer = c.buffer;
        EXPECT_EQ(match_typed(buffer, c.word), c.match) << c.buffer;
        EXPECT_EQ(buffer.empty(), c.match || c.buffer.empty()) << c.buffer;
    }
}

TEST_F(DebugOverlay, AccessWordNeedsTheApplicationsKeyAndTheForeground) {
    DIApplication.keys[applications_key] = 0;
    type("quillmoss");
    EXPECT_EQ(typed, "quillmoss");
    DIApplication.keys[applications_key] = 0x80;
    // The word is still in the buffer and the key is down again, so the missing foreground alone
    // must hold the overlay back.
    step.foreground = false;
    handle.plain->input(step);
    EXPECT_EQ(typed, "quillmoss");
    EXPECT_FALSE(handle.plain->visible);
    EXPECT_TRUE(sounds.empty());
}

TEST_F(DebugOverlay, AccessWordSwitchesTheOverlayAndTheDisplayWordItsText) {
    type("QUILLMOSS");
    EXPECT_TRUE(handle.plain->visible);
    EXPECT_TRUE(text().shown);
    EXPECT_EQ(container->size(), 1u);
    EXPECT_EQ(text().priority(), shown_draw_priority);
    EXPECT_TRUE(typed.empty());

    // Only the text goes: the overlay stays visible while the text leaves the container.
    type("tVisible");
    EXPECT_TRUE(handle.plain->visible);
    EXPECT_FALSE(text().enabled);
    EXPECT_FALSE(text().shown);
    EXPECT_EQ(container->size(), 0u);
    type("tvisible");
    EXPECT_TRUE(text().enabled);
    EXPECT_TRUE(text().shown);

    type("quillmoss");
    EXPECT_FALSE(handle.plain->visible);
    EXPECT_FALSE(text().shown);
    // Four switches in order: overlay on, text off, text on, overlay off. Switching on plays se001
    // and switching off plays se002, for either word.
    EXPECT_EQ(sounds, (std::vector<std::u16string>{u"se001", u"se002", u"se001", u"se002"}));

    // Hidden: the display word does nothing.
    type("tvisible");
    EXPECT_TRUE(text().enabled);
    EXPECT_EQ(typed, "tvisible");
}

TEST_F(DebugOverlay, UnknownDisplayKeyEmptiesTheBufferOnly) {
    type("quillmoss");
    sounds.clear();
    // The ending is that of a display word but the letter before it names no display, so the text
    // is consumed without a switch or a sound.
    type("xvisible");
    EXPECT_TRUE(typed.empty());
    EXPECT_TRUE(text().enabled);
    EXPECT_TRUE(text().shown);
    EXPECT_TRUE(sounds.empty());
}

TEST_F(DebugOverlay, LinesStackUpwardsFromTheBottomAndSkipEmptyOnes) {
    GameViewportRect = {10, 0, 1290, 720, 1300, 720};
    auto a = std::make_shared<lines_supplier_t>(std::vector<std::u16string>{u"a0", u"a1"});
    auto b = std::make_shared<lines_supplier_t>(std::vector<std::u16string>{u"", u""});
    auto c = std::make_shared<single_supplier_t>(shared_wstring_t(u"c0"));
    handle.plain->add_supplier(a);
    handle.plain->add_supplier(b);
    handle.plain->add_supplier(c);
    type("quillmoss");
    text().draw();
    EXPECT_EQ(drawn, (std::vector<drawn_line_t>{{11, 706, u"a0"}, {11, 692, u"a1"}, {11, 678, u"c0"}}));
    EXPECT_EQ(text().height, 42);
    EXPECT_FLOAT_EQ(text().background[0].y, 720 - 42 - 1.5f);

    // Hiding and showing again keeps the suppliers; the font is made anew.
    type("tvisible");
    EXPECT_EQ(text().height, 0);
    EXPECT_EQ(text().font, nullptr);
    type("tvisible");
    drawn.clear();
    text().draw();
    EXPECT_EQ(drawn.size(), 3u);
    EXPECT_EQ(font_requests, 2);
}

TEST_F(DebugOverlay, BandGeometryForLineCounts) {
    struct case_t {
        int lines;
        // With lines the top is 720 - 14 * lines - 1.5, so one line gives 704.5. Sixty lines run
        // past the upper edge to -121.5 without being clamped, and no lines give -0.5 instead of
        // following the formula.
        float top;
        std::int32_t height;
    } cases[] = {{0, -0.5f, 0}, {1, 704.5f, 14}, {3, 676.5f, 42}, {60, -121.5f, 840}};
    for (auto& c : cases) {
        std::vector<std::u16string> lines(static_cast<std::size_t>(c.lines), u"x");
        auto supplier = std::make_shared<lines_supplier_t>(lines);
        // Each case gets its own overlay, so suppliers of earlier cases add no lines.
        debug_t h;
        make_implement(h, container.get());
        h.plain->add_supplier(supplier);
        h.plain->text_display->draw();
        EXPECT_FLOAT_EQ(h.plain->text_display->background[0].y, c.top) << c.lines;
        EXPECT_FLOAT_EQ(h.plain->text_display->background[1].y, c.top) << c.lines;
        EXPECT_FLOAT_EQ(h.plain->text_display->background[2].y, 719.5f) << c.lines;
        EXPECT_EQ(h.plain->text_display->height, c.height) << c.lines;
    }
}

TEST_F(DebugOverlay, WithoutAFontTheHeightKeepsItsValueAndTheFontIsTriedAgain) {
    auto s = std::make_shared<single_supplier_t>(shared_wstring_t(u"line"));
    handle.plain->add_supplier(s);
    font_available = false;
    text().draw();
    text().draw();
    EXPECT_EQ(font_requests, 2);
    EXPECT_EQ(text().height, 0);
    EXPECT_TRUE(drawn.empty());
    font_available = true;
    text().draw();
    EXPECT_EQ(drawn.size(), 1u);
}

TEST_F(DebugOverlay, DeadSuppliersAreSkippedAndDroppedAtTheNextRegistration) {
    auto live = std::make_shared<single_supplier_t>(shared_wstring_t(u"live"));
    auto dead = std::make_shared<single_supplier_t>(shared_wstring_t(u"dead"));
    handle.plain->add_supplier(dead);
    handle.plain->add_supplier(std::weak_ptr<supplier_t>{});
    EXPECT_EQ(text().suppliers.size(), 1u);
    // Suppliers are held weakly: the expired entry is passed over while drawing and removed by the
    // next registration, which is why the list then holds one entry and not two.
    dead.reset();
    text().draw();
    EXPECT_EQ(text().height, 0);
    handle.plain->add_supplier(live);
    EXPECT_EQ(text().suppliers.size(), 1u);
    text().draw();
    EXPECT_EQ(drawn, (std::vector<drawn_line_t>{{1, 706, u"live"}}));
    EXPECT_EQ(single_supplier_t().line(0), nullptr);
    EXPECT_EQ(live->line(1), nullptr);
}

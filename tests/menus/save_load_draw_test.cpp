/*
 * Checks the save and load menus against fixed numbers: where their parts lie, what a slot item
 * holds, how dates are written, and which pixels and drawing order result. The fixture writes
 * small plain-coloured pictures and points the saved-games folder at an empty directory, so the
 * outcome hangs on what a test sets up. Most tests fill catalogue entries in memory first, then
 * open a menu, then read its public fields or the back buffer. The slot catalogue, the save slots
 * and the stack of top-level menus are shared by the whole process, so they are reset around each
 * test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "graphics/d3d_font.h"
#include "graphics/program_folder_fixture.h"
#include "menus/save_load_menu.h"
#include "menus/toplevel.h"
#include "platform/date_text.h"
#include "platform/image.h"
#include "platform/text.h"
#include "script/save_slots.h"
#include "script/slot_catalogue.h"
#include "ui/menu/menu2.h"

using menus::load_menu_t;
using menus::save_load_menu_t;
using menus::save_menu_t;
using slot_item_t = save_load_menu_t::slot_item_t;

namespace {

constexpr std::uint32_t empty_thumbnail_colour = 0xFF00C000u;
// 86,400 seconds times 10,000,000 units a second. Added to some_day it puts slots in a known order
// of age.
constexpr std::uint64_t one_day = 864000000000ull;  // in file-time units
constexpr std::uint64_t some_day = 132541000000000000ull;  // a day in 2021

class SaveLoadDraw : public ProgramFolderTest {
protected:
    // The base class comes first because home_ and program_ are used right after it. The file
    // roots must be set before LoadSlotCatalogue, so that it looks in the empty saves folder. The
    // pictures are written here so that they are on disk before a test opens its menu.
    void SetUp() override {
        ProgramFolderTest::SetUp();
        graphics::GDIPLUS::Initialize();
        std::filesystem::create_directories(home_ / "saves");
        file_roots_t roots = DefaultFileNameRoots();
        roots.program = program_;
        roots.saved_games = home_ / "saves";
        roots.documents = home_ / "saves";
        SetFileNameRoots(roots);
        // Clears what an earlier test in the same process may have left in the shared catalogue
        // and slots.
        ResetSlotCatalogue();
        ResetSaveSlots();
        LoadSlotCatalogue();  // no slot files: every slot empty
        picture("new", 24, 12, 0xFFFFD000u);
        picture("quick", 36, 12, 0xFF30B0B0u);
        picture("save", 52, 18, 0xFFC0D8F0u);
        picture("load", 52, 18, 0xFFF0C8C8u);
        picture("bin", 32, 32, 0xFF8090A0u);
        picture("thumbnail_empty", 8, 8, empty_thumbnail_colour);
    }
    // Runs in the reverse order of SetUp: the menus hold fonts and pictures, so they are closed
    // before the fonts are released and GDI+ is finalized. The base class goes last.
    void TearDown() override {
        menus::CloseAllToplevelMenus();
        ResetSlotCatalogue();
        ResetSaveSlots();
        graphics::D3DFont::ReleaseAll();
        graphics::GDIPLUS::Finalize();
        ProgramFolderTest::TearDown();
    }

    // Writes a picture of one colour to the program's bmp folder as a PNG. That folder must
    // already exist, since an output stream does not create directories.
    void picture(const std::string& name, std::uint32_t w, std::uint32_t h, std::uint32_t colour) {
        auto p = platform::image::picture_t::make(w, h, platform::gpu::fmt::a8r8g8b8);
        // Rows are stepped by the pitch, which may be larger than w * 4: pixel (3, 2) starts at
        // byte 2 * pitch + 12.
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) std::memcpy(p.pixels.data() + y * p.pitch + x * 4, &colour, 4);
        std::vector<std::uint8_t> bytes;
        // A failed assertion leaves only this helper. The test is marked as failed, but the
        // calling SetUp goes on.
        ASSERT_TRUE(platform::image::encode_png(p, bytes));
        std::ofstream(program_ / "bmp" / (name + ".png"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Fills a catalogue entry in memory without writing a slot file. The slot counts from 0 and
    // must lie within the catalogue. Tests call this before they open the menu that should show
    // the entry.
    static void use(std::int32_t slot, std::u16string_view title, std::uint64_t file_time) {
        SlotCatalogueEntry& e = SlotCatalogue()[static_cast<std::size_t>(slot)];
        e.used = true;
        e.header.set_title(title);
        e.file_time = file_time;
    }
    // Returns the menu under its own type, so that a test can read its fields while it is on the
    // top-level stack.
    template <typename M, typename... A>
    std::shared_ptr<M> open(A... a) {
        auto menu = std::make_shared<M>(a...);
        menus::PushToplevelMenu(menu);
        return menu;
    }
    // Takes the slot number over all pages; at() throws when there is no such item, rather than
    // reading out of bounds.
    static const slot_item_t& item(const save_load_menu_t& menu, std::int32_t slot) {
        return menu.slot_items.at(slot);
    }
    // The grid cell of a slot on the shown page.
    static const menu2::CMenu2Item* cell(const save_load_menu_t& menu, std::int32_t slot) {
        // The cells run down a column before they move to the next one. With five rows, slot 7
        // becomes {7 / 5, 7 % 5} = column 1, row 2. A slot of another page would give the cell at
        // the same place on the shown page, so the caller must have the right page open.
        const std::int32_t on_page = slot % menus::save_load::slots_per_page;
        return menu.ShownGrid()->GetCell({on_page / menus::save_load::rows, on_page % menus::save_load::rows});
    }
};

TEST_F(SaveLoadDraw, AtTheDesignSizeThePartsSitWhereTheDesignPutsThem) {
    struct row_t {
        bool save;
        float tab_width;
    };
    // Both menus share the whole layout except the tab width.
    for (const row_t& row : {row_t{true, 82}, row_t{false, 75}}) {
        SCOPED_TRACE(row.save ? "save" : "load");
        std::shared_ptr<save_load_menu_t> menu;
        if (row.save)
            menu = open<save_menu_t>(true, false);
        else
            menu = open<load_menu_t>(true);
        const save_load_menu_t& m = *menu;
        EXPECT_EQ(m.x0, 255);
        EXPECT_EQ(m.y0, 85);
        EXPECT_EQ(m.grid_position[0], 255);
        EXPECT_EQ(m.grid_position[1], 115);
        // The grid is 1155 - 255 = 900 wide and 665 - 115 = 550 high: two columns of 450 by five
        // rows of 110.
        EXPECT_EQ(m.grid_position[0] + m.grid_width, 1155);
        EXPECT_EQ(m.grid_position[1] + m.grid_height, 665);
        EXPECT_EQ(m.strip_position[0], 330);
        EXPECT_EQ(m.strip_position[1], 80);
        EXPECT_EQ(m.strip_position[0] + m.strip_width, 1155);
        EXPECT_EQ(m.strip_position[1] + m.strip_height, 110);
        EXPECT_EQ(m.cell_width, 450);
        EXPECT_EQ(m.cell_height, 110);
        EXPECT_EQ(m.thumbnail_size[0], 166);
        EXPECT_EQ(m.thumbnail_size[1], 94);
        // The thumbnail keeps a margin of 8 inside its cell: 450 - 166 - 8 = 276 from the left,
        // and 8 + 94 + 8 fills the height of 110.
        EXPECT_EQ(m.thumbnail_position[0], 276);
        EXPECT_EQ(m.thumbnail_position[1], 8);
        EXPECT_EQ(m.label_point[0], 8);
        EXPECT_EQ(m.label_point[1], 102);
        EXPECT_EQ(m.tab_width, row.tab_width);
        EXPECT_EQ(m.bin_anchor[0], 1171);
        EXPECT_EQ(m.bin_anchor[1], 657);
        EXPECT_EQ(m.mode_menu_position[1], 582);
        EXPECT_FLOAT_EQ(m.caption_point[0], 704);
        EXPECT_FLOAT_EQ(m.caption_point[1], 16.5f);
        // The 32-pixel bin is placed off its anchor by half its size.
        EXPECT_EQ(m.bin_rect[0], 1187);
        // The shift goes right and up: 1171 + 16 = 1187 and 657 - 16 = 641. Adding the size of 32
        // gives 1219 and 673.
        EXPECT_EQ(m.bin_rect[1], 641);
        EXPECT_EQ(m.bin_rect[2], 1219);
        EXPECT_EQ(m.bin_rect[3], 673);
        // The widgets take those places.
        EXPECT_EQ(m.ShownGrid()->construction_value.x, 255);
        EXPECT_EQ(m.ShownGrid()->construction_value.y, 115);
        EXPECT_EQ(m.widget()->construction_value.x, 330);
        EXPECT_EQ(m.widget()->construction_value.y, 80);
        // The page strip has one column for each page.
        EXPECT_EQ(m.widget()->columns.size(), std::size_t(m.page_count));
        menus::CloseAllToplevelMenus();
    }
}

TEST_F(SaveLoadDraw, ASlotItemShowsItsNumberTitleDateKindAndLabel) {
    use(0, u"Quick one", some_day + 3 * one_day);  // the latest, but the quick slot is never newest
    use(3, u"Garden", some_day + 2 * one_day);
    use(5, u"Harbour", some_day);
    auto menu = open<save_menu_t>(true, false);
    struct row_t {
        std::int32_t slot;
        std::int16_t kind;
        const char16_t* number;
        const char16_t* title;
        bool dated;
    };
    // The kind is 4 for the quick slot, 5 for the newest of the others and 1 for the rest, used or
    // empty. Slot 3 is therefore the newest although slot 0 has a later time. The number shown is
    // the slot plus one, padded to three digits.
    const row_t rows[] = {
        {0, 4, u"001", u"Quick one", true},
        {3, 5, u"004", u"Garden", true},
        {5, 1, u"006", u"Harbour", true},
        {7, 1, u"008", u"No data", false},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.slot);
        const slot_item_t& it = item(*menu, row.slot);
        EXPECT_EQ(it.kind, row.kind);
        EXPECT_EQ(it.texts[slot_item_t::number].text, row.number);
        EXPECT_EQ(it.texts[slot_item_t::title].text, row.title);
        EXPECT_EQ(it.texts[slot_item_t::date_time].text.empty(), !row.dated);
        EXPECT_EQ(it.label_picture, row.kind == 4 ? menu->quick_picture : row.kind == 5 ? menu->new_picture : nullptr);
        // With the label pictures there are no label texts.
        EXPECT_TRUE(it.texts[slot_item_t::label_text].text.empty());
        // Every user slot can be saved into, empty or not: normal colours.
        EXPECT_TRUE(it.selectable);
        EXPECT_EQ(cell(*menu, row.slot)->colors[0], 0xFFFFFFFFu);
        EXPECT_EQ(cell(*menu, row.slot)->text, row.title);
    }
    // The date is right-aligned to the margin left of the thumbnail.
    const slot_item_t& garden = item(*menu, 3);
    const float width = float(menu->fonts[slot_item_t::date_time]->MeasureText(garden.texts[3].text).cx);
    // The right edge is 268, which is 8 short of the thumbnail's left edge at 276.
    EXPECT_FLOAT_EQ(garden.texts[3].x + width, 450 - 166 - 2 * 8);
    // An empty slot shows the empty thumbnail.
    EXPECT_EQ(item(*menu, 7).thumbnail, menu->thumbnail_empty_picture);
    // Without this, the comparison above would also hold if both pictures were null.
    ASSERT_TRUE(menu->thumbnail_empty_picture);
}

TEST_F(SaveLoadDraw, InTheLoadMenuAnEmptySlotIsGreyAndCannotBeChosen) {
    use(2, u"Garden", some_day);
    auto menu = open<load_menu_t>(true);
    const slot_item_t& empty = item(*menu, 4);
    EXPECT_FALSE(empty.selectable);
    EXPECT_EQ(empty.texts[slot_item_t::title].text, u"No data");
    EXPECT_TRUE(empty.texts[slot_item_t::date_time].text.empty());
    EXPECT_EQ(empty.thumbnail, menu->thumbnail_empty_picture);
    EXPECT_EQ(cell(*menu, 4)->colors[0], 0xFF808080u);
    // The flag is what keeps the cell from being chosen; the used slot 2 below carries no flag at
    // all.
    EXPECT_EQ(cell(*menu, 4)->flags, menu2::item_flag::decide_no_position);
    EXPECT_TRUE(item(*menu, 2).selectable);
    EXPECT_EQ(cell(*menu, 2)->flags, 0u);
}

TEST_F(SaveLoadDraw, WithoutTheLabelPicturesTheLabelsAreTexts) {
    // The fixture has already written both files, so they have to go before the menu is opened.
    std::filesystem::remove(program_ / "bmp" / "quick.png");
    std::filesystem::remove(program_ / "bmp" / "new.png");
    use(0, u"Quick one", some_day);
    use(1, u"Garden", some_day);
    auto menu = open<save_menu_t>(true, false);
    EXPECT_EQ(item(*menu, 0).texts[slot_item_t::label_text].text, u"Quick");
    // Slot 1 has the same time as slot 0, yet it is the newest because the quick slot does not
    // count.
    EXPECT_EQ(item(*menu, 1).texts[slot_item_t::label_text].text, u"New");
    EXPECT_FALSE(item(*menu, 0).label_picture);
}

TEST_F(SaveLoadDraw, TheThumbnailTextIsCutToTheRoomLeftOfTheThumbnail) {
    const std::u16string caption(50, u'W');
    auto thumbnail = platform::image::picture_t::make(16, 9, platform::gpu::fmt::a8r8g8b8);
    // The long caption and a real picture are stored for slot 3 before the menu is opened.
    ASSERT_EQ(SaveSlotThumbnailPicture(3, &thumbnail, false, caption), 0);
    use(3, u"Garden", some_day);
    auto menu = open<save_menu_t>(true, false);
    const slot_item_t& it = item(*menu, 3);
    const std::u16string& shown = it.texts[slot_item_t::thumbnail_text].text;
    ASSERT_FALSE(shown.empty());
    // Fifty wide letters must not fit, or the test would say nothing about cutting. The text has
    // to be a shorter, unchanged beginning of the caption.
    ASSERT_LT(shown.size(), caption.size());
    EXPECT_EQ(caption.substr(0, shown.size()), shown);
    const auto& font = menu->fonts[slot_item_t::thumbnail_text];
    const std::int32_t room = 450 - 166 - 2 * 8;
    EXPECT_LE(font->MeasureText(shown).cx, room);
    // Together with the line above this pins the cut exactly: the shown text fits into 268 pixels,
    // and one more letter would not.
    EXPECT_GT(font->MeasureText(shown + u"W").cx, room);
    EXPECT_NE(it.thumbnail, menu->thumbnail_empty_picture);
}

TEST_F(SaveLoadDraw, ASlotWhoseTimeCannotBeShownHasAnEmptyDate) {
    // All bits set includes the top bit, which makes the time invalid. Only the date stays empty;
    // the title is still shown and the slot can still be chosen.
    use(6, u"Broken clock", ~0ull);
    auto menu = open<load_menu_t>(true);
    const slot_item_t& it = item(*menu, 6);
    EXPECT_TRUE(it.texts[slot_item_t::date_time].text.empty());
    EXPECT_EQ(it.texts[slot_item_t::title].text, u"Broken clock");
    EXPECT_TRUE(it.selectable);
}

TEST(SaveDateText, TheLocaleWritesTheShortDateAndTheTimeWithSeconds) {
    // 2021-01-02 15:04:05 UTC.
    const std::uint64_t when = 13254073445ull * 10000000ull;
    // The time above counts 100-nanosecond units from 1601, hence seconds times 10,000,000. The
    // locale and the zone are passed in, so the result does not depend on the machine's settings.
    platform::date_text::local_date_time_t out;
    ASSERT_TRUE(platform::date_text::format_file_time(when, out, "en_US", u"UTC"));
    EXPECT_EQ(out.date, u"1/2/21");
    // Only the digits are looked for, which leaves the locale's morning or afternoon mark and its
    // spacing open.
    EXPECT_NE(out.time.find(u"3:04:05"), std::u16string::npos);
    ASSERT_TRUE(platform::date_text::format_file_time(when, out, "de_DE", u"UTC"));
    EXPECT_EQ(out.date, u"02.01.21");
    EXPECT_EQ(out.time, u"15:04:05");
    // The top bit set is no time at all.
    EXPECT_FALSE(platform::date_text::format_file_time(platform::date_text::file_time_limit + 1, out, "en_US", u"UTC"));
    // The previous call left German text in out, so this shows that a failure clears both strings.
    EXPECT_TRUE(out.date.empty() && out.time.empty());
}

TEST_F(SaveLoadDraw, TheDrawnMenuShowsTheThumbnailsInTheirCellsAndTheGridLines) {
    auto menu = open<save_menu_t>(true, false);
    ASSERT_EQ(device().begin_scene(), platform::gpu::ok);
    clear(0xFF000000u);
    menu2::CWidgets::GetTopLevel()->Draw();
    device().end_scene();
    std::uint32_t w = 0;
    const std::vector<std::uint32_t> frame = back_buffer(w);
    // Drops the alpha byte, so that colours are compared by red, green and blue only.
    auto at = [&](std::int32_t x, std::int32_t y) { return frame[std::size_t(y) * w + std::size_t(x)] & 0xFFFFFFu; };
    // The empty thumbnail of the slot in column c, row r of the grid.
    for (std::int32_t c = 0; c < 2; ++c)
        for (std::int32_t r = 0; r < 5; ++r) {
            SCOPED_TRACE(testing::Message() << "cell " << c << "," << r);
            // The screen position of the thumbnail's top left corner. For column 1, row 2 it is x
            // = 255 + 450 + 276 = 981 and y = 115 + 220 + 8 = 343.
            const std::int32_t x = 255 + 450 * c + 276, y = 115 + 110 * r + 8;
            EXPECT_EQ(at(x + 1, y + 1), empty_thumbnail_colour & 0xFFFFFFu);
            // The thumbnail covers offsets 0 to 165 and 0 to 93, so this is one pixel inside its
            // far corner. The next two checks lie just outside its left and right edges at half
            // height.
            EXPECT_EQ(at(x + 164, y + 92), empty_thumbnail_colour & 0xFFFFFFu);
            EXPECT_NE(at(x - 2, y + 47), empty_thumbnail_colour & 0xFFFFFFu);
            EXPECT_NE(at(x + 167, y + 47), empty_thumbnail_colour & 0xFFFFFFu);
        }
    // The line between the columns and a line between rows, in the save
    // menu's colour.
    EXPECT_EQ(at(705, 300), 0x72869Eu);
    // The row line is at 115 + 110 = 225, and x = 400 is well left of the thumbnail, which starts
    // at 531. The column line above is at 255 + 450 = 705.
    EXPECT_EQ(at(400, 225), 0x72869Eu);
}

// Whether the registry draws the widget `under` before the widget `over`
// (it draws from its last entry to its first).
bool drawn_under(const menu2::CWidget* under, const menu2::CWidget* over) {
    menu2::CWidgets& registry = *menu2::CWidgets::GetTopLevel();
    (void)registry.Front();  // sorted
    // -1 stands for a widget that is not in the registry.
    std::ptrdiff_t u = -1, o = -1;
    for (std::size_t i = 0; i < registry.entries.size(); ++i) {
        if (registry.entries[i].first == under) u = std::ptrdiff_t(i);
        if (registry.entries[i].first == over) o = std::ptrdiff_t(i);
    }
    // A higher index is drawn earlier and so lies underneath: a panel at 6 is under tabs at 2. If
    // either widget is missing the answer is false, so a check cannot pass by accident.
    return u >= 0 && o >= 0 && u > o;
}

TEST_F(SaveLoadDraw, ThePanelLiesUnderEveryOtherPartWhereverTheFocusGoes) {
    // Slot 12 lies beyond the ten cells of the first page.
    use(12, u"Garden", some_day);
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "save" : "load");
        std::shared_ptr<save_load_menu_t> menu;
        if (save)
            menu = open<save_menu_t>(true, true);
        else
            menu = open<load_menu_t>(true);
        // Reads the widgets anew at each call, since the shown grid may differ after a page
        // change.
        const auto check = [&](const char* when) {
            SCOPED_TRACE(when);
            const menu2::CWidget* panel = menu->panel.get();
            EXPECT_TRUE(drawn_under(panel, menu->widget().get())) << "the page tabs lie over the panel";
            EXPECT_TRUE(drawn_under(panel, menu->tab_menu.get()));
            EXPECT_TRUE(drawn_under(panel, menu->mode_menu.get()));
            EXPECT_TRUE(drawn_under(panel, menu->ShownGrid()));
        };
        check("opened");
        // Has to succeed, or the check after it would only repeat the order seen at opening.
        ASSERT_TRUE(menu->tab_menu->Focus());
        check("tabs focused");
        ASSERT_TRUE(menu->widget()->Focus());
        check("page tabs focused");
        (void)menu->SetPage(1);
        check("another page");
        menus::CloseAllToplevelMenus();
    }
}

TEST_F(SaveLoadDraw, AMarkedSourceAndItsPageTabAreHighlightedInGreen) {
    use(2, u"Garden", some_day);
    auto menu = open<save_menu_t>(true, false);
    // Draws one whole frame and moves the widgets on to the next, so it can be called again after
    // the menu's state changes.
    const auto draw = [&] {
        ASSERT_EQ(device().begin_scene(), platform::gpu::ok);
        clear(0xFF000000u);
        menu2::CWidgets::GetTopLevel()->Draw();
        menu2::CWidgets::GetTopLevel()->AdvanceFrame();
        device().end_scene();
    };
    // A spot of slot 2's cell (column 0, row 2) without text or thumbnail,
    // and the left edge of the first page tab.
    const std::uint32_t cell_x = 255 + 250, cell_y = 115 + 2 * 110 + 60, tab_x = 332, tab_y = 95;
    draw();
    // Before marking, the black of the clear shows through the cell, so any colour found there
    // later comes from the highlight.
    EXPECT_EQ(pixel(cell_x, cell_y) & 0xFFFFFFu, 0u);
    const std::uint32_t current_tab = pixel(tab_x, tab_y) & 0xFFFFFFu;
    // The shown page's tab is already lit, so green alone would not prove a mark. Red is absent
    // here and must appear once the source is marked.
    EXPECT_EQ(current_tab >> 16, 0u) << "the shown page's tab is lit without red";
    EXPECT_NE(current_tab & 0xFF00u, 0u);

    // Makes slot 2 the marked source while a copy target is being chosen.
    ASSERT_TRUE(menu->SetMode(menus::save_load::mode::copy_target, false, 2));
    draw();
    const std::uint32_t marked = pixel(cell_x, cell_y);
    // Lower bounds are used instead of one exact colour. Green and red must both be present and
    // blue absent.
    EXPECT_GT((marked >> 8) & 0xFF, 0x40u) << std::hex << marked;
    EXPECT_GT((marked >> 16) & 0xFF, 0x30u) << std::hex << marked;
    EXPECT_EQ(marked & 0xFF, 0u) << std::hex << marked;
    const std::uint32_t marked_tab = pixel(tab_x, tab_y);
    EXPECT_GT((marked_tab >> 16) & 0xFF, 0x30u) << std::hex << marked_tab;
    EXPECT_GT((marked_tab >> 8) & 0xFF, 0x40u) << std::hex << marked_tab;
    // Another slot of the page stays dark.
    EXPECT_EQ(pixel(cell_x, cell_y + 110) & 0xFFFFFFu, 0u);
}

}  // namespace

/*
 * Tests the title screen's popup that lets the player pick one of an entry's variants. The fixture
 * fills a small name table and flag bytes, and the tests then open the popup through CTitleProcess
 * and call the menu's select callback directly, with no window input. Results are read from the
 * shared TitleMeMenu state, the title flags, the current title screen, the list of open menus and
 * the recorded sounds. Because that state outlives a single test, setup and teardown both reset
 * it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/shell_state.h"
#include "graphics/d3d_font.h"
#include "menu_sound_fixture.h"
#include "menus/title_process.h"
#include "ui/menu/popup_menu.h"

using menus::CTitleProcess;
using menus::MeMenuState;
using menus::TitleMeMenu;

namespace {

// Entries of the name table: two variants (the first seen), a single one,
// nine (more than the menu shows), three without a flag byte.
constexpr std::uint8_t first_seen = 0x1;

class TitleMeMenuTest : public MenuSoundTest {
protected:
    void SetUp() override {
        MenuSoundTest::SetUp();
        graphics::GDIPLUS::Initialize();
        CMenu::ResetInputState();
        CMenu::Shared().metrics = {};
        CMenu::Shared().metrics_read = true;
        menus::ResetTitleFlags();
        menus::TitleFlagData& flags = menus::TitleFlags();
        // A plus sign separates variants, so entry 0 has two and entry 2 has nine.
        flags.nameEntries = {"ev01+ev01b", "ev02", "a+b+c+d+e+f+g+h+i", "x+y+z"};
        // Three bytes serve four entries, which leaves entry 3 without one. In entry 0's byte only
        // bit 0 is set, so its first variant counts as seen and its second does not.
        flags.flagBytes = {first_seen, 0, 0xFF};
        // The decide and cancel test dereferences the current title screen, so one must exist
        // before the popup is used.
        menus::CurrentTitleState() = std::make_unique<menus::TitleScreen>();
    }
    void TearDown() override {
        // Close comes before the state is overwritten, since the assignment drops the menu pointer
        // that Close works from.
        TitleMeMenu().Close();
        TitleMeMenu() = MeMenuState{};
        menus::CurrentTitleState().reset();
        menus::ResetTitleFlags();
        CMenu::ResetInputState();
        graphics::D3DFont::ReleaseAll();
        graphics::GDIPLUS::Finalize();
        MenuSoundTest::TearDown();
    }
    // Compares addresses only and never looks inside the menu, so it can be asked about a popup
    // that has already closed.
    static bool listed(const CMenu* menu) {
        const auto& all = CMenu::Menus();
        return std::find(all.begin(), all.end(), menu) != all.end();
    }
    static bool open_first() {
        return CTitleProcess::MeMenu(0, {"Morning", "Evening", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    }
};

TEST_F(TitleMeMenuTest, EntriesThatShowNoMenu) {
    MeMenuState& state = TitleMeMenu();
    // One variant: no question, choice 0 for the next title update.
    EXPECT_TRUE(CTitleProcess::OpenMeMenu(1, {u"only"}));
    EXPECT_EQ(state.chosen, 0);
    EXPECT_EQ(state.menu, nullptr);
    EXPECT_EQ(menus::TitleFlags().meMenuEntry, 1);
    // Back to -1, so the loop below can show that a refused entry leaves the choice untouched.
    state.chosen = -1;

    struct case_t {
        std::int32_t entry;
        const char* why;
    };
    const case_t refused[] = {{2, "nine names"}, {3, "no flag byte"}, {4, "beyond the table"}, {-1, "negative"}};
    for (const case_t& c : refused) {
        EXPECT_FALSE(CTitleProcess::MeMenu(c.entry, {"a", "b", "c", "d", "e", "f", "g", "h"})) << c.why;
        EXPECT_EQ(state.menu, nullptr) << c.why;
        EXPECT_EQ(state.chosen, -1) << c.why;
        // The requested entry is recorded even when it is refused, including -1 and 4, which lie
        // outside the table.
        EXPECT_EQ(menus::TitleFlags().meMenuEntry, c.entry) << c.why;
    }
    EXPECT_TRUE(CMenu::Menus().empty());
}

TEST_F(TitleMeMenuTest, ListsVariantsGreyingTheUnseen) {
    ASSERT_TRUE(open_first());
    MeMenuState& state = TitleMeMenu();
    ASSERT_NE(state.menu, nullptr);
    EXPECT_TRUE(state.IsOpen());
    EXPECT_EQ(CMenu::Focused(), state.menu);
    EXPECT_EQ(state.count, 2);
    // The cast drops the fraction: a text height of 24 would give 28.8 and so an item height of
    // 28.
    EXPECT_EQ(state.menu->item_height, std::int32_t(shell::Shell().base_text_height * 1.2));
    EXPECT_EQ(state.menu->font_description.font.lfHeight, shell::Shell().base_text_height);
    ASSERT_EQ(state.menu->items.size(), 2u);
    EXPECT_EQ(state.menu->items[0]->text, u"Morning");
    EXPECT_EQ(state.menu->items[0]->flags, 0u);
    EXPECT_EQ(state.menu->items[0]->color, 0xFFFFFFFFu);
    EXPECT_EQ(state.menu->items[1]->text, u"Evening");
    EXPECT_EQ(state.menu->items[1]->flags, popup_item_flag::unselectable);
    EXPECT_EQ(state.menu->items[1]->color, 0xFF808080u);

    // Opening again replaces the open popup.
    ASSERT_TRUE(open_first());
    // One menu in the list, not two, shows that the first popup left it when the second opened.
    EXPECT_EQ(CMenu::Menus().size(), 1u);
    EXPECT_TRUE(state.IsOpen());
}

TEST_F(TitleMeMenuTest, DecideAndCancelCloseTheMenu) {
    MeMenuState& state = TitleMeMenu();
    menus::TitleScreen& title = *menus::CurrentTitleState();
    ASSERT_TRUE(open_first());
    CMenu* menu = state.menu;

    // A variant not seen yet is refused and keeps the menu open; a click
    // outside does nothing.
    std::size_t mark = sound_mark();
    EXPECT_EQ(menu->CallSelectCallback(popup_event::decide, 1), 0);
    EXPECT_EQ(menu->CallSelectCallback(popup_event::decide, -1), 0);
    EXPECT_TRUE(listed(menu));
    EXPECT_EQ(state.chosen, -1);
    // One sound for two calls: the unseen variant plays se003, while the click outside, passed as
    // index -1, is silent.
    EXPECT_EQ(sounds_since(mark), (std::vector<std::u16string>{u"se003"}));

    mark = sound_mark();
    EXPECT_EQ(menu->CallSelectCallback(popup_event::decide, 0), 1);
    EXPECT_EQ(sounds_since(mark), (std::vector<std::u16string>{u"se001"}));
    EXPECT_FALSE(listed(menu));
    EXPECT_EQ(state.menu, nullptr);
    EXPECT_EQ(state.chosen, 0);
    EXPECT_EQ(state.count, 0);
    EXPECT_EQ(state.keyHeld, 1);  // the deciding key does not reach the title
    EXPECT_EQ(title.leftHeld, 1);
    EXPECT_EQ(title.rightHeld, 0);

    // Clears what the decision left behind, so the checks after the cancel cannot pass on old
    // values.
    state.chosen = -1;
    state.keyHeld = 0;
    ASSERT_TRUE(open_first());
    menu = state.menu;
    mark = sound_mark();
    EXPECT_EQ(menu->CallSelectCallback(popup_event::cancel, 0), 1);
    EXPECT_EQ(sounds_since(mark), (std::vector<std::u16string>{u"se002"}));
    EXPECT_FALSE(listed(menu));
    EXPECT_EQ(state.chosen, -1);
    EXPECT_EQ(state.keyHeld, 1);
    EXPECT_EQ(title.rightHeld, 1);
}

// A popup ended by anyone else is not reached through the state again.
TEST_F(TitleMeMenuTest, ForgetsAPopupDestroyedElsewhere) {
    ASSERT_TRUE(open_first());
    delete TitleMeMenu().menu;
    EXPECT_EQ(TitleMeMenu().menu, nullptr);
    EXPECT_FALSE(TitleMeMenu().IsOpen());
    // With the pointer already cleared, Close must cope with having no menu.
    TitleMeMenu().Close();
    EXPECT_TRUE(CMenu::Menus().empty());
}

}  // namespace

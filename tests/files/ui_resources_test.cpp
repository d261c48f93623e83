/*
 * Checks the built-in menus and dialogs against the numbers and positions by which they are
 * reached. Resources are loaded by number, and an unknown number gives null. Menu entries are then
 * found by position or by command, dialog controls by id. Two tests also run language pack data
 * through UiText over a loaded resource, so a template change that breaks a pack's addressing
 * shows up here.
 */
#include <gtest/gtest.h>

#include <vector>

#include "files/ui_resources.h"
#include "files/ui_text_fixture.h"

namespace {

using nlohmann::json;
using namespace platform;

TEST(UiResources, WindowMenuHasTheItemsTheShellAddresses) {
    const auto menu = ui_resources::LoadMenuResource(ui_resources::main_window_menu);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->size(), 4u);
    // The File menu by position: Load, Save, Quick Load, Quick Save, Return to Title, Exit.
    const menu_t* file = menu->sub_menu(0);
    ASSERT_NE(file, nullptr);
    EXPECT_NE(file->sub_menu(0), nullptr);
    EXPECT_NE(file->sub_menu(1), nullptr);
    // Positions count from zero and include the entries between the commands, so 2, 5 and 7 are
    // passed over here. An entry added or removed higher up shifts these numbers.
    EXPECT_EQ(file->item(3)->command, 41000u);
    EXPECT_EQ(file->item(4)->command, 41001u);
    EXPECT_EQ(file->item(6)->command, 41002u);
    EXPECT_EQ(file->item(8)->command, 41003u);
    // Help is the fourth menu; its first submenu takes the web links.
    EXPECT_EQ(menu->sub_menu(3)->item(0)->text, u"Go to &Website");
    EXPECT_NE(menu->sub_menu(3)->sub_menu(0), nullptr);
    // Lookup by command searches the submenus too, so an item may move within the menu without
    // failing here, but its number may not change.
    for (std::uint32_t command : {41004u, 41005u, 41006u, 41007u, 41008u, 41010u, 41017u, 41018u, 41019u, 41020u,
                                  41026u, 41027u, 41028u, 41029u, 41050u, 41104u})
        EXPECT_NE(menu->find_command(command), nullptr) << command;
    EXPECT_EQ(menu->find_command(41020)->text, u"System &Menu\tF6");

    // Each load is a fresh copy.
    menu->set_item_text(41000, false, u"changed");
    EXPECT_EQ(ui_resources::LoadMenuResource(151)->find_command(41000)->text, u"&Quick Load");

    const auto notepad = ui_resources::LoadMenuResource(ui_resources::notepad_disguise_menu);
    EXPECT_EQ(notepad->find_command(41032)->text, u"&Restore\tF1");
    EXPECT_EQ(notepad->find_command(41003)->text, u"E&xit");
    const auto tray = ui_resources::LoadMenuResource(ui_resources::tray_disguise_menu);
    EXPECT_EQ(tray->sub_menu(0)->item(0)->command, 41030u);
    EXPECT_EQ(tray->sub_menu(0)->item(1)->command, 41031u);
    EXPECT_EQ(ui_resources::LoadMenuResource(150), nullptr);
}

TEST(UiResources, PackTextsReachTheWindowMenu) {
    files_test::ui_reports_t reports;
    // Keys and values alternate. Key 0 opens the submenu at position 0, where the null key renames
    // the item that opened it to Datei and 41000, being positive, is a command. Key -3 stands for
    // position 3, and the 0 inside it is that submenu's first item.
    const auto doc = files_test::load_pack(
        {{"menu", {{"151", json::array({0, json::array({nullptr, "Datei", 41000, "Schnell laden"}), -3,
                                        json::array({nullptr, "Hilfe", 0, "Webseite"})})}}}});
    ASSERT_TRUE(doc);
    const auto menu = ui_resources::LoadMenuResource(151);
    UiText::ApplyMenuTexts(&*doc, menu.get(), "151");
    EXPECT_EQ(menu->item(0)->text, u"Datei");
    EXPECT_EQ(menu->find_command(41000)->text, u"Schnell laden");
    EXPECT_EQ(menu->item(3)->text, u"Hilfe");
    EXPECT_EQ(menu->sub_menu(3)->item(0)->text, u"Webseite");
    EXPECT_TRUE(reports.log().lines().empty());
}

TEST(UiResources, EveryLocalisedDialogHasATemplate) {
    for (std::int32_t id : {128, 129, 130, 131, 133, 134, 135, 136, 137, 138, 142, 143, 144, 145, 146, 147, 148, 149,
                            235, 241}) {
        SCOPED_TRACE(id);
        // A failed ASSERT leaves the whole test, so numbers after the first missing template are
        // not tried; the trace names the one that failed.
        const auto dialog = ui_resources::CreateDialogResource(id);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->resource(), id);
        EXPECT_FALSE(dialog->font().face.empty());
        // The child style matters to UiText::SetControlText, which fills a top-level window by its
        // frame and a child by its window class.
        for (std::size_t i = 0; i < dialog->control_count(); ++i) EXPECT_TRUE(dialog->control_at(i)->is_child());
    }
    EXPECT_EQ(ui_resources::CreateDialogResource(1), nullptr);
    // The templates stay in ascending order of resource number, so a new one goes in at its place,
    // not at the end.
    EXPECT_TRUE(std::is_sorted(ui_resources::DialogTemplates().begin(), ui_resources::DialogTemplates().end(),
                               [](const auto& a, const auto& b) { return a.resource < b.resource; }));

    // The Notice dialog: its default push button centres the pack's text, the
    // edit control takes its text unchanged.
    files_test::ui_reports_t reports;
    const json doc = {{"dialog", {{"134", {{"table", json::array({1430, "Start", 1267, "Body"})}}}}}};
    auto notice = ui_resources::CreateDialogResource(134);
    UiText::font_desc_t font;
    UiText::ApplyDialogTexts(&doc, UiText::font_desc_t{}, font, notice.get(), "134");
    // Centring adds half the length, rounded up, on both sides: Start has 5 characters, so 3
    // spaces go before it and 3 after.
    EXPECT_EQ(notice->item(1430)->text(), u"   Start   ");
    EXPECT_EQ(notice->item(1267)->text(), u"Body");
    EXPECT_EQ(notice->text(), u"Notice");
    // The entry gives no height, so 9 points apply: 9 * 96 / 72 = 12, negative because lfHeight
    // then means character height, not cell height.
    EXPECT_EQ(font.logfont.lfHeight, -12);
}

// The settings pages hold what their procedures fill, and lack what the
// pages must leave alone (a missing control reads as unchecked or absent).
TEST(UiResources, SettingsPagesHoldTheirControls) {
    struct case_t {
        std::int32_t resource;
        std::vector<std::int32_t> present, absent;
    };
    const case_t cases[] = {
        {137,
         {1257, 1258, 1261, 1262, 1263, 1264, 1253, 1255, 1259, 1260, 1325, 1251, 1360, 1340, 1339, 1265},
         {1313, 1315, 1314, 1327, 1328, 1329, 1347}},
        {148, {1307, 1308, 1191, 1016, 1025, 1192, 1000, 1001, 1309, 1310}, {1100, 1101}},
        {133,
         {1203, 1204, 1205, 1206, 1207, 1208, 1209, 1210, 1211, 1212, 1213, 1214, 1215, 1216, 1352, 1368, 1369, 1372,
          1375, 1376, 1377, 1378, 1379, 1381, 1318},
         {1321, 1330, 1331, 1332, 1333, 1334, 1335, 1370, 1371}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.resource);
        const auto page = ui_resources::CreateDialogResource(c.resource);
        ASSERT_NE(page, nullptr);
        for (std::int32_t id : c.present) EXPECT_NE(page->item(id), nullptr) << id;
        for (std::int32_t id : c.absent) EXPECT_EQ(page->item(id), nullptr) << id;
    }
    const auto game = ui_resources::CreateDialogResource(133);
    for (std::int32_t id : {1209, 1210, 1211, 1214, 1215, 1368, 1372}) EXPECT_NE(game->combo_box(id), nullptr) << id;
    const auto voice = ui_resources::CreateDialogResource(148);
    for (std::int32_t id : {1000, 1001}) {
        // Both controls exist in the template but start hidden and disabled, so finding them with
        // item() does not mean the user sees them.
        const std::uint32_t style = voice->item(id)->style();
        EXPECT_EQ(style & platform::ws::visible, 0u) << id;
        EXPECT_NE(style & platform::ws::disabled, 0u) << id;
    }
}

}  // namespace

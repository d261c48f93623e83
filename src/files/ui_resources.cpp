/*
 * Keeps the program's menus and dialogs as constant tables and builds usable objects from them by
 * resource number. Menu rows refer to submenu tables and dialog rows to control tables, so each
 * inner table is declared before the row that names it. LoadMenuResource() and
 * CreateDialogResource() hand the matching table to a builder and pass the result to the caller;
 * FindDialogTemplate() and DialogTemplates() expose the dialog tables themselves. An unknown
 * number yields null, which callers have to check. Control ids are unique only within a dialog,
 * apart from -1, so a control must be looked up through its own dialog.
 */
#include "files/ui_resources.h"

#include <algorithm>

namespace ui_resources {

namespace {

using namespace platform;
using item = menu_template_item_t;
using control = control_template_t;

// ---- Menus

// Load and save slots are filled from the save-slot catalogue when their
// menu opens (40200 + slot and 40400 + slot).
constexpr item file_menu[] = {
    {u"&Load", 0, mf::popup},
    {u"&Save", 0, mf::popup},
    {nullptr},
    {u"&Quick Load", 41000},
    {u"Quic&k Save", 41001},
    {nullptr},
    {u"Return to &Title", 41002},
    {nullptr},
    {u"E&xit\tAlt+F4", 41003},
};
// The part of a text after the tab is the shortcut shown at the edge of the row. It is only a
// label: changing it binds no key, and the key handling has to be changed along with it.
constexpr item game_menu[] = {
    {u"&Fast Forward Mode\tF3", 41017},
    {u"&Automatic Feed Mode\tF4", 41018},
    {u"&Re-Reading\tF5", 41019},
    {u"&Reload\tF5", 41104},
    {u"System &Menu\tF6", 41020},
    {nullptr},
    {u"&Settings...", 41050},
};
// Neither format is marked as chosen here; a check mark for the current one has to be set on the
// built menu.
constexpr item image_format_menu[] = {
    {u"&JPEG", 41007},
    {u"&PNG", 41008},
};
// The image format row has id 0 and refers to its own table, so the two formats arrive as commands
// 41007 and 41008 and the row itself sends none.
constexpr item screen_menu[] = {
    {u"Switch Screen &Mode(F)\tAlt+Enter", 41004},
    {u"&Disguise the Screen\tF1", 41027},
    {nullptr},
    {u"&Save Screenshot\tF12", 41005},
    {u"Save and &Upload Screenshot...\tCtrl+F12", 41006},
    {u"Image F&ormat", 0, mf::popup, image_format_menu},
    {u"Open Image &Folder", 41010},
};
// The web-site submenu is rebuilt from the language's links.
constexpr item help_menu[] = {
    {u"Go to &Website", 0, mf::popup},
    {u"Display the &Guide", 41028},
    {u"Send a Support &Email", 41026},
    {nullptr},
    {u"&About Version", 41029},
};
// All four rows have id 0, so an id cannot tell them apart. Their positions can: File is 0, Game
// 1, Screen 2 and Help 3, and inserting a row shifts those after it. The letters after the
// ampersands, F, G, S and H, must stay distinct for keyboard access.
constexpr item main_menu[] = {
    {u"&File", 0, mf::popup, file_menu},
    {u"&Game", 0, mf::popup, game_menu},
    {u"&Screen", 0, mf::popup, screen_menu},
    {u"&Help", 0, mf::popup, help_menu},
};

// The text editor look-alike of the disguise: only File does anything.
constexpr item notepad_file_menu[] = {
    {u"&Restore\tF1", 41032},
    {nullptr},
    {u"E&xit", 41003},
};
// The grayed rows have neither the popup flag nor a table, so nothing opens under them. Exit in
// the File table carries 41003, the same command as Exit in the real File menu.
constexpr item notepad_menu[] = {
    {u"&File", 0, mf::popup, notepad_file_menu},
    {u"&Edit", 0, mf::grayed},
    {u"F&ormat", 0, mf::grayed},
    {u"&View", 0, mf::grayed},
};

// These commands are separate from those of the editor look-alike: Restore is 41030 here and 41032
// there, Exit 41031 here and 41003 there. A handler for one pair does not cover the other.
constexpr item tray_items[] = {
    {u"&Restore", 41030},
    {u"E&xit", 41031},
};
// The entries sit one level down, under a single popup row, so code that shows them has to take
// the submenu at position 0 rather than the root.
constexpr item tray_menu[] = {
    {u"Tray", 0, mf::popup, tray_items},
};

// ---- Dialogs

constexpr std::uint32_t dialog_box = ws::popup | ws::caption | ws::sysmenu | ds::modalframe | ds::setfont;
// A page is a child without caption or frame, meant to sit inside another window. Like dialog_box
// it leaves out ws::visible, so the style alone does not show it. The setfont bit goes with the
// face and size given in each dialog row.
constexpr std::uint32_t page = ws::child | ds::setfont;
// For controls that are seen but not reached with Tab, such as group boxes and icons;
// class-specific bits are added to it at the point of use.
constexpr std::uint32_t shown = ws::visible;
constexpr std::uint32_t push = ws::visible | ws::tabstop | bs::pushbutton;
// Marks the button that Enter presses. A dialog should have one at most, and no table here uses it
// twice.
constexpr std::uint32_t default_push = ws::visible | ws::tabstop | bs::defpushbutton;
// The automatic kind flips its own mark on a click, so a handler only reads the new state. Two
// rows vary it: 1273 removes ws::visible and starts hidden, and 1228 adds bs::pushlike to look
// like a button that stays down.
constexpr std::uint32_t check = ws::visible | ws::tabstop | bs::autocheckbox;
constexpr std::uint32_t label = ws::visible | ss::left;
constexpr std::uint32_t centred_label = ws::visible | ss::center;
// Without es::autohscroll, typing would stop at the right edge of the box instead of scrolling.
constexpr std::uint32_t text_box = ws::visible | ws::tabstop | ws::border | es::autohscroll;
// For long text the user may scroll and select but not edit. The log 1230 on the system
// information page repeats these bits without ws::visible, so it stays hidden until the page shows
// it.
constexpr std::uint32_t report = ws::visible | ws::vscroll | es::multiline | es::readonly;
// The single-line counterpart of report. Having no ws::tabstop, it is passed over when the user
// moves through a page with Tab.
constexpr std::uint32_t read_only_box = ws::visible | ws::border | es::autohscroll | es::readonly;
constexpr std::uint32_t picture = ws::visible | 0x000E;  // a bitmap static
constexpr std::uint32_t drop_list = ws::visible | ws::tabstop | ws::vscroll | 0x0003;  // a drop-down list
// A push button with an extra arrow part that can open a list of choices. The arrow sends its own
// notification, so the owner has to handle it besides the ordinary click.
constexpr std::uint32_t split_push = ws::visible | ws::tabstop | bs::splitbutton;

// The icon and the text box are empty here and have to be filled when the dialog opens. Most
// control rows in these tables give no rectangle; such rows fix only order, text and style.
constexpr control version_controls[] = {
    {1201, window_class::static_text, u"", shown | ss::icon},
    {1200, window_class::edit, u"", report},
    {1, window_class::button, u"OK", default_push},
};

// The list covers the whole dialog: its 283 by 168 matches the size in row 129 of the dialog
// table. Change both together, or the list leaves a gap or is cut off.
constexpr control variable_viewer_controls[] = {
    {1202, window_class::list_view, u"", ws::visible | 0x8205, {0, 0, 283, 168}},
};

// Both failure texts are visible by style, so the table does not choose between window and full
// screen mode; that is left to the code opening the dialog. Resuming is the default, which keeps a
// plain Enter from ending the game. Id 1272 is a check box on the environment page.
constexpr control screen_mode_error_controls[] = {
    {1311, window_class::static_text, u"Failed to switch to window mode.", label},
    {1272, window_class::static_text, u"Failed to switch to full screen mode.", label},
    {1391, window_class::static_text, u"The resolution may not be supported.", label},
    {1312, window_class::static_text,
     u"Try a resolution that is NOT DISPLAYED as 'Full Screen Not Available' in the startup settings.", label},
    {1434, window_class::button, u"Resume Game Without Changing Resolution", default_push},
    {1435, window_class::button, u"Exit Game", push},
    {2, window_class::button, u"Cancel", push},
};

// Only the frame is described here. What appears under the tabs comes from separate templates with
// the page style, each created on its own. The tab control has the same id, 1270, in the startup
// dialog.
constexpr control settings_controls[] = {
    {1432, window_class::button, u"Close", default_push},
    {1270, window_class::tab_control, u"", ws::visible | ws::tabstop},
};

// Cancel lies outside the visible area: it gives Escape its meaning.
constexpr control notice_controls[] = {
    {1267, window_class::edit, u"", report},
    {1430, window_class::button, u"&Start the Game", default_push},
    {1431, window_class::button, u"E&xit Game", push},
    {41028, window_class::button, u"Display the &Guide", ws::tabstop | bs::pushbutton},
    {1266, window_class::button, u"Send a Support &Email", push},
    {2, window_class::button, u"Cancel", push, {-100, -100, 50, 14}},
};

// This layout is fixed by hand for the 246 by 58 size in row 136. The wide rows run from 6 to 240,
// leaving 6 on either side. The buttons run from 72 to 120 and from 126 to 174, which leaves 72 on
// both sides, so the pair is centred. A new width means recomputing these numbers.
constexpr control text_input_controls[] = {
    {1357, window_class::static_text, u"", centred_label, {6, 6, 234, 12}},
    {1298, window_class::edit, u"", text_box | 0x0001, {6, 20, 234, 14}},  // centred
    {-1, window_class::static_text, u"", label, {8, 38, 8, 8}},
    {1, window_class::button, u"OK", default_push, {72, 40, 48, 12}},
    {2, window_class::button, u"Cancel", push, {126, 40, 48, 12}},
};

// No is the default button, so a hasty Enter declines. Ids 6 and 7 are the platform's standard Yes
// and No answers. Id 1298 is a static text here but the edit box in the text input dialog, so the
// id alone does not tell the class.
constexpr control confirm_controls[] = {
    {1298, window_class::static_text, u"", label},
    {6, window_class::button, u"&Yes", push},
    {7, window_class::button, u"&No", default_push},
};

// Unlike report this box is not read-only, so it accepts typing as a real editor would.
constexpr control notepad_controls[] = {
    {1300, window_class::edit, u"", ws::visible | ws::vscroll | ws::hscroll | es::multiline | es::autovscroll},
};

// Upload is the default button, so pressing Enter in the single-line title box starts it.
constexpr control upload_controls[] = {
    {1303, window_class::static_text, u"", label},
    {1304, window_class::static_text, u"Title", label},
    {1305, window_class::edit, u"", text_box},
    {1306, window_class::button, u"Treat as a Spoiler (Not Displayed in Thumbnails)", check},
    {1433, window_class::button, u"Upload", default_push},
    {2, window_class::button, u"Cancel", push},
};

// Each channel is a label, a check box, a trackbar, a number box and a percent sign. The first
// four channels step their ids by 4: the trackbars are 1232, 1236, 1240 and 1244. Back Voice
// breaks the pattern with 1250, 1252, 1254 and 1256. Computing a fifth trackbar as 1232 + 16 would
// give 1248, the reset button, so ids must be looked up and not calculated. The number style
// admits typed digits but sets no upper limit; 999 can be entered, so the range has to be checked
// on reading.
constexpr control volume_controls[] = {
    {1429, window_class::button, u"Volume", shown | bs::groupbox},
    {1422, window_class::static_text, u"Master", label},
    {1231, window_class::button, u"", check},
    {1232, window_class::trackbar, u"", ws::visible | ws::tabstop},
    {1233, window_class::edit, u"", text_box | es::number},
    {1234, window_class::static_text, u"%", label},
    {1385, window_class::static_text, u"Music", label},
    {1235, window_class::button, u"", check},
    {1236, window_class::trackbar, u"", ws::visible | ws::tabstop},
    {1237, window_class::edit, u"", text_box | es::number},
    {1238, window_class::static_text, u"%", label},
    {1384, window_class::static_text, u"Sound Effects", label},
    {1239, window_class::button, u"", check},
    {1240, window_class::trackbar, u"", ws::visible | ws::tabstop},
    {1241, window_class::edit, u"", text_box | es::number},
    {1242, window_class::static_text, u"%", label},
    {1383, window_class::static_text, u"Voice", label},
    {1243, window_class::button, u"", check},
    {1244, window_class::trackbar, u"", ws::visible | ws::tabstop},
    {1245, window_class::edit, u"", text_box | es::number},
    {1246, window_class::static_text, u"%", label},
    {1382, window_class::static_text, u"Back Voice", label},
    {1250, window_class::button, u"", check},
    {1252, window_class::trackbar, u"", ws::visible | ws::tabstop},
    {1254, window_class::edit, u"", text_box | es::number},
    {1256, window_class::static_text, u"%", label},
    {1423, window_class::static_text, u"Min", label},
    {1424, window_class::static_text, u"Max", label},
    {1386, window_class::static_text, u"", shown | 0x10},  // etched line
    {1247, window_class::button, u"Increase the Volume", check},
    {1248, window_class::button, u"Reset This Page to Default Settings", push},
};

// The message page: only the density pair of the window colour is on it.
constexpr control message_controls[] = {
    {-1, window_class::button, u"Fast Forward", shown | bs::groupbox},
    {1257, window_class::button, u"Fast Forward Unread Messages", check},
    {1258, window_class::button, u"Do Not Fast Forward as Much as Possible", check},
    {1261, window_class::button, u"Skip Everything but Dialogue", check},
    {-1, window_class::button, u"Messages", shown | bs::groupbox},
    {1262, window_class::button, u"Display Ruby Characters", check},
    {1263, window_class::button, u"Display Read Messages in a Different Color", check},
    {1264, window_class::button, u"Hide Buttons Automatically", check},
    {-1, window_class::button, u"Text Speed", shown | bs::groupbox},
    {-1, window_class::static_text, u"Slow", label},
    {1253, window_class::trackbar, u"", ws::visible | ws::tabstop},
    {-1, window_class::static_text, u"Fast", label},
    {1255, window_class::edit, u"", read_only_box},
    {-1, window_class::button, u"Automatic Feed", shown | bs::groupbox},
    {1259, window_class::static_text, u"Speed", label},
    {1260, window_class::trackbar, u"", ws::visible | ws::tabstop},
    {-1, window_class::button, u"Message Window", shown | bs::groupbox},
    {-1, window_class::static_text, u"Background density", label},
    {1325, window_class::trackbar, u"", ws::visible | ws::tabstop},
    {1251, window_class::edit, u"", text_box | es::number},
    {1360, window_class::static_text, u"", picture},
    {-1, window_class::button, u"Font", shown | bs::groupbox},
    {1340, window_class::edit, u"", read_only_box},
    {1339, window_class::button, u"Change", push},
    {1265, window_class::button, u"Reset This Page to Default Settings", push},
};

// The voice page: the two protagonist boxes stay hidden; the page adds a
// volume button beside each character.
constexpr control voice_controls[] = {
    {-1, window_class::button, u"", shown | bs::groupbox},
    {1307, window_class::button, u"Male", check},
    {1000, window_class::button, u" Male Protagonist", ws::disabled | ws::tabstop | bs::autocheckbox},
    {1001, window_class::button, u" Male Protagonist H", ws::disabled | ws::tabstop | bs::autocheckbox},
    {1191, window_class::button, u" Others (Male)", check},
    {-1, window_class::button, u"", shown | bs::groupbox},
    {1308, window_class::button, u"Female", check},
    {1016, window_class::button, u" Mirel", check},
    {1025, window_class::button, u" Tovane", check},
    {1192, window_class::button, u" Others (Female)", check},
    {1309, window_class::button, u"Pause Audio When Advancing Messages", check},
    {1310, window_class::button, u"Reset This Page to Default Settings", push},
};

// The game page. The graphics switches (1330-1333), 1321 and the battle
// controls 1334, 1335, 1370 and 1371 are not on it: the page leaves them be.
constexpr control game_controls[] = {
    {-1, window_class::button, u"Mouse Cursor", shown | bs::groupbox},
    {1203, window_class::button, u"Automatic Mouse Cursor Movement", check},
    {1204, window_class::static_text, u"", label},
    {1205, window_class::trackbar, u"", ws::visible | ws::tabstop},
    {-1, window_class::static_text, u"Mouse Cursor", label},
    {1211, window_class::combo_box, u"", drop_list},
    {-1, window_class::button, u"Explanation Window", shown | bs::groupbox},
    {1206, window_class::button, u"Explanation Window", check},
    {1207, window_class::static_text, u"", label},
    {1208, window_class::trackbar, u"", ws::visible | ws::tabstop},
    {-1, window_class::button, u"Disguise the Screen", shown | bs::groupbox},
    {-1, window_class::static_text, u"Window", label},
    {1209, window_class::combo_box, u"", drop_list},
    {-1, window_class::static_text, u"Full Screen", label},
    {1210, window_class::combo_box, u"", drop_list},
    {-1, window_class::button, u"Texture", shown | bs::groupbox},
    {-1, window_class::static_text, u"Filter(min)", label},
    {1214, window_class::combo_box, u"", drop_list},
    {-1, window_class::static_text, u"Filter(max)", label},
    {1215, window_class::combo_box, u"", drop_list},
    {-1, window_class::button, u"Battle", shown | bs::groupbox},
    {1369, window_class::static_text, u"Battle Skip", label},
    {1368, window_class::combo_box, u"", drop_list},
    {-1, window_class::static_text, u"Grid Lines", label},
    {1372, window_class::combo_box, u"", drop_list},
    {1379, window_class::button, u"Show Vertical Lines on Walls", check},
    {1375, window_class::button, u"Snap Area Skills to Targets", check},
    {1377, window_class::button, u"Invert Up/Down Rotation Direction", check},
    {1376, window_class::button, u"Invert Left/Right Rotation Direction", check},
    {1381, window_class::button, u"Can Rotate Diagonally with Gamepad", check},
    {1378, window_class::button, u"Clothes Tear When Knocked Out", check},
    {1318, window_class::button, u"Take Off Characters' Clothes in the Scenario Part", check},
    {-1, window_class::button, u"Miscellaneous", shown | bs::groupbox},
    {1352, window_class::button, u"Reuse and Speed Up Images", check},
    {1212, window_class::button, u"Pause When Inactive", check},
    {1213, window_class::button, u"Enable Effects in the Scenario Part", check},
    {1216, window_class::button, u"Reset This Page to Default Settings", push},
};

// The system information page: the facts, or (Detailed View) the log.
// The label 1428 lies outside the page.
constexpr control system_info_controls[] = {
    {1402, window_class::button, u"CPU", shown | bs::groupbox},
    {1217, window_class::edit, u"", read_only_box},
    {1403, window_class::button, u"Clock Speed", shown | bs::groupbox},
    {1218, window_class::edit, u"", read_only_box},
    {1405, window_class::button, u"Memory", shown | bs::groupbox},
    {1219, window_class::edit, u"", read_only_box},
    {1404, window_class::button, u"OS", shown | bs::groupbox},
    {1220, window_class::edit, u"", read_only_box},
    {1361, window_class::button, u"Drive", shown | bs::groupbox},
    {1428, window_class::static_text, u"&Drive", label, {-100, -100, 40, 8}},
    {1356, window_class::combo_box, u"", drop_list},
    {1221, window_class::edit, u"", read_only_box},
    {1406, window_class::static_text, u"Free", label},
    {1222, window_class::edit, u"", read_only_box},
    {1407, window_class::static_text, u"/ Total", label},
    {1223, window_class::edit, u"", read_only_box},
    {1408, window_class::button, u"Graphics", shown | bs::groupbox},
    {1224, window_class::edit, u"", read_only_box},
    {1409, window_class::button, u"Version", shown | bs::groupbox},
    {1225, window_class::edit, u"", read_only_box},
    {1410, window_class::button, u"Sound", shown | bs::groupbox},
    {1226, window_class::edit, u"", read_only_box},
    {1411, window_class::button, u"Version", shown | bs::groupbox},
    {1227, window_class::edit, u"", read_only_box},
    {1230, window_class::edit, u"", ws::vscroll | es::multiline | es::readonly},
    {1228, window_class::button, u"Detailed &View", check | bs::pushlike},
    {1229, window_class::button, u"&Copy", push},
};

// The start button is the default yet begins disabled, so it does nothing until the code opening
// the dialog enables it. Key Customization is disabled and also lacks ws::visible. The link
// carries 41028, the id of the guide row in the Help menu and of the guide button in the notice,
// so one command covers all three. Inside the link text the a tags mark the part that can be
// clicked and must survive translation.
constexpr control startup_controls[] = {
    {1, window_class::button, u"&Start the Game", ws::disabled | default_push},
    {1270, window_class::tab_control, u"Tab1", ws::visible | ws::tabstop},
    {41028, window_class::link, u"<a>Display the Guide</a>", ws::visible | ws::tabstop},
    {1439, window_class::button, u"Change &Language", push},
    {1271, window_class::button, u"Key Customization", ws::disabled | ws::tabstop | bs::pushbutton},
};

// The text is a class id in braces, not a caption. It has to stay exactly as written and must be
// kept out of translation.
constexpr control browser_page_controls[] = {
    {1297, window_class::activex_host, u"{8856F961-340A-11D0-A96B-00C04FD705A2}", ws::visible},
};

// The text starts empty and is set while the work runs. Cancel is the only button and is
// deliberately a plain one in style, not the default.
constexpr control progress_controls[] = {
    {1301, window_class::static_text, u"", centred_label},
    {1302, window_class::progress, u"", shown},
    {2, window_class::button, u"Cancel", push},
};

// The trackbar and number box reuse 1244 and 1245 from the Voice channel of the volume page, but
// the percent sign is 1427 instead of 1246. Code shared between the two has to allow for that
// difference.
constexpr control voice_volume_controls[] = {
    {1244, window_class::trackbar, u"", ws::visible | ws::tabstop},
    {1245, window_class::edit, u"", text_box | es::number},
    {1427, window_class::static_text, u"%", label},
    {1, window_class::button, u"OK", default_push},
};

// The order of rows matters: the ampersand in the label gives Alt+S, and a static text passes the
// focus to the control after it, so the list must directly follow. Next and Exit use ids 1 and 2,
// the platform's OK and Cancel, so Escape here means Exit. Id 1439 is a button in the startup
// dialog.
constexpr control language_controls[] = {
    {1440, window_class::static_text, u"&Select the Language You Want to Play in", label},
    {1439, window_class::list_box, u"", ws::visible | ws::tabstop | ws::border | ws::vscroll},
    {1, window_class::button, u"Next", default_push},
    {2, window_class::button, u"Exit", push},
};

// The adjacent literals are joined into one text, so the space at the end of the first piece is
// needed to keep two words apart. The address box is read-only but can be selected, and being
// multiline it can hold a long address. Copy has the same id, 1229, as on the system information
// page.
constexpr control login_controls[] = {
    {1362, window_class::static_text,
     u"Please complete the authentication in your browser.\nIf the browser does not open automatically, please copy "
     u"the URL below and paste it into your browser to proceed.",
     label},
    {1442, window_class::edit, u"", report},
    {1229, window_class::button, u"&Copy", push},
    {2, window_class::button, u"Cancel", push},
    {-1, window_class::static_text, u"", label},
};

// The frames without an id carry no text: a language pack reaches a
// page's texts by control id only.
constexpr control environment_controls[] = {
    {-1, window_class::button, u"", shown | bs::groupbox},
    {1274, window_class::combo_box, u"", drop_list},
    {1275, window_class::button, u"Restore Resolution", push},
    {1276, window_class::button, u"Set to &Highest Resolution", split_push},
    {1277, window_class::button, u"Set to &Standard Settings", push},
    {1272, window_class::button, u"Display in &Full Screen", check},
    {1273, window_class::button, u"Display in Full Color", check & ~ws::visible},
    {1278, window_class::button, u"Perform Vertical Synchronization", check},
    {1279, window_class::button, u"Using Shaders", check},
    {1280, window_class::button, u"Use Hardware Cursor", check},
    {1281, window_class::button, u"Using Mipmaps", check},
    {1282, window_class::button, u"Disable DWM Composition", check},
    {1296, window_class::button, u"Prioritize D3D9On12", check},
    {1284, window_class::button, u"Use the Mouse Wheel", check},
    {1285, window_class::button, u"Do Not Play Movie", check},
    {1286, window_class::button, u"Play Movies in a New Way", check},
    {1438, window_class::button, u"Game&pad", shown | bs::groupbox},
    {1283, window_class::button, u"Use a Gamepad", check},
    {1349, window_class::combo_box, u"", drop_list},
    {1343, window_class::combo_box, u"", drop_list},
    {-1, window_class::button, u"", shown | bs::groupbox},
    {1287, window_class::button, u"Connect to the Inter&net", check},
    {1288, window_class::button, u"Check for &Updates at Startup", check},
    {1295, window_class::button, u"Reset This Page to Default Settings", push},
};

// Shared by every row of the dialog table. The size beside it is 9 except in row 136, which uses
// 11; that dialog's hand-made layout depends on it, since dialog units scale with the font.
constexpr std::u16string_view segoe = u"Segoe UI";

// Page 236 is empty: the browser it shows is placed into it when it opens.
constexpr dialog_template_t dialogs[] = {
    {128, dialog_box, u"Version Information", segoe, 9, {}, version_controls},
    {129, 0x90CC0040, u"", segoe, 9, {0, 0, 283, 168}, variable_viewer_controls},
    {130, dialog_box, u"Error", segoe, 9, {}, screen_mode_error_controls},
    {131, dialog_box, u"Settings", segoe, 9, {}, settings_controls},
    {133, page, u"", segoe, 9, {}, game_controls},
    {134, dialog_box, u"Notice", segoe, 9, {}, notice_controls},
    {135, page, u"", segoe, 9, {}, system_info_controls},
    {136, 0x80C000D0, u"", segoe, 11, {0, 0, 246, 58}, text_input_controls},
    {137, page, u"", segoe, 9, {}, message_controls},
    {138, dialog_box, u"", segoe, 9, {}, confirm_controls},
    {139, dialog_box, u"", segoe, 9, {}, notepad_controls},
    {142, dialog_box, u"Upload Screenshot", segoe, 9, {}, upload_controls},
    {143, page, u"", segoe, 9, {}, volume_controls},
    {144, dialog_box, u"", segoe, 9, {0, 0, 280, 255}, startup_controls},
    {145, page, u"", segoe, 9, {}, browser_page_controls},
    {146, page, u"", segoe, 9, {}, environment_controls},
    {147, dialog_box, u"Downloading Update Program...", segoe, 9, {}, progress_controls},
    {148, page, u"", segoe, 9, {}, voice_controls},
    {149, dialog_box, u"Dialog", segoe, 9, {}, voice_volume_controls},
    {235, dialog_box, u"Language Selection", segoe, 9, {}, language_controls},
    {236, page, u"", segoe, 9, {}, {}},
    {241, dialog_box, u"Authentication", segoe, 9, {0, 0, 314, 109}, login_controls},
};

}  // namespace

// Nothing is cached here: each call goes through build_menu(). The Load, Save and web-site
// submenus have no rows in their tables, so the caller has to fill them afterwards.
std::shared_ptr<menu_t> LoadMenuResource(std::int32_t resource) {
    switch (resource) {
    case main_window_menu:
        return build_menu(main_menu);
    case notepad_disguise_menu:
        return build_menu(notepad_menu);
    case tray_disguise_menu:
        return build_menu(tray_menu);
    // A number with no menu gives null instead of an error. A new menu needs a case here as well
    // as its table.
    default:
        return nullptr;
    }
}

// The result points into the constant table: it stays valid for the life of the process and must
// not be deleted. The search runs from the front, so the rows need no particular order, but a
// repeated number would hide the later row. Asking for 136 finds the text input dialog; 132 has no
// row and gives null.
const dialog_template_t* FindDialogTemplate(std::int32_t resource) {
    const auto it = std::find_if(std::begin(dialogs), std::end(dialogs),
                                 [resource](const dialog_template_t& d) { return d.resource == resource; });
    // The end position is tested first because it refers to no element and must not be
    // dereferenced.
    return it == std::end(dialogs) ? nullptr : &*it;
}

// The caller owns the dialog; the template it was built from stays in the table.
std::unique_ptr<dialog_t> CreateDialogResource(std::int32_t resource) {
    const dialog_template_t* t = FindDialogTemplate(resource);
    // The builder takes a reference, so a missing template has to be caught before the pointer is
    // dereferenced.
    return t ? build_dialog(*t) : nullptr;
}

// A view of the whole table, without a copy, for code that goes through every template. It
// includes page 236, whose control list is empty, so a loop must not expect a first control.
std::span<const dialog_template_t> DialogTemplates() { return dialogs; }

}  // namespace ui_resources

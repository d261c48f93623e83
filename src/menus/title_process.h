// The title screen: the top-level process "Title" that shows the clickable
// picture items of the title state over the game's back buffer, and the
// process-wide data around it (items and their files, easing curves,
// keyboard and pad navigation, the extra menu, the unlock flags, names,
// balloons and pages).
//
// The scripts build and drive the title: they create the state (Init), load
// the tables, add items page by page (BeginAddItems, AddItem, EndAddItems),
// start the process (Start) and read the choice back from the save-local
// script variable "Result". A chosen item with a label has that label
// called by the title itself; the title then hands its last picture to the
// scenario as background and sleeps beneath the process the script brings
// up until ActiveMouse wakes it.
//
// The operations are grouped below by the source that defines them.
// Main thread only: the frame tick, the window procedure and the script
// functions all run there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/d3d_font.h"
#include "olib/process.h"
#include "olib/title_services.h"
#include "platform/input.h"
#include "platform/window.h"
#include "ui/widget/balloon.h"

class CMenu;

namespace graphics {
class D3DTexture;
}

namespace menus {

class CTitleProcess;
struct TitleScreen;

// ---------------------------------------------------------------------------
// Names and numbers of the title.

inline constexpr const char* title_process_name = "Title";
// The process a title may lie beneath and keep updating without sleeping.
inline constexpr const char* title_system_menu_process_name = "SystemMenu";
// The script variable that carries a choice back to the scripts.
inline constexpr const char* title_result_variable = "Result";
// The script file and label the extra menu's choice calls.
inline constexpr const char16_t* title_script_file = u"title";
inline constexpr const char* title_me_call_label = "_mecall";
// The scenario layer "CaptureTitle" copies the screen into; the background
// layer is the capture without a layer name.
inline constexpr const char16_t* title_capture_layer = u"title";
// Typed in the title, unlocks every item for the rest of the run.
inline constexpr std::string_view title_unlock_word = "brimstaw";

inline constexpr std::int32_t title_layer_count = 16;
// Before drawing this item layer, the effect engine adds its layer 5.
inline constexpr std::int32_t title_effect_before_layer = 8;
inline constexpr std::int32_t title_effect_layer = 5;

// Item states for TitleItem::Draw; also the index into pictures.
inline constexpr std::int32_t title_state_normal = 0;
inline constexpr std::int32_t title_state_hover = 1;
inline constexpr std::int32_t title_state_pressed = 2;
inline constexpr std::size_t title_picture_count = 3;

// Item flag bits.
inline constexpr std::uint32_t title_item_shadow = 0x1;
inline constexpr std::uint32_t title_item_highlight = 0x2;
inline constexpr std::uint32_t title_item_dim = 0x4;

// Animation record flag bits: which drawn pictures the record acts on.
inline constexpr std::uint32_t title_anim_normal = 0x1;  // normal and hover
inline constexpr std::uint32_t title_anim_pressed = 0x2;

// Animation record types.
inline constexpr std::uint32_t title_anim_move = 1;
inline constexpr std::uint32_t title_anim_scale = 2;
inline constexpr std::uint32_t title_anim_rotate = 3;
inline constexpr std::uint32_t title_anim_color = 4;
inline constexpr std::uint32_t title_anim_curve = 5;  // evaluated, value dropped

// Left results with a fixed keyboard meaning: Page Up and Page Down.
inline constexpr std::int32_t title_result_page_up = 1001;
inline constexpr std::int32_t title_result_page_down = 1002;

// The sounds of the title, by name from the sound folder.
inline constexpr const char16_t* title_sound_decide = u"se001";    // left choice, extra-menu entry
inline constexpr const char16_t* title_sound_cancel = u"se002";    // right choice, extra menu cancelled
inline constexpr const char16_t* title_sound_disabled = u"se003";  // disabled extra-menu entry
inline constexpr const char16_t* title_sound_hover = u"se004";     // onto a clickable item

// The registry value (section "main") holding the balloon delay in ms.
inline constexpr const char16_t* title_balloon_time_key = u"BalloonTime";

// ---------------------------------------------------------------------------
// The item and animation files (little-endian arrays of records, no header;
// a trailing partial record is ignored). Text fields are NUL-terminated
// within their 32 bytes; "*" means none.

inline constexpr std::size_t title_name_field = 32;

struct TitleItemRecord {
    std::uint32_t key = 0;
    char normalPicture[title_name_field] = {};
    char hoverPicture[title_name_field] = {};
    char pressedPicture[title_name_field] = {};
    std::int32_t layer = 0;
    std::uint32_t flags = 0;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::int32_t maxCells = 0;
    std::int32_t layout = 0;  // 1 rows, 2 columns, 3 diagonal, other: all at the first cell
    std::int32_t width = 0;   // design pixels (1280 x 720)
    std::int32_t height = 0;
    std::int32_t stepX = 0;
    std::int32_t stepY = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t normalSourceX = 0;
    std::int32_t normalSourceY = 0;
    std::int32_t hoverSourceX = 0;
    std::int32_t hoverSourceY = 0;
    std::int32_t pressedSourceX = 0;
    std::int32_t pressedSourceY = 0;
    char scriptFile[title_name_field] = {};  // UTF-8; "*" = the script file "title"
    char label[title_name_field] = {};
    std::int32_t leftResult = -1;   // -1: not clickable
    std::int32_t rightResult = -1;  // -1: none
    std::int32_t flagFilter = -1;   // -1 always; else low byte = the cell's flag state (1 locked, 2 unlocked)
    std::int32_t pageFilter = 0;    // 0 every page; > 0 only that page; < 0 every page but -pageFilter
};
static_assert(sizeof(TitleItemRecord) == 252);

struct TitleAnimationRecord {
    std::uint32_t key = 0;
    std::uint32_t flags = 0;  // title_anim_normal, title_anim_pressed
    float delay = 0;          // seconds from the item's creation
    float duration = 0;       // seconds; 0 = finished
    float elapsed = 0;        // seconds since the item's creation
    std::uint32_t type = 0;   // title_anim_*
    std::uint32_t curve = 0;  // title easing index, below title_easing_count
    std::uint32_t reverse = 0;
    float p0 = 0, p1 = 0, p2 = 0, p3 = 0;
};
static_assert(sizeof(TitleAnimationRecord) == 48);

// Cell flag states of AddItem's flag filter.
inline constexpr std::int32_t title_flag_none = -1;  // no such entry, a placeholder, or no flag byte
inline constexpr std::int32_t title_flag_locked = 1;
inline constexpr std::int32_t title_flag_unlocked = 2;

using TitleRect = platform::window::rect_t;

// Whether the point lies in the rectangle: its left and top edges inside,
// its right and bottom edges outside.
inline bool TitleRectContains(const TitleRect& r, platform::window::point_t p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
// Only at this display scale do texels meet pixels one to one: point
// sampling and no widened edges.
inline constexpr double title_exact_scale = 1.0;
// Full strength of an alpha or colour channel.
inline constexpr std::int32_t title_full_alpha = 255;

// One clickable picture of the title, owned by the title state. Draw is
// defined in title_draw.cpp.
struct TitleItem {
    TitleItem() = default;
    TitleItem(const TitleItem&) = delete;
    TitleItem& operator=(const TitleItem&) = delete;
    // The pictures' shares end with the item.
    ~TitleItem() = default;

    // Draws the item in a state (title_state_*): the requested state's
    // picture, or the nearest lower state's when it has none (that state is
    // then the drawn one); nothing without a normal picture. Applies the
    // animation records, the drop shadow (flag bit 0, in the item's own
    // colour), the dimming of the normal picture (bit 2) and the additive
    // highlight (bit 1, highlightAlpha 0 to 255) for hover and pressed.
    // Hovered (drawn state 1) with a balloon text for its flag index, it
    // opens the title's balloon once `time` (seconds) reaches the
    // "BalloonTime" delay. `title` receives the balloon; null opens none.
    void Draw(std::int32_t state, double time, std::int32_t highlightAlpha, TitleScreen* title = nullptr);

    std::uint32_t key = 0;
    std::array<graphics::texture_ptr, title_picture_count> pictures;  // normal, hover, pressed; null when absent
    std::array<std::string, title_picture_count> pictureNames;         // "" for "*"
    std::int32_t layer = 0;
    std::uint32_t flags = 0;
    TitleRect rect;  // back-buffer pixels
    std::array<TitleRect, title_picture_count> sourceRects;  // texels
    std::u16string scriptFile;
    std::string label;  // empty: none
    std::int32_t leftResult = -1;
    std::int32_t rightResult = -1;
    std::int32_t flagIndex = -1;  // entry of the flag table that unlocks it; -1 none
    std::vector<TitleAnimationRecord> animations;

    bool Clickable() const { return leftResult != -1; }
};

// A quad's edges in back-buffer pixels.
struct TitleQuadRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};
// Draws one quad of pre-transformed vertices (title_draw.cpp): the texture
// (null: the colour alone) over the rectangle, its source rectangle in
// texels (null: the whole texture), the colour 0xAARRGGBB, scaled about
// the rectangle's centre and turned by `angle` radians (clockwise on
// screen). Corners lie half a pixel up and left, on the pixel centres.
void DrawTitleQuad(graphics::D3DTexture* texture, const TitleQuadRect& rect, const TitleRect* sourceRect,
                   std::uint32_t colour, float scaleX, float scaleY, float angle);

// ---------------------------------------------------------------------------
// Keyboard navigation graph (defined in title_navigation.cpp).

inline constexpr std::int32_t title_key_page_up = platform::input::vk::prior;
inline constexpr std::int32_t title_key_page_down = platform::input::vk::next;
inline constexpr std::int32_t title_direction_count = 4;  // left, up, right, down

struct CursorEntry {
    std::int32_t cx = 0, cy = 0;  // centre of rect, integer division
    TitleRect rect;
    std::int32_t pageKey = 0;  // 33 for left result 1001, 34 for 1002, else 0
    std::array<std::int32_t, title_direction_count> neighbours = {-1, -1, -1, -1};
};

// Indices of CCursor::keyCodes.
inline constexpr std::size_t title_key_left = 0, title_key_up = 1, title_key_right = 2, title_key_down = 3,
                             title_key_select = 4, title_key_cancel = 5;
inline constexpr std::array<std::int32_t, 6> title_default_key_codes = {
    platform::input::vk::left, platform::input::vk::up,      platform::input::vk::right,
    platform::input::vk::down, platform::input::vk::return_, platform::input::vk::escape};

class CCursor {
public:
    virtual ~CCursor() = default;

    // Rebuilds entries (one per clickable item, in item order) and their
    // neighbours from the items.
    void Rebuild(const std::vector<std::unique_ptr<TitleItem>>& items);
    // Handles one key press at the pointer (client coordinates): moves the
    // pointer along the graph or turns select/cancel into clicks. True when
    // the key was one of the cursor's.
    bool Navigate(platform::window::window_t* window, platform::window::point_t pointer, std::int32_t key);

    std::vector<CursorEntry> entries;
    std::vector<std::int32_t> keyCodes{title_default_key_codes.begin(), title_default_key_codes.end()};
};

// Where the pointer goes for an entry: the bottom centre of its rectangle,
// one pixel inside, so that the pointer's tip sits on the item without
// hiding its picture.
platform::window::point_t PointerSpot(const CursorEntry& entry);
// Puts the mouse pointer at the entry's PointerSpot and announces the move
// with a posted mouse move at the position the shell then reports (the
// shell's automatic pointer move is cancelled).
void MovePointerTo(platform::window::window_t* window, const CursorEntry& entry);
// Posts this frame's translated pad, stick, wheel and key messages to the
// main window; the frame time, times 10 while fast-forward is asked for.
// Clears the input guard once every watched input is released.
double TranslatePadInput(double dt);
// This frame's stick and wheel directions, each -1, 0 or 1.
platform::window::point_t PadDirection(double dt);

// ---------------------------------------------------------------------------
// The title state and the process-wide values around it (title_process.cpp).

struct TitleScreen {
    TitleScreen();
    ~TitleScreen();
    TitleScreen(const TitleScreen&) = delete;
    TitleScreen& operator=(const TitleScreen&) = delete;

    std::vector<std::unique_ptr<TitleItem>> items;  // later items lie on top for hit tests
    std::uint32_t oldItemCount = 0;
    double hoverTime = 0;  // seconds since the hovered item last changed
    std::int32_t hover = -1;
    std::int32_t pressed = -1;
    std::int32_t chosen = -1;
    std::int32_t pendingChoice = -1;
    std::int32_t lastChoice = -1;
    std::uint8_t leftHeld = 0;
    std::uint8_t rightHeld = 0;
    std::uint8_t exitRequested = 0;
    CCursor cursor;
};

// The current title state (null when none): created by CTitleProcess::Init,
// destroyed with the title process.
std::unique_ptr<TitleScreen>& CurrentTitleState();
// The current title process (null when none); it owns itself through its
// reference count, like every top-level process.
CTitleProcess*& CurrentTitleProcess();
// Set by ActiveMouse so that a button still held from another screen does
// nothing; cleared by TranslatePadInput once every watched input is up.
bool& TitleInputGuard();
// The balloon over the hovered item (at most one), and its release.
ui::balloon_ptr& TitleBalloon();
void ReleaseTitleBalloon();

// Plays a title sound by name at the sound-effect volume.
void PlayTitleSound(const char16_t* name);

// ---------------------------------------------------------------------------
// The process (title_process.cpp, AddItem in title_items.cpp, the flag and
// table operations in title_flags.cpp, the extra menu in title_me_menu.cpp).

class CTitleProcess : public CProcess {
public:
    // Named "Title": enters the process stack on top.
    CTitleProcess();
    // Releases the balloon, closes the extra menu, destroys the current
    // title state and clears the current-process pointer when it is this.
    ~CTitleProcess() override;

    // One frame: the unlock word, the pad translation, the hover clock,
    // the animation clocks, the effect engine, then exit, a pending choice
    // or the extra menu's choice; draws, captures into "BG" and sleeps when
    // another process came on top. Always 1 (the process beneath updates).
    std::int32_t Update(double seconds) override;
    // Marks the frame drawn, draws the screen and the balloon. Always 1.
    std::int32_t Draw() override;
    // 0 when the message was handled (mouse moves and buttons), 1 when it
    // goes on to the default handling (keys, other messages, and every
    // message while a dialog or the extra menu's popup is up).
    std::int32_t WndProc(window_t window, std::uint32_t message, wparam_t wparam, lparam_t lparam) override;

    // "InitTitle": releases the current process and makes a fresh, empty
    // title state current.
    static void Init();
    // The shutdown's: the process released and the state destroyed (the
    // title may lie beneath the process stack's base, which no reset ends).
    static void Release();
    // "_ExecTitle": creates the process on top when none exists; with a
    // title state, "Result" := 0 and the pointer is set onto itself so a
    // mouse move follows. With a process already, nothing. Without a title
    // state, logs and creates nothing.
    static void Start();
    // "ExitTitle": the next update ends the process. Nothing without a state.
    static void Exit();
    // "InitMouse": the five indices become -1. Nothing without a state.
    static void InitMouse();
    // "ActiveMouse": pointer onto itself, input guard on, update and draw
    // switched on again. Without a process, logs and does nothing.
    static void ActiveMouse();
    // "BeginAddTitleItem" and "EndAddTitleItem": an item set replaces the
    // old one only once it is complete and not empty; the end rebuilds the
    // cursor graph, resets the indices and releases the balloon.
    static void BeginAddItems();
    static void EndAddItems();
    // "CaptureTitle": draws the screen and copies it into the scenario
    // layer "title". Without a state, logs and does nothing.
    static void Capture();
    // Draws the items in their 16 layers (the effect layer before layer 8),
    // then the hovered and the chosen item on top.
    static void DrawScreen();

    // --- title_items.cpp
    // "_AddTitleItem": reads the definition file and the optional animation
    // file (data folder, ".dat"), creates the items that apply to the
    // current page and flag states, loads their pictures and appends them.
    // False: nothing to read, an unreadable or empty file, a picture that
    // does not load (items created before it stay), or no title state.
    [[nodiscard]] static bool AddItem(const char* definitionName, const char* animationName);

    // --- title_flags.cpp
    [[nodiscard]] static bool LoadNameData(const char* name);
    [[nodiscard]] static bool LoadBalloonData(const char* name);
    [[nodiscard]] static bool SetMeFlag(const char* name, bool save);
    [[nodiscard]] static bool FindFlag(const char* name);
    [[nodiscard]] static bool SetFullCompFlag(bool save);

    // --- title_me_menu.cpp
    // "_MeMenu": labels are UTF-8 or null; empty counts as none.
    [[nodiscard]] static bool MeMenu(std::int32_t entry, const std::array<const char*, title_entry_names>& labels);
    [[nodiscard]] static bool OpenMeMenu(std::int32_t entry, const std::vector<std::u16string>& labels);
    static std::int32_t OnMeMenuEvent(CMenu* menu, std::int32_t event, std::intptr_t index);
};

// ---------------------------------------------------------------------------
// Easing (title_easing.cpp).

inline constexpr std::uint32_t title_easing_count = 23;
// Curve `index` at progress t; index below title_easing_count (the file
// reader drops records with another index).
float TitleEasing(std::uint32_t index, double t);

// ---------------------------------------------------------------------------
// The extra menu (title_me_menu.cpp).

struct MeMenuState {
    CMenu* menu = nullptr;  // the open popup, null when closed
    std::int32_t count = 0;
    std::int32_t chosen = -1;  // read by the title update
    std::uint8_t keyHeld = 0;  // set when the popup closes; the title ignores keys meanwhile

    // Destroys the popup when it is still open; menu null, count 0,
    // chosen -1, keyHeld 1.
    void Close();
    // True when the popup exists and is registered as an open popup menu.
    bool IsOpen() const;
};
// Created on first use, lives for the run.
MeMenuState& TitleMeMenu();

// ---------------------------------------------------------------------------
// Flags, names, balloons and pages (title_flags.cpp). Live for the whole run.

struct TitleFlagData {
    std::u16string flagFilePath;
    std::vector<std::uint8_t> seenNames;  // NUL-terminated names in the order first seen
    std::vector<std::uint8_t> flagBytes;  // one per name entry; bit k = k-th name seen
    std::vector<std::string> nameEntries;  // up to 8 names split by "+"; "*..." = placeholder
    std::vector<std::u16string> balloonTexts;  // "*..." shows no balloon
    std::uint32_t scrambleCode = 0;  // 0: none loaded, nothing is saved
    std::int32_t titleMode = -1;
    std::vector<std::int32_t> currentPage;  // by mode
    std::vector<std::int32_t> pageCount;    // by mode; -1 no paging
    std::int32_t meMenuEntry = -1;
};
TitleFlagData& TitleFlags();

// Back to the start-of-run values (tests, and a new title data set).
void ResetTitleFlags();

// The current page of the current mode; -1 when the mode is negative or
// has no page entry.
std::int32_t CurrentTitlePage();
// The flag state of a name entry for AddItem: title_flag_none for an index
// outside the table, a placeholder or an entry without a flag byte;
// title_flag_locked when its flag byte is 0; title_flag_unlocked otherwise.
std::int32_t TitleFlagState(std::int32_t entry);
// Every flag byte 0xFF: everything unlocked for the run; nothing is saved.
void UnlockAllTitleFlags();

struct TitleFlagFileHeader {
    std::uint32_t mode = 0;  // 0 plain, 1 and 2 scrambled
    std::uint32_t seed = 0;
};
inline constexpr std::uint32_t title_scramble_mode = 2;
// Scrambles or unscrambles (its own inverse) the whole 32-bit words of the
// payload and sets the header's mode to 0. False, changing nothing, for an
// unknown mode or a null payload.
[[nodiscard]] bool ScrambleTitleData(TitleFlagFileHeader& header, std::uint8_t* payload, std::size_t length,
                                     std::uint32_t code);
// Writes the flag file (user file 999) with a fresh seed; false when no
// scramble code is loaded or the write fails.
[[nodiscard]] bool SaveTitleFlags();
// "LoadTitleFlagData": reads and replays the flag file.
[[nodiscard]] bool LoadTitleFlags();
void AppendSeenName(std::string_view name);
// The modes a script can give pages to: the page tables grow to at most
// this many entries (a page file may hold more, which stay settable).
inline constexpr std::size_t title_mode_limit = 1024;
// The current mode's entry of a page table becomes the value, the table
// growing with fill as needed; false, nothing changed, for a negative mode
// or one at or above title_mode_limit beyond the table. The current pages
// grow with 0, so that stepping on from a mode passed over reaches page 1;
// the page counts grow with -1, no paging.
bool SetTitlePageEntry(std::vector<std::int32_t>& table, std::int32_t value, std::int32_t fill);
void SetCurrentTitlePage(std::int32_t page);
void StepTitlePage(std::int32_t delta);

}  // namespace menus

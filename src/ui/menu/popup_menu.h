// The older in-game popup menu: a vertical list of text items in a picture
// frame, drawn over the scene after every process, with a pulsing highlight
// on the selected item and a scroll thumb and arrows when the list is longer
// than the menu. The scenario's choice menu derives from it; the script
// message box and the title's extra menu use it as it is.
//
// Every live menu stands in one process-wide list in creation order, and at
// most one of them has the focus. The shell drives them all once a frame:
// their input (UpdateAll, before the widget registry's update) and their
// drawing (DrawAll, after the process stack has drawn). Each menu reports
// what happens to it through one callback (the events below). Main thread
// only.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/d3d_font.h"
#include "graphics/shared_font.h"
#include "platform/gpu.h"
#include "platform/window.h"
#include "ui/widget/balloon.h"

namespace menu2 {
class CVirtual;
}

// The menu's flag bits.
namespace popup_flag {
inline constexpr std::uint32_t drawn = 0x1;          // drawn this frame; the update clears it
inline constexpr std::uint32_t disabled = 0x2;       // no moves, no pointer, no highlight
inline constexpr std::uint32_t hidden = 0x4;         // not drawn, no post-draw event
inline constexpr std::uint32_t smooth_scroll = 0x8;  // scroll not aligned to whole items
inline constexpr std::uint32_t no_arrows = 0x10;
inline constexpr std::uint32_t no_thumb = 0x20;
inline constexpr std::uint32_t wrap = 0x40;
// While focused: other menus take no pointer, and a click outside the
// items decides -1.
inline constexpr std::uint32_t modal = 0x80;
inline constexpr std::uint32_t no_edges = 0x100;       // no frame edges and corners
inline constexpr std::uint32_t no_background = 0x200;  // and the edges are not repeated
inline constexpr std::uint32_t selection_changed = 0x400;  // since the last draw
inline constexpr std::uint32_t inert = 0x800;  // keeps Open from setting the input block
inline constexpr std::uint32_t key_moved = 0x1000;       // set by owners
inline constexpr std::uint32_t key_or_pad_moved = 0x2000;  // cleared when the pointer takes the selection
inline constexpr std::uint32_t page_by_keys = 0x4000;    // up and down page by the visible rows
inline constexpr std::uint32_t finished = 0x8000;        // drawn as nothing, takes no decide or cancel
inline constexpr std::uint32_t blur = 0x20000;           // blurred background on
inline constexpr std::uint32_t blur_active = 0x40000;    // internal

// Flag groups the menu tests together.
inline constexpr std::uint32_t no_input_block = disabled | inert | finished;     // 0x8802
inline constexpr std::uint32_t stopped = disabled | finished;                    // 0x8002
inline constexpr std::uint32_t unfocusable = disabled | hidden | finished;       // 0x8006
inline constexpr std::uint32_t out_of_sight = hidden | finished;                 // 0x8004
inline constexpr std::uint32_t modal_or_disabled = modal | disabled;             // 0x82
}  // namespace popup_flag

// An item's flag bits.
namespace popup_item_flag {
inline constexpr std::uint32_t no_highlight = 0x2;
inline constexpr std::uint32_t centred = 0x4;
inline constexpr std::uint32_t unselectable = 0x8;  // skipped by moves, ignored by clicks
inline constexpr std::uint32_t undecidable = 0x10;
inline constexpr std::uint32_t right_aligned = 0x20;
}  // namespace popup_item_flag

// The events a menu sends its callback as (menu, event, parameter, user).
namespace popup_event {
inline constexpr std::int32_t opened = 0;         // nonzero: Open destroys the menu and answers null
inline constexpr std::int32_t decide = 1;         // item index; -1 a click outside a modal or disabled menu
inline constexpr std::int32_t cancel = 2;         // current item
inline constexpr std::int32_t over_frame = 3;     // pointer x in the low 16 bits, y in the high 16
inline constexpr std::int32_t over_scroll = 4;    // as over_frame
inline constexpr std::int32_t page_up = 5;        // nonzero: no paging
inline constexpr std::int32_t page_down = 6;      // nonzero: no paging
inline constexpr std::int32_t left = 7;
inline constexpr std::int32_t right = 8;
inline constexpr std::int32_t up = 9;             // nonzero: no move
inline constexpr std::int32_t down = 10;          // nonzero: no move
inline constexpr std::int32_t up_arrow = 11;      // before up, from the up arrow; nonzero: no move
inline constexpr std::int32_t down_arrow = 12;    // before down, from the down arrow; nonzero: no move
inline constexpr std::int32_t wheel = 13;         // signed steps (negative up); nonzero: no scrolling
inline constexpr std::int32_t changed = 14;       // new index; -1 when the pointer went to another menu
inline constexpr std::int32_t draw = 15;          // nonzero: the owner drew the menu
inline constexpr std::int32_t draw_item = 16;     // parameter: CMenu::item_draw_t*; nonzero: owner drew it
inline constexpr std::int32_t frame = 17;         // focused menu, after input; nonzero keeps the frame time
inline constexpr std::int32_t after_draw = 18;
inline constexpr std::int32_t after_all = 19;     // after all menus, each one not hidden
inline constexpr std::int32_t destroyed = 20;
inline constexpr std::int32_t focus_lost = 21;    // parameter: the new CMenu*; nonzero: no changed(-1)
inline constexpr std::int32_t focus_gained = 22;  // current item; nonzero: no changed event
}  // namespace popup_event

class CMenu {
public:
    using rect_t = platform::gpu::rect_t;
    // (menu, event, parameter, user pointer) -> result; the parameter is an
    // index, a packed point or a pointer, as the event says.
    using callback_t = std::function<std::int32_t(CMenu* menu, std::int32_t event, std::intptr_t parameter, void* user)>;
    // Held shared, so each event copies a pointer rather than the function
    // (events come every frame) and a callback that replaces itself or ends
    // the menu still runs to its end.
    using shared_callback_t = std::shared_ptr<const callback_t>;

    struct item_t {
        std::uint32_t flags = 0;  // popup_item_flag
        std::u16string text;      // may hold line feeds
        std::uint32_t color = 0xFFFFFFFF;
        std::optional<std::u16string> help_text;  // shown in a balloon after the delay
        std::int32_t value = 0;                   // the owner's; the menu never reads it
        rect_t extent{};                          // (0, 0, text width, item height)
    };
    // What event 16 points at.
    struct item_draw_t {
        std::int32_t index = 0;
        rect_t row{};
        item_t* item = nullptr;
    };

    static constexpr std::size_t frame_picture_count = 5;
    static constexpr std::size_t metrics_count = 16;
    // The metrics table's slots.
    enum metric : std::size_t {
        border_width_metric = 0, border_height_metric = 1,
        background_left = 2, background_top = 3, background_right = 4, background_bottom = 5,
        thumb_x = 6, thumb_y = 7, up_arrow_x = 8, up_arrow_y = 9, down_arrow_x = 10, down_arrow_y = 11,
    };
    // The position or size that centres the menu or takes its content.
    static constexpr std::int32_t automatic = INT_MIN;
    // The item height the frame pictures are drawn 1:1 at.
    static constexpr std::int32_t unscaled_item_height = 30;

    // Zeroed, appended to the menu list; the first menu of the run reads the
    // metrics table from "mainFrame.dat" (exactly 64 bytes, else all zero).
    CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;
    // Leaves the list, sends event 20, releases pictures, fonts and items,
    // gives up the focus (the newest usable menu takes it).
    virtual ~CMenu();

    // Centred horizontally at y, with the item height, callback and user
    // pointer; flags | selection_changed. Sets the input block unless the
    // flags hold one of 0x8802. Null when event 0 answered nonzero: the
    // menu is then destroyed (deleted), so owners make it with new.
    [[nodiscard]] CMenu* Open(std::int32_t y, std::int32_t item_height, callback_t callback, void* user, std::uint32_t flags);
    // Copies the item (its text must be given, it may be empty), measures it
    // with the menu font and grows the content; the new item's index.
    std::int32_t AddItem(const item_t& description);
    void SetFont(const graphics::D3DFontDesc& description);
    // Releases the menu's pictures; with a name, loads the five pictures
    // named as LoadMenuFrameImage names them, for this menu only. True.
    bool SetFrameImage(const char16_t* name);

    // A negative index means the current item; only indexes below the count.
    item_t* GetItem(std::int32_t index);
    std::unique_ptr<item_t>* ItemSlot(std::int32_t index);
    // The visible part of the item's row; false when the index is not below
    // the count (negative: the current item).
    bool GetItemRect(rect_t& out, std::int32_t index) const;
    // The callback's answer (0 without one).
    std::int32_t CallSelectCallback(std::int32_t event, std::intptr_t parameter);

    // Frame sizes and the outer and inner rectangles from the pictures, the
    // metrics and the content, kept inside the display.
    void Layout();
    // One menu; DrawAll draws them all in depth order. The device states
    // both change, the sampler filters and addressing among them, are put
    // back before they return, so the draws after the menus find the states
    // they left. A menu that a callback destroys while it draws is left at
    // once.
    void Draw();
    static void DrawAll();

    // Focus: the old focused menu hears 21 and 14(-1), this one 22 and 14.
    void SetFocus();
    // Only for the focused menu: the newest usable menu takes the focus.
    void ReleaseFocus();
    // Moves the current item by step, skipping unselectable items, keeping
    // it in view; false when the menu is disabled or finished.
    bool MoveSelection(std::int32_t step);
    // The pointer's hover: focus and current item follow it.
    static void TrackPointer();
    // The per-frame keyboard, pad and pointer input of the focused menu.
    static void UpdateAll(double dt);
    // WM_DESTROY releases the shared pictures; WM_MOUSEMOVE tracks the
    // pointer. Always 0.
    static std::int32_t OnWindowMessage(platform::window::window_t* window, std::uint32_t message,
                                        platform::window::wparam_t wparam, platform::window::lparam_t lparam);

    // Every menu has the hidden flag (true for none).
    static bool AllMenusHidden();
    // Live menus, creation order.
    static const std::vector<CMenu*>& Menus();
    static CMenu* Focused();
    // The table every menu reads (all zero until loaded).
    static const std::array<std::int32_t, metrics_count>& Metrics();

    // The pointer position the menus ask the pointer to follow (-1, -1
    // none) and whether a pointer drag is in progress: kept beside the
    // menus, since the shell keeps no such state of its own. Written here
    // for the shell's cursor step, which does not read it yet: until it
    // does, the pointer follows the selection only after key and pad moves
    // (Draw puts the cursor there itself).
    struct pending_pointer_t {
        std::int32_t x = -1, y = -1;
        bool drag = false;
    };
    static pending_pointer_t& PendingPointer();
    // Seconds since the last selection change (the highlight's pulse).
    static double HighlightTime();
    // Whether the help balloon is on screen.
    static bool BalloonShown();
    // Drops the shared picture set, focus, input block and repeat state
    // (tests; the list itself belongs to the menus' owners).
    static void ResetInputState();

    std::array<graphics::texture_ptr, frame_picture_count> frame_pictures;
    std::uint32_t color = 0xFFFFFFFF;  // modulates the pictures; its alpha scales the blur
    graphics::D3DFontDesc font_description{};
    std::vector<std::unique_ptr<item_t>> items;
    graphics::shared_font_t font;
    std::vector<graphics::shared_font_t> fitted_fonts;  // one per item
    std::int32_t fit_text = 0;
    rect_t up_arrow_rect{}, down_arrow_rect{}, thumb_rect{};  // as last drawn
    std::int32_t current = 0;
    shared_callback_t callback;
    void* user = nullptr;
    std::int32_t border_width = 0, border_height = 0;
    std::int32_t corner_width = 0, corner_height = 0;
    std::int32_t pointer_priority = 0;
    std::int32_t up_offset[2] = {0, 0}, down_offset[2] = {0, 0};
    std::shared_ptr<menu2::CVirtual> blur_holder;
    std::uint32_t flags = 0;
    std::int32_t x = 0, y = 0;
    std::int32_t override_width = 0, override_height = 0;
    std::int32_t content_width = 0, content_height = 0;
    std::int32_t item_height = 0;
    std::int32_t lines_per_item = 1;
    std::int32_t scroll = 0;
    rect_t outer{}, inner{};
    std::int32_t layer = 0;
    double frame_time = 0.0;
    std::int32_t wheel_accumulator = 0;

protected:
    // The steps of Draw; false when no font could be made or a callback
    // destroyed the menu (then nothing of it may be touched).
    bool DrawParts();
    void DrawFrame(float scale);
    void DrawScrollControls(float scale);
    bool DrawItems();
    bool DrawItemText(std::int32_t index, const rect_t& row, const rect_t& visible);

public:
    // The state every menu shares (creation-order list, focus, pictures,
    // input and balloon); one per process.
    enum key_t : std::int32_t { key_none, key_up, key_down, key_left, key_right, key_page_up, key_page_down,
                                key_decide, key_cancel };
    enum part_t : std::int32_t { part_none = 0, part_up_arrow = 1, part_down_arrow = 2, part_thumb = 3 };
    struct shared_state_t {
        std::vector<CMenu*> menus;
        CMenu* focused = nullptr;
        std::array<graphics::texture_ptr, frame_picture_count> pictures;
        std::array<std::int32_t, metrics_count> metrics{};
        bool metrics_read = false;
        double highlight_time = 0.0;
        std::int32_t balloon_countdown = 0;  // milliseconds
        ui::balloon_ptr balloon;
        bool input_block = false;
        std::int32_t last_key = key_none;
        double repeat_countdown = 0.0;
        std::int32_t pressed_part = part_none;
        std::int32_t drag_offset = 0;
        pending_pointer_t pending;
    };
    static shared_state_t& Shared();
    // Highlight time 0, the balloon delay again, no balloon.
    static void ResetHover();

    // Counts the menus made in this process, from 1: tells a menu from a
    // later one that took its address.
    std::uint32_t serial() const { return serial_; }

private:
    std::uint32_t serial_ = 0;
};

// Replaces the shared picture set with "<name>0<ext>" to "<name>4<ext>" of
// the path ("frame.png" gives frame0.png to frame4.png), each loaded through
// the texture cache when the file exists. Menus opened earlier keep theirs.
// True.
bool LoadMenuFrameImage(std::u16string_view path);

// The save and load menus: top-level menus that show the 110 save slots ten
// at a time (2 columns of 5 rows per page; pages 0 to 9 hold the user slots,
// the load menu's page 10 the automatic slots 100 to 109) and let the user
// save into a slot, load one, and copy, move or delete slots. One class does
// the work for both; save_menu_t and load_menu_t differ only in what choosing
// a slot does and which slots can be chosen.
//
// The menu is made of five toolkit widgets: the background panel, the tab
// menu (Save, Load, Back), the mode menu (Copy, Move, Delete), the page-tab
// strip (the top-level menu's own widget) and one slot grid per page, made
// when the page is first shown.
//
// The members are defined in three sources: save_load_menu.cpp (the model:
// opening, pages, modes, choosing a slot, the slot operations and the switch
// between the two menus), save_load_input.cpp (the widgets' command filters
// and decide handlers, the polled keys, the focus ring and drag and drop) and
// save_load_draw.cpp (the layout, the widgets' construction and the drawing).
//
// Every sound named here is the system sound of menus/system_sound.h:
// "se001" an action accepted, "se002" cancelled, "se003" refused.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/ui_text_tables.h"
#include "graphics/d3d_font.h"
#include "graphics/shared_font.h"
#include "menus/toplevel.h"
#include "script/slot_catalogue.h"
#include "ui/menu/appearance.h"
#include "ui/menu/appearance_parts.h"
#include "ui/menu/menu2.h"

namespace menus {

// The slots and pages the menus show.
namespace save_load {
inline constexpr std::int32_t slot_count = 110;
inline constexpr std::int32_t user_slot_count = 100;
inline constexpr std::int32_t quick_slot = 0;
inline constexpr std::int32_t columns = 2;
inline constexpr std::int32_t rows = 5;
inline constexpr std::int32_t slots_per_page = columns * rows;
inline constexpr std::int32_t user_page_count = 10;
inline constexpr std::int32_t automatic_page = 10;
inline constexpr std::int32_t save_page_count = 10;
inline constexpr std::int32_t load_page_count = 11;
inline constexpr std::int32_t automatic_slot_count = 10;
inline constexpr std::int32_t automatic_page_count = 1;
// The code page of the texts stored with the thumbnails.
inline constexpr std::int32_t thumbnail_code_page = 65001;
// The menu's kind, compared with the user values of the Save and Load tabs.
inline constexpr std::int32_t kind_load = 0;
inline constexpr std::int32_t kind_save = 1;
// The Back tab's user value.
inline constexpr std::int32_t tab_back = 2;
// The number of polled keys ("1" to "9", "0", "-", Delete).
inline constexpr std::size_t polled_key_count = 12;

// The menu's modes: what choosing a slot does.
namespace mode {
inline constexpr std::int32_t normal = 0;         // save or load the slot
inline constexpr std::int32_t copy_source = 1;
inline constexpr std::int32_t move_source = 2;
inline constexpr std::int32_t erase = 3;          // delete, choose the slot
inline constexpr std::int32_t copy_target = 4;    // source marked
inline constexpr std::int32_t move_target = 5;    // slot to move marked
// ExecuteOperation: stay in the mode when the operation ends.
inline constexpr std::int32_t stay = -1;
}  // namespace mode

// The kinds of a slot item.
namespace slot_kind {
inline constexpr std::int16_t ordinary = 1;
inline constexpr std::int16_t quick = 4;
inline constexpr std::int16_t newest = 5;
}  // namespace slot_kind

// The highlight colour of the shown page's tab and of the active mode
// button, and the plain white of the others.
inline constexpr std::uint32_t highlight_colour = 0xFF7FF4FFu;
inline constexpr std::uint32_t plain_colour = 0xFFFFFFFFu;
}  // namespace save_load

// A plain base without virtual operations; it adds nothing the menus rely on.
class raw_save_load_menu_t {};

class save_load_menu_t : public toplevel_menu_t, public raw_save_load_menu_t {
public:
    // One shown slot; its cell carries a pointer to it as user data
    // (slot_item_t*). The cells of the tabs, the mode buttons and the page
    // tabs carry their value as a std::int32_t.
    struct slot_item_t {
        // One of the five texts of a slot with its offset in the cell.
        struct text_t {
            std::u16string text;
            float x = 0, y = 0;
        };
        // The texts' order.
        enum text_field_t : int { number = 0, title = 1, thumbnail_text = 2, date_time = 3, label_text = 4 };
        static constexpr int text_count = 5;

        bool used = false;        // the slot holds a save
        bool selectable = false;  // the slot can be chosen in the current mode
        std::int16_t kind = save_load::slot_kind::ordinary;
        std::int32_t slot = -1;
        std::array<text_t, text_count> texts;
        graphics::texture_ptr thumbnail;  // the slot's thumbnail or "thumbnail_empty"
        bool thumbnail_flag = false;      // drawn pixel-exact
        graphics::texture_ptr label_picture;  // "quick", "new" or none
        float cell_rect[4] = {0, 0, 0, 0};    // x, y, width, height when last drawn
    };

    // The panel's frame: the standard frame plus the lines between the grid
    // columns, the rows and the page tabs.
    class frame_appearance_t : public menu2::CStandardFrameAppearance {
    public:
        // A vertex of the lines: pre-transformed, with a diffuse colour.
        struct line_vertex_t {
            float x = 0, y = 0, z = 0, rhw = 1.0f;
            std::uint32_t colour = 0;
        };
        // Made with the block size; the lines come from the menu's layout.
        frame_appearance_t(const save_load_menu_t& menu, float width, float height);
        ~frame_appearance_t() override;
        // The standard frame, then the lines as a line list.
        void Draw(const menu2::SPlacement& placement) override;

        std::vector<line_vertex_t> lines;
    };

    // The pulsing cursor, its corners on pixel centres of the cell.
    class cursor_appearance_t : public menu2::CStandardCursorAppearance {
    public:
        cursor_appearance_t();
        void Rebuild() override;
    };

    // Stores the values, computes the layout (ComputeLayout) and decides
    // whether the Save and Load tabs may switch menus: always with the
    // switch argument, else for a system-menu member when system flag 0
    // (save menu) or 1 (load menu) is set, else never. The final classes
    // call Build.
    save_load_menu_t(bool member, std::int32_t code_page, std::int32_t kind, bool switch_argument,
                     std::int32_t current_page, std::int32_t last_user_page);
    ~save_load_menu_t() override;

    // ---- save_load_menu.cpp: the model --------------------------------

    // Builds the widgets: resets the polled keys, rereads the catalogue,
    // makes fonts, pictures and widgets, shows the first page (the given
    // current page 0 to 10, else the newest user slot's), settles a fresh
    // menu's grid under the pointer, puts the given cursor cell on the grid,
    // and sets the caption (a menu replacing the other one focuses its tabs).
    virtual void Build(const menu2::Grid* cursor_cell);
    // Choosing a slot in mode 0; a negative slot closes the menu.
    virtual void OnSlotChosen(std::int32_t slot) = 0;
    // The caption of mode 0: empty.
    virtual std::u16string GetNormalCaption() const;
    // Copies the catalogue record of slots 0 to 109 and answers its used
    // flag; any other slot gets an empty record (a fresh header, file time
    // 0, not used) and false.
    virtual bool GetSlotRecord(std::uint32_t slot, SlotCatalogueEntry& record) const = 0;
    // Whether the slot can be chosen in mode 0.
    virtual bool IsSlotSelectable(std::uint32_t slot, const SlotCatalogueEntry& record) const = 0;

    // The newest used user slot among 1 to 99 (slot 0, the quick slot, never
    // counts) and the newest used automatic slot by file time, ties to the
    // lower slot, -1 when none; answers the user slot's page, 0 without one.
    std::int32_t FindNewestSlots();
    // Shows the page: nothing when it is shown already or not below the
    // page count. Hides the old page's grid, makes the page's grid on first
    // use, shows it and highlights its tab. The page's entry of page_menus
    // (an empty entry for a refused page).
    std::shared_ptr<menu2::CMenu2>& SetPage(std::uint32_t page);
    // Enters the mode with the marked slot: false, changing nothing, when
    // the mode is the current one, refresh is false and marked is -1. Clears
    // the pending slots, sets the caption and the mode buttons' colours;
    // refresh empties the slot items and finds the newest slots again. Every
    // grid is remade and the current page shown again, its cursor kept.
    bool SetMode(std::int32_t mode, bool refresh, std::int32_t marked);
    // The decide handler of every page grid.
    void OnSlotDecide(menu2::CMenu2& grid, bool decided, const menu2::Grid* cell, bool by_pointer);
    // A cancel: refused during a drag; else "se002" and one step back
    // (copy and move targets to their source modes, the others to mode 0,
    // mode 0 closes the menu).
    void OnCancel();
    // The current mode's operation on the slot; return_mode is the mode to
    // go back to when it ends (save_load::mode::stay: none). Delete and
    // copy onto a used slot ask first through an in-game message box.
    void ExecuteOperation(std::int32_t slot, std::int32_t return_mode);
    // The answer to the delete question (6 yes) about the slot.
    void OnDeleteAnswer(std::int32_t answer, std::int32_t slot, std::int32_t return_mode);
    // The answer to the copy question (6 yes) for the target; the source is
    // the marked slot.
    void OnCopyAnswer(std::int32_t answer, std::int32_t target, std::int32_t return_mode);
    // Moves the marked slot onto the target (exchanging the two saves).
    void DoMove(std::int32_t target, std::int32_t return_mode);
    // Replaces this menu by the other one (target kind 0 load, 1 save) on
    // the same pages, unless the system flags forbid it: then a notice says
    // so and the menu stays.
    void SwitchMenu(std::int32_t target_kind);
    // Gives the cell the colour c for its menu on top and in the top group,
    // and c with red, green and blue halved outside it, bumping the
    // revision once per changed colour (never to 0).
    static void SetItemColour(menu2::CMenu2Item& cell, std::uint32_t colour);
    // The shown page's grid, or null.
    menu2::CMenu2* ShownGrid() const;
    // A slot is being dragged.
    bool IsDragging() const { return dragged_slot >= 0; }

    // ---- save_load_input.cpp: the input --------------------------------

    // The page-tab strip's decide handler: turns to the decided page.
    void OnDecide(menu2::CMenu2& menu, bool decided, const menu2::Grid* cell, bool by_mouse) override;
    // Save, Load and Back.
    void OnTabDecide(menu2::CMenu2& menu, bool decided, const menu2::Grid* cell, bool by_pointer);
    // Copy, Move and Delete.
    void OnModeDecide(menu2::CMenu2& menu, bool decided, const menu2::Grid* cell, bool by_pointer);
    // The command filters: -1 (carried out) or 0 (the widget handles it).
    menu2::Input_ID OnNavigationInput(menu2::CMenu2& widget, menu2::Input_ID command, bool repeat, bool by_pointer);
    menu2::Input_ID OnTabsInput(menu2::CMenu2& menu, menu2::Input_ID command, bool repeat, bool by_pointer, bool thumb);
    menu2::Input_ID OnModesInput(menu2::CMenu2& menu, menu2::Input_ID command, bool repeat, bool by_pointer, bool thumb);
    menu2::Input_ID OnPageTabsInput(menu2::CMenu2& menu, menu2::Input_ID command, bool repeat, bool by_pointer,
                                    bool thumb);
    menu2::Input_ID OnSlotGridInput(menu2::CMenu2& menu, menu2::Input_ID command, bool repeat, bool by_pointer,
                                    bool thumb);
    // Hovering over a page tab with a dragged slot turns to that page.
    void OnPageTabCursorMoved(menu2::CMenu2& strip, const menu2::Grid& cell);
    // Every frame: the polled keys, then drag and drop.
    void OnFrame(menu2::CMenu2& strip, double dt);
    // The number keys and Delete, acting on the frame they go down.
    void PollKeys();
    // Drag and drop while the primary button is down or on its release.
    void UpdateDrag();
    // The drop: the operation on the target cell, the delete on the bin, or
    // the cancel.
    void DropDraggedSlot(const float pointer[2]);

    // ---- save_load_draw.cpp: layout and drawing ------------------------

    // The layout values from the display scale (the constructor's step).
    void ComputeLayout();
    // The largest width of the listed texts in half-width character cells:
    // measured with the font, else twice the most grapheme clusters.
    static std::uint32_t MeasureWidestText(const graphics::shared_font_t& font, const UiText::text_source_t& table,
                                           const std::vector<std::uint32_t>& indexes);
    // The fonts and pictures (Build's step 2, first half).
    void MakeResources();
    // The panel, the tab menu, the mode menu and the page-tab strip with
    // their callbacks (Build's step 2, second half).
    void MakeWidgets();
    // The slot grid of the page with its slot items, column by column (kind
    // 5 for the newest user and automatic slots, 4 for slot 0, else 1;
    // SetPage's first use).
    std::shared_ptr<menu2::CMenu2> MakePageGrid(std::uint32_t page);
    // Fills the slot item from the catalogue and adds its cell to the grid's
    // addressed column, the item as the cell's user data.
    void BuildSlotItem(slot_item_t& item, menu2::CMenu2& grid, std::int32_t slot, std::int16_t kind);
    // Every cell's colour in the top group but not on top takes the
    // colour on top.
    static void ResetItemColours(menu2::CMenu2& menu);
    // Draws a slot at (x, y): background, thumbnail, texts and label.
    void DrawSlot(float x, float y, const float size[2], std::int32_t state, const slot_item_t& item,
                  bool drag_image, std::uint32_t colour) const;
    static void FillCell(float x, float y, const float size[2], std::int32_t state, std::uint32_t colour,
                         bool additive);
    static void DrawPicture(const graphics::texture_ptr& picture, float x, float y, const float size[2],
                            std::int32_t state, float alpha, float brightness, bool pixel_exact);
    // Callback 14 of the panel: title picture, caption, bin, dragged slot.
    void DrawPanel(const menu2::CMenu2& panel, bool stencil_pass) const;
    // Callback 14 of every widget: the dragged slot under the pointer.
    void DrawDraggedSlot(const menu2::CMenu2& widget, bool stencil_pass) const;
    // The cell drawers (callback 11).
    void DrawTabItem(const menu2::CMenu2& menu, const menu2::CMenu2Item::SDrawParam& param) const;
    void DrawModeItem(const menu2::CMenu2& menu, const menu2::CMenu2Item::SDrawParam& param) const;
    void DrawPageTabItem(const menu2::CMenu2& menu, const menu2::CMenu2Item::SDrawParam& param) const;
    void DrawSlotItem(const menu2::CMenu2& menu, const menu2::CMenu2Item::SDrawParam& param) const;

    // ---- the state the three sources share ----------------------------

    std::int32_t kind;   // save_load::kind_save or kind_load
    bool is_save;
    std::int32_t code_page;
    std::int32_t automatic_slot_count = save_load::automatic_slot_count;
    std::int32_t automatic_page_count = save_load::automatic_page_count;
    std::int32_t page_count;
    std::int32_t columns = save_load::columns, rows = save_load::rows;

    // Layout values (window pixels), computed by ComputeLayout in this order.
    float unit = 1.25f;  // k: display scale x 1.25
    float left = 0, top = 0;  // the letterbox origin
    float tab_indent = 0;
    float thumbnail_text_font_height = 0, strip_font_height = 0, tab_font_height = 0;
    float number_font_height = 0, title_font_height = 0, date_font_height = 0, caption_font_height = 0;
    float strip_height = 0, title_offset = 0, text_indent = 0;
    float cell_width = 0, cell_height = 0;  // W x H
    float grid_width = 0, grid_height = 0;
    float strip_width = 0;
    float tab_width = 0;
    float block_width = 0, block_height = 0;
    float x0 = 0, y0 = 0;  // the block origin
    float title_point[2] = {0, 0};
    float tab_menu_position[2] = {0, 0};
    float title_gap = 0;  // under the title picture
    float bin_anchor[2] = {0, 0};
    float mode_menu_position[2] = {0, 0};
    float strip_position[2] = {0, 0};
    float grid_position[2] = {0, 0};
    float thumbnail_size[2] = {0, 0};
    float margin = 0;  // m
    float thumbnail_position[2] = {0, 0};  // in a cell
    float label_point[2] = {0, 0};         // in a cell: the label picture's bottom-left
    float caption_point[2] = {0, 0};

    bool switch_argument;
    bool switch_allowed = false;

    std::shared_ptr<menu2::CMenu2> panel, tab_menu, mode_menu;
    // One entry per page; a grid is made when its page is first shown.
    std::vector<std::shared_ptr<menu2::CMenu2>> page_menus;
    // One record per shown slot; emptied by a refresh.
    std::map<std::int32_t, slot_item_t> slot_items;
    std::int32_t newest_user_slot = -1;
    std::int32_t newest_automatic_slot = -1;
    std::int32_t current_page;
    std::int32_t last_user_page;
    // The polled keys' previous states; 1 makes a key held while the menu
    // opens count as already down.
    std::array<std::uint8_t, save_load::polled_key_count> key_states{};

    // Drawing resources: the measuring font, the slot text fields 0 to 4
    // (number, title, thumbnail text, date and time, label text).
    graphics::shared_font_t measuring_font;
    std::array<graphics::shared_font_t, slot_item_t::text_count> fonts;
    std::array<std::uint32_t, slot_item_t::text_count> text_colours{};
    std::array<std::uint32_t, slot_item_t::text_count> outline_colours{};
    graphics::texture_ptr thumbnail_empty_picture;  // loaded on first need
    graphics::texture_ptr new_picture, quick_picture;
    graphics::texture_ptr title_picture;  // "save" or "load"
    graphics::texture_ptr bin_picture;
    float bin_point[2] = {0, 0};          // the bin's top-left corner
    std::int32_t bin_rect[4] = {0, 0, 0, 0};  // left, top, right, bottom (exclusive)

    // Drag and drop.
    bool over_bin = false;
    bool press_consumed = true;  // a press held while the menu opened never drags
    bool press_recorded = false;
    std::int32_t press_point[2] = {0, 0};
    menu2::Grid pressed_cell{-1, -1};
    std::int32_t drag_mode = -1;
    std::int32_t mode_before_drag = save_load::mode::normal;
    std::int32_t dragged_slot = -1;
    float drag_offset[2] = {0, 0};

    std::int32_t mode = save_load::mode::normal;
    graphics::shared_font_t caption_font;
    std::u16string caption;
    std::int32_t marked_slot = -1;        // the source of a copy or move, or the dragged slot
    std::int32_t pending_slot = -1;       // being saved, or asked about
    std::int32_t pending_load_slot = -1;  // being loaded
};

class save_load_menu2_t : public save_load_menu_t {
public:
    using save_load_menu_t::save_load_menu_t;
};

class save_menu_t : public save_load_menu2_t {
public:
    // A save menu (10 pages), built. Hold it in a shared pointer and push it.
    save_menu_t(bool member, bool switch_argument, std::int32_t current_page = -1, std::int32_t last_user_page = 0,
                const menu2::Grid* cursor_cell = nullptr);

    // Saves into the slot (asking before overwriting a used user slot) and
    // closes on success: the whole episode for a system-menu member, else
    // this menu alone.
    void OnSlotChosen(std::int32_t slot) override;
    bool GetSlotRecord(std::uint32_t slot, SlotCatalogueEntry& record) const override;
    // Every user slot.
    bool IsSlotSelectable(std::uint32_t slot, const SlotCatalogueEntry& record) const override;
};

class load_menu_t : public save_load_menu2_t {
public:
    // A load menu (11 pages), built. Hold it in a shared pointer and push it.
    load_menu_t(bool member, bool switch_argument = false, std::int32_t current_page = -1,
                std::int32_t last_user_page = 0, const menu2::Grid* cursor_cell = nullptr);

    // Loads the slot (asking first) and closes the whole episode on success.
    void OnSlotChosen(std::int32_t slot) override;
    bool GetSlotRecord(std::uint32_t slot, SlotCatalogueEntry& record) const override;
    // Every used slot.
    bool IsSlotSelectable(std::uint32_t slot, const SlotCatalogueEntry& record) const override;
};

// Opens a save menu at the front of the top-level stack: false, opening
// nothing, while a menu opened by a script is open. A menu not opened from
// a script belongs to the system-menu episode.
bool OpenSaveMenu(bool from_script, bool allow_switch);
// The same with a load menu (never switching).
bool OpenLoadMenu(bool from_script);
// An open save or load menu without the system-menu member flag.
bool IsScriptSaveLoadMenuOpen();
// Any open save or load menu.
bool IsSaveLoadMenuOpen();

}  // namespace menus

#include "menus/save_load_menu.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/main_window.h"
#include "app/modal_dialog.h"
#include "app/neighbour_services.h"
#include "files/product_identity.h"
#include "files/ui_text_tables.h"
#include "menus/actions.h"
#include "menus/message_box.h"
#include "menus/system_sound.h"
#include "olib/shell_services.h"
#include "script/slot_files.h"
#include "ui/menu/widgets.h"

namespace menus {

namespace {

namespace sl = save_load;

// The "saveload" texts of the model.
namespace text {
inline constexpr std::uint32_t first_mode_caption = 37;  // modes 1 to 5: 37 to 41
inline constexpr std::uint32_t delete_question = 42;     // slot, title
inline constexpr std::uint32_t copy_question = 43;       // source slot, title, target slot, title
inline constexpr std::uint32_t no_saving = 50;
inline constexpr std::uint32_t no_loading = 51;
}  // namespace text

// The game's question buffer holds this many wide characters.
constexpr std::size_t question_capacity = 1024;
constexpr std::uint32_t save_load_menu_question_flags = shell::mb::yesno | mb_flag::silent;
constexpr std::uint32_t notice_flags = 0;
constexpr std::int32_t save_load_menu_answer_yes = static_cast<std::int32_t>(shell::dialog_result::yes);
// The pointer's ordinary look (the bin gives it another while a slot is
// dragged over it).
constexpr std::int32_t normal_cursor_mode = 1;
// The system flags the switch between the menus reads.
constexpr int load_allowed_flag = 0;
constexpr int save_allowed_flag = 1;
// Slots up to this one are shown as their number plus one.
constexpr std::int32_t last_numbered_slot = 110;
// The page-tab strip's cursor row.
constexpr std::int32_t strip_row = 0;
// Frames of the settle pass that put the pointer on a fresh menu's grid.
constexpr std::int32_t fresh_settle_frames = 2;
// A cell's revision counter skips this value when it wraps.
constexpr std::int32_t revision_unset = 0;

constexpr std::u16string_view accepted_sound = u"se001";
constexpr std::u16string_view cancelled_sound = u"se002";
constexpr std::u16string_view refused_sound = u"se003";

bool is_shown_page(std::int32_t page) { return page >= 0 && page < sl::load_page_count; }

std::int32_t shown_number(std::int32_t slot) { return slot <= last_numbered_slot ? slot + 1 : slot; }

const char16_t* save_load_menu_product_caption() { return UiText::product_info().c_str(); }

// The menu object, held through a call that may close it (the top-level
// stack holds its only long-lived reference).
std::shared_ptr<toplevel_menu_t> hold(save_load_menu_t& menu) { return menu.weak_from_this().lock(); }

// The menu a question's answer or a save's completion reaches, or null
// once it has gone.
template <typename M>
std::shared_ptr<M> reach(const std::weak_ptr<toplevel_menu_t>& weak) {
    return std::dynamic_pointer_cast<M>(weak.lock());
}

}  // namespace

// ---- construction -------------------------------------------------------

save_load_menu_t::save_load_menu_t(bool member, std::int32_t code_page_value, std::int32_t kind_value,
                                   bool switch_argument_value, std::int32_t current_page_value,
                                   std::int32_t last_user_page_value)
    : toplevel_menu_t(member),
      kind(kind_value),
      is_save(kind_value == sl::kind_save),
      code_page(code_page_value),
      page_count(is_save ? sl::save_page_count : sl::load_page_count),
      switch_argument(switch_argument_value),
      current_page(current_page_value),
      last_user_page(last_user_page_value) {
    page_menus.resize(static_cast<std::size_t>(page_count));
    key_states.fill(1);
    ComputeLayout();
    // A system-menu member may switch to the other menu while the scripts
    // allow what that menu does.
    if (switch_argument)
        switch_allowed = true;
    else if (member)
        switch_allowed = shell::SystemFlag(is_save ? load_allowed_flag : save_allowed_flag);
    else
        switch_allowed = false;
}

save_load_menu_t::~save_load_menu_t() {
    // A menu closed in the middle of a drag over the bin leaves the normal
    // pointer behind it.
    if (over_bin) SetCursorMode(normal_cursor_mode);
    // The grids' cells point into slot_items: the grids go first.
    for (auto& grid : page_menus) grid.reset();
}

save_menu_t::save_menu_t(bool member, bool switch_argument_value, std::int32_t current_page_value,
                         std::int32_t last_user_page_value, const menu2::Grid* cursor_cell)
    : save_load_menu2_t(member, sl::thumbnail_code_page, sl::kind_save, switch_argument_value, current_page_value,
                        last_user_page_value) {
    Build(cursor_cell);
}

load_menu_t::load_menu_t(bool member, bool switch_argument_value, std::int32_t current_page_value,
                         std::int32_t last_user_page_value, const menu2::Grid* cursor_cell)
    : save_load_menu2_t(member, sl::thumbnail_code_page, sl::kind_load, switch_argument_value, current_page_value,
                        last_user_page_value) {
    Build(cursor_cell);
}

// ---- building -----------------------------------------------------------

void save_load_menu_t::Build(const menu2::Grid* cursor_cell) {
    key_states.fill(1);
    // The catalogue is kept up to date by every save and slot operation;
    // this reads it on the first use of a run.
    LoadSlotCatalogue();

    MakeResources();
    MakeWidgets();

    const std::int32_t newest_page = FindNewestSlots();
    const bool page_given = is_shown_page(current_page);
    const std::int32_t first_page = std::min(page_given ? current_page : newest_page, page_count - 1);
    current_page = -1;
    (void)SetPage(static_cast<std::uint32_t>(first_page));

    menu2::CMenu2* grid = ShownGrid();
    if (!page_given && grid) {
        // A fresh menu puts the pointer on the grid's cursor cell through
        // the settle pass.
        grid->settle_state = 1;
        grid->settle_flag = false;
        menu2::CWidgets::GetTopLevel()->settle_frames = fresh_settle_frames;
        (void)grid->Focus();
        if (widget()) (void)widget()->SetCursorCell({current_page, strip_row}, true);
    }
    if (cursor_cell && grid) (void)grid->SetCursorCell(*cursor_cell, false);

    caption = GetNormalCaption();
    if (page_given && tab_menu) {
        // A menu that replaced the other one keeps the focus on its tabs.
        (void)tab_menu->Focus();
        tab_menu->settle_state = 0;
    }
}

std::u16string save_load_menu_t::GetNormalCaption() const { return {}; }

bool save_menu_t::GetSlotRecord(std::uint32_t slot, SlotCatalogueEntry& record) const {
    if (slot >= static_cast<std::uint32_t>(sl::slot_count)) {
        record.header = SaveHeader();
        record.file_time = 0;
        record.used = false;
        return false;
    }
    record = SlotCatalogue()[slot];
    return record.used;
}

bool load_menu_t::GetSlotRecord(std::uint32_t slot, SlotCatalogueEntry& record) const {
    if (slot >= static_cast<std::uint32_t>(sl::slot_count)) {
        record.header = SaveHeader();
        record.file_time = 0;
        record.used = false;
        return false;
    }
    record = SlotCatalogue()[slot];
    return record.used;
}

bool save_menu_t::IsSlotSelectable(std::uint32_t slot, const SlotCatalogueEntry&) const {
    return slot < static_cast<std::uint32_t>(sl::user_slot_count);
}

bool load_menu_t::IsSlotSelectable(std::uint32_t slot, const SlotCatalogueEntry& record) const {
    return record.used && slot < static_cast<std::uint32_t>(sl::slot_count);
}

// ---- pages and modes ----------------------------------------------------

std::int32_t save_load_menu_t::FindNewestSlots() {
    // The quick slot is saved into all the time: it never counts as the
    // newest save.
    newest_user_slot = FindNewestSlot(sl::quick_slot + 1, sl::user_slot_count);
    newest_automatic_slot = FindNewestSlot(sl::user_slot_count, sl::slot_count);
    return newest_user_slot >= 0 ? newest_user_slot / sl::slots_per_page : 0;
}

menu2::CMenu2* save_load_menu_t::ShownGrid() const {
    if (current_page < 0 || current_page >= static_cast<std::int32_t>(page_menus.size())) return nullptr;
    return page_menus[static_cast<std::size_t>(current_page)].get();
}

void save_load_menu_t::SetItemColour(menu2::CMenu2Item& cell, std::uint32_t colour) {
    constexpr std::uint32_t halved_rgb = 0x7F7F7Fu, alpha = 0xFF000000u;
    const std::uint32_t outside = ((colour >> 1) & halved_rgb) | (colour & alpha);
    const std::uint32_t wanted[3] = {colour, colour, outside};
    for (int i = 0; i < 3; ++i) {
        if (cell.colors[i] == wanted[i]) continue;
        cell.colors[i] = wanted[i];
        if (++cell.revision == revision_unset) ++cell.revision;
    }
}

std::shared_ptr<menu2::CMenu2>& save_load_menu_t::SetPage(std::uint32_t page) {
    static std::shared_ptr<menu2::CMenu2> refused;
    refused.reset();
    if (page >= static_cast<std::uint32_t>(page_count)) return refused;
    const auto index = static_cast<std::int32_t>(page);
    auto& entry = page_menus[page];
    if (index == current_page) return entry;

    if (menu2::CMenu2* old = ShownGrid()) {
        old->visible = false;
        old->SetActive(false);
        if (widget())
            if (auto* tab = widget()->GetCell({current_page, strip_row})) SetItemColour(*tab, sl::plain_colour);
    }
    current_page = index;
    if (index < sl::user_page_count) last_user_page = index;

    // The grid is made on first use with the page's slots; the newest
    // slots carry the "new" label, slot 0 the "quick" one.
    if (!entry) entry = MakePageGrid(page);
    if (entry) {
        entry->visible = true;
        entry->SetActive(true);
    }
    if (widget())
        if (auto* tab = widget()->GetCell({index, strip_row})) SetItemColour(*tab, sl::highlight_colour);
    return entry;
}

bool save_load_menu_t::SetMode(std::int32_t new_mode, bool refresh, std::int32_t marked) {
    if (new_mode == mode && !refresh && marked == -1) return false;
    mode = new_mode;
    marked_slot = marked;
    pending_slot = -1;
    pending_load_slot = -1;
    if (mode == sl::mode::normal) {
        caption = GetNormalCaption();
    } else {
        const char16_t* text =
            orvik::UI::get_ui_text(UiText::saveload_texts, text::first_mode_caption + static_cast<std::uint32_t>(mode - 1));
        caption = text ? text : u"";
    }
    if (mode_menu && !mode_menu->columns.empty()) {
        for (auto& cell : mode_menu->columns.front().cells) {
            const std::int32_t* value = cell.user_data.get_if<std::int32_t>();
            // A target mode lights the button of the operation it belongs to.
            const bool lit = value && (*value == mode || (mode == sl::mode::copy_target && *value == sl::mode::copy_source) ||
                                       (mode == sl::mode::move_target && *value == sl::mode::move_source));
            SetItemColour(cell, lit ? sl::highlight_colour : sl::plain_colour);
        }
    }

    std::optional<menu2::Grid> old_cursor;
    if (menu2::CMenu2* old = ShownGrid()) old_cursor = old->cursor;
    // Every grid is remade with the new selectability (and, after a
    // refresh, the new catalogue); the grids go before the items they point
    // to.
    for (auto& grid : page_menus) grid.reset();
    if (refresh) {
        slot_items.clear();
        FindNewestSlots();
    }
    const std::int32_t page = current_page;
    current_page = -1;
    if (page >= 0) {
        auto& grid = SetPage(static_cast<std::uint32_t>(page));
        if (grid && old_cursor) (void)grid->SetCursorCell(*old_cursor, false);
    }
    return true;
}

// ---- choosing a slot ----------------------------------------------------

void save_load_menu_t::OnSlotDecide(menu2::CMenu2&, bool decided, const menu2::Grid* cell, bool) {
    const auto keep = hold(*this);
    if (!decided) {
        OnCancel();
        return;
    }
    menu2::CMenu2* grid = ShownGrid();
    const menu2::CMenu2Item* item = cell && grid ? grid->GetCell(*cell) : nullptr;
    slot_item_t* const* slot_item = item ? item->user_data.get_if<slot_item_t*>() : nullptr;
    if (!slot_item || !*slot_item) {
        // No position: a slot that cannot be chosen.
        PlaySystemSound(refused_sound);
        return;
    }
    const std::int32_t slot = (*slot_item)->slot;
    if (mode != sl::mode::normal)
        ExecuteOperation(slot, sl::mode::stay);
    else
        OnSlotChosen(slot);
}

void save_menu_t::OnSlotChosen(std::int32_t slot) {
    if (slot < 0) {
        Close(false);
        return;
    }
    pending_slot = slot;
    const std::weak_ptr<toplevel_menu_t> self = weak_from_this();
    SaveAndNotify(slot, 0, member(), 0, 0, [self](SAVELOAD_RESULT result) {
        const auto menu = reach<save_menu_t>(self);
        if (!menu) return;
        if (result != saveload_outcome::done) {
            menu->pending_slot = -1;
            return;
        }
        // Saved from the system menu: the whole episode ends with it.
        if (menu->member())
            (void)CloseToplevelMenus(false);
        else
            menu->Close(false);
    });
}

void load_menu_t::OnSlotChosen(std::int32_t slot) {
    if (slot < 0) {
        Close(false);
        return;
    }
    pending_load_slot = slot;
    const std::weak_ptr<toplevel_menu_t> self = weak_from_this();
    LoadAndNotify(
        slot, 0, member(), 0, 0,
        [self](SAVELOAD_RESULT result) {
            if (result == saveload_outcome::done) {
                (void)CloseToplevelMenus(true);
                return;
            }
            if (const auto menu = reach<load_menu_t>(self)) menu->pending_load_slot = -1;
        },
        load_and_notify_t{false});
}

void save_load_menu_t::OnCancel() {
    const auto keep = hold(*this);
    if (IsDragging()) {
        PlaySystemSound(refused_sound);
        return;
    }
    PlaySystemSound(cancelled_sound);
    switch (mode) {
    case sl::mode::copy_source:
    case sl::mode::move_source:
    case sl::mode::erase:
        (void)SetMode(sl::mode::normal, false, -1);
        break;
    case sl::mode::copy_target:
        (void)SetMode(sl::mode::copy_source, false, -1);
        break;
    case sl::mode::move_target:
        (void)SetMode(sl::mode::move_source, false, -1);
        break;
    default:
        OnSlotChosen(-1);
        break;
    }
}

// ---- copy, move and delete ----------------------------------------------

void save_load_menu_t::ExecuteOperation(std::int32_t slot, std::int32_t return_mode) {
    const auto keep = hold(*this);
    if (IsDragging()) {
        PlaySystemSound(refused_sound);
        return;
    }
    const std::weak_ptr<toplevel_menu_t> self = weak_from_this();
    SlotCatalogueEntry record;
    switch (mode) {
    case sl::mode::copy_source:
        (void)SetMode(sl::mode::copy_target, false, slot);
        PlaySystemSound(accepted_sound);
        return;
    case sl::mode::move_source:
        (void)SetMode(sl::mode::move_target, false, slot);
        PlaySystemSound(accepted_sound);
        return;
    case sl::mode::erase: {
        if (slot < 0 || !GetSlotRecord(static_cast<std::uint32_t>(slot), record)) {
            PlaySystemSound(refused_sound);
            return;
        }
        pending_slot = slot;
        PlaySystemSound(accepted_sound);
        const std::u16string question = orvik::UI::format_ui_text(
            UiText::saveload_texts, text::delete_question, question_capacity, shown_number(slot), record.header.title());
        OpenMessageBox(member(), question.c_str(), save_load_menu_product_caption(), save_load_menu_question_flags,
                       [self, slot, return_mode](std::int32_t answer) {
                           if (const auto menu = reach<save_load_menu_t>(self))
                               menu->OnDeleteAnswer(answer, slot, return_mode);
                       });
        return;
    }
    case sl::mode::copy_target:
    case sl::mode::move_target: {
        const std::int32_t source = marked_slot;
        SlotCatalogueEntry source_record;
        if (source < 0 || !GetSlotRecord(static_cast<std::uint32_t>(source), source_record)) {
            PlaySystemSound(refused_sound);
            return;
        }
        if (slot == source) {
            (void)SetMode(sl::mode::normal, true, -1);
            PlaySystemSound(cancelled_sound);
            return;
        }
        // Only user slots take copies and moves: the automatic ones belong
        // to the game.
        if (slot < 0 || slot >= sl::user_slot_count) {
            (void)SetMode(sl::mode::normal, true, -1);
            PlaySystemSound(refused_sound);
            return;
        }
        if (mode == sl::mode::move_target) {
            DoMove(slot, return_mode);
            return;
        }
        if (!GetSlotRecord(static_cast<std::uint32_t>(slot), record)) {
            OnCopyAnswer(save_load_menu_answer_yes, slot, return_mode);
            return;
        }
        pending_slot = slot;
        PlaySystemSound(accepted_sound);
        const std::u16string question =
            orvik::UI::format_ui_text(UiText::saveload_texts, text::copy_question, question_capacity,
                                      shown_number(source), source_record.header.title(), shown_number(slot),
                                      record.header.title());
        OpenMessageBox(member(), question.c_str(), save_load_menu_product_caption(), save_load_menu_question_flags,
                       [self, slot, return_mode](std::int32_t answer) {
                           if (const auto menu = reach<save_load_menu_t>(self))
                               menu->OnCopyAnswer(answer, slot, return_mode);
                       });
        return;
    }
    default:
        PlaySystemSound(refused_sound);
        return;
    }
}

namespace {

// The end of a copy or move: on success the menu goes to the return mode
// (or the operation's first step); on failure to the return mode, or it
// stays on the target step with the slot marked again so that it can be
// tried again.
void finish_slot_operation(save_load_menu_t& menu, bool done, std::int32_t return_mode, std::int32_t first_step,
                           std::int32_t target_step, std::int32_t marked) {
    const bool returning = return_mode != sl::mode::stay;
    if (done)
        (void)menu.SetMode(returning ? return_mode : first_step, true, -1);
    else if (returning)
        (void)menu.SetMode(return_mode, true, -1);
    else
        (void)menu.SetMode(target_step, true, marked);
    PlaySystemSound(done ? accepted_sound : refused_sound);
}

// A question declined: back to the return mode when one was given.
void decline_slot_operation(save_load_menu_t& menu, std::int32_t return_mode) {
    if (return_mode != sl::mode::stay) (void)menu.SetMode(return_mode, true, -1);
    menu.pending_slot = -1;
    PlaySystemSound(cancelled_sound);
}

}  // namespace

void save_load_menu_t::OnDeleteAnswer(std::int32_t answer, std::int32_t slot, std::int32_t return_mode) {
    const auto keep = hold(*this);
    if (answer == save_load_menu_answer_yes) {
        const bool deleted = DeleteSaveSlot(slot);
        PlaySystemSound(deleted ? accepted_sound : refused_sound);
        (void)SetMode(return_mode != sl::mode::stay ? return_mode : sl::mode::erase, true, -1);
        return;
    }
    decline_slot_operation(*this, return_mode);
}

void save_load_menu_t::OnCopyAnswer(std::int32_t answer, std::int32_t target, std::int32_t return_mode) {
    const auto keep = hold(*this);
    const std::int32_t source = marked_slot;
    if (answer == save_load_menu_answer_yes)
        finish_slot_operation(*this, CopySaveSlot(target, source), return_mode, sl::mode::copy_source,
                              sl::mode::copy_target, source);
    else
        decline_slot_operation(*this, return_mode);
}

void save_load_menu_t::DoMove(std::int32_t target, std::int32_t return_mode) {
    const auto keep = hold(*this);
    const std::int32_t moved = marked_slot;
    finish_slot_operation(*this, ExchangeSaveSlots(target, moved), return_mode, sl::mode::move_source,
                          sl::mode::move_target, moved);
}

// ---- switching menus ----------------------------------------------------

void save_load_menu_t::SwitchMenu(std::int32_t target_kind) {
    const auto keep = hold(*this);
    const bool to_load = target_kind == sl::kind_load;
    const bool forbidden = to_load ? !shell::SystemFlag(load_allowed_flag) : !shell::SystemFlag(save_allowed_flag);
    if (forbidden) {
        const char16_t* notice =
            orvik::UI::get_ui_text(UiText::saveload_texts, to_load ? text::no_loading : text::no_saving);
        if (!notice) {
            PlaySystemSound(refused_sound);
            return;
        }
        const std::u16string caption_text = shell::GetUiText238();
        OpenMessageBox(member(), notice, caption_text.c_str(), notice_flags, nullptr);
        PlaySystemSound(accepted_sound);
        return;
    }

    // The host must outlive the switch, or it would retire (thawing the
    // game and capturing the screen afresh) between the two menus: holding
    // it is not enough, since the host retires when no menu is open, so
    // the other menu is made (and so counts as open) before this one closes.
    const auto host_hold = AcquireToplevelHost();
    std::optional<menu2::Grid> cursor_cell;
    if (menu2::CMenu2* grid = ShownGrid()) cursor_cell = grid->cursor;
    const menu2::Grid* cell = cursor_cell ? &*cursor_cell : nullptr;
    std::shared_ptr<toplevel_menu_t> other;
    // The save menu has no automatic page: it opens on the last user page.
    if (to_load)
        other = std::make_shared<load_menu_t>(member(), switch_argument, current_page, last_user_page, cell);
    else
        other = std::make_shared<save_menu_t>(member(), switch_argument, last_user_page, last_user_page, cell);
    Close(false);
    PushToplevelMenu(std::move(other));
    menu2::CWidgets::GetTopLevel()->force_move_event = true;
    PlaySystemSound(accepted_sound);
}

// ---- opening ------------------------------------------------------------

bool IsScriptSaveLoadMenuOpen() {
    for (const auto& menu : ToplevelMenus())
        if (dynamic_cast<const save_load_menu_t*>(menu.get()) && !menu->member()) return true;
    return false;
}

bool IsSaveLoadMenuOpen() {
    for (const auto& menu : ToplevelMenus())
        if (dynamic_cast<const save_load_menu_t*>(menu.get())) return true;
    return false;
}

bool OpenSaveMenu(bool from_script, bool allow_switch) {
    if (IsScriptSaveLoadMenuOpen()) return false;
    PushToplevelMenu(std::make_shared<save_menu_t>(!from_script, allow_switch, -1, 0));
    return true;
}

bool OpenLoadMenu(bool from_script) {
    if (IsScriptSaveLoadMenuOpen()) return false;
    PushToplevelMenu(std::make_shared<load_menu_t>(!from_script, false, -1, 0));
    return true;
}

}  // namespace menus

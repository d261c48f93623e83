#include "menus/message_box.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "app/modal_dialog.h"
#include "app/neighbour_services.h"
#include "app/shell_state.h"
#include "files/ui_text_tables.h"
#include "menus/system_sound.h"
#include "olib/shell_services.h"
#include "platform/input.h"
#include "ui/menu/menu2.h"

namespace menus {

namespace {

using menu2::CMenu2;
using menu2::CMenu2Item;
namespace vk = platform::input::vk;

// Texts of the "system" table.
namespace text_id {
constexpr std::uint32_t yes = 5, no = 6, cancel = 129, ok = 130, retry = 131, ignore = 132, try_again = 133,
                        continue_ = 134, abort = 135, information = 238;
}

// Results, with the system's message-box numbers.
namespace result {
constexpr std::int32_t ok = 1, cancel = 2, abort = 3, retry = 4, ignore = 5, yes = 6, no = 7, close = 9,
                       try_again = 10, continue_ = 11;
}

// Button sets (the low four bits of the flags).
namespace button_set {
constexpr std::uint32_t ok = 0, okcancel = 1, abortretryignore = 2, yesnocancel = 3, yesno = 4, retrycancel = 5,
                        canceltrycontinue = 6;
}

// Default-button bits.
constexpr std::uint32_t default_button_2 = 0x100, default_button_3 = 0x200, default_button_4 = 0x300;

// Text lines: white on a notice; on a question a pale violet, skipped by
// the cursor and deciding nothing.
constexpr std::uint32_t notice_line_color = 0xFFFFFFFF;
constexpr std::uint32_t question_line_color = 0xFF7FF4FF;
constexpr std::uint32_t notice_line_flags = menu2::item_text_flag::line_end_rules | menu2::item_flag::no_cursor;
constexpr std::uint32_t question_line_flags =
    notice_line_flags | menu2::item_flag::unselectable | menu2::item_flag::decide_no_position;
constexpr std::uint32_t button_color = 0xFFFFFFFF;
constexpr std::uint32_t button_color_outside = 0xFF7F7F7F;

// Outside the top group a line is drawn at half brightness, opaque.
constexpr std::uint32_t HalfBright(std::uint32_t c) { return ((c >> 1) & 0x7F7F7F) | 0xFF000000; }

struct button_t {
    std::uint32_t text;
    std::int32_t result;
};

// The buttons of a set, in their order.
std::vector<button_t> ButtonsOf(std::uint32_t set) {
    switch (set) {
    case button_set::okcancel: return {{text_id::ok, result::ok}, {text_id::cancel, result::cancel}};
    case button_set::abortretryignore:
        return {{text_id::abort, result::abort}, {text_id::retry, result::retry}, {text_id::ignore, result::ignore}};
    case button_set::yesnocancel:
        return {{text_id::yes, result::yes}, {text_id::no, result::no}, {text_id::cancel, result::cancel}};
    case button_set::yesno: return {{text_id::yes, result::yes}, {text_id::no, result::no}};
    case button_set::retrycancel: return {{text_id::retry, result::retry}, {text_id::cancel, result::cancel}};
    case button_set::canceltrycontinue:
        return {{text_id::cancel, result::cancel},
                {text_id::try_again, result::try_again},
                {text_id::continue_, result::continue_}};
    case button_set::ok: return {};
    default: return {{text_id::ok, result::ok}};  // the sets no box knows
    }
}

std::u16string SystemText(std::uint32_t index) {
    const char16_t* text = orvik::UI::get_ui_text(UiText::system_texts, index);
    return text ? std::u16string(text) : std::u16string();
}

// The state of a key from one frame to the next.
enum key_state_t : std::int32_t { just_pressed = 0, held = 1, just_released = 2, up = 3, undetermined = 4 };

key_state_t Step(key_state_t state, bool down) {
    if (down) return (state == just_pressed || state == held || state == undetermined) ? held : just_pressed;
    return (state == just_pressed || state == held) ? just_released : up;
}

bool IsDown(std::uint8_t key) { return (DIApplication.keys[key] & platform::input::key_down) != 0; }

// The letters of the system box's buttons. One table for every box: a key
// held while any box opens never counts as a press.
struct letter_key_t {
    std::int32_t result;
    std::uint8_t key;
    key_state_t state;
};
letter_key_t letter_keys[] = {
    {result::abort, 'A', undetermined},     {result::retry, 'R', undetermined},
    {result::ignore, 'I', undetermined},    {result::yes, 'Y', undetermined},
    {result::no, 'N', undetermined},        {result::close, 'H', undetermined},
    {result::try_again, 'T', undetermined}, {result::continue_, 'C', undetermined},
};
key_state_t space_state = undetermined;

void ForgetKeys() {
    for (letter_key_t& k : letter_keys) k.state = undetermined;
    space_state = undetermined;
}

// An item's result: its integer user value, else 0.
std::int32_t ResultOf(const CMenu2Item& item) {
    const std::int32_t* value = item.user_data.get_if<std::int32_t>();
    return value ? *value : 0;
}

}  // namespace

messagebox_t::messagebox_t(bool member, const char16_t* text, const char16_t* caption, std::uint32_t flags,
                           completion_t completion)
    : toplevel_menu_ex(member), completion_(std::move(completion)) {
    notice_only_ = (flags & mb_flag::button_set_mask) == button_set::ok;
    silent_ = (flags & mb_flag::silent) != 0;
    ForgetKeys();
    if (shell::Shell().closing)
        AskShell(text, caption, flags);
    else
        BuildMenu(text, flags);
}

messagebox_t::~messagebox_t() = default;

void messagebox_t::AskShell(const char16_t* text, const char16_t* caption, std::uint32_t flags) {
    system_box_ = true;
    CMenu2& menu = *widget();
    for (CMenu2::SColumn& column : menu.columns) column.cells.clear();
    menu.row_labels.clear();
    menu.MarkDirty(menu2::menu_dirty::cells_changed);
    menu.SetActive(false);
    menu.visible = false;

    const std::u16string shown_caption = caption ? std::u16string(caption) : SystemText(text_id::information);
    platform::window::window_t* main_window = shell::Shell().main_window;
    {
        // The shell's dialog-box mode is switched off again however the box
        // ends, even when showing it throws.
        struct dialog_box_mode_t {
            dialog_box_mode_t() { (void)shell::DialogService->enable_dialog_box(true); }
            ~dialog_box_mode_t() { (void)shell::DialogService->enable_dialog_box(false); }
            dialog_box_mode_t(const dialog_box_mode_t&) = delete;
            dialog_box_mode_t& operator=(const dialog_box_mode_t&) = delete;
        } const mode;
        system_result_ = std::int32_t(shell::ShowMessageBox(
            main_window, text ? std::u16string_view(text) : std::u16string_view(), shown_caption, flags));
    }
    // The answer is given from the window procedure, once the box is on the
    // stack and its creator has returned.
    platform::window::post_message(main_window, message_box_returned, 0, 0);
}

void messagebox_t::BuildMenu(const char16_t* text, std::uint32_t flags) {
    CMenu2& menu = *widget();
    menu.SetWrap(menu.wrap_horizontal, true);

    const std::uint32_t line_color = notice_only_ ? notice_line_color : question_line_color;
    const std::uint32_t line_flags = notice_only_ ? notice_line_flags : question_line_flags;
    auto& cells = menu.columns.at(0).cells;

    // Each run without CR and LF is a line, so empty lines vanish; a '+' at
    // the start centres the line.
    const std::u16string_view all = text ? std::u16string_view(text) : std::u16string_view(u" ");
    std::size_t at = 0;
    while (at < all.size()) {
        const std::size_t end = std::min(all.find_first_of(u"\r\n", at), all.size());
        std::u16string_view line = all.substr(at, end - at);
        at = end + 1;
        std::uint32_t item_flags = line_flags;
        while (!line.empty() && line.front() == u'+') {
            line.remove_prefix(1);
            item_flags |= menu2::item_text_flag::align_center;
        }
        if (line.empty()) continue;
        CMenu2Item item(std::u16string(line), item_flags, line_color);
        item.colors[2] = HalfBright(line_color);
        cells.push_back(std::move(item));
    }

    const std::uint32_t set = flags & mb_flag::button_set_mask;
    cancel_answers_cancel_ = set == button_set::okcancel || set == button_set::yesnocancel ||
                             set == button_set::retrycancel || set == button_set::canceltrycontinue;
    cancel_answers_no_ = set == button_set::yesnocancel || set == button_set::yesno;

    const std::int32_t first = std::int32_t(cells.size());
    for (const button_t& button : ButtonsOf(set)) {
        CMenu2Item item(SystemText(button.text), menu2::item_text_flag::align_center, button_color,
                        orvik::Any::any_t(button.result));
        item.colors[2] = button_color_outside;
        cells.push_back(std::move(item));
    }
    menu.MarkDirty(menu2::menu_dirty::cells_changed);

    // A notice decides wherever it is clicked.
    if (notice_only_) menu.decide_without_position = true;

    // Centred on the screen, as large as its text.
    const float automatic_pair[2] = {menu2::automatic, menu2::automatic};
    menu.SetMenuSize(automatic_pair);
    if (menu.construction_value.x != menu2::automatic || menu.construction_value.y != menu2::automatic) {
        menu.construction_value = {menu2::automatic, menu2::automatic};
        menu.MarkDirty(menu2::menu_dirty::position);
    }

    if (notice_only_) return;
    // The default button, else the last one.
    const std::int32_t rows = std::int32_t(cells.size());
    std::int32_t row = rows;
    switch (flags & mb_flag::default_button_mask) {
    case default_button_2: row = first + 1; break;
    case default_button_3: row = first + 2; break;
    case default_button_4: row = first + 3; break;
    default: break;
    }
    row = std::min(std::max(row, first), rows - 1);
    (void)menu.SetCursorRow(row, false);
}

bool messagebox_t::IsOpen() const {
    const auto& stack = ToplevelMenus();
    return std::any_of(stack.begin(), stack.end(), [this](const auto& m) { return m.get() == this; });
}

void messagebox_t::MessageBoxFinish(std::int32_t result) {
    // A box closed by someone else, or finished before, answers no more.
    if (!IsOpen()) return;

    const std::shared_ptr<toplevel_menu_t::caller_t> episode = CurrentEpisode();
    ResampleInputAndFlush();
    if (!silent_ && (result == result::cancel || result == result::no)) PlaySystemSound(u"se002");
    // Closing may end this box: only the copy is used afterwards.
    const completion_t completion = completion_;
    Close(false);
    if (completion) completion(result);
}

void messagebox_t::OnDecide(menu2::CMenu2& menu, bool decided, const menu2::Grid* cell, bool) {
    if (notice_only_) {
        MessageBoxFinish(result::ok);
        return;
    }
    if (decided) {
        if (system_box_ || !cell || cell->row < 0 || std::uint32_t(cell->row) >= menu.GetRowCount()) return;
        const CMenu2Item* item = menu.GetCell(*cell);
        MessageBoxFinish(item ? ResultOf(*item) : 0);
        return;
    }
    if (cancel_answers_no_)
        MessageBoxFinish(result::no);
    else if (cancel_answers_cancel_)
        MessageBoxFinish(result::cancel);
}

bool messagebox_t::ReadKeys() {
    CMenu2& menu = *widget();
    for (letter_key_t& k : letter_keys) k.state = Step(k.state, IsDown(k.key));
    for (const letter_key_t& k : letter_keys) {
        if (k.state != just_pressed) continue;
        for (const CMenu2::SColumn& column : menu.columns)
            for (const CMenu2Item& item : column.cells)
                if (item.user_data.holds<std::int32_t>() && ResultOf(item) == k.result) {
                    MessageBoxFinish(k.result);
                    return true;
                }
    }

    space_state = Step(space_state, IsDown(vk::space));
    if (space_state == just_pressed) pressed_row_ = menu.cursor.row;
    if (space_state == just_released) {
        const std::int32_t pressed = pressed_row_;
        pressed_row_ = -1;
        if (menu.cursor.row == pressed) {
            const CMenu2Item* item = menu.GetCursorCell();
            if (item && ResultOf(*item) != 0) {
                MessageBoxFinish(ResultOf(*item));
                return true;
            }
        }
    }
    return false;
}

bool messagebox_t::WndProc(platform::window::window_t*, std::uint32_t message, platform::window::wparam_t,
                           platform::window::lparam_t) {
    // A box off the stack that somebody still holds leaves the keys to the
    // open boxes.
    if (!IsOpen()) return true;
    if (message == host_message::frame_update) return !ReadKeys();
    if (message == message_box_returned) {
        // The message is not addressed: the newest open box takes it, even
        // one that never asked through the shell (opened after the shell
        // stopped closing), which then finishes with 0.
        MessageBoxFinish(system_result_);
        return false;
    }
    return true;
}

std::shared_ptr<messagebox_t> OpenMessageBox(bool member, const char16_t* text, const char16_t* caption,
                                             std::uint32_t flags, messagebox_t::completion_t completion, bool quit) {
    std::shared_ptr<messagebox_t> box =
        quit ? std::make_shared<end_messagebox_t>(member, text, caption, flags, std::move(completion))
             : std::make_shared<messagebox_t>(member, text, caption, flags, std::move(completion));
    PushToplevelMenu(box);
    return box;
}

bool IsQuitBoxOpen() {
    const auto& stack = ToplevelMenus();
    return std::any_of(stack.begin(), stack.end(),
                       [](const auto& m) { return dynamic_cast<const end_messagebox_t*>(m.get()) != nullptr; });
}

bool IsMessageBoxOpen() {
    const auto& stack = ToplevelMenus();
    return std::any_of(stack.begin(), stack.end(),
                       [](const auto& m) { return dynamic_cast<const messagebox_t*>(m.get()) != nullptr; });
}

}  // namespace menus

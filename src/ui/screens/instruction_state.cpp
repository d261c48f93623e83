/*
 * Runs the controls guide as a state that waits for one closing press. On first entry it reads the
 * battle texts row by row, cuts each cell into lines and hands the table to a viewer owned by the
 * exit keep list. Starting attaches the input node and stopping detaches it, so input is looked at
 * only in between. Each step's presses then go through an ordered table of rules, and the first
 * that fires supplies the device and sound for going back.
 */
#include "ui/screens/instruction_state.h"

#include <string>
#include <string_view>
#include <utility>

#include "files/grapheme.h"
#include "ui/battle_texts.h"
#include "ui/screens/input_node.h"

namespace orvik::UI {

namespace {

using device_t = input_info::device;

// The forms of a guide entry: the label, two value columns, and the last
// column for the keyboard or for a pad.
constexpr std::uint32_t form_keyboard = 3;
constexpr std::uint32_t form_pad = 4;
constexpr std::uint32_t forms_before_last = 3;

constexpr std::int32_t sound_decide = 1;
constexpr std::int32_t sound_cancel = 2;

// Keys by virtual-key code, buttons by index.
constexpr std::uint32_t key_f2 = 0x71;
constexpr std::uint32_t key_enter = 0x0D;
constexpr std::uint32_t key_c3 = 0xC3;
constexpr std::uint32_t key_escape = 0x1B;
constexpr std::uint32_t key_backspace = 0x08;
constexpr std::uint32_t key_space = 0x20;
// The mouse has buttons 0 to 7, so the mouse's own closing button never
// fires; it is kept in the rule as the guide defines it.
constexpr int mouse_close_button = 8;

// The ending table counts buttons from 0 while the call gets index + 1, so the table's button 0 is
// passed as 1.
bool pad_pressed(const CDIApplication& in, int index) { return PadButtonPressed(in, index + 1); }

// The guide's ending rule, in order; the first row that fires decides.
struct ending_row_t {
    bool (*fires)(std::int32_t opened_with, const CDIApplication& in);
    device_t device;
    std::int32_t sound_request;
};
// Order decides when several keys go down in one step: with Enter and Escape together the Enter
// row comes first and gives sound request 1, not 2. The opening device matters only in the first
// two rows; the others fire whatever opened the guide.
constexpr ending_row_t ending_rows[] = {
    {[](std::int32_t d, const CDIApplication& in) {
         return d == static_cast<std::int32_t>(device_t::key) && KeyPressed(in, key_f2);
     },
     device_t::key, sound_decide},
    {[](std::int32_t d, const CDIApplication& in) {
         return d == static_cast<std::int32_t>(device_t::mouse) && MouseButtonPressed(in, mouse_close_button);
     },
     device_t::mouse, sound_decide},
    {[](std::int32_t, const CDIApplication& in) { return pad_pressed(in, 0); }, device_t::pad, sound_decide},
    {[](std::int32_t, const CDIApplication& in) { return pad_pressed(in, 1); }, device_t::pad, sound_cancel},
    {[](std::int32_t, const CDIApplication& in) { return KeyPressed(in, key_enter) || KeyPressed(in, key_c3); },
     device_t::key, sound_decide},
    {[](std::int32_t, const CDIApplication& in) {
         return KeyPressed(in, key_escape) || KeyPressed(in, key_backspace) || KeyPressed(in, key_space);
     },
     device_t::key, sound_cancel},
    {[](std::int32_t, const CDIApplication& in) { return MouseButtonPressed(in, 0) || MouseButtonPressed(in, 3); },
     device_t::mouse, sound_decide},
    {[](std::int32_t, const CDIApplication& in) { return MouseButtonPressed(in, 1) || MouseButtonPressed(in, 2); },
     device_t::mouse, sound_cancel},
};

bool has_pad(const CDIApplication& in) { return in.pad_device || in.xinput_present; }

// The inner value of the parameter's result pair, or null.
const Any::any_t* inner_value(const Any::any_t& param) {
    // The returned pointer leads into param and is valid only while param keeps its pair.
    const auto* pair = param.get_if<result_pair_t>();
    return pair ? &pair->second : nullptr;
}

}  // namespace

// A slash cannot be judged before the next cluster is seen, so it waits in slash_pending.
// "a/b//c/" gives "a" and "b/c": b settles the first slash, the next two join into one, and the
// last is settled after the walk.
guide_cell_t split_guide_lines(const shared_wstring_t& text) {
    guide_cell_t lines;
    if (text.is_null() || text.empty()) return lines;
    const std::u16string_view whole = text.view();
    std::u16string line;
    bool slash_pending = false;  // a "/" that may be the first of "//"
    (void)GRAPHEME::ForEachSegment(whole.data(), static_cast<std::int32_t>(whole.size()),
                                   [&](const GRAPHEME::SSEGMENT& s) {
                                       const std::u16string_view cluster =
                                           whole.substr(static_cast<std::size_t>(s.begin),
                                                        static_cast<std::size_t>(s.end - s.begin));
                                       // The whole cluster is compared, so a slash carrying a
                                       // combining mark is ordinary text.
                                       const bool slash = cluster == u"/";
                                       if (slash_pending) {
                                           slash_pending = false;
                                           if (slash) {
                                               line += u'/';
                                               return true;
                                           }
                                           // The waiting slash was a line end. The cluster in hand
                                           // belongs to the next line and is still handled below.
                                           lines.emplace_back(std::u16string_view(line));
                                           line.clear();
                                       }
                                       if (slash)
                                           slash_pending = true;
                                       else
                                           line.append(cluster);
                                       return true;
                                   });
    // A closing "/" only ends the last line.
    if (slash_pending || !line.empty()) lines.emplace_back(std::u16string_view(line));
    return lines;
}

guide_table_t read_guide_table(bool pad_present) {
    guide_table_t rows;
    const std::uint32_t last_form = pad_present ? form_pad : form_keyboard;
    for (std::int32_t k = 0; k < guide_max_rows; ++k) {
        // The first missing entry ends the table even if later ones exist: entries 0, 1 and 3 give
        // two rows.
        if (!BattleTextService->find(guide_text_group, k, 0)) break;
        guide_row_t row;
        for (std::uint32_t form = 0; form < forms_before_last; ++form)
            row.push_back(split_guide_lines(bt_text(guide_text_group, k, form)));
        row.push_back(split_guide_lines(bt_text(guide_text_group, k, last_form)));
        rows.push_back(std::move(row));
    }
    return rows;
}

bool guide_ending(std::int32_t device, const CDIApplication& input, guide_ending_t& out) {
    for (const ending_row_t& row : ending_rows) {
        if (!row.fires(device, input)) continue;
        // Written only when a row fires; otherwise out keeps what the caller put there.
        out = {row.device, row.sound_request};
        return true;
    }
    return false;
}

instruction_state_t::instruction_state_t(const std::shared_ptr<instruction_state_t>& self,
                                         std::weak_ptr<bridge_i> bridge, const Any::any_t& param)
    : UpdateV2::node_t(self), base_ui_state_t(self, std::move(bridge), param), inputter::node_t(self) {
    if (const Any::any_t* inner = inner_value(param)) {
        // The inner value holds a single type, so at most one of these tests matches and the other
        // field keeps its default.
        if (const auto* d = inner->get_if<device_t>()) device_ = static_cast<std::int32_t>(*d);
        if (const auto* b = inner->get_if<bool>()) lower_ = *b;
    }
}

// Covers a state destroyed while still attached; after on_stop the link is already empty and this
// does nothing.
instruction_state_t::~instruction_state_t() { detach_from_inputter(*this); }

void instruction_state_t::on_start(bool resumed, const Any::any_t&) {
    if (!resumed) {
        // A resumed state still has its viewer, so one is built only on first entry. The pad is
        // looked for at that moment too: plugging one in later leaves the last column as it is.
        auto viewer = pre_shared::make_shared<instruction_viewer_t>(read_guide_table(has_pad(DIApplication)), lower_);
        viewer_ = viewer;
        keep_until_exit(std::move(viewer));
    }
    // Without a current container "Container not found." is in the log and
    // nothing ends the guide.
    (void)UpdateV2::attach_to_inputter(*this);
}

// Pausing detaches just as leaving does, because on_start attaches again on resume.
void instruction_state_t::on_stop(bool) { detach_from_inputter(*this); }

void instruction_state_t::input(const inputter::state_t& state) {
    if (!state.input_accepted) return;
    guide_ending_t ending;
    if (!guide_ending(device_, DIApplication, ending)) return;
    // Consumed ahead of the pending test, so a closing press is used up even when it starts no
    // transition.
    state.input_accepted = false;
    // A transition of this step already waits; the machine takes one at a
    // time.
    if (machine() && machine()->has_pending()) return;
    back_with_sound(ending.device, ending.sound_request);
}

}  // namespace orvik::UI

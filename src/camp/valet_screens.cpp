/*
 * Builds three valet lists and carries out what choosing a row does: change the party, open the
 * name entry, or ask about a release and act on the answer. Entry passes through decide_entry,
 * then each screen's fill_rows hands its own decide callback to the shared fill_valet_list, which
 * puts the order row ahead of the valets. Toggling a party member updates the existing row in
 * place. A release spans two calls: ask_release stores the valet's id and texts, and
 * classify_response uses them up. That stored id has to survive until the answer is classified,
 * since decide_entry clears it.
 */
#include "camp/valet_screens.h"

#include <string>
#include <tuple>
#include <utility>

#include "camp/camp_bridge.h"
#include "camp/stock_items.h"
#include "data/party.h"
#include "data/skill_records.h"
#include "data/unit.h"
#include "data/unit_orders.h"
#include "data/unit_registry.h"
#include "olib/text_format.h"
#include "ui/battle_texts.h"
#include "ui/help_records.h"
#include "ui/observables.h"
#include "ui/screens/change_name_state.h"
#include "ui/screens/dialog_params.h"
#include "ui/sound_effect.h"

namespace orvik::Camp {

namespace wm = widget::Menu;

// --- what the plain lists share -------------------------------------------------------

plain_valet_list_state_t::plain_valet_list_state_t(const std::shared_ptr<plain_valet_list_state_t>& self,
                                                   std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param,
                                                   std::int32_t row_help_id, std::int32_t heading)
    : valet_list_state_t(self, std::move(bridge), param, row_help_id), heading_(heading) {}

std::int32_t plain_valet_list_state_t::decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) {
    if (carries_order(param)) {
        // A new order starts the list over, its panels taken anew.
        exit_keep_list().clear();
        // From here the return counts as a first entry. The early return below is skipped, the
        // unit preview just dropped with the keep list is taken again, and the base class also
        // forgets the last valet, so the cursor starts on the first valet of the new order.
        resumed = false;
    }
    // On an ordinary return the keep list still holds the preview from the first entry, so taking
    // it here again would hold it twice.
    if (resumed) return valet_list_state_t::decide_entry(true, param, keep_mode);
    keep_until_exit(UI::make_help_for_id(unit_preview_slot));
    return valet_list_state_t::decide_entry(false, param, keep_mode);
}

void plain_valet_list_state_t::fill_list_header(wm::list_header_t& header, const Any::any_t&) {
    fill_valet_headings(header, heading_);
}

std::int32_t plain_valet_list_state_t::fill_valet_list(rows_t& rows, std::int32_t& cursor, valet_decide_t decide,
                                                       valet_filter_t filter) {
    rows.push_back(order_row(order_row_label()));
    // Row 0 is the order row, so 1 is the first valet. This is only the default and must be set
    // before the fill, which moves the cursor when it meets the last valet: if that one is third
    // in the list, the cursor ends on 3.
    cursor = 1;
    fill_valet_rows(rows, listed_valets(bridge()), cursor, std::move(decide), std::move(filter));
    return 2;
}

// --- the party ---------------------------------------------------------------------

modify_party_state_t::modify_party_state_t(const std::shared_ptr<modify_party_state_t>& self,
                                           std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
    : plain_valet_list_state_t(self, std::move(bridge), param, 0, valet_screen_text::party_heading) {}

std::int32_t modify_party_state_t::fill_rows(rows_t& rows, const Any::any_t&, std::int32_t& cursor) {
    // The count text must exist before any row can be highlighted, because the row callbacks below
    // publish the stored text and do not format it themselves.
    update_party_count();
    return fill_valet_list(
        rows, cursor, [this](Data::valet_t& valet, input_info::device device) { toggle_member(valet.id(), device); },
        [this](Data::valet_t&, wm::list_item_t& row) {
            // The party's size stays the help line under every valet.
            auto own = std::move(row.select_callback);
            // The callback keeps a bare pointer to the screen, so it also carries a weak one: the
            // count is published only if the lock succeeds, and the lock keeps the screen alive
            // meanwhile. The row's own callback runs first, so that the count is the last help
            // line published and stays visible.
            const std::weak_ptr<const void> alive = weak_from_this();
            row.select_callback = [this, alive, own](std::vector<std::shared_ptr<const void>>& payloads) {
                if (own) own(payloads);
                if (const auto keep = alive.lock()) publish_help_line(party_count_text_);
            };
            return true;
        });
}

void modify_party_state_t::update_party_count() {
    // The limit as the party itself reads it, so that the line and the
    // rule always agree.
    const auto count = static_cast<std::int32_t>(Data::party().size());
    (void)format_counted_string(party_count_text_,
                                UI::bt_text(UI::interface_text_group, valet_screen_text::party_count).view(), count,
                                Data::party_limit());
    publish_help_line(party_count_text_);
}

void modify_party_state_t::toggle_member(gameid::UNIT_ID key, input_info::device device) {
    // The row may be null when the valet is not listed. The party still changes then; only the
    // mark and the row refresh are left out.
    const std::shared_ptr<wm::list_item_t> row = find_row(key);
    // Membership is tested before can_add_party, so choosing a member removes it even when the
    // party is full. Key 0 is never treated as a member and goes on to the add test.
    if (key != 0 && Data::is_in_party(key)) {
        Data::del_party(key);
        if (row) row->set_text(0, u"");
        request_sound(UI::sound_request_cancel);
    } else if (!Data::can_add_party(key)) {
        // A refusal can have causes other than a full party, so the size is compared again and the
        // notice opens only at or above the limit. Nothing has changed in this branch, hence the
        // return before the refresh and the new count.
        if (static_cast<std::int32_t>(Data::party().size()) >= Data::party_limit())
            open_notice(UI::notice_param_t(valet_screen_text::party_full), device);
        request_sound(UI::sound_request_refused);
        return;
    } else {
        Data::add_party(key);
        if (row) row->set_text(0, cell_text(party_mark_icon()));
        request_sound(UI::sound_request_decide);
    }
    // The selection is found by comparing row addresses, since the menu index counts the order row
    // too. It has to be left pending before refresh_rows, which would otherwise have no chosen row
    // to return to.
    if (row) {
        // The rows are turned into menu rows again; the cursor stays on
        // the chosen one.
        if (const auto menu = current_menu())
            for (std::size_t index = 0; index < menu->row_count(); ++index)
                if (menu->item_at({0, static_cast<std::int32_t>(index)}).first == row.get())
                    menu->set_pending_selection(static_cast<std::int32_t>(index));
        refresh_rows();
    }
    // Formatted after the change, so the line shows the new size. The row callbacks read the same
    // stored text and follow without being replaced.
    update_party_count();
}

// --- the rename list ------------------------------------------------------------------

rename_state_t::rename_state_t(const std::shared_ptr<rename_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                               const Any::any_t& param)
    : plain_valet_list_state_t(self, std::move(bridge), param, valet_screen_text::rename_help,
                               valet_screen_text::rename_heading) {}

std::int32_t rename_state_t::fill_rows(rows_t& rows, const Any::any_t&, std::int32_t& cursor) {
    return fill_valet_list(rows, cursor,
                           [this](Data::valet_t& valet, input_info::device device) { ask_new_name(valet, device); });
}

void rename_state_t::ask_new_name(const Data::valet_t& valet, input_info::device device) {
    request_sound(UI::sound_request_decide);
    // The name entry takes a character id, so the valet's unit id is converted. The entry is then
    // wrapped together with the input device, and that pair is what the pushed state receives.
    const UI::change_name_param_t entry(UI::CHAR_ID{static_cast<std::int32_t>(valet.id())}, nullptr, false);
    push_state(UI::event_change_name, Any::any_t(UI::result_pair_t(device, Any::any_t(entry))));
}

// --- the release list -----------------------------------------------------------------

relinquish_state_t::relinquish_state_t(const std::shared_ptr<relinquish_state_t>& self,
                                       std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param)
    : plain_valet_list_state_t(self, std::move(bridge), param, valet_screen_text::release_help,
                               valet_screen_text::release_heading) {}

std::int32_t relinquish_state_t::decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) {
    // An answer can only ever act on the question just asked.
    pending_valet_ = 0;
    return plain_valet_list_state_t::decide_entry(resumed, param, keep_mode);
}

std::int32_t relinquish_state_t::fill_rows(rows_t& rows, const Any::any_t&, std::int32_t& cursor) {
    return fill_valet_list(rows, cursor,
                           [this](Data::valet_t& valet, input_info::device device) { ask_release(valet, device); });
}

void relinquish_state_t::ask_release(Data::valet_t& valet, input_info::device device) {
    // Icon and name are stored as finished texts because the notice after the release needs them
    // when the valet can no longer be asked. The valet itself is remembered by id, not by pointer,
    // so the question does not keep it alive.
    pending_icon_ = race_element_icon(valet.race);
    pending_name_ = valet_display_name(valet);
    pending_valet_ = valet.id();
    const bool kin = valet.has_efficacy(static_cast<Info::Passive::EFFICACY_ID>(release_warning_efficacy));
    const std::int32_t question_id = kin ? valet_screen_text::release_question_kin : valet_screen_text::release_question;
    shared_wstring_t question;
    (void)format_counted_string(question, UI::bt_text(UI::interface_text_group, question_id).view(),
                                pending_icon_.view(), pending_name_.view());
    open_yes_no(UI::yes_no_param_t(question, response_release), device);
}

std::int32_t relinquish_state_t::classify_response(UI::RESPONSE_ID response, const Any::any_t&) {
    // Another response, or a yes with no valet pending, changes nothing and goes back to the list.
    if (response != response_release || pending_valet_ == 0) return decision_open_menu;
    const shared_wstring_t icon = std::move(pending_icon_);
    const shared_wstring_t name = std::move(pending_name_);
    const gameid::UNIT_ID key = pending_valet_;
    // Cleared before the deletion, so a repeated yes stops at the first test whether or not the
    // release succeeds.
    pending_valet_ = 0;
    // If the valet could not be deleted there is only the refusal sound and the list opens again;
    // the notice is kept for a release that took place.
    if (!Data::del_valet(key)) {
        request_sound(UI::sound_request_refused);
        return decision_open_menu;
    }
    shared_wstring_t message;
    (void)format_counted_string(message, UI::bt_text(UI::interface_text_group, valet_screen_text::released).view(),
                                icon.view(), name.view());
    open_notice(UI::notice_param_t(message), input_info::device::none);
    return decision_accept;
}

}  // namespace orvik::Camp

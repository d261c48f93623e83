// The camp's three plain valet lists: the party (camp event 356), where
// choosing a valet takes it out of the party or puts it at the end, up to
// the party limit; the rename list (358), which opens the name entry for
// the chosen valet; and the release list (359), which asks before the
// chosen valet leaves for good. Each starts with the sort-order row. Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "camp/valet_list.h"
#include "data/game_ids.h"
#include "olib/shared_string.h"

namespace orvik::Camp {

// The battle texts of group 0 these lists show.
namespace valet_screen_text {
inline constexpr std::int32_t party_heading = 115;
inline constexpr std::int32_t rename_heading = 116;
inline constexpr std::int32_t release_heading = 117;
inline constexpr std::int32_t release_question = 271;      // a format: icon, name
inline constexpr std::int32_t release_question_kin = 272;  // the same, for a valet with efficacy 60
inline constexpr std::int32_t released = 273;              // a format: icon, name
inline constexpr std::int32_t party_full = 277;
inline constexpr std::int32_t party_count = 278;  // a format: count, limit
inline constexpr std::int32_t rename_help = 279;
inline constexpr std::int32_t release_help = 280;
}  // namespace valet_screen_text

// The release question's yes.
inline constexpr UI::RESPONSE_ID response_release = static_cast<UI::RESPONSE_ID>(68);
// The efficacy that asks the release question with its second text.
inline constexpr std::int32_t release_warning_efficacy = 60;

// What the three lists share: the order row first, the unit preview held,
// and a returned order restarting the list as a fresh entry.
class plain_valet_list_state_t : public valet_list_state_t {
public:
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;

protected:
    plain_valet_list_state_t(const std::shared_ptr<plain_valet_list_state_t>& self,
                             std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param, std::int32_t row_help_id,
                             std::int32_t heading);

    void fill_list_header(widget::Menu::list_header_t& header, const Any::any_t& param) override;
    // The order row, then the valets; the cursor on the first valet.
    std::int32_t fill_valet_list(rows_t& rows, std::int32_t& cursor, valet_decide_t decide,
                                 valet_filter_t filter = nullptr);

private:
    std::int32_t heading_;
};

class modify_party_state_t final : public plain_valet_list_state_t {
public:
    modify_party_state_t(const std::shared_ptr<modify_party_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                         const Any::any_t& param);

    // Takes the valet out of the party (cancel sound), or puts it at the
    // end (decide sound); at the limit the notice 277 opens and the refusal
    // sound follows; any other refusal only sounds. The mark follows
    // without a rebuild.
    void toggle_member(gameid::UNIT_ID key, input_info::device device);
    // Text 278 with the party's size and limit, published as the help line.
    void update_party_count();
    const shared_wstring_t& party_count_text() const noexcept { return party_count_text_; }

protected:
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) override;

private:
    shared_wstring_t party_count_text_;
};

class rename_state_t final : public plain_valet_list_state_t {
public:
    rename_state_t(const std::shared_ptr<rename_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                   const Any::any_t& param);

    // Decide sound; opens the name entry for the valet.
    void ask_new_name(const Data::valet_t& valet, input_info::device device);

protected:
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) override;
};

class relinquish_state_t final : public plain_valet_list_state_t {
public:
    relinquish_state_t(const std::shared_ptr<relinquish_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                       const Any::any_t& param);

    // Forgets the valet asked about, then as every plain valet list.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;
    // Yes to the question just asked releases that valet and opens notice
    // 273; anything else rebuilds the list.
    std::int32_t classify_response(UI::RESPONSE_ID response, const Any::any_t& param) override;

    // Notes the valet and asks the question (271, or 272 for a valet with
    // a passive of efficacy 60).
    void ask_release(Data::valet_t& valet, input_info::device device);

    gameid::UNIT_ID pending_valet() const noexcept { return pending_valet_; }

protected:
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) override;

private:
    shared_wstring_t pending_name_;
    shared_wstring_t pending_icon_;
    gameid::UNIT_ID pending_valet_ = 0;
};

}  // namespace orvik::Camp

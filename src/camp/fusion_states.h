// The fusion chain's screens, each pushed above the one before it: the
// base choice (camp event 351), the material choice (352), the skill
// inheritance (353 the layout under the choice, 354 the choice itself)
// and the confirmation (355), which fuses. The fusion result then travels
// back down the stack, every screen passing it on unchanged, to the
// cut-in screen below the base choice. The base survives and changes in
// place; the material leaves the party and the valet table. Main thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

#include "camp/valet_list.h"
#include "data/valet_creation.h"
#include "olib/any.h"
#include "ui/screens/choice_state.h"

namespace orvik::UI {
class sprite_wrapper_t;
}
namespace orvik::Data {
struct synthesize_candidate2_t;
}

namespace orvik::Camp {

inline constexpr UI::EVENT event_fusion_main = static_cast<UI::EVENT>(351);
inline constexpr UI::EVENT event_fusion_material = static_cast<UI::EVENT>(352);
inline constexpr UI::EVENT event_fusion_pre_skill = static_cast<UI::EVENT>(353);
inline constexpr UI::EVENT event_fusion_skill = static_cast<UI::EVENT>(354);
inline constexpr UI::EVENT event_fusion_confirm = static_cast<UI::EVENT>(355);

// The unit previews the chain holds: the base's figure (held by the base
// choice), the material's and its side figure (held by the material
// choice). The fusion takes the figures of the base and the material
// along to the cut-in.
inline constexpr std::int32_t base_preview_slot = 4;
inline constexpr std::int32_t material_preview_slot = 8;
inline constexpr std::int32_t material_side_preview_slot = 32;

// The highlight reasons of the base shown beside the material list and of
// the result race previewed for a material.
inline constexpr UI::REASON_ID reason_fusion_base = static_cast<UI::REASON_ID>(0x80000004);
inline constexpr UI::REASON_ID reason_fusion_race = static_cast<UI::REASON_ID>(0x80000020);

// The tuning key of how many skills the base may hold (signed, default 1).
inline constexpr std::int32_t config_fusion_skill_count = 55;

// The battle texts of group 0 the fusion screens show.
namespace fusion_text {
inline constexpr std::int32_t name_heading = 114;  // line 2: the decide row's help, a format of icon, name, icon, name
inline constexpr std::int32_t inherit_none = 120;
inline constexpr std::int32_t skill_title = 129;
inline constexpr std::int32_t result_heading = 131;
inline constexpr std::int32_t material_heading = 132;
inline constexpr std::int32_t skill_refused = 256;
inline constexpr std::int32_t base_help = 261;      // line 1
inline constexpr std::int32_t material_help = 262;  // line 1
inline constexpr std::int32_t result_help = 263;    // line 1
}  // namespace fusion_text

// The row colours of the fusion lists, from hue, saturation and lightness.
std::uint32_t fusion_colour_base();
std::uint32_t fusion_colour_material();
std::uint32_t fusion_colour_result();
// A row's colour with its lightness halved: its own colour, or when it has
// none white for an enabled row and 0xFF7F7F7F for a disabled one.
std::uint32_t dimmed_row_colour(const widget::Menu::list_item_t& row);

// A fusion as it travels back down the chain: what changed, the base's
// figure and the material's figure (each empty when its preview had gone).
using fusion_result_t = std::tuple<Data::synthesis_record_t, std::shared_ptr<UI::sprite_wrapper_t>,
                                   std::shared_ptr<UI::sprite_wrapper_t>>;
// Its parameter: the deciding device as an int and the shared result.
using fusion_result_param_t = std::pair<std::int32_t, Any::any_t>;

Any::any_t make_fusion_result_param(std::int32_t device, std::shared_ptr<fusion_result_t> result);
// The result inside a parameter, recognised by the inner value alone; null
// for every other parameter.
std::shared_ptr<fusion_result_t> fusion_result_of(const Any::any_t& param);
// The int a result parameter carries; -1 for any other parameter.
std::int32_t fusion_result_device(const Any::any_t& param);

// The record the status pages read of a fusion preview.
std::shared_ptr<const Data::synthesize_candidate2_t> candidate_record(const Data::synthesized_t& candidate);

// Gives the choice item a highlight that publishes no skill (kind 9, skill
// 0) and then the help of text 120 (its line 2), while the state lives.
void set_closing_choice_help(widget::Menu::choice_item_t& item, UI::base_ui_state_t& state);

// The list columns and headings every fusion list shares, and the result's
// pass-through: a screen that receives a result hands it on to the screen
// below with the silent sound request and does nothing else.
class fusion_list_state_t : public valet_list_state_t {
protected:
    fusion_list_state_t(const std::shared_ptr<fusion_list_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                        const Any::any_t& param, std::int32_t row_help_id);

    // Column 2 text 114, column 4 line 1 of 37, column 3 line 1 of 57.
    void fill_list_header(widget::Menu::list_header_t& header, const Any::any_t& param) override;
    // True when the parameter held a result, which has been passed on.
    bool pass_result_on(const Any::any_t& param);
    // Publishes the valet as the highlighted unit with the reason.
    void publish_valet(const Data::valet_t& valet, UI::REASON_ID reason);
    // Resets the status panels and publishes an empty entry of the kind.
    void publish_empty(std::int32_t kind);
};

// The base choice: every valet, the cursor on the valet of a VALET_ID
// parameter; a valet whose level for fusion is below its heredity sum is
// dimmed and answers with notice 253.
class synthesize_main_state_t final : public fusion_list_state_t {
public:
    synthesize_main_state_t(const std::shared_ptr<synthesize_main_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                            const Any::any_t& param);

    // Pass-through, order change (a fresh entry), the base preview held on
    // an entry, then the list's own arrival.
    void on_start(bool resumed, const Any::any_t& param) override;

protected:
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) override;
};

// The material choice below the base line: every other valet, refused
// pairs grey with the notice of their refusal code.
class synthesize_sub_state_t final : public fusion_list_state_t {
public:
    // Throws std::runtime_error "The type does not match." unless the
    // parameter is (device, a reference to the base valet).
    synthesize_sub_state_t(const std::shared_ptr<synthesize_sub_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                           const Any::any_t& param);

    void on_start(bool resumed, const Any::any_t& param) override;

    Data::valet_t& base() const noexcept { return *base_; }
    bool jump_to_first() const noexcept { return jump_to_first_; }

protected:
    std::int32_t fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) override;
    void customize_back_item(widget::Menu::list_item_t& back_item, const Any::any_t& param) override;

private:
    // What the order row and the closing row show under the cursor.
    void show_base_beside(std::int32_t help_id);

    Data::valet_t* base_;
    bool jump_to_first_ = false;
};

// The confirmation layout: base, material, the expected result and a
// decide row, each telling one of six operations that do nothing here.
class synthesize_base_confirm_state_t : public fusion_list_state_t {
public:
    const std::shared_ptr<Data::synthesized_t>& candidate() const noexcept { return candidate_; }

    virtual void on_base_highlight() {}
    virtual void on_material_highlight() {}
    virtual void on_result_highlight() {}
    virtual void on_decide_highlight() {}
    virtual void on_closing_highlight() {}
    virtual void on_decide(input_info::device) {}

protected:
    // The parameter: (device, the shared preview); anything else leaves the
    // candidate empty.
    synthesize_base_confirm_state_t(const std::shared_ptr<synthesize_base_confirm_state_t>& self,
                                    std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param);

    std::int32_t fill_rows(rows_t& rows, const Any::any_t& param, std::int32_t& cursor) override;
    void customize_back_item(widget::Menu::list_item_t& back_item, const Any::any_t& param) override;

private:
    std::shared_ptr<Data::synthesized_t> candidate_;
};

// The layout behind the skill choice: entered, it opens the choice at once;
// when the choice returns, it returns with the choice's parameter.
class synthesize_pre_skill_state_t final : public synthesize_base_confirm_state_t {
public:
    synthesize_pre_skill_state_t(const std::shared_ptr<synthesize_pre_skill_state_t>& self,
                                 std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param);

    void on_start(bool resumed, const Any::any_t& param) override;
};

// The choice of the skill the result inherits: the base's and the
// material's usable skills (grey when the result race masters them
// already) and the inherit-none item.
class synthesize_skill_state_t final : public UI::choice_state_t {
public:
    // Throws std::runtime_error "The type does not match." unless the
    // parameter is (device, the shared preview).
    synthesize_skill_state_t(const std::shared_ptr<synthesize_skill_state_t>& self,
                             std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param);

    // A result passes through; otherwise the menu's arrival, then the
    // refusal's hold ends and the preview is published (kind 12).
    void on_start(bool resumed, const Any::any_t& param) override;
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;

    // A refused skill opens notice 256 with the screen held alive; any
    // other opens the confirmation with the preview inheriting it.
    void choose(const Data::skill_entry_t& entry, std::int32_t id, bool selectable, input_info::device device);

    const std::shared_ptr<Data::synthesized_t>& candidate() const noexcept { return candidate_; }
    std::int32_t last_choice() const noexcept { return last_choice_; }
    bool held() const noexcept { return !self_hold_.expired(); }

protected:
    void fill_header(widget::Menu::choice_header_t& header, const Any::any_t& param) override;
    void fill_choices(items_t& items, const Any::any_t& param, std::int32_t& cursor) override;
    void customize_back_item(widget::Menu::choice_item_t& back_item, const Any::any_t& param) override;

private:
    std::shared_ptr<Data::synthesized_t> candidate_;
    // The screen as the refusal notice holds it while it is open.
    std::weak_ptr<const void> self_hold_;
    std::int32_t last_choice_ = 0;
};

// The last screen: the confirmation layout of the preview with its skill;
// its decide row fuses.
class synthesize_confirm_state_t final : public synthesize_base_confirm_state_t {
public:
    synthesize_confirm_state_t(const std::shared_ptr<synthesize_confirm_state_t>& self,
                               std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param);

    void on_start(bool resumed, const Any::any_t& param) override;

    void on_base_highlight() override;
    void on_material_highlight() override;
    void on_result_highlight() override;
    void on_decide_highlight() override;
    void on_closing_highlight() override;
    void on_decide(input_info::device device) override { execute(device); }

    // Takes the two figures, fuses, and goes back with the result.
    void execute(input_info::device device);
    // Line 2 of text 114 filled with the base's and the material's element
    // icons and names.
    shared_wstring_t decide_help() const;
};

}  // namespace orvik::Camp

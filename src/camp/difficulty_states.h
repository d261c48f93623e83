// The difficulty screens: a choice of the difficulties the table offers
// (hard first, the current one always among them). The change screen is
// opened from the camp menu (event 304): its current difficulty is marked
// green and choosing it goes back unchanged, as its back row does; any
// other asks question 165/166 and, on yes, stores the difficulty (limited
// to -2 ... 1) and confirms it with notice 167/168, whose closing returns.
// The root screen of start 204 has no back row and shows message 66 on the
// message bar; in a new game (game variable "ContinueFlag" 0) nothing is
// marked and it asks 165 and confirms 167; its return ends the camp. A "no"
// rebuilds the list. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "data/unit_records.h"
#include "ui/screens/choice_state.h"

namespace orvik::Camp {

// The interface battle texts (group 0) of the screens; the question and
// notice templates take the difficulty's name.
namespace difficulty_text {
inline constexpr std::int32_t root_message = 66;
inline constexpr std::int32_t question_new_game = 165;
inline constexpr std::int32_t question = 166;
inline constexpr std::int32_t notice_new_game = 167;
inline constexpr std::int32_t notice = 168;
}  // namespace difficulty_text

// The answer the question's yes gives.
inline constexpr UI::RESPONSE_ID response_difficulty_yes = static_cast<UI::RESPONSE_ID>(6);
// The highlighted-entry kind that carries a difficulty (field hot_difficulty).
inline constexpr std::int32_t hot_kind_difficulty = 11;

class change_difficulty_state_t : public UI::choice_state_t {
public:
    // The change screen: mode 0.
    change_difficulty_state_t(const std::shared_ptr<change_difficulty_state_t>& self,
                              std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param);
    ~change_difficulty_state_t() override;

    // The first entry holds the camp's help panel until the screen exits;
    // always opens the menu.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;
    // Yes: stores the chosen difficulty and opens the notice (stays); the
    // notice's close: back; anything else rebuilds the list.
    std::int32_t classify_response(UI::RESPONSE_ID response, const Any::any_t& param) override;

    // A row decided: a marked row goes back unchanged; another is asked
    // about.
    void choose(Info::DIFFICULTY_ID difficulty, bool marked, input_info::device device);

    Info::DIFFICULTY_ID chosen() const noexcept { return chosen_; }
    // 0 the change screen; the root screen 2 in a continued game, else 1.
    std::int32_t mode() const noexcept { return mode_; }

protected:
    change_difficulty_state_t(const std::shared_ptr<change_difficulty_state_t>& self,
                              std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param, std::int32_t mode);

    // One row per offered difficulty, the cursor on the current one.
    void fill_choices(items_t& items, const Any::any_t& param, std::int32_t& cursor) override;
    // The back row's highlight shows its help (text 59).
    void customize_back_item(widget::Menu::choice_item_t& back_item, const Any::any_t& param) override;

private:
    // Whether the current difficulty is shown marked: not for a new game's
    // root screen.
    bool marks_current() const noexcept { return mode_ != 1; }

    Info::DIFFICULTY_ID chosen_;
    std::int32_t mode_;
};

class root_difficulty_state_t final : public change_difficulty_state_t {
public:
    // Mode 2 when "ContinueFlag" is not 0, else 1. "Result" is not written.
    root_difficulty_state_t(const std::shared_ptr<root_difficulty_state_t>& self,
                            std::weak_ptr<UI::bridge_i> bridge, const Any::any_t& param);

    // Every entry also posts message 66, held until the next entry or exit.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;

    // The message line's handles.
    const std::vector<std::shared_ptr<const void>>& held() const noexcept { return held_; }

protected:
    // No back row: the screen is left only by choosing.
    bool has_back_item() override;

private:
    std::vector<std::shared_ptr<const void>> held_;
};

}  // namespace orvik::Camp

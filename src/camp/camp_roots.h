// The first screens of the camp opened as a shop (start 201) or for fusion
// (start 203): small choice menus whose entries push the camp events of
// their screens, the camp main menu last. Leaving either root ends the
// camp. Both set "Result" to 0 when they are made. Main thread only.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>

#include "camp/camp_menu.h"
#include "olib/any.h"
#include "olib/input_info.h"
#include "ui/screens/choice_state.h"

namespace orvik::Camp {

// The labels of the root entries: interface battle texts (group 0).
namespace camp_root_text {
inline constexpr std::int32_t buy = 69;
inline constexpr std::int32_t sell = 70;
inline constexpr std::int32_t camp_menu = 92;
inline constexpr std::int32_t fusion = 114;
inline constexpr std::int32_t party = 115;
inline constexpr std::int32_t rename = 116;
inline constexpr std::int32_t release = 117;
}  // namespace camp_root_text

// A root entry: its label and the event it pushes.
struct root_entry_t {
    std::int32_t label;
    UI::EVENT event;
};

// A root menu of fixed entries, each in white, each pushing its event with
// the deciding device.
class root_choice_state_t : public UI::choice_state_t {
protected:
    // A choice state of kind 1; sets "Result" to 0.
    root_choice_state_t(const std::shared_ptr<root_choice_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                        const Any::any_t& param);

    virtual const root_entry_t* entries_begin() const = 0;
    virtual const root_entry_t* entries_end() const = 0;

    void fill_choices(items_t& items, const Any::any_t& param, std::int32_t& cursor) override;
};

// Buy, sell, camp menu.
class root_shop_state_t final : public root_choice_state_t {
public:
    static constexpr root_entry_t entries[] = {
        {camp_root_text::buy, camp_event::buy},
        {camp_root_text::sell, camp_event::sell},
        {camp_root_text::camp_menu, camp_event::camp_menu},
    };

    root_shop_state_t(const std::shared_ptr<root_shop_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                      const Any::any_t& param);

    // Every arrival empties one holding list; the first takes the shared
    // money panel until the root exits. Always opens the menu.
    std::int32_t decide_entry(bool resumed, const Any::any_t& param, std::int32_t& keep_mode) override;

protected:
    const root_entry_t* entries_begin() const override { return std::begin(entries); }
    const root_entry_t* entries_end() const override { return std::end(entries); }
};

// Fusion, party order, rename, release, camp menu.
class root_synthesize_state_t final : public root_choice_state_t {
public:
    static constexpr root_entry_t entries[] = {
        {camp_root_text::fusion, camp_event::fusion},
        {camp_root_text::party, camp_event::party},
        {camp_root_text::rename, camp_event::rename},
        {camp_root_text::release, camp_event::release},
        {camp_root_text::camp_menu, camp_event::camp_menu},
    };

    root_synthesize_state_t(const std::shared_ptr<root_synthesize_state_t>& self, std::weak_ptr<UI::bridge_i> bridge,
                            const Any::any_t& param);

protected:
    const root_entry_t* entries_begin() const override { return std::begin(entries); }
    const root_entry_t* entries_end() const override { return std::end(entries); }
};

}  // namespace orvik::Camp

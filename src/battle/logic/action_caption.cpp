/*
 * Looks up the texts shown for an action in the battle text table and joins them into one caption.
 * Lookups that find nothing yield an empty string, and join_caption relies on that to fall back to
 * whichever part it has.
 */
#include "battle/logic/action_caption.h"

#include <array>
#include <string>

#include "data/battle_texts.h"
#include "data/unit.h"
#include "data/unit_registry.h"
#include "platform/format.h"

namespace orvik::Logic {

namespace {

shared_wstring_t text_of(std::int32_t group, std::int32_t id) {
    const text_holder_t* text = Info::find_bt_text(group, id);
    return text ? text->wide() : shared_wstring_t{};
}

// The cast to unsigned makes the shift fill with zeros: 0x35000007 gives 0x35.
constexpr std::uint32_t top_byte(gameid::UNIT_ID key) { return static_cast<std::uint32_t>(key) >> 24; }

}  // namespace

shared_wstring_t skill_caption(gameid::SKILL_ID id) { return text_of(caption_text_group, id); }

shared_wstring_t chosen_name(gameid::UNIT_ID unit_key) {
    if (top_byte(unit_key) == 0x35) {
        const auto valet = Data::find_valet(unit_key);
        return valet ? valet->name() : shared_wstring_t{};
    }
    // Key 0 also has top byte 0, so it is excluded separately.
    if (top_byte(unit_key) == 0 && unit_key != 0) return text_of(caption_text_group, unit_key);
    return {};
}

shared_wstring_t join_caption(const shared_wstring_t& caption, const shared_wstring_t& name) {
    if (caption.empty()) return name;
    if (name.empty()) return caption;
    const shared_wstring_t pattern = text_of(0, caption_format_text);
    if (pattern.empty()) return caption;
    const std::array<platform::fmt_arg_t, 2> args{platform::fmt_arg_t(caption.view()),
                                                  platform::fmt_arg_t(name.view())};
    std::u16string out;
    // A failed format may leave part of its output in out, which is dropped here.
    if (!platform::vformat_append(out, pattern.view(), args).ok()) return caption;
    return shared_wstring_t(std::u16string_view(out));
}

}  // namespace orvik::Logic

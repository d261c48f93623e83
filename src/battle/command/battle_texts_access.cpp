/*
 * Looks up battle texts by group and id in the Info text table and hands them out as wide strings,
 * with the direct lookups falling back to an empty text when no entry is found.
 */
#include "battle/command/battle_texts_access.h"

#include "data/battle_texts.h"

namespace orvik::Battle {

namespace {

constexpr std::int32_t group_captions = 0;
constexpr std::int32_t battle_texts_access_group_names = 2;

shared_wstring_t wide_text(std::int32_t group, std::int32_t id) {
    const text_holder_t* entry = Info::find_bt_text(group, id);
    return entry ? entry->wide() : shared_wstring_t();
}

}  // namespace

shared_wstring_t battle_text_first(std::int32_t id) { return wide_text(group_captions, id); }

shared_wstring_t battle_text_third(std::int32_t id) { return wide_text(battle_texts_access_group_names, id); }

const char16_t* battle_text_chars(std::int32_t id, std::uint32_t index) {
    const text_holder_t* entry = Info::find_bt_text_entry(group_captions, id, index);
    // The pointer outlives this call only because the table keeps the converted string; a string
    // made just for this expression would leave it dangling.
    return entry ? entry->wide().c_str() : u"";
}

shared_wstring_t vformat_battle_text(std::int32_t id, std::span<const platform::fmt_arg_t> args) {
    return Info::vformat_bt_text(id, args);
}

}  // namespace orvik::Battle

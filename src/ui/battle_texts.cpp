/*
 * Fetches battle texts through a replaceable service that starts out as a null one, so bt_text
 * gives the empty text until a real lookup is installed.
 */
#include "ui/battle_texts.h"

#include "data/battle_texts.h"

namespace orvik::UI {

namespace {
// Defined ahead of BattleTextService, which receives it at construction.
null_battle_text_service_t null_battle_texts;
}

orvik::service::slot_t<battle_text_service_t> BattleTextService("battle texts", null_battle_texts);

const text_holder_t* data_battle_text_service_t::find(std::int32_t group, std::int32_t id, std::uint32_t index) {
    return Info::find_bt_text_entry(group, id, index);
}

shared_wstring_t bt_text(std::int32_t group, std::int32_t id) { return bt_text(group, id, 0); }

shared_wstring_t bt_text(std::int32_t group, std::int32_t id, std::uint32_t n) {
    const text_holder_t* entry = BattleTextService->find(group, id, n);
    return entry ? entry->wide() : shared_wstring_t();
}

}  // namespace orvik::UI

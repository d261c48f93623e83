// The battle texts as the screens read them: every name, caption and line
// of the battle and camp screens by a group number and an id (group 0 the
// interface labels, 2 the unit names, 10 the difficulty names, 11 the
// option texts and help lines, 15 the controls guide). The battle data owns
// the texts; the program installs the lookup over them
// (data_battle_text_service_t). Until then every lookup answers "none" and
// says so in the log.
#pragma once

#include <cstdint>

#include "files/string_cast.h"
#include "olib/service.h"
#include "olib/shared_string.h"

namespace orvik::UI {

// The interface labels' group.
inline constexpr std::int32_t interface_text_group = 0;

class battle_text_service_t {
public:
    virtual ~battle_text_service_t() = default;
    // Index 0: the main text of (group, id). Index n >= 1: the n-th text
    // (counted from 0) of the entry's list. Null when there is none; an
    // entry lives for the run, and its wide form is made once and kept.
    virtual const text_holder_t* find(std::int32_t group, std::int32_t id, std::uint32_t index) = 0;
};

class null_battle_text_service_t : public battle_text_service_t {
public:
    const text_holder_t* find(std::int32_t, std::int32_t, std::uint32_t) override {
        orvik::service::report_null("battle texts", "find");
        return nullptr;
    }
};

// The lookup over the battle data's "btText" document, read on the first
// lookup.
class data_battle_text_service_t : public battle_text_service_t {
public:
    const text_holder_t* find(std::int32_t group, std::int32_t id, std::uint32_t index) override;
};

extern orvik::service::slot_t<battle_text_service_t> BattleTextService;

// The wide text of (group, id), and of the n-th text of its list; null (the
// empty text) when missing, as the screens draw a missing text.
shared_wstring_t bt_text(std::int32_t group, std::int32_t id);
shared_wstring_t bt_text(std::int32_t group, std::int32_t id, std::uint32_t n);

}  // namespace orvik::UI

// The observables of a game mode's bridge: where a screen tells every panel
// of the same mode what the user is pointing at, without knowing which
// panels exist. A menu publishes its highlighted entry (a unit, an item, a
// skill, a text) as a hot_inf_t record and the status, help and preview
// panels observe it; a record equal to the one already published is not
// delivered again unless its kind was forced. Beside it, a few integers by
// key (the party's money, the script variable "Karuma" …) that the money
// and up-down panels observe. Once the owning core stops running, every
// change is ignored, so panels being torn down hear nothing more. Main
// thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/game_ids.h"
#include "data/unit_records.h"
#include "olib/any.h"
#include "olib/observable.h"
#include "olib/pre_shared.h"
#include "olib/shared_string.h"

namespace orvik::core {
class core_t;
}

namespace orvik::Data {
struct synthesize_candidate1_t;
struct synthesize_candidate2_t;
}  // namespace orvik::Data

namespace orvik::UI {

// The observables' tables hash their 32-bit keys with FNV-1a over the four
// bytes, low byte first.
struct fnv1a_key_hash_t {
    std::size_t operator()(std::int32_t key) const noexcept;
};

// Why an entry is highlighted; 0 for a plain pointing.
enum REASON_ID : std::int32_t {};
// A unit key, as the status pages address a character.
enum CHAR_ID : std::int32_t {};
// A slot or row index inside a unit's list (equipment, carried items);
// -1 is none.
enum ITEM_INDEX : std::int32_t {};
inline constexpr ITEM_INDEX no_item_index = ITEM_INDEX {-1};

// A stock entry as the shop and item lists hand it over: three words,
// copied whole.
struct stock_item_t {
    std::array<std::int32_t, 3> words {};
    friend bool operator==(const stock_item_t&, const stock_item_t&) = default;
};

// The field keys of a highlighted entry and the type each one holds.
enum HOT_FIELD : std::int32_t {
    hot_reason = 0,       // REASON_ID
    hot_texts = 1,        // std::vector<shared_wstring_t>, text lines
    hot_char = 2,         // CHAR_ID
    hot_race = 3,         // gameid::RACE_ID
    hot_valet = 4,        // Data::VALET_ID
    hot_item = 5,         // gameid::ITEM_ID
    hot_item_index = 6,   // ITEM_INDEX
    hot_skill = 7,        // gameid::SKILL_ID
    hot_ability = 8,      // an ability id (32-bit)
    hot_difficulty = 9,   // Info::DIFFICULTY_ID
    hot_candidate1 = 10,  // std::shared_ptr<const Data::synthesize_candidate1_t>
    hot_candidate2 = 11,  // std::shared_ptr<const Data::synthesize_candidate2_t>
    hot_stock_item = 12,  // stock_item_t
};

// What is highlighted. The record treats a kind as an opaque number from 0
// to 15; these are the kinds its own constructors make, the screens that
// publish records name theirs.
enum HOT_KIND : std::int32_t {
    hot_kind_empty = 0,
    hot_kind_text = 2,
    hot_kind_valet = 3,
    hot_kind_race = 5,
    hot_kind_stock_item = 14,
    hot_kind_nothing = 15,  // what the replace-status panels read as nothing highlighted
};
inline constexpr std::int32_t hot_kind_count = 16;

using text_lines_t = std::vector<shared_wstring_t>;

// The highlighted-entry record.
struct hot_inf_t {
    using fields_t = std::unordered_map<HOT_FIELD, Any::any_t, fnv1a_key_hash_t>;

    fields_t fields;
    std::int32_t kind;

    // An empty record of kind 0.
    hot_inf_t();
    // An empty record of the caller's kind.
    explicit hot_inf_t(HOT_KIND kind);
    // A text: kind 2, the one line in field 1.
    explicit hot_inf_t(shared_wstring_t text);
    // A race: kind 5, field 3.
    explicit hot_inf_t(gameid::RACE_ID race);
    // An item with its stock entry: kind 14, fields 5 and 12.
    hot_inf_t(gameid::ITEM_ID item, const stock_item_t& stock);
    // A valet by its key and race: kind 3; reason 0, the key as CHAR_ID and
    // as VALET_ID, the race.
    hot_inf_t(Data::VALET_ID valet, gameid::RACE_ID race);

    // Each replaces its field and keeps the kind.
    void set_texts(text_lines_t lines);
    void set_item_index(ITEM_INDEX index);
    void set_skill(gameid::SKILL_ID skill);

    // Each returns the default (0; -1 for the item index) when the field is
    // absent or holds a value of another type.
    CHAR_ID get_char() const;
    gameid::RACE_ID get_race() const;
    Data::VALET_ID get_valet() const;
    gameid::ITEM_ID get_item() const;
    ITEM_INDEX get_item_index() const;

    // The same kind and the same fields, each holding a value of the same
    // type that compares equal (empty values are equal). A field of a type
    // the record does not know never compares equal, so it is delivered.
    friend bool operator==(const hot_inf_t& a, const hot_inf_t& b);

private:
    void init_table();
};

// A bridge's observables.
struct observables_t : public virtual virtual_t {
    using value_t = OBSERVABLE::reactive_value_t<std::int32_t>;

    // Integer keys whose entries start from game data; every other key
    // starts at 0.
    static constexpr std::int32_t key_money = 1;   // the party's money
    static constexpr std::int32_t key_karuma = 4;  // the script variable "Karuma"

    // Made only through the pre-shared factory, by the bridge's attach, with
    // the core that owns the bridge (kept weakly).
    observables_t(const std::shared_ptr<observables_t>& self, core::core_t& core);

    // True while the owning core lives and runs (its open flag, which the
    // core's clear_flag ends). Every change below is ignored while false.
    bool is_enabled() const;

    // The observable integer of the key, made on first use: key_money from
    // the party's money, key_karuma from the script variable (0 when
    // missing), each read once; any other key from 0. Made also while not
    // enabled, so that a panel can always observe it.
    value_t& value_entry(std::int32_t key);
    // When enabled and the value differs from the entry's, stores it and,
    // unless the entry is held, delivers it.
    void set_value(std::int32_t key, std::int32_t value);

    // Marks every kind so that its next publication is delivered even when
    // equal to the current record (a new menu's first highlight).
    void force_all();
    // When enabled: a record of a forced kind is delivered (and the kind
    // unmarked); otherwise a record equal to the current one is dropped and
    // any other becomes the current record (a copy; the caller's record is
    // left as it is) and is delivered unless the highlight is held.
    void publish(const hot_inf_t& record);

    // The highlighted entry: an observer is called at once with the current
    // record and then with every delivered one, in publication order.
    OBSERVABLE::observable_i<hot_inf_t>& highlighted() noexcept { return highlighted_; }
    const hot_inf_t& current() const noexcept { return highlighted_.get(); }

private:
    std::weak_ptr<core::core_t> owner_;
    std::unordered_map<std::int32_t, value_t, fnv1a_key_hash_t> values_;
    OBSERVABLE::reactive_value_t<hot_inf_t> highlighted_;
    std::unordered_set<std::int32_t, fnv1a_key_hash_t> forced_kinds_;
};

}  // namespace orvik::UI

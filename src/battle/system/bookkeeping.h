// The battle's small shared state, kept by the battle process object and
// reached through the battle's interface: the event table, the pop-up
// pacing, the link map between units, the dropped-items and loot tallies,
// the lists of held and locked objects, the hold on the turn-order viewer,
// the round counter, the acting unit, the current turn and the outcome.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "battle/system/system.h"

namespace orvik::Battle {

// The game variable that holds the outcome: positive a victory, negative a
// kind of defeat, 0 while none is decided.
inline constexpr const char* outcome_variable = "BtlOutcome";

// The HUD's turn-order viewer: one process-wide object, made when the first
// holder asks and gone with the last hold.
std::shared_ptr<void> acquire_turn_order_viewer();

// Adds count to the item's entry (made at 0); nothing for item 0. A sum
// past the 32-bit range stops at its end.
void add_to_tally(item_tally_t& tally, gameid::ITEM_ID item, std::int32_t count);
// The item has an entry whose count is not 0.
bool tally_has(const item_tally_t& tally, gameid::ITEM_ID item);

class bookkeeping_t {
public:
    // --- event table -------------------------------------------------------
    // The stage's add-event command: the id gets an entry with its taken
    // byte 0, unless it has one.
    void add_event(std::int32_t id);
    bool has_event(std::int32_t id) const;
    // True once per present id: the first call sets its taken byte.
    bool take_event_once(std::int32_t id);

    // --- pop-up pacing -----------------------------------------------------
    std::int32_t last_popup_round() const noexcept { return last_popup_round_; }
    // Remembers the round before the current one as the last pop-up round
    // and returns it.
    std::int32_t mark_popup();

    // --- link map ----------------------------------------------------------
    // Gives id the partner (with no values yet) unless it has it; nothing
    // for partner 0. The map is made on first use.
    void link_units(std::int32_t id, std::int32_t partner);
    // The first partner of id, in the order they were linked, that has not
    // had the value yet; the value is then noted for it. 0 for value 0, for
    // an id without partners and when every partner has had the value.
    std::int32_t next_link(std::int32_t id, std::int32_t value);
    // Forgets id's partners; the map goes when it is left empty.
    void unlink_unit(std::int32_t id);
    bool has_links(std::int32_t id) const;
    bool has_link_map() const noexcept { return link_map_ != nullptr; }

    // --- tallies -----------------------------------------------------------
    item_tally_t& dropped() noexcept { return dropped_; }
    item_tally_t& loot() noexcept { return loot_; }
    const item_tally_t& dropped() const noexcept { return dropped_; }
    const item_tally_t& loot() const noexcept { return loot_; }

    // --- holds and locks ---------------------------------------------------
    // Drops the expired entries at the end, then keeps the object weakly
    // (nothing for null).
    void add_hold(const std::shared_ptr<void>& object);
    // Drops the expired entries at the end; true when an entry is left.
    bool has_live_holds() const;
    // Keeps the object weakly; a null object adds an entry that has already
    // expired.
    void add_lock(const std::shared_ptr<void>& object);
    bool has_live_locks() const;

    // --- turn-order viewer -------------------------------------------------
    bool has_turn_order_viewer() const noexcept { return turn_order_viewer_ != nullptr; }
    // true takes a hold on the viewer unless one is kept; false drops it.
    void set_turn_order_viewer(bool hold);

    // --- rounds, acting unit and current turn ------------------------------
    void next_round() noexcept { ++round_count_; }
    std::int32_t round_count() const noexcept { return round_count_; }
    std::shared_ptr<Logic::unit_t> acting_unit() const { return acting_unit_.lock(); }
    void set_acting_unit(const std::shared_ptr<Logic::unit_t>& unit) { acting_unit_ = unit; }
    void clear_acting_unit() { acting_unit_.reset(); }
    // The plain pointer of the current turn record: the turn's identity.
    face_record_t* const& current_turn_id() const noexcept { return current_turn_id_; }
    void set_current_turn(std::shared_ptr<face_record_t> turn);

    // --- outcome -----------------------------------------------------------
    bool has_outcome() const;
    std::int32_t outcome() const;
    // Writes the outcome and keeps the flag, unless one is decided and
    // force is false (then false and nothing changes).
    bool set_outcome(std::int32_t outcome, std::uint8_t flag, bool force);
    std::uint8_t outcome_flag() const noexcept { return outcome_flag_; }

private:
    using partners_t = std::vector<std::pair<std::int32_t, std::set<std::int32_t>>>;

    std::unordered_map<std::int32_t, std::uint8_t> events_;
    std::int32_t last_popup_round_ = 0;
    // Partners in the order they were linked, each with the values it was
    // handed.
    std::unique_ptr<std::unordered_map<std::int32_t, partners_t>> link_map_;
    item_tally_t dropped_;
    item_tally_t loot_;
    // Mutable: asking for live entries drops the expired ones.
    mutable std::vector<std::weak_ptr<void>> holds_;
    mutable std::vector<std::weak_ptr<void>> locks_;
    std::shared_ptr<void> turn_order_viewer_;
    std::int32_t round_count_ = 0;
    std::weak_ptr<Logic::unit_t> acting_unit_;
    std::shared_ptr<face_record_t> current_turn_;
    face_record_t* current_turn_id_ = nullptr;
    std::uint8_t outcome_flag_ = 0;
};

}  // namespace orvik::Battle

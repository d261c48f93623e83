// The party's stock of items and the items each unit carries into battle.
// The stock keeps, for every item kind, how many copies the party owns and
// how many of them carried items have borrowed; a carried item borrows one
// copy while it holds it, gives it back when it is taken off, and uses it up
// for good when it is consumed in battle. The camp's stock, shop and
// equipment screens, the battle logic, the save image and the script
// functions of the stock and of carried items work through these
// operations. Main thread only: neither the stock nor the lists lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "data/game_ids.h"
#include "data/skill_records.h"
#include "files/bt_config.h"
#include "olib/observable.h"
#include "olib/pre_shared.h"

namespace orvik::Data {

// The top byte of an item id.
std::uint8_t item_category(gameid::ITEM_ID item) noexcept;

// Categories the carried-item rules name: items of the first may be
// carried without testing the stock for a free copy, and items of both are
// used up in battle without being forced.
inline constexpr std::uint8_t battle_item_category = 17;
inline constexpr std::uint8_t special_battle_item_category = 20;
// Categories that have a stock limit, and the tuning key of the first one
// (the others follow in order).
inline constexpr std::uint8_t first_stocked_category = 17;
inline constexpr std::uint8_t last_stocked_category = 20;
inline constexpr std::int32_t config_first_stock_limit = 3;
inline constexpr std::int32_t default_stock_limit = 1;

// One item kind of the stock: copies owned and copies lent to carried
// items. Free copies = total - lent.
struct stock_item_t {
    std::int32_t total = 0;
    std::int32_t lent = 0;

    // total - lent, without wrapping.
    std::int64_t free_copies() const noexcept { return std::int64_t {total} - lent; }
};

// What set_total would accept for a wanted total.
struct accepted_total_t {
    std::int32_t total = 0;
    bool accepted = false;  // the wanted total itself was accepted
};

// The stock: item id to its entry. An entry is made on first use and stays
// (also with a total of 0) until restore empties the table, so the table
// also tells whether the party held an item kind since then. Item id 0 never
// has an entry. Entries are shared: carried items keep weak links to them.
class stock_items_t : noncopyable {
public:
    using table_t = std::map<gameid::ITEM_ID, std::shared_ptr<stock_item_t>>;
    using const_iterator = table_t::const_iterator;

    stock_items_t() = default;

    // The entry of the item, or empty (always empty for id 0).
    std::shared_ptr<stock_item_t> find(gameid::ITEM_ID item) const;
    // The total of the item; 0 without an entry.
    std::int32_t count(gameid::ITEM_ID item) const;
    // The most copies of the item the stock may hold: by the item's category
    // 17 to 20, tuning keys 3 to 6 (default 1, below 1 counts as 1); 0 for id
    // 0 and every other category.
    static std::int32_t limit(gameid::ITEM_ID item, btConfig::table_t& config = btConfig::table());

    // The total the stock would accept for the wanted one, changing nothing:
    // the wanted total brought into lent .. limit. When more copies are lent
    // than the limit allows (a limit lowered by the tuning table), the lent
    // copies win: the accepted total is then exactly the lent count, so the
    // total never drops below the copies carried and never climbs further
    // past the limit.
    accepted_total_t set_total(gameid::ITEM_ID item, std::int32_t wanted,
                               btConfig::table_t& config = btConfig::table()) const;
    // Whether one more copy is allowed: without an entry, when the limit is
    // at least 1; with one, when total + 1 stays within the limit (or, with
    // more copies lent than the limit, within the lent count). False for id
    // 0 and categories without a limit.
    bool can_push(gameid::ITEM_ID item, btConfig::table_t& config = btConfig::table()) const;
    // Whether a carried item could borrow a copy now: free copies > 0.
    bool can_lend(gameid::ITEM_ID item) const;

    // Sets the total, making the entry (nothing lent) when missing. Returns
    // the change of the total (the total itself for a new entry, clamped to
    // 32 bits); 0 for id 0, which gets no entry.
    std::int32_t assign(gameid::ITEM_ID item, std::int32_t total);
    // Adds one copy, making the entry {1, 0} when missing. The limit is not
    // tested: callers ask can_push first. False for id 0 and for a total
    // already at the largest 32-bit value (it stays as it was).
    bool push(gameid::ITEM_ID item);
    // Takes one copy away. Free copies are not tested: callers ask first.
    // False without an entry and for a total at the smallest 32-bit value.
    bool pop(gameid::ITEM_ID item);
    // Empties the table, then sets the total of each pair's item (id 0
    // skipped; a repeated id takes the later count). Entries are made with
    // nothing lent; carried items linked to the old entries lose them.
    void restore(const std::vector<std::pair<gameid::ITEM_ID, std::int32_t>>& counts);

    // The entries in the table's order (ascending item id).
    const table_t& entries() const noexcept { return table_; }

private:
    table_t table_;
};

// The process-wide stock of the party.
stock_items_t& stock();

// find in a form that also answers the table's own look-up handle (the
// table's end without an entry); both name the same entry.
struct stock_lookup_t {
    stock_items_t::const_iterator position;
    std::shared_ptr<stock_item_t> entry;
};
stock_lookup_t stock_find(gameid::ITEM_ID item, const stock_items_t& from = stock());

// What a list of carried items publishes on every change.
using carried_subject_t = OBSERVABLE::subject_t<int>;

// One carried item. It either holds a copy of its stock entry (lent) or
// holds none (consumed: used up or given back). A carried item whose stock
// entry is gone (the stock was restored) can take, give back and consume
// nothing.
class carry_on_item_t : noncopyable {
public:
    // A new item holds no copy yet (consumed) and is not marked used.
    carry_on_item_t(std::shared_ptr<carried_subject_t> changes, std::weak_ptr<stock_item_t> entry,
                    gameid::ITEM_ID item);
    // Gives the copy back and, when one was returned, tells the list's
    // observers: dropping a list returns all its copies.
    ~carry_on_item_t();

    // Borrows a copy: when consumed and the entry has a free copy, lent + 1
    // and the consumed and used marks are cleared (true). When the item
    // already holds a copy only the used mark is cleared (false). Otherwise
    // nothing (false).
    [[nodiscard]] bool take();
    // Returns the copy: when the item holds one and its entry exists, lent -
    // 1 and the item becomes consumed (true). Nobody is told: the caller
    // publishes the change.
    [[nodiscard]] bool give_back();
    // Uses the copy up for good: when the item holds a copy, is of category
    // 17 or 20 (or any_kind is set), and its entry has total > 0 and lent >
    // 0: total - 1, lent - 1, consumed, and the list's observers are told
    // (true). False otherwise, changing nothing.
    [[nodiscard]] bool consume(bool any_kind);
    // Whether consume (with any kind) would use a copy up.
    bool can_consume() const;

    gameid::ITEM_ID item() const noexcept { return item_; }
    bool consumed() const noexcept { return consumed_; }
    // Set by the battle when the item was used in the current battle;
    // cleared when the item takes a copy and by the list's refresh.
    bool used() const noexcept { return used_; }
    void set_used(bool used) noexcept { used_ = used; }
    // The stock entry the item borrows from; empty once the stock lost it.
    std::shared_ptr<stock_item_t> stock_entry() const { return entry_.lock(); }

private:
    std::shared_ptr<carried_subject_t> changes_;
    std::weak_ptr<stock_item_t> entry_;
    bool consumed_ = true;
    bool used_ = false;
    gameid::ITEM_ID item_ = 0;
};

// A unit's carried items, in order, at most `maximum` of them. Positions
// are indexes into the list; an operation that answers a position answers
// npos (the end) when it found or added nothing. Observers hear the value 0
// after every change; after the list has gone they hear nothing more.
class carry_on_items_t : public virtual OBSERVABLE::observable_i<int>, noncopyable {
public:
    using item_ptr = std::unique_ptr<carry_on_item_t>;
    // The end: no position. A fixed value, so that it does not move with
    // the list's size.
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    // An empty list of at most `maximum` items that borrows from `from`
    // (which outlives it).
    explicit carry_on_items_t(std::uint32_t maximum, stock_items_t& from = stock());
    // Completes the change subject first, so the copies the items return on
    // the way out reach nobody.
    ~carry_on_items_t() override;

    bool subscribe_for(std::shared_ptr<const void> owner, value_callback_t on_value,
                       completion_callback_t on_completed) override;
    OBSERVABLE::token_t subscribe(value_callback_t on_value, completion_callback_t on_completed) override;

    // A new item of the id, holding no copy yet, when the stock has a free
    // copy of it; none otherwise. The stock is not changed.
    item_ptr make_item(gameid::ITEM_ID item) const;
    // Whether an item of the id could be added: id not 0, fewer items than
    // the maximum, and the id of category 17 or with a free copy in stock.
    bool can_add(gameid::ITEM_ID item) const;
    // Adds an item of the record's id holding a copy. An item of the
    // exclusive kind (the record's carried-rules flag) first takes every
    // other carried item of that kind off (each one that gives its copy
    // back). Answers the new item's position, or the end when nothing was
    // added (can_add fails, no free copy).
    std::size_t push(const Info::iteminf_t& record);
    // Whether the position could take an item of the id: past the list as
    // can_add; inside it, id 0 and category 17 always, other ids only with a
    // free copy.
    bool can_set(std::size_t position, gameid::ITEM_ID item) const;
    // Puts an item of the record's id holding a copy at the position: past
    // the list it is pushed; inside, the item there gives its copy back and
    // is replaced, and an exclusive new item takes every other exclusive one
    // off (last to first). True when an item was put in.
    [[nodiscard]] bool set(std::size_t position, const Info::iteminf_t& record);
    // Removes the item at the position when it gives its copy back (true).
    // An item holding no copy, one whose stock entry is gone, an empty slot
    // and a position past the list stay (false).
    [[nodiscard]] bool erase(std::size_t position);
    // Every item gives its copy back; the items stay listed, consumed. True
    // when any copy was returned (observers are told then: the unit's
    // passives change with it).
    bool clear();
    // After a battle: every item takes a copy again when it can; items
    // holding none and empty slots are removed; used marks are cleared.
    // True (and observers told) when an item took a copy or was removed.
    bool refresh();

    // The position of the first item of the id (of the id and that consumed
    // state), or the end.
    std::size_t find(gameid::ITEM_ID item) const;
    std::size_t find_by_state(gameid::ITEM_ID item, bool consumed) const;

    // Appends an item as it is (no test, no copy taken, nobody told): for a
    // restore that rebuilds a list item by item and then calls
    // notify_changed once. An empty pointer is ignored.
    void append(item_ptr item);
    // Exchanges the items with the given ones as they are: no copy taken or
    // given back, nobody told (a caller that works on stand-ins and puts
    // the items back afterwards).
    void swap_items(std::vector<item_ptr>& items) noexcept { items_.swap(items); }
    // Tells the observers the list changed (nothing once the list is gone):
    // for callers that changed an item directly.
    void notify_changed();

    std::uint32_t maximum() const noexcept { return maximum_; }
    std::size_t size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    // The item at the position; null for an empty slot or a position past
    // the list.
    carry_on_item_t* at(std::size_t position) const noexcept;
    const std::vector<item_ptr>& items() const noexcept { return items_; }

private:
    // Whether the item was made and holds a copy (or may be carried
    // without one).
    static bool took_copy(const item_ptr& item, gameid::ITEM_ID id);
    // Erases, from the last position to the first, every exclusive item
    // but `keep` (null for none) that gives its copy back; true when any
    // went. Items that cannot be erased stay.
    bool erase_exclusive_except(const carry_on_item_t* keep);
    void reserve_room();

    std::vector<item_ptr> items_;
    std::shared_ptr<carried_subject_t> changes_;
    std::uint32_t maximum_ = 0;
    stock_items_t* stock_ = nullptr;
};

}  // namespace orvik::Data

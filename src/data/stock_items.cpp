/*
 * Counts the party's copies of each item kind and lends them to the items a unit carries. The two
 * sides meet in a shared stock entry: adding or replacing a carried item makes it with a weak link
 * to the entry, then raises the entry's lent count through take, while give_back and consume lower
 * it again. Changes to a carried list go out through one subject, which the list and its items own
 * together. A limit is tested only by can_push and set_total, so callers ask those before they
 * call push or assign.
 */
#include "data/stock_items.h"

#include <algorithm>
#include <limits>

namespace orvik::Data {

namespace {

constexpr std::int32_t int32_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32_min = std::numeric_limits<std::int32_t>::min();
constexpr int category_shift = 24;
// Rooms reserved up front for a list; a larger maximum from the tuning
// table grows the list as items come instead of reserving it all at once.
constexpr std::size_t most_reserved_items = 64;
// What the list's observers hear on every change.
constexpr int changed_value = 0;

// Example: a total going from -1 to 2147483647 changes by 2147483648, which is answered as
// 2147483647.
std::int32_t clamp_to_int32(std::int64_t value) noexcept {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, int32_min, int32_max));
}

// A completed subject (its list has gone) publishes nothing more.
void publish_change(carried_subject_t& changes) {
    if (!changes.completed()) changes.notify(changed_value);
}

// Looks the flag up by id for items already carried; push and set read it from the record they are
// given. An id without a record counts as not exclusive.
bool is_exclusive(gameid::ITEM_ID item) {
    const Info::iteminf_t* record = Info::find_iteminf(item);
    return record && (record->flags & Info::item_flags::carried_rules) != 0;
}

}  // namespace

std::uint8_t item_category(gameid::ITEM_ID item) noexcept {
    // The cast to unsigned makes the shift fill with zeros. Example: 0x11000005 gives 0x11,
    // category 17.
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(item) >> category_shift);
}

// ---------------------------------------------------------------------------
// The stock

std::shared_ptr<stock_item_t> stock_items_t::find(gameid::ITEM_ID item) const {
    if (item == 0) return {};
    const auto it = table_.find(item);
    return it == table_.end() ? nullptr : it->second;
}

std::int32_t stock_items_t::count(gameid::ITEM_ID item) const {
    const auto entry = find(item);
    return entry ? entry->total : 0;
}

std::int32_t stock_items_t::limit(gameid::ITEM_ID item, btConfig::table_t& config) {
    const std::uint8_t category = item_category(item);
    if (item == 0 || category < first_stocked_category || category > last_stocked_category) return 0;
    // Example: category 19 reads key 3 + (19 - 17) = 5.
    const std::int32_t key = config_first_stock_limit + (category - first_stocked_category);
    return std::max(config.get_int(key, default_stock_limit), 1);
}

accepted_total_t stock_items_t::set_total(gameid::ITEM_ID item, std::int32_t wanted,
                                          btConfig::table_t& config) const {
    const auto entry = find(item);
    const std::int32_t lent = entry ? entry->lent : 0;
    // The lent copies win over a lower limit, so the range is never empty.
    const std::int32_t high = std::max(limit(item, config), lent);
    // Example: with 3 copies lent and a limit of 2, the range is 3 to 3, so a wanted 5 gives {3,
    // false}.
    const std::int32_t total = std::clamp(wanted, lent, high);
    return {total, total == wanted};
}

bool stock_items_t::can_push(gameid::ITEM_ID item, btConfig::table_t& config) const {
    const std::int32_t most = limit(item, config);
    const auto entry = find(item);
    if (!entry) return most >= 1;
    // The sum is made in 64 bits, so a total at the 32-bit maximum does not overflow.
    return std::int64_t {entry->total} + 1 <= std::max(most, entry->lent);
}

bool stock_items_t::can_lend(gameid::ITEM_ID item) const {
    const auto entry = find(item);
    return entry && entry->free_copies() > 0;
}

std::int32_t stock_items_t::assign(gameid::ITEM_ID item, std::int32_t total) {
    if (item == 0) return 0;
    // The look-up inserts an empty pointer for a new id and the branch below fills it at once.
    // find and stock_find hand the pointer on as it is, so a slot must not be left empty.
    auto& entry = table_[item];
    if (!entry) {
        entry = std::make_shared<stock_item_t>(stock_item_t {total, 0});
        return total;
    }
    // Taken before the total is overwritten. The lent count stays, so carried items keep their
    // copies.
    const std::int64_t change = std::int64_t {total} - entry->total;
    entry->total = total;
    return clamp_to_int32(change);
}

bool stock_items_t::push(gameid::ITEM_ID item) {
    if (item == 0) return false;
    auto& entry = table_[item];
    if (!entry) {
        entry = std::make_shared<stock_item_t>(stock_item_t {1, 0});
        return true;
    }
    if (entry->total == int32_max) return false;
    ++entry->total;
    return true;
}

bool stock_items_t::pop(gameid::ITEM_ID item) {
    const auto entry = find(item);
    if (!entry || entry->total == int32_min) return false;
    // The total may fall below the lent count: total 1 with 1 lent becomes 0, and free copies are
    // then -1. The lending tests therefore compare with zero by order, not by equality.
    --entry->total;
    return true;
}

void stock_items_t::restore(const std::vector<std::pair<gameid::ITEM_ID, std::int32_t>>& counts) {
    // An id set again below gets a new entry object. The weak link of an older carried item does
    // not move over to it, so carried lists have to be rebuilt after a restore.
    table_.clear();
    for (const auto& [item, total] : counts) (void)assign(item, total);
}

stock_items_t& stock() {
    static stock_items_t party_stock;
    return party_stock;
}

stock_lookup_t stock_find(gameid::ITEM_ID item, const stock_items_t& from) {
    // One look-up serves both answers. The position is a map iterator, which later insertions
    // leave valid but a restore does not.
    const auto& table = from.entries();
    const auto position = item == 0 ? table.end() : table.find(item);
    return {position, position == table.end() ? nullptr : position->second};
}

// ---------------------------------------------------------------------------
// One carried item

carry_on_item_t::carry_on_item_t(std::shared_ptr<carried_subject_t> changes, std::weak_ptr<stock_item_t> entry,
                                 gameid::ITEM_ID item)
    : changes_(std::move(changes)), entry_(std::move(entry)), item_(item) {}

carry_on_item_t::~carry_on_item_t() {
    // An item that was consumed or already gave its copy back returns false here. Destroying it
    // after erase, set or refresh thus neither lowers the lent count twice nor sends a second
    // notice.
    if (give_back() && changes_) publish_change(*changes_);
}

bool carry_on_item_t::take() {
    if (!consumed_) {
        used_ = false;
        return false;
    }
    // The entry is tested again at the moment of borrowing, because make_item only looked at the
    // free copies and reserved none.
    const auto entry = entry_.lock();
    if (!entry || entry->free_copies() <= 0) return false;
    ++entry->lent;
    consumed_ = false;
    used_ = false;
    return true;
}

bool carry_on_item_t::give_back() {
    if (consumed_) return false;
    const auto entry = entry_.lock();
    if (!entry) return false;
    --entry->lent;
    consumed_ = true;
    return true;
}

bool carry_on_item_t::consume(bool any_kind) {
    const std::uint8_t category = item_category(item_);
    if (!any_kind && category != battle_item_category && category != special_battle_item_category) return false;
    const auto entry = entry_.lock();
    if (consumed_ || !entry || entry->total <= 0 || entry->lent <= 0) return false;
    // Both counts fall together, so the free copies stay the same: total 5 with 2 lent becomes 4
    // with 1 lent, 3 free before and after. The item itself stays in its list, marked consumed,
    // until refresh lets it borrow again or removes it.
    --entry->total;
    --entry->lent;
    consumed_ = true;
    if (changes_) publish_change(*changes_);
    return true;
}

bool carry_on_item_t::can_consume() const {
    if (consumed_) return false;
    const auto entry = entry_.lock();
    return entry && entry->total > 0 && entry->lent > 0;
}

// ---------------------------------------------------------------------------
// A unit's carried items

carry_on_items_t::carry_on_items_t(std::uint32_t maximum, stock_items_t& from)
    : changes_(std::make_shared<carried_subject_t>()), maximum_(maximum), stock_(&from) {}

carry_on_items_t::~carry_on_items_t() {
    (void)changes_->set_and_notify(true);
    // The items return their copies to the stock here, so the stock must still exist. Each item
    // shares ownership of the subject, which is already completed and drops their notices.
    items_.clear();
}

bool carry_on_items_t::subscribe_for(std::shared_ptr<const void> owner, value_callback_t on_value,
                                     completion_callback_t on_completed) {
    return changes_->subscribe_for(std::move(owner), std::move(on_value), std::move(on_completed));
}

OBSERVABLE::token_t carry_on_items_t::subscribe(value_callback_t on_value, completion_callback_t on_completed) {
    return changes_->subscribe(std::move(on_value), std::move(on_completed));
}

carry_on_items_t::item_ptr carry_on_items_t::make_item(gameid::ITEM_ID item) const {
    auto entry = stock_->find(item);
    if (!entry || entry->free_copies() <= 0) return nullptr;
    return std::make_unique<carry_on_item_t>(changes_, entry, item);
}

bool carry_on_items_t::can_add(gameid::ITEM_ID item) const {
    // Consumed items still count towards the maximum. After clear, a full list refuses new items
    // until refresh removes some.
    if (item == 0 || items_.size() >= maximum_) return false;
    return item_category(item) == battle_item_category || stock_->can_lend(item);
}

// This borrows the copy and does not merely ask about it, so it runs once for each newly made
// item.
bool carry_on_items_t::took_copy(const item_ptr& item, gameid::ITEM_ID id) {
    if (!item) return false;
    return item->take() || item_category(id) == battle_item_category;
}

std::size_t carry_on_items_t::push(const Info::iteminf_t& record) {
    // Asked before exclusive items are taken off, so a full list answers npos even when taking one
    // off would make room.
    if (!can_add(record.id)) return npos;
    if ((record.flags & Info::item_flags::carried_rules) != 0) (void)erase_exclusive_except(nullptr);
    item_ptr made = make_item(record.id);
    if (!took_copy(made, record.id)) return npos;
    reserve_room();
    items_.push_back(std::move(made));
    publish_change(*changes_);
    return items_.size() - 1;
}

bool carry_on_items_t::can_set(std::size_t position, gameid::ITEM_ID item) const {
    if (position >= items_.size()) return can_add(item);
    if (item == 0 || item_category(item) == battle_item_category) return true;
    return stock_->can_lend(item);
}

bool carry_on_items_t::set(std::size_t position, const Info::iteminf_t& record) {
    if (position >= items_.size()) return push(record) != npos;
    if (!can_set(position, record.id)) return false;
    // The new item borrows before the old one gives back, so a failure leaves the old item in
    // place. Replacing an item with one of the same id therefore needs a second free copy.
    item_ptr made = make_item(record.id);
    if (!took_copy(made, record.id)) return false;
    if (items_[position]) (void)items_[position]->give_back();
    items_[position] = std::move(made);
    // The new item is named by pointer, because erasing an exclusive item before it moves it to a
    // lower position. Each item erased sends its own notice, ahead of the one below.
    if ((record.flags & Info::item_flags::carried_rules) != 0) (void)erase_exclusive_except(items_[position].get());
    publish_change(*changes_);
    return true;
}

bool carry_on_items_t::erase(std::size_t position) {
    // give_back runs last in the test, so a refused erase has changed nothing.
    if (position >= items_.size() || !items_[position] || !items_[position]->give_back()) return false;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
    publish_change(*changes_);
    return true;
}

bool carry_on_items_t::clear() {
    bool returned = false;
    for (const auto& item : items_) {
        if (item && item->give_back()) returned = true;
    }
    // One notice covers all returned copies.
    if (returned) publish_change(*changes_);
    return returned;
}

bool carry_on_items_t::refresh() {
    bool changed = false;
    for (const auto& item : items_) {
        // An item still holding its copy answers false, so it does not count as a change.
        if (item && item->take()) changed = true;
    }
    const auto holds_nothing = [](const item_ptr& item) { return !item || item->consumed(); };
    const auto kept = std::remove_if(items_.begin(), items_.end(), holds_nothing);
    if (kept != items_.end()) changed = true;
    items_.erase(kept, items_.end());
    // The removal above left no empty slots, so the pointers need no test.
    for (const auto& item : items_) item->set_used(false);
    if (changed) publish_change(*changes_);
    return changed;
}

std::size_t carry_on_items_t::find(gameid::ITEM_ID item) const {
    const auto it = std::find_if(items_.begin(), items_.end(),
                                 [item](const item_ptr& p) { return p && p->item() == item; });
    return it == items_.end() ? npos : static_cast<std::size_t>(it - items_.begin());
}

std::size_t carry_on_items_t::find_by_state(gameid::ITEM_ID item, bool consumed) const {
    // Example: with two items of one id, the first consumed, find answers 0 while a search for the
    // unconsumed one answers 1.
    const auto it = std::find_if(items_.begin(), items_.end(), [item, consumed](const item_ptr& p) {
        return p && p->item() == item && p->consumed() == consumed;
    });
    return it == items_.end() ? npos : static_cast<std::size_t>(it - items_.begin());
}

void carry_on_items_t::append(item_ptr item) {
    if (!item) return;
    reserve_room();
    items_.push_back(std::move(item));
}

void carry_on_items_t::notify_changed() { publish_change(*changes_); }

carry_on_item_t* carry_on_items_t::at(std::size_t position) const noexcept {
    return position < items_.size() ? items_[position].get() : nullptr;
}

bool carry_on_items_t::erase_exclusive_except(const carry_on_item_t* keep) {
    bool erased = false;
    // Runs backwards because erase closes the gap: the positions still to be visited keep their
    // items.
    for (std::size_t i = items_.size(); i-- > 0;) {
        const carry_on_item_t* item = items_[i].get();
        if (!item || item == keep || !is_exclusive(item->item())) continue;
        if (erase(i)) erased = true;
    }
    return erased;
}

void carry_on_items_t::reserve_room() {
    // Reserves once, before the first item: a maximum of 6 reserves 6 places, one of 1000 reserves
    // 64.
    if (items_.capacity() == 0) items_.reserve(std::min<std::size_t>(maximum_, most_reserved_items));
}

}  // namespace orvik::Data

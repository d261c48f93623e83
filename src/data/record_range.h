// Tables sorted by the signed key of their records' first field: the order
// they are sorted in at load, and the run of records with one key, found by
// binary search (empty when there is none).
#pragma once

#include <algorithm>
#include <span>

namespace orvik::Info {

// Stable ascending order by the record's key (R::get_key).
template <typename R>
struct first_field_less {
    bool operator()(const R& a, const R& b) const { return R::get_key(a) < R::get_key(b); }
};

template <typename Table, typename Key>
std::span<const typename Table::record_type> key_range(Table& table, Key key) {
    using R = typename Table::record_type;
    const R* first = table.begin();
    const R* last = table.end();
    const auto less_key = [](const R& r, Key k) { return R::get_key(r) < k; };
    const auto key_less = [](Key k, const R& r) { return k < R::get_key(r); };
    const R* lo = std::lower_bound(first, last, key, less_key);
    const R* hi = std::upper_bound(lo, last, key, key_less);
    return {lo, hi};
}

}  // namespace orvik::Info

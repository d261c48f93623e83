// Record tables: the battle game's static data, arrays of fixed-size records
// in one file each ("data\<name>.dat" through the data file-name table).
//
// Version 0: "FLD0", file size (u32), the records.
// Version 1: "FLD1", file size (u32), record size (u32), record count (u32),
// the records. All little-endian, records back to back.
//
// A table object loads its file on first access and keeps it; records are
// used in place in the file's buffer, never copied.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "files/file_lookup.h"

namespace orvik {

namespace FLD {

inline constexpr std::size_t header0_size = 8;
inline constexpr std::size_t header1_size = 16;

// A table as read: the whole file and its records. Empty (no buffer, null
// pointers) when there are no records or the file was refused.
struct loaded_t {
    file_data_t buffer;
    std::uint8_t* first = nullptr;
    std::uint8_t* last = nullptr;
    bool empty() const { return first == nullptr; }
};

// Reads the table's file (data file-name table, id 4) and checks its header;
// problems are logged as the game's error and warning lines. A version 0
// file, which states no record size, whose records do not fill it exactly
// was written with another record size and is refused.
loaded_t load(std::u16string_view base_name, bool header, std::size_t record_size);
// The same over bytes already read.
loaded_t load_bytes(file_data_t bytes, std::u16string_view base_name, bool header, std::size_t record_size);

// A complete file of the version (0 or 1) around count records.
std::vector<std::uint8_t> make_file(int version, std::uint32_t record_size, const void* records, std::uint32_t count);

}  // namespace FLD

namespace fld_detail {

// The policy that does nothing: no sort, no operation.
struct no_operate {
    template <typename R>
    void operator()(R*, R*) const {}
};

}  // namespace fld_detail

// Numbers the records start, start + 1, ... in file order into their
// number field (or the field named), before any sorting.
template <typename R, typename T, T start, T R::*field = &R::number>
struct recorde_order_t {
    void operator()(R* first, R* last) const {
        T n = start;
        for (R* r = first; r != last; ++r) r->*field = n++;
    }
};

// One table. Sort is fld_detail::no_operate (file order) or a strict-weak
// ordering of records (a stable sort at load, for binary searches). The two
// operations run on the records in file order before the sort.
template <typename R, typename Sort = fld_detail::no_operate, typename Op1 = fld_detail::no_operate,
          typename Op2 = fld_detail::no_operate>
class fld_t {
    static_assert(std::is_trivially_copyable_v<R>, "records are used in place in the file's bytes");

public:
    using record_type = R;

    explicit fld_t(std::u16string base_name, bool header = true) : name_(std::move(base_name)), header_(header ? 1 : 0) {}
    virtual ~fld_t() = default;
    fld_t(const fld_t&) = delete;
    fld_t& operator=(const fld_t&) = delete;

    // Reads the file and applies the policies.
    virtual void load() {
        FLD::loaded_t loaded = FLD::load(name_, header_ != 0, sizeof(R));
        adopt(std::move(loaded));
    }
    // Drops the records.
    virtual void release() {
        buffer_ = {};
        first_ = last_ = nullptr;
    }

    // Loads the table when it has not been loaded yet; concurrent first
    // accesses load once.
    void load_if_needed() {
        if (!needs_load_.load(std::memory_order_acquire)) return;
        std::lock_guard lock(mutex_);
        if (needs_load_.load(std::memory_order_relaxed)) {
            load();
            // Cleared only now, so that a reader who finds it clear finds the records too.
            needs_load_.store(0, std::memory_order_release);
        }
    }
    // The next access loads the table again.
    void set_needs_load() { needs_load_.store(1, std::memory_order_release); }
    bool needs_load() const { return needs_load_.load(std::memory_order_acquire) != 0; }

    const R* begin() {
        load_if_needed();
        return first_;
    }
    const R* end() {
        load_if_needed();
        return last_;
    }
    std::size_t size() {
        load_if_needed();
        return static_cast<std::size_t>(last_ - first_);
    }
    const std::u16string& name() const { return name_; }
    bool has_header() const { return header_ != 0; }

protected:
    // Takes over a freshly read table: operations, sort, then the new
    // buffer replaces the old one. An empty result empties the table.
    void adopt(FLD::loaded_t loaded) {
        if (loaded.empty()) {
            release();
            return;
        }
        R* first = reinterpret_cast<R*>(loaded.first);
        R* last = reinterpret_cast<R*>(loaded.last);
        Op1{}(first, last);
        Op2{}(first, last);
        if constexpr (!std::is_same_v<Sort, fld_detail::no_operate>) std::stable_sort(first, last, Sort{});
        buffer_ = std::move(loaded.buffer);
        first_ = first;
        last_ = last;
    }

    std::u16string name_;
    std::mutex mutex_;
    std::uint8_t header_;
    std::atomic<std::uint8_t> needs_load_{1};
    file_data_t buffer_;
    R* first_ = nullptr;
    R* last_ = nullptr;
};

// A table with an index from each record's key (get_key) to the record; a
// key met twice keeps its first record.
template <typename R, typename Key, Key (*GetKey)(const R&), typename Sort = fld_detail::no_operate,
          typename Op1 = fld_detail::no_operate, typename Op2 = fld_detail::no_operate, typename Hash = std::hash<Key>,
          typename Eq = std::equal_to<Key>>
class hash_fld_t : public fld_t<R, Sort, Op1, Op2> {
    using base_t = fld_t<R, Sort, Op1, Op2>;

public:
    using key_type = Key;
    using base_t::base_t;

    void load() override {
        base_t::load();
        std::unordered_map<Key, const R*, Hash, Eq> index;
        for (const R* r = this->first_; r != this->last_; ++r) index.try_emplace(GetKey(*r), r);
        index_ = std::move(index);
    }
    void release() override {
        base_t::release();
        index_.clear();
    }

    // The record of a key, or null.
    const R* find(const Key& key) {
        this->load_if_needed();
        const auto it = index_.find(key);
        return it == index_.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<Key, const R*, Hash, Eq> index_;
};

}  // namespace orvik

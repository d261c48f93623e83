// Objects that lie on the battle grid under the units: each covers a
// rectangle of cells, has a kind (a race id that names it through the
// battle texts) and state flags, and is registered in two process-wide
// maps while it lives: by its key, and under every cell it covers. The maps
// hold weak entries and outlive battles; reads drop what has expired.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/logic/unit.h"
#include "data/grid_cell.h"
#include "olib/shared_string.h"
#include "olib/update_v2.h"

namespace orvik::Logic {

class under_t;

// The element of both maps. `owner` is the entry's identity: it is compared
// with an object, never used to reach it.
struct under_entry_t {
    under_t* owner = nullptr;
    std::weak_ptr<under_t> weak;
};

class under_t : public virtual virtual_t,
                private Info::intersectable_i,
                public suicider::node_t,
                public suicider::has_on_suicide {
public:
    // What an object is made from: its key in the object map (also how the
    // camera and the screens find it), its kind, its state flags and the
    // cells it covers, x0 <= x < x1 and y0 <= y < y1.
    struct init_t {
        std::uint32_t key = 0;
        std::uint32_t kind = 0;
        std::uint32_t state_flags = 0;
        std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };

    // Attaches to the current suicider container (logged when there is
    // none), then enters every covered cell (row by row) and, with a live
    // owner, the object map under the key, replacing an older entry.
    under_t(const std::shared_ptr<under_t>& self, const init_t& init);
    ~under_t() override;

    // --- the overridable operations, in their fixed order ---------------
    // Tells the visitor the rectangle.
    void accept(Info::intersect_visitor_i& visitor) override;
    // The rectangles meet on both axes; touching edges count as meeting.
    bool is_inside(const Info::cell_rect_t& rect) const override;
    bool is_at(Info::Terrain::grid_cell_t cell) const override {
        return x0_ <= cell.x && cell.x < x1_ && y0_ <= cell.z && cell.z < y1_;
    }
    void intersect_reserved() override {}
    // Group 2, entry kind, of the battle texts; empty when it has none.
    virtual shared_wstring_t name() const;

    // Leaving the container (removed or drained): the object leaves both
    // maps.
    void on_suicide(bool drained) override;

    std::uint32_t key() const noexcept { return key_; }
    std::uint32_t kind() const noexcept { return kind_; }
    // The kind it was made with.
    std::uint32_t created_kind() const noexcept { return created_kind_; }
    std::uint32_t state_flags() const noexcept { return state_flags_; }
    // 1 while the low byte of the flags is not 0, else 2 while the second
    // byte is not 0, else 0.
    std::int32_t state() const noexcept {
        return (state_flags_ & 0xFF) ? 1 : (state_flags_ & 0xFF00) ? 2 : 0;
    }
    Info::cell_rect_t rect() const noexcept { return {x0_, y0_, x1_, y1_}; }

protected:
    std::uint32_t kind_;
    std::uint32_t state_flags_;

private:
    void leave_maps();

    std::uint32_t key_;
    std::uint32_t created_kind_;
    std::int32_t x0_, y0_, x1_, y1_;
    bool in_maps_ = false;
};

// The live object registered under the key, or empty; an expired entry is
// erased.
std::shared_ptr<under_t> find_registered(std::uint32_t key);
// The live objects covering the cell, in registration order. Expired
// entries go, and a cell left without entries is erased.
std::vector<std::shared_ptr<under_t>> objects_at(Info::Terrain::grid_cell_t cell);
// Visits the live objects of the object map in the map's order, erasing the
// expired entries; the visitor answers true to stop.
void for_each_registered(bool (*visit)(under_t&, void*), void* context);
// How many entries the object map holds, live or not.
std::size_t registered_count();
// Erases the expired entries of every cell and the cells left empty (the
// battle's teardown).
void purge_cell_map();
// Entries under a cell, live or expired, without purging (diagnostics).
std::size_t cell_map_entries(Info::Terrain::grid_cell_t cell);

}  // namespace orvik::Logic

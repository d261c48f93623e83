// Ley lines: cells of the field (one or a rectangle of them) that are
// neutral or held by one side. Units stand on them; a side takes one by
// moving or acting on it, which changes its kind (its effect code) and its
// state flags.
//
// Each ley line is registered under its cells while it lives, so that the
// battle logic finds the ley lines lying on a cell.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "data/grid_cell.h"

namespace orvik::Logic {

// The kinds of ley lines: for level k (1 to 4) the neutral kind is
// ley_kind_base + 0x10 * k; held by side code 1 it is that + 0xF, by side
// code 2 that + 0xE.
inline constexpr std::uint32_t ley_kind_base = 0x900000;
inline constexpr std::uint32_t ley_kind_step = 0x10;
inline constexpr std::uint32_t ley_kind_side1 = 0xF;
inline constexpr std::uint32_t ley_kind_side2 = 0xE;
// The held bit in each claim byte of the state flags.
inline constexpr std::uint32_t ley_held_side1 = 0x4;
inline constexpr std::uint32_t ley_held_side2 = 0x400;

// What makes a ley line: its key, its kind, its state flags (low byte: the
// first claim byte, second byte: the second claim byte) and the cells it
// covers, x0 <= x < x1 and y0 <= y < y1.
struct reimyaku_init_t {
    std::uint32_t key = 0;
    std::uint32_t kind = 0;
    std::uint32_t state_flags = 0;
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

class reimyaku_t {
public:
    using grid_cell_t = Info::Terrain::grid_cell_t;

    // Makes a ley line and registers it under each of its cells; it leaves
    // the registry when destroyed. Its level and size follow from its kind.
    static std::shared_ptr<reimyaku_t> create(const reimyaku_init_t& init);
    ~reimyaku_t();
    reimyaku_t(const reimyaku_t&) = delete;
    reimyaku_t& operator=(const reimyaku_t&) = delete;

    // Its key among the ley lines.
    std::uint32_t id() const { return key_; }
    // The effect code: the kind, which says the level and who holds it.
    std::uint32_t kind() const { return kind_; }
    std::uint32_t state_flags() const { return state_flags_; }
    // Not 0 while side code 1, respectively 2, holds it.
    std::uint8_t first_claim() const { return static_cast<std::uint8_t>(state_flags_ & 0xFF); }
    std::uint8_t second_claim() const { return static_cast<std::uint8_t>((state_flags_ >> 8) & 0xFF); }
    // 0 neutral, 1 held by side code 1, 2 held by side code 2.
    std::int32_t state() const { return first_claim() ? 1 : second_claim() ? 2 : 0; }
    // The pending flag (set at a round start on lines the enemies hold).
    std::uint8_t mark() const { return mark_; }
    void set_mark(std::uint8_t mark) { mark_ = mark; }
    // 1 to 4, from the kind as made.
    std::int32_t level() const { return level_; }
    std::int32_t size() const { return size_; }
    bool is_at(const grid_cell_t& cell) const {
        return x0_ <= cell.x && cell.x < x1_ && y0_ <= cell.z && cell.z < y1_;
    }

    // Gives the ley line to side code s (0 neutral, 1 or 2): its kind
    // becomes that of its level for s and the held bits follow; side codes 0
    // and 1 clear the pending flag. False, changing nothing, for another
    // side code or when the kind would stay the same.
    bool set_state(std::int32_t s);

private:
    explicit reimyaku_t(const reimyaku_init_t& init);

    std::uint32_t kind_;
    std::uint32_t state_flags_;
    std::uint32_t key_;
    std::int32_t x0_, y0_, x1_, y1_;
    std::uint8_t mark_ = 0;
    std::int32_t size_ = 1;
    std::int32_t level_ = 1;
};

// The level of a ley-line kind: 2, 3 or 4 for the kinds of those levels, 1
// for any other kind.
std::int32_t ley_level_of(std::uint32_t kind);
// The kind of level k (clamped to 1..4) held by side code s (0, 1 or 2).
std::uint32_t ley_kind_of(std::int32_t level, std::int32_t s);

// The live ley lines lying on a cell, in the order they were made.
std::vector<reimyaku_t*> reimyaku_at(const Info::Terrain::grid_cell_t& cell);

// The live ley lines of a class (its state: 1 held by side code 1, 2 held
// by side code 2, 0 neutral): how many there are and the sum of their
// strengths, a ley line's strength being its level.
struct ley_totals_t {
    std::int32_t count = 0;
    std::int32_t strength = 0;
};
ley_totals_t ley_lines_of_class(std::int32_t ley_class);

}  // namespace orvik::Logic

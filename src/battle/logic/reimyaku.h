// Ley lines (reimyaku): objects under the units that cover one cell or a
// square of them and are neutral (state 0), held by the humans and valets
// (state 1) or held by the enemies (state 2). A side takes one by moving or
// acting on it, which changes its kind (the kind tells its level and its
// state) and its state flags. The turn start compares a ley line's state
// with the acting unit's team: state 1 for units whose enemy flag is 0,
// state 2 for enemies.
//
// They live in the object and cell maps of under.h; the queries below walk
// those maps.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "battle/logic/under.h"
#include "data/grid_cell.h"

namespace orvik::Logic {

// The kinds of ley lines: for level k (1 to 4) the neutral kind is
// ley_kind_base + 0x10 * k; held in state 1 it is that + 0xF, in state 2
// that + 0xE.
inline constexpr std::uint32_t ley_kind_base = 0x900000;
inline constexpr std::uint32_t ley_kind_step = 0x10;
inline constexpr std::uint32_t ley_kind_side1 = 0xF;
inline constexpr std::uint32_t ley_kind_side2 = 0xE;
// The held bit in each claim byte of the state flags.
inline constexpr std::uint32_t ley_held_side1 = 0x4;
inline constexpr std::uint32_t ley_held_side2 = 0x400;

// What makes a ley line (the record of every object under the units).
using reimyaku_init_t = under_t::init_t;

class reimyaku_t : public under_t {
public:
    using grid_cell_t = Info::Terrain::grid_cell_t;

    // Makes a ley line through the pre-shared factory; its mark starts at
    // 0, its level and size follow from its kind.
    static std::shared_ptr<reimyaku_t> create(const reimyaku_init_t& init);
    reimyaku_t(const std::shared_ptr<reimyaku_t>& self, const reimyaku_init_t& init);

    // Its key among the objects.
    std::uint32_t id() const { return key(); }
    // Not 0 while state 1, respectively 2, holds it.
    std::uint8_t first_claim() const { return static_cast<std::uint8_t>(state_flags_ & 0xFF); }
    std::uint8_t second_claim() const { return static_cast<std::uint8_t>((state_flags_ >> 8) & 0xFF); }
    // The pending flag (set at a round start on lines the enemies hold).
    std::uint8_t mark() const { return mark_; }
    void set_mark(std::uint8_t mark) { mark_ = mark; }
    // 1 to 4, from the kind as made.
    std::int32_t level() const { return level_; }
    std::int32_t size() const { return size_; }

    // Gives the ley line state s (0 neutral, 1 or 2): its kind becomes that
    // of its level for s and the held bits follow; states 0 and 1 clear the
    // pending flag. False, changing nothing, for another state or when the
    // kind would stay the same.
    bool set_state(std::int32_t s);

private:
    std::uint8_t mark_ = 0;
    std::int32_t size_ = 1;
    std::int32_t level_ = 1;
};

// The level of a ley-line kind: 2, 3 or 4 for the kinds of those levels, 1
// for any other kind.
std::int32_t ley_level_of(std::uint32_t kind);
// The kind of level k (clamped to 1..4) held in state s (0, 1 or 2).
std::uint32_t ley_kind_of(std::int32_t level, std::int32_t s);
// The size of the ley line a kind makes: 2 (a square of four cells) for the
// kinds of levels 3 and 4, else 1.
std::int32_t ley_size_of(std::uint32_t kind);
// The kinds of levels 1 to 4 held in state 1, respectively state 2.
bool is_state_1_id(std::uint32_t kind);
bool is_state_2_id(std::uint32_t kind);

// --- queries over the maps ---------------------------------------------------
// The live ley lines covering a cell, in the order they were made.
std::vector<reimyaku_t*> reimyaku_at(const Info::Terrain::grid_cell_t& cell);
// The live ley lines of the object map, in its order: all of them, those in
// state s, those in another state.
std::vector<reimyaku_t*> all_reimyaku();
std::vector<reimyaku_t*> reimyaku_in_state(std::int32_t s);
std::vector<reimyaku_t*> reimyaku_not_in_state(std::int32_t s);
bool any_reimyaku_in_state(std::int32_t s);
std::int32_t count_reimyaku_in_state(std::int32_t s);
// The sum of the levels of the ley lines in state s.
std::int32_t level_total_in_state(std::int32_t s);

// The live ley lines of a class (their state): how many there are and the
// sum of their strengths, a ley line's strength being its level.
struct ley_totals_t {
    std::int32_t count = 0;
    std::int32_t strength = 0;
};
ley_totals_t ley_lines_of_class(std::int32_t ley_class);

// --- making a ley line from a stage's kind ------------------------------------
// The kind a stage uses for "no ley line here": nothing is made.
inline constexpr std::uint32_t no_ley_kind = 0x900110;
// Every ley line the stage makes has this flag besides its held bit.
inline constexpr std::uint32_t ley_made_flag = 0x10000;

// The state flags a stage's kind starts with: the made flag, plus the held
// bit of state 1 or 2 for the kinds held in that state.
std::uint32_t ley_flags_of(std::uint32_t kind);
// How the view shows a ley line with those flags: 1 held in state 1, else
// 2 held in state 2, else 0.
std::int32_t ley_view_kind_of(std::uint32_t flags);

// A ley line made from a stage's kind at a cell, and what its view is made
// from. Empty (key 0) for the no-ley-line kind.
struct ley_cell_t {
    std::shared_ptr<reimyaku_t> object;
    std::uint32_t key = 0;
    std::int32_t view_kind = 0;
    // The centre of its area, in cells.
    float centre_x = 0.0f;
    float centre_y = 0.0f;
};
// Makes the ley line under key at the cell: its area is the square of its
// size from the cell. A failure is logged with the kind and its name.
ley_cell_t make_ley_cell(Info::Terrain::grid_cell_t cell, std::uint32_t kind, std::uint32_t key);

}  // namespace orvik::Logic

/*
 * Makes ley lines, changes who holds them and answers questions about those on the map. A line's
 * kind encodes both level and state, and the helpers here convert between kind, level, state, size
 * and flags; set_state must keep kind and flags in step. The queries share one walk over the
 * registered objects that picks out the ley lines by their dynamic type. Building from a stage's
 * kind derives flags and area first, then creates the object, then fills in what the view needs.
 */
#include "battle/logic/reimyaku.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "data/battle_texts.h"
#include "olib/log_stream.h"
#include "olib/pre_shared.h"

namespace orvik::Logic {
namespace {

constexpr const char* battle_source_path = "battle\\btBattle";
constexpr int line_reimyaku_failure = 1779;
constexpr std::int32_t name_text_group = 2;

// The offset selects the state and the loop tries each level: with the state 1 offset, 0x90002F
// matches at level 2.
bool is_held_kind(std::uint32_t kind, std::uint32_t offset) {
    for (std::uint32_t level = 1; level <= 4; ++level)
        if (kind == ley_kind_base + ley_kind_step * level + offset) return true;
    return false;
}

// Walks the object map and hands each live ley line to the visitor, which
// answers true to stop.
template <typename Visit>
void for_each_reimyaku(Visit&& visit) {
    using visit_t = std::remove_reference_t<Visit>;
    // The callback captures nothing and gets the visitor through the context pointer. Objects of
    // other types answer false, which lets the walk go on.
    for_each_registered(
        [](under_t& object, void* context) -> bool {
            auto* line = dynamic_cast<reimyaku_t*>(&object);
            return line && (*static_cast<visit_t*>(context))(*line);
        },
        &visit);
}

std::vector<reimyaku_t*> collect_reimyaku(std::int32_t s, bool equal, bool all) {
    std::vector<reimyaku_t*> lines;
    // The count covers every registered object, so it is an upper bound that spares the list from
    // growing during the walk.
    lines.reserve(registered_count());
    for_each_reimyaku([&](reimyaku_t& line) {
        // With all set, s and equal have no effect. Otherwise equal chooses between the lines in
        // state s and those outside it.
        if (all || (line.state() == s) == equal) lines.push_back(&line);
        return false;
    });
    return lines;
}

}  // namespace

// Level 1 has no test of its own, since it is also the answer for unknown kinds. For example
// 0x90003E is level 3 and 0x90001F falls through to 1.
std::int32_t ley_level_of(std::uint32_t kind) {
    for (std::int32_t level = 2; level <= 4; ++level) {
        const std::uint32_t base = ley_kind_base + ley_kind_step * static_cast<std::uint32_t>(level);
        if (kind == base || kind == base + ley_kind_side1 || kind == base + ley_kind_side2) return level;
    }
    return 1;
}

// A state other than 1 or 2 gives the neutral kind. Level 5 in state 1 is clamped to level 4 and
// gives 0x90004F.
std::uint32_t ley_kind_of(std::int32_t level, std::int32_t s) {
    const std::uint32_t base = ley_kind_base + ley_kind_step * static_cast<std::uint32_t>(std::clamp(level, 1, 4));
    return s == 1 ? base + ley_kind_side1 : s == 2 ? base + ley_kind_side2 : base;
}

std::int32_t ley_size_of(std::uint32_t kind) { return ley_level_of(kind) >= 3 ? 2 : 1; }

bool is_state_1_id(std::uint32_t kind) { return is_held_kind(kind, ley_kind_side1); }
bool is_state_2_id(std::uint32_t kind) { return is_held_kind(kind, ley_kind_side2); }

std::shared_ptr<reimyaku_t> reimyaku_t::create(const reimyaku_init_t& init) {
    return pre_shared::make_shared<reimyaku_t>(init);
}

// The base receives a pointer that shares ownership with self but points at this object's under_t
// part, so no second owner count arises. The level is fixed here from the initial kind, and
// set_state relies on it to find the new kind.
reimyaku_t::reimyaku_t(const std::shared_ptr<reimyaku_t>& self, const reimyaku_init_t& init)
    : UpdateV2::node_t(self),
      under_t(std::shared_ptr<under_t>(self, this), init),
      level_(ley_level_of(init.kind)) {
    mark_ = 0;
    size_ = ley_size_of(init.kind);
}

bool reimyaku_t::set_state(std::int32_t s) {
    if (s < 0 || s > 2) return false;
    const std::uint32_t kind = ley_kind_of(level_, s);
    if (kind == kind_) return false;
    // Clears just the two held bits, so the made flag and other bits survive: 0x10004 moved to
    // state 2 becomes 0x10400.
    std::uint32_t flags = state_flags_ & ~(ley_held_side1 | ley_held_side2);
    if (s == 1) flags |= ley_held_side1;
    if (s == 2) flags |= ley_held_side2;
    if (s != 2) mark_ = 0;
    kind_ = kind;
    state_flags_ = flags;
    return true;
}

std::vector<reimyaku_t*> reimyaku_at(const Info::Terrain::grid_cell_t& cell) {
    std::vector<reimyaku_t*> lines;
    // The objects stay alive past the call: their creators hold them.
    for (const std::shared_ptr<under_t>& object : objects_at(cell))
        if (auto* line = dynamic_cast<reimyaku_t*>(object.get())) lines.push_back(line);
    return lines;
}

std::vector<reimyaku_t*> all_reimyaku() { return collect_reimyaku(0, true, true); }
std::vector<reimyaku_t*> reimyaku_in_state(std::int32_t s) { return collect_reimyaku(s, true, false); }
std::vector<reimyaku_t*> reimyaku_not_in_state(std::int32_t s) { return collect_reimyaku(s, false, false); }

bool any_reimyaku_in_state(std::int32_t s) {
    bool found = false;
    for_each_reimyaku([&](reimyaku_t& line) {
        // Overwritten at each line, but the walk stops at the first match, so a later line cannot
        // reset it to false.
        found = line.state() == s;
        return found;
    });
    return found;
}

std::int32_t count_reimyaku_in_state(std::int32_t s) {
    std::int32_t count = 0;
    for_each_reimyaku([&](reimyaku_t& line) {
        if (line.state() == s) ++count;
        return false;
    });
    return count;
}

std::int32_t level_total_in_state(std::int32_t s) {
    std::int32_t total = 0;
    for_each_reimyaku([&](reimyaku_t& line) {
        if (line.state() == s) total += line.level();
        return false;
    });
    return total;
}

// Walks the object map twice, once for the count and once for the sum.
ley_totals_t ley_lines_of_class(std::int32_t ley_class) {
    return {count_reimyaku_in_state(ley_class), level_total_in_state(ley_class)};
}

// The level leaves no trace in the flags: 0x90001E, level 1 in state 2, gives 0x10400, as do the
// state 2 kinds of the other levels.
std::uint32_t ley_flags_of(std::uint32_t kind) {
    std::uint32_t flags = ley_made_flag;
    if (is_state_1_id(kind)) flags |= ley_held_side1;
    if (is_state_2_id(kind)) flags |= ley_held_side2;
    return flags;
}

// State 1 wins if both held bits are set.
std::int32_t ley_view_kind_of(std::uint32_t flags) {
    return (flags & ley_held_side1) ? 1 : (flags & ley_held_side2) ? 2 : 0;
}

ley_cell_t make_ley_cell(Info::Terrain::grid_cell_t cell, std::uint32_t kind, std::uint32_t key) {
    ley_cell_t made;
    if (kind == no_ley_kind) return made;
    const std::int32_t size = ley_size_of(kind);
    const std::uint32_t flags = ley_flags_of(kind);
    // The far edges are exclusive, and the cell's z serves as the area's y. A size 2 line at x 4,
    // z 7 spans 4 to 6 and 7 to 9.
    const reimyaku_init_t init{key, kind, flags, cell.x, cell.z, cell.x + size, cell.z + size};
    try {
        made.object = reimyaku_t::create(init);
    } catch (const std::exception&) {
        // A standard exception ends up as a null object, so it shares the logging below with a
        // factory that returns null.
        made.object = nullptr;
    }
    if (!made.object) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", kind);
        std::string text = std::string("Logical reimyaku creation failure. #") + hex + " : ";
        if (const text_holder_t* name = Info::find_bt_text(name_text_group, static_cast<std::int32_t>(kind)))
            text += std::string(name->text().view());
        LOG::write_line(battle_source_path, line_reimyaku_failure, LOG::level_t::error, text);
        // The result still has key 0 and no object, the same as for the no-ley-line kind; only the
        // log tells the two apart.
        return made;
    }
    made.key = made.object->key();
    made.view_kind = ley_view_kind_of(flags);
    // Half the width plus the near edge: from 4 to 6 the centre is 5, and a size 1 line at 4 has
    // its centre at 4.5.
    made.centre_x = static_cast<float>(init.x1 - init.x0) * 0.5f + static_cast<float>(init.x0);
    made.centre_y = static_cast<float>(init.y1 - init.y0) * 0.5f + static_cast<float>(init.y0);
    return made;
}

}  // namespace orvik::Logic
